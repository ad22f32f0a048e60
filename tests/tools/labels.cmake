# qm738-tool barcode/label with modules aligned to printer dots.
set(labels_out ${CMAKE_CURRENT_BINARY_DIR}/labels)
file(MAKE_DIRECTORY ${labels_out})

# 189 modules in 327 dots: 1 dot each, the symbol 189 dots long.
add_test(NAME test_tool.BarcodeDotAligned
  COMMAND ${tool} barcode ABCDEF01234567890 --png ${labels_out}/aligned.png --length 327 --dot-aligned)
set_tests_properties(test_tool.BarcodeDotAligned PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "(^|\n)values: +104 33 34 35 36 37 38 99 1 23 45 67 89 100 16\ncheck: +95\nmodules: +[01]+\ndot-aligned: 1 dot per module, 189 dots\n$")
# Shorter than one dot a module: still one dot each.
add_test(NAME test_tool.BarcodeDotAlignedAtLeastOneDot
  COMMAND ${tool} barcode 0 --png ${labels_out}/short.png --length 20 --dot-aligned)
set_tests_properties(test_tool.BarcodeDotAlignedAtLeastOneDot PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "dot-aligned: 1 dot per module, 46 dots\n$")
add_test(NAME test_tool.BarcodeDotAlignedNeedsPng COMMAND sh -c "'${tool}' barcode AB --dot-aligned 2>&1; test $? -eq 2")
set_tests_properties(test_tool.BarcodeDotAlignedNeedsPng PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "--dot-aligned need --png")

# The note of the print dialog: at 203 dpi the stretched default label reads back; at 150 dpi it
# does not, and the advice names --dot-aligned (not the dialog's check box). Aligned, the modules
# are even and the note says the bar code is shorter than set.
add_test(NAME test_tool.LabelNoteAt203Dpi
  COMMAND ${tool} label --page 400x240 --dpi 203 --png ${labels_out}/plain.png)
set_tests_properties(test_tool.LabelNoteAt203Dpi PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "^模块数 189，每模块 1.73 点，条码宽度 40.9 mm\n$")
add_test(NAME test_tool.LabelSuggestsDotAlignment
  COMMAND ${tool} label --page 300x180 --dpi 150 --png ${labels_out}/plain-150.png)
set_tests_properties(test_tool.LabelSuggestsDotAlignment PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "^模块数 189，每模块 1.28 点，条码宽度 41.0 mm\n条码无法识读（条码模块过窄）；建议加 --dot-aligned（条码按打印机点对齐）\n$")
add_test(NAME test_tool.LabelDotAligned
  COMMAND ${tool} label --page 400x240 --dpi 203 --dot-aligned --png ${labels_out}/aligned-label.png)
set_tests_properties(test_tool.LabelDotAligned PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "^模块数 189，每模块 1 点（模块等宽），条码宽度 23.6 mm（设定 41.0 mm，按打印机点对齐缩短）\n$")
add_test(NAME test_tool.LabelDotAlignedAt300Dpi
  COMMAND ${tool} label --page 591x354 --dpi 300 --dot-aligned --png ${labels_out}/aligned-300.png)
set_tests_properties(test_tool.LabelDotAlignedAt300Dpi PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "^模块数 189，每模块 2 点（模块等宽），条码宽度 32.0 mm（设定 41.0 mm，按打印机点对齐缩短）\n$")

# A template the print dialog would refuse is refused with the dialog's texts, and no image is
# written: a file that is no template, a missing one, a rotation outside the list.
file(WRITE ${labels_out}/garbage.PNT "just some text, no settings\n")
file(WRITE ${labels_out}/rotate7.PNT "[Print]\r\nedText=AB\r\ncbRotate=7\r\n")
foreach(case IN ITEMS
    "garbage|这不是打印模板文件（文件中没有 \\[Print\\] 一节）"
    "missing|[^\n]+"
    "rotate7|旋转角度无效（cbRotate=7）")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 reason)
  set(prefix "无法打开模板文件“[^\n]*${name}.PNT”：")
  add_test(NAME test_tool.LabelRefusesTemplate_${name} COMMAND sh -c
    "rm -f never.png; '${tool}' label --page 400x240 --dpi 203 --template ${name}.PNT --png never.png 2>&1; echo rc=$?; test -e never.png || echo no image"
    WORKING_DIRECTORY ${labels_out})
  set_tests_properties(test_tool.LabelRefusesTemplate_${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    PASS_REGULAR_EXPRESSION "^qm738-tool label: ${name}.PNT: ${prefix}${reason}\nrc=1\nno image\n$")
endforeach()
