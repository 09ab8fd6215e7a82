# Tests of the file list, folder import, text panel and sample files.
