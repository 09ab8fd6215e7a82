# Tests of the file list, folder import, text panel and sample files.
lumivox_test(test_folder_walk SOURCES test_folder_walk.cpp)
lumivox_test(test_sample_list SOURCES test_sample_list.cpp)
lumivox_test(test_input_window GUI SOURCES test_input_window.cpp LIBS Qt6::Test)
lumivox_test(test_background_work SOURCES test_background_work.cpp)
lumivox_test(test_input_files SOURCES test_input_files.cpp)
add_dependencies(test_input_files lumivox)
