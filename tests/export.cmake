# Tests of the MP3 export: chunking, encoding and joining with the real lame, the run in the
# window and on the command line.
lumivox_test(test_export_chunking SOURCES test_export_chunking.cpp)
lumivox_test(test_export_encoding SOURCES test_export_encoding.cpp)
lumivox_test(test_export_encoder_pool SOURCES test_export_encoder_pool.cpp)
lumivox_test(test_export_run_object SOURCES test_export_run_object.cpp)
lumivox_test(test_speech_process SOURCES test_speech_process.cpp)
lumivox_test(test_export_run GUI SOURCES test_export_run.cpp)
lumivox_test(test_export_cli SOURCES test_export_cli.cpp)
add_dependencies(test_export_cli lumivox)
lumivox_test(test_export_survival SOURCES test_export_survival.cpp)
add_dependencies(test_export_survival lumivox)
lumivox_test(test_export_live_window GUI SOURCES test_export_live_window.cpp)
lumivox_test(test_audiobook_parts SOURCES test_audiobook_parts.cpp LIBS PkgConfig::TAGLIB)
lumivox_test(test_audiobook_export GUI SOURCES test_audiobook_export.cpp
    LIBS lumivox_documentfixtures PkgConfig::TAGLIB)
add_dependencies(test_audiobook_export lumivox)
lumivox_test(test_audiobook_window GUI SOURCES test_audiobook_window.cpp)
lumivox_test(test_export_timing SOURCES test_export_timing.cpp)
add_dependencies(test_export_timing lumivox)
lumivox_test(test_audiobook_formats GUI SOURCES test_audiobook_formats.cpp
    LIBS lumivox_documentfixtures)
add_dependencies(test_audiobook_formats lumivox)
