# Runs qm738-tool one or more times in a row (cmake -P), for the command-line cases of ToolCases.cmake:
#   -DRUNNER=a|b|c        the emulator command ('|' between its words; empty to run the tool directly)
#   -DTOOL=path           qm738-tool
#   -DSTEP1=arg|arg ...   the arguments of each run, up to STEP4
#   -DCOMPARE=a|b         two files that must be equal afterwards
# Prints what each run prints; fails when a run exits with a code other than 0 or the files differ.
string(REPLACE "|" ";" runner "${RUNNER}")
foreach(step STEP1 STEP2 STEP3 STEP4)
  if(NOT DEFINED ${step})
    continue()
  endif()
  string(REPLACE "|" ";" args "${${step}}")
  execute_process(COMMAND ${runner} ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qm738-tool ${${step}} exited with ${rc}")
  endif()
endforeach()
if(COMPARE)
  string(REPLACE "|" ";" files "${COMPARE}")
  list(GET files 0 a)
  list(GET files 1 b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${a} and ${b} differ")
  endif()
endif()
