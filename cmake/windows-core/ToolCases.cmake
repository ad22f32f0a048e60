# qm738-tool from the command line, the commands without Qt. Programs for Windows print CR LF
# line ends, so the expressions allow a CR before every LF.
set(tool_exe $<TARGET_FILE:qm738-tool>)
set(tool_work ${CMAKE_CURRENT_BINARY_DIR}/tool-cases)
file(MAKE_DIRECTORY ${tool_work})
set(testdata ${QM_SOURCE_ROOT}/../shared/testdata)
string(REPLACE ";" "|" tool_runner "${CMAKE_CROSSCOMPILING_EMULATOR}")

# A case of several runs, through RunTool.cmake; each argument of the function is one run, its
# words separated by '|'.
function(tool_steps name)
  cmake_parse_arguments(S "" "COMPARE" "STEPS;PROPERTIES" ${ARGN})
  set(defs -DRUNNER=${tool_runner} -DTOOL=${tool_exe})
  set(i 1)
  foreach(step IN LISTS S_STEPS)
    list(APPEND defs -DSTEP${i}=${step})
    math(EXPR i "${i} + 1")
  endforeach()
  if(S_COMPARE)
    list(APPEND defs -DCOMPARE=${S_COMPARE})
  endif()
  add_test(NAME tool.${name} COMMAND ${CMAKE_COMMAND} ${defs} -P ${CMAKE_CURRENT_SOURCE_DIR}/RunTool.cmake
           WORKING_DIRECTORY ${tool_work})
  if(S_PROPERTIES)
    set_tests_properties(tool.${name} PROPERTIES ${S_PROPERTIES})
  endif()
endfunction()

add_test(NAME tool.FrameEncodeReadRequest COMMAND qm738-tool frame encode 5 2020)
set_tests_properties(tool.FrameEncodeReadRequest PROPERTIES
  PASS_REGULAR_EXPRESSION "^00AAAA555502000000052020(00)+\r?\n$")

add_test(NAME tool.FrameEncodeRejectsBadHex COMMAND qm738-tool frame encode 5 2G)
set_tests_properties(tool.FrameEncodeRejectsBadHex PROPERTIES WILL_FAIL TRUE)

add_test(NAME tool.BarcodeValuesAndModules COMMAND qm738-tool barcode ABCDEF01234567890)
set_tests_properties(tool.BarcodeValuesAndModules PROPERTIES
  PASS_REGULAR_EXPRESSION "^values: +104 33 34 35 36 37 38 99 1 23 45 67 89 100 16\r?\ncheck: +95\r?\nmodules: +[01]+\r?\n$")

# Without Qt there is no label module and so no image: said so, with the usage error's exit code.
add_test(NAME tool.BarcodePngNeedsQt COMMAND qm738-tool barcode AB --png ${tool_work}/ab.png)
set_tests_properties(tool.BarcodePngNeedsQt PROPERTIES PASS_REGULAR_EXPRESSION "no label module")

add_test(NAME tool.HelpAlone COMMAND qm738-tool --help)
set_tests_properties(tool.HelpAlone PROPERTIES PASS_REGULAR_EXPRESSION "^usage: qm738-tool \\[--json\\] COMMAND")

# LZHUF against the reference vectors.
foreach(name c g)
  tool_steps(LzhufDecode_${name}
    STEPS "lzhuf|decode|${testdata}/lzhuf/${name}.lzh|${tool_work}/${name}.bin"
    COMPARE "${tool_work}/${name}.bin|${testdata}/lzhuf/${name}.bin")
endforeach()
tool_steps(LzhufEncodeDecodes
  STEPS "lzhuf|encode|${testdata}/lzhuf/d.bin|${tool_work}/d.lzh" "lzhuf|decode|${tool_work}/d.lzh|${tool_work}/d.back"
  COMPARE "${tool_work}/d.back|${testdata}/lzhuf/d.bin")

# Firmware images: a sample pair of HEX files built into the image the instrument should hold.
tool_steps(FirmwareSampleBuildsAFullImage
  STEPS "firmware|sample|--seed|5|--arm|arm.hex|--mini|mini.hex"
        "firmware|build|--arm|arm.hex|--mini|mini.hex|--key|1,2,3,0x4000,0xFFFF,6|--out|image.bin"
  PROPERTIES PASS_REGULAR_EXPRESSION "end 0x00078800 checksum 0x[0-9A-F]+ blocks 233")

# A layout file of the wrong kind: the message comes from GBK through the Windows conversion.
file(WRITE ${tool_work}/kind.BPF738 "[HEADER]\r\nFileType=QM-738BatchPrintFile\r\nVersion=200\r\n")
add_test(NAME tool.LayoutRecordRefusesBatchFile COMMAND qm738-tool layout record ${tool_work}/kind.BPF738)
set_tests_properties(tool.LayoutRecordRefusesBatchFile PROPERTIES
  PASS_REGULAR_EXPRESSION "^qm738-tool layout record: [^\n]*kind.BPF738: 文件格式错误,这是QM-738BatchPrintFile\r?\n$")
