# qm738-tool container, hex and firmware commands. Each case works in a folder of its own.
set(fw_cases ${CMAKE_CURRENT_BINARY_DIR}/firmware-cases)

function(fw_case name script)
  set(dir ${fw_cases}/${name})
  add_test(NAME test_tool.${name} COMMAND sh -c "rm -rf '${dir}' && mkdir -p '${dir}' && cd '${dir}' && ${script}")
  set_tests_properties(test_tool.${name} PROPERTIES ${ARGN})
endfunction()

# Two records (the second with a wrong check byte) and the end record.
set(bad_hex "printf ':0400100001020304E2\\r\\n:0400200001020304D3\\r\\n:00000001FF\\r\\n' > bad.hex")

fw_case(FirmwareSampleBuildsAFullImage
  "'${tool}' firmware sample --seed 5 --arm arm.hex --mini mini.hex &&
   '${tool}' firmware build --arm arm.hex --mini mini.hex --key 1,2,3,0x4000,0xFFFF,6 --out image.bin &&
   wc -c < image.bin"
  PASS_REGULAR_EXPRESSION "^end 0x00078800 checksum 0x[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F] blocks 233\n *524288\n$")

fw_case(FirmwareSampleIsDeterministic
  "'${tool}' firmware sample --seed 9 --arm a.hex --mini m.hex &&
   '${tool}' firmware sample --seed 0x9 --arm b.hex --mini n.hex &&
   '${tool}' firmware sample --seed 10 --arm c.hex &&
   cmp a.hex b.hex && cmp m.hex n.hex && ! cmp -s a.hex c.hex && head -c 15 m.hex && tail -c 13 a.hex"
  PASS_REGULAR_EXPRESSION "^:020000040000FA:00000001FF\r\n$")

fw_case(HexLoadPrintsTheEndAndWritesTheImage
  "'${tool}' firmware sample --seed 1 --mini mini.hex &&
   '${tool}' hex load mini.hex --capacity 2048 --base 0 --out mini.bin && wc -c < mini.bin &&
   '${tool}' hex load mini.hex --capacity 0x100 --base 0x0 --out small.bin && wc -c < small.bin"
  PASS_REGULAR_EXPRESSION "^end 0x000006C0\n *2048\nend 0x00000100\n *256\n$")

fw_case(HexLoadRejectsABadRecord
  "${bad_hex} && '${tool}' hex load bad.hex --capacity 0x100 --base 0 --out out.bin 2>&1; echo rc=$?"
  PASS_REGULAR_EXPRESSION "^qm738-tool hex load: bad.hex: line 2: checksum\nrc=1\n$")

fw_case(FirmwareBuildRejectsABadMiniMcuText
  "${bad_hex} && '${tool}' firmware sample --seed 1 --arm arm.hex &&
   '${tool}' firmware build --arm arm.hex --mini bad.hex --key 1,2,3,4,5,6 2>&1; echo rc=$?"
  PASS_REGULAR_EXPRESSION "^qm738-tool firmware build: bad.hex: 打开MiniMCU程序失败！ \\(line 2: checksum\\)\nrc=1\n$")

fw_case(FirmwareBuildRejectsABadArmText
  "'${tool}' firmware sample --seed 1 --mini mini.hex && printf ':020000040800f2\\r\\n' > arm.hex &&
   '${tool}' firmware build --arm arm.hex --mini mini.hex --key 1,2,3,4,5,6 2>&1; echo rc=$?"
  PASS_REGULAR_EXPRESSION "^qm738-tool firmware build: arm.hex: 打开ARM程序失败！ \\(line 1: bad hex digit\\)\nrc=1\n$")

fw_case(ContainerAppendListExtract
  "printf 'PROGRAM' > prog.exe && printf 'hello' > a.txt && : > empty.bin &&
   head -c 3000 /dev/zero > long-name-of-fifty-eight-characters-for-the-free-bytes.hex &&
   '${tool}' container append prog.exe a.txt empty.bin long-name-of-fifty-eight-characters-for-the-free-bytes.hex &&
   '${tool}' container list prog.exe &&
   '${tool}' container extract prog.exe 2 out.hex && cmp out.hex long-name-*.hex &&
   '${tool}' container extract prog.exe 1 out.bin && wc -c < out.bin && head -c 7 prog.exe"
  PASS_REGULAR_EXPRESSION
    "^0 7 5 a.txt\n1 12 0 empty.bin\n2 12 3000 long-name-of-fifty-eight-characters-for-the-free-by\n *0\nPROGRAM")

fw_case(ContainerMissingEntryGivesAnEmptyFile
  "printf 'PROGRAM' > prog.exe && printf 'hello' > a.txt && '${tool}' container append prog.exe a.txt &&
   printf 'old' > out.bin && '${tool}' container extract prog.exe 1 out.bin 2>/dev/null; echo rc=$? &&
   '${tool}' container extract prog.exe -1 out.bin 2>/dev/null; echo rc=$? && wc -c < out.bin"
  PASS_REGULAR_EXPRESSION "^rc=1\nrc=1\n *0\n$")

fw_case(ContainerListWithoutContainerFails
  "printf 'just a file with no container' > plain.bin && '${tool}' container list plain.bin; echo rc=$?"
  PASS_REGULAR_EXPRESSION "^qm738-tool container list: plain.bin: no valid container [^\n]*\nrc=1\n$")
