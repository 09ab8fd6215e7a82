# Tests of the command line's forms, the export of a library in shards, and the Debian
# package built from this build folder.
lumivox_test(test_command_line_forms SOURCES test_command_line_forms.cpp LIBS lumivox_cli)
target_compile_definitions(test_command_line_forms PRIVATE LUMIVOX_VERSION="${PROJECT_VERSION}")
add_dependencies(test_command_line_forms lumivox)
lumivox_test(test_export_library SOURCES test_export_library.cpp LIBS lumivox_cli)
add_dependencies(test_export_library lumivox)

# The .deb from this build folder, unpacked with dpkg -x and checked (see package_check.sh).
add_test(NAME package_deb
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_check.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
        ${CMAKE_BUILD_TYPE})
set_tests_properties(package_deb PROPERTIES TIMEOUT 300)
