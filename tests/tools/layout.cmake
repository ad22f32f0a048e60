# qm738-tool layout ...: each case writes its own files into a folder of the build tree (dash's
# printf takes octal escapes only: \261\352\327\274 is GBK for 标准) and checks what the tool
# prints, its exit code ("rc=") and the files it writes.
set(layout_dir ${CMAKE_CURRENT_BINARY_DIR}/layout)
file(MAKE_DIRECTORY ${layout_dir})

set(single_header "[HEADER]\\r\\nFileType=QM-738SinglePrintFile\\r\\nVersion=200\\r\\n")
set(batch_header "[HEADER]\\r\\nFileType=QM-738BatchPrintFile\\r\\nVersion=200\\r\\n")

# CMake regular expressions have no counted repetition: runs of zero bytes are spelt out.
string(REPEAT "00" 33 zeros33)
string(REPEAT "00" 44 zeros44)
string(REPEAT "00" 51 zeros51)
string(REPEAT "00" 103 zeros103)
string(REPEAT "00" 191 zeros191)

function(layout_case name script regex)
  add_test(NAME test_tool.Layout${name} COMMAND sh -c "${script}" WORKING_DIRECTORY ${layout_dir})
  set_tests_properties(test_tool.Layout${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    PASS_REGULAR_EXPRESSION "${regex}")
endfunction()

# The record "打开" reads into an all-zero edit buffer: the keys given, defaults for the others.
layout_case(RecordOfSingleFile
  "printf '${single_header}[PrintFile]\\r\\nName=\\261\\352\\327\\274 AB\\r\\nBarcodeLeftMargin=1,5\\r\\nMemo=x\\r\\n' > rec.SPF738 && '${tool}' layout record rec.SPF738"
  "^0000B1EAD7BC204142${zeros44}0000010000C03F000000400000804000000000010000000100000001000000000000400000E04002${zeros51}000000${zeros33}78${zeros103}\n$")

layout_case(RecordRefusesBatchFile
  "printf '${batch_header}' > kind.BPF738 && '${tool}' layout record kind.BPF738 2>&1 && echo rc=0 || echo rc=$?"
  "^qm738-tool layout record: kind.BPF738: 文件格式错误,这是QM-738BatchPrintFile\nrc=1\n$")

layout_case(RecordWithoutFileType
  "printf '[HEADER]\\r\\nVersion=200\\r\\n' > notype.SPF738 && '${tool}' layout record notype.SPF738 2>&1 && echo rc=0 || echo rc=$?"
  "^qm738-tool layout record: notype.SPF738: 文件格式错误,这是\nrc=1\n$")

layout_case(RecordUnknownVersion
  "printf '[HEADER]\\r\\nFileType=QM-738SinglePrintFile\\r\\nVersion=2.0\\r\\n' > badver.SPF738 && '${tool}' layout record badver.SPF738 2>&1 && echo rc=0 || echo rc=$?"
  "^qm738-tool layout record: badver.SPF738: 文件版本未知。\nrc=1\n$")

layout_case(RecordNewerVersionIsReadWithAWarning
  "printf '[HEADER]\\r\\nFileType=QM-738SinglePrintFile\\r\\nVersion=201\\r\\n' > newer.SPF738 && '${tool}' layout record newer.SPF738 2>&1 >newer.hex && echo rc=0 || echo rc=$? && cat newer.hex"
  "^qm738-tool layout record: newer.SPF738: 这个文件是新版本软件生成的，正尝试打开，如果有问题请下载最新版软件。\nrc=0\n0000${zeros51}00000100000040000000400000804000000000010000000100000001000000000000400000E04002${zeros191}\n$")

# "批量导入" over a base block of 0x01 bytes: slot 0 from the file (reserved bytes zero), the
# other slots and CurrentLayout as they were.
layout_case(ImportOverBase
  "head -c 8524 /dev/zero | tr '\\000' '\\001' > base.bin && printf '${batch_header}PrintFileCount=1\\r\\n[PrintFile0]\\r\\nName=X\\r\\n' > one.BPF738 && '${tool}' layout import one.BPF738 --base base.bin --out imported.bin && wc -c < imported.bin && od -An -tx1 -v -N 8 imported.bin && od -An -tx1 -v -j 286 -N 4 imported.bin"
  "^8524\n 01 01 01 01 00 00 58 00\n 00 00 01 01\n$")

layout_case(ImportRefusesSingleFile
  "rm -f never.bin && printf '${single_header}' > single.SPF738 && '${tool}' layout import single.SPF738 --out never.bin 2>&1 && echo rc=0 || echo rc=$? && test ! -e never.bin && echo no block written"
  "^qm738-tool layout import: single.SPF738: 文件格式错误,这是QM-738SinglePrintFile\nrc=1\nno block written\n$")

# "批量导出" into an existing file: the header and thirty sections, other sections kept.
layout_case(ExportKeepsOtherSections
  "head -c 8524 /dev/zero > zero.bin && printf '[Extra]\\r\\nKeep=1\\r\\n' > export.BPF738 && '${tool}' layout export zero.bin export.BPF738 && tr -d '\\r' < export.BPF738 | head -n 10 && grep -c '^\\[PrintFile' export.BPF738"
  "^\\[Extra\\]\nKeep=1\n\\[HEADER\\]\nFileType=QM-738BatchPrintFile\nVersion=200\nPrintFileCount=30\n\\[PrintFile0\\]\nName=\nPrinter=0\nGetCodeMode=0\n30\n$")

# "另存为" of a record whose bar code left margin is the float32 nearest to 2.3.
layout_case(SaveWritesTheNineteenKeys
  "(head -c 56 /dev/zero && printf '\\063\\063\\023\\100' && head -c 224 /dev/zero) > margin.bin && rm -f saved.SPF738 && '${tool}' layout save margin.bin saved.SPF738 && tr -d '\\r' < saved.SPF738"
  "^\\[HEADER\\]\nFileType=QM-738SinglePrintFile\nVersion=200\n\\[PrintFile\\]\nName=\nPrinter=0\nGetCodeMode=0\nPrintBarcode=0\nBarcodeLeftMargin=2.29999995231628\nBarcodeTopMargin=0\nBarcodeHeight=0\nBarcodeRotation=0\nBarcodeNarrowDot=0\nBarcodeWideDot=0\nPrintString=0\nStringLeftMargin=0\nStringTopMargin=0\nFont=0\nFontName=\nStringRotation=0\nHorizontalZoomIn=0\nVerticalZoomIn=0\nMemo=\n$")

layout_case(SaveRefusesMarginOutOfRange
  "rm -f refused.SPF738 && (head -c 56 /dev/zero && printf '\\000\\200\\226\\103' && head -c 224 /dev/zero) > m301.bin && '${tool}' layout save m301.bin refused.SPF738 2>&1 && echo rc=0 || echo rc=$? && test ! -e refused.SPF738 && echo nothing written"
  "^qm738-tool layout save: m301.bin: 条码左边距错误,请设成0-300。\nrc=1\nnothing written\n$")

# A record taken out of an imported block, saved and read back, gives the same bytes.
layout_case(SaveThenRecordRoundTrip
  "printf '${batch_header}PrintFileCount=1\\r\\n[PrintFile0]\\r\\nName=\\261\\352\\327\\274\\r\\nPrinter=-1\\r\\nBarcodeTopMargin=0.1\\r\\nBarcodeWideDot=-7\\r\\nFont=12\\r\\nFontName=SIMHEI\\r\\nVerticalZoomIn=23\\r\\nMemo=m\\r\\n' > rt.BPF738 && '${tool}' layout import rt.BPF738 --out rt.bin && dd if=rt.bin of=rt-record.bin bs=4 skip=1 count=71 2>/dev/null && rm -f rt.SPF738 && '${tool}' layout save rt-record.bin rt.SPF738 && '${tool}' layout record rt.SPF738 > rt.hex && od -An -tx1 -v rt-record.bin | tr -d ' \\n' | tr a-f A-F > rt-expected.hex && echo >> rt-expected.hex && cmp rt.hex rt-expected.hex && echo same"
  "^same\n$")

# What record prints, save takes: from a file of hexadecimal digits or through a pipe, the saved
# file reads back as the same record. Text that is neither form is refused.
layout_case(RecordAndSaveChain
  "printf '${single_header}[PrintFile]\\r\\nName=AB\\r\\nBarcodeHeight=7,5\\r\\nFont=3\\r\\n' > chain.SPF738 && rm -f piped.SPF738 from-file.SPF738 && '${tool}' layout record chain.SPF738 > chain.hex && '${tool}' layout record chain.SPF738 | '${tool}' layout save - piped.SPF738 && '${tool}' layout save chain.hex from-file.SPF738 && '${tool}' layout record piped.SPF738 | cmp - chain.hex && '${tool}' layout record from-file.SPF738 | cmp - chain.hex && echo same && echo 00GG | '${tool}' layout save - never.SPF738 2>&1; echo rc=$?"
  "^same\nqm738-tool layout save: -: holds 5 bytes; a layout record is 568 hexadecimal digits [^\n]*\nrc=1\n$")

layout_case(ShowBatchFile
  "head -c 8524 /dev/zero > show.bin && rm -f show.BPF738 && '${tool}' layout export show.bin show.BPF738 && '${tool}' layout show show.BPF738"
  "^QM-738BatchPrintFile: 30 layouts\n\n\\[01\\] PrintFile0\n  Name +\n  Printer +0 \\(博思得C168/200s\\)\n.*  BarcodeLeftMargin +0.0 mm\n.*\\[30\\] PrintFile29\n.*  Memo +\n$")

layout_case(ShowSingleFile
  "printf '${single_header}[PrintFile]\\r\\nName=\\261\\352\\327\\274\\r\\nFont=57\\r\\nBarcodeRotation=-1\\r\\n' > show.SPF738 && '${tool}' layout show show.SPF738"
  "^QM-738SinglePrintFile: 1 layout\n\nPrintFile\n  Name +标准\n.*  BarcodeRotation +-1 \\(none\\)\n.*  Font +57 \\(not in the list\\)\n")
