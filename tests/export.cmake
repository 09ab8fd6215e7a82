# Tests of the MP3 export.
