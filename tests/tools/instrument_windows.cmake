# qm738-tool's instrument commands in the Windows build, where test_tool_instrument
# (instrument.cmake) is left out: that program starts the tool with fork and exec. One chain
# against the virtual instrument, into a data folder and a layouts file with Chinese names: two
# reads (the day's files written and then replaced), the identity, the layouts pulled and pushed
# back, and a firmware update from what the window's program carries.
if(WIN32 AND TARGET qm738)
  set(instrument_work ${CMAKE_CURRENT_BINARY_DIR}/instrument-cases)
  file(MAKE_DIRECTORY ${instrument_work})
  add_test(NAME test_tool.InstrumentChainInChineseFolders WORKING_DIRECTORY ${instrument_work} COMMAND sh -c
    "rm -rf 读码 版式.bin &&
     '${tool}' read --virtual --json --data-dir 读码 && '${tool}' read --virtual --json --data-dir 读码 &&
     test $(wc -l < 读码/QM-738\\ Records/$(date +%Y-%m-%d).TXT) -eq 2 &&
     '${tool}' info --virtual --json --data-dir 读码 &&
     '${tool}' layouts pull 版式.bin --virtual --json --data-dir 读码 &&
     '${tool}' layouts push 版式.bin --virtual --json --data-dir 读码 &&
     '${tool}' firmware update --virtual --yes --json --data-dir 读码 --from '$<TARGET_FILE:qm738>' | tail -1")
  set_tests_properties(test_tool.InstrumentChainInChineseFolders PROPERTIES PASS_REGULAR_EXPRESSION
    "^{\"event\":\"read\"[^\n]*\"asn\":\"DQ57253HJ0QF1KPAT\"[^\n]*\n{\"event\":\"read\"[^\n]*\n{\"event\":\"info\",[^\n]*\"firmwareChecksum\":\"0x[0-9A-F]+\"[^\n]*\n{\"event\":\"layouts\",\"action\":\"pull\",\"file\":\"版式.bin\"[^\n]*\n{\"event\":\"layouts\",\"action\":\"push\",\"file\":\"版式.bin\",\"imported\":30}\n{\"event\":\"firmware\",\"success\":true,[^\n]*\n$")
endif()
