# Tests of the MP3 export: chunking, encoding and joining with the real lame, the run in the
# window and on the command line.
add_library(lumivox_audiotools STATIC support/AudioTools.cpp)
target_include_directories(lumivox_audiotools PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(lumivox_audiotools PUBLIC Qt6::Core)

lumivox_test(test_export_chunking SOURCES test_export_chunking.cpp)
lumivox_test(test_export_encoding SOURCES test_export_encoding.cpp LIBS lumivox_audiotools)
lumivox_test(test_export_run GUI SOURCES test_export_run.cpp LIBS lumivox_audiotools)
lumivox_test(test_export_cli SOURCES test_export_cli.cpp LIBS lumivox_audiotools)
add_dependencies(test_export_cli lumivox)
