# qm738-tool db run as processes by a GoogleTest program that parses their JSON. Its line-mode
# cases use the PostgreSQL cluster of scripts/test.sh, which other tests stop and start: serial.
if(NOT WIN32 AND TARGET qm_database)
  add_executable(test_tool_db ${CMAKE_CURRENT_LIST_DIR}/DbCommandsTest.cpp)
  target_link_libraries(test_tool_db PRIVATE qm_database qm_tool_cli GTest::gtest_main)
  target_include_directories(test_tool_db PRIVATE ${QM_SOURCE_ROOT}/tests)
  target_compile_definitions(test_tool_db PRIVATE QM_TOOL_PATH="$<TARGET_FILE:qm738-tool>"
                                                  QM_SOURCE_DIR="${QM_SOURCE_ROOT}")
  add_dependencies(test_tool_db qm738-tool)
  gtest_discover_tests(test_tool_db DISCOVERY_MODE PRE_TEST TEST_PREFIX "test_tool_db."
    PROPERTIES RUN_SERIAL TRUE TIMEOUT 180)
endif()
