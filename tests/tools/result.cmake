# result show takes what the window's 打开 takes: a file that does not start with the size of a read
# result (00 05) is refused with one error line and exit code 1; one that does is shown.
set(result_dir ${CMAKE_CURRENT_BINARY_DIR}/result)
file(MAKE_DIRECTORY ${result_dir})
add_test(NAME test_tool.ResultShowRefusesOtherFiles COMMAND sh -c
  "echo hello > other.TRF738; '${tool}' result show other.TRF738 2>&1 >/dev/null; echo rc=$?"
  WORKING_DIRECTORY ${result_dir})
set_tests_properties(test_tool.ResultShowRefusesOtherFiles PROPERTIES PASS_REGULAR_EXPRESSION
  "^qm738-tool result show: other.TRF738: [^\n]*不是 QM-738 读码结果文件\nrc=1\n$")
add_test(NAME test_tool.ResultShowShowsARecord COMMAND sh -c
  "printf '\\000\\005' > record.TRF738; '${tool}' result show record.TRF738; echo rc=$?"
  WORKING_DIRECTORY ${result_dir})
set_tests_properties(test_tool.ResultShowShowsARecord PROPERTIES PASS_REGULAR_EXPRESSION
  "^配件ID：00 00 00 00 00 00 \n.*\nrc=0\n$")
