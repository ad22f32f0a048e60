# qm738-tool's instrument commands against the virtual instrument, run as processes by a GoogleTest
# program that parses what they print and checks the files they write.
if(NOT WIN32)
  qm_test(test_tool_instrument SOURCES ${CMAKE_CURRENT_LIST_DIR}/InstrumentCommandsTest.cpp
    LIBS qm_reading qm_layouts qm_instrument qm_database GTest::gtest_main)
  target_compile_definitions(test_tool_instrument PRIVATE QM_TOOL_PATH="$<TARGET_FILE:qm738-tool>")
  add_dependencies(test_tool_instrument qm738-tool)
  if(TARGET qm738)
    # The firmware update sends what the window's program carries.
    target_compile_definitions(test_tool_instrument PRIVATE QM_CARRYING_PROGRAM="$<TARGET_FILE:qm738>")
    add_dependencies(test_tool_instrument qm738)
  endif()
endif()
