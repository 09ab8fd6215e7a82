# Tests of the documents: fixtures written here (zip, PDF writer), text, chapters, metadata and
# the refusal of damaged files.
add_library(lumivox_documentfixtures STATIC support/DocumentFixtures.cpp)
target_include_directories(lumivox_documentfixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(lumivox_documentfixtures PUBLIC Qt6::Gui QuaZip::QuaZip)
lumivox_test(test_documents GUI SOURCES test_documents.cpp LIBS lumivox_documentfixtures)
lumivox_test(test_documents_window GUI SOURCES test_documents_window.cpp
    LIBS lumivox_documentfixtures)
lumivox_test(test_documents_cli SOURCES test_documents_cli.cpp LIBS lumivox_documentfixtures)
add_dependencies(test_documents_cli lumivox)
lumivox_test(test_documents_detection SOURCES test_documents_detection.cpp)
lumivox_test(test_documents_text GUI SOURCES test_documents_text.cpp LIBS lumivox_documentfixtures)
add_dependencies(test_documents_text lumivox)
lumivox_test(test_documents_readers SOURCES test_documents_readers.cpp
    LIBS lumivox_documentfixtures)
add_dependencies(test_documents_readers lumivox)
