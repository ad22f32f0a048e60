# qm738-tool lzhuf decode / encode against the reference vectors.
set(lzhuf_vectors ${PROJECT_SOURCE_DIR}/../shared/testdata/lzhuf)
set(lzhuf_work ${CMAKE_CURRENT_BINARY_DIR}/lzhuf)
file(MAKE_DIRECTORY ${lzhuf_work})

foreach(name c g)
  add_test(NAME test_tool.LzhufDecode_${name} COMMAND sh -c
    "'${tool}' lzhuf decode '${lzhuf_vectors}/${name}.lzh' '${lzhuf_work}/${name}.bin' && '${CMAKE_COMMAND}' -E compare_files '${lzhuf_work}/${name}.bin' '${lzhuf_vectors}/${name}.bin'")
endforeach()

# Encoding gives the published stream after the 10 free bytes, and decodes back.
add_test(NAME test_tool.LzhufEncodeMatchesPublishedStream COMMAND sh -c
  "'${tool}' lzhuf encode '${lzhuf_vectors}/d.bin' '${lzhuf_work}/d.lzh' && tail -c +11 '${lzhuf_work}/d.lzh' > '${lzhuf_work}/d.ours' && tail -c +11 '${lzhuf_vectors}/d.lzh' > '${lzhuf_work}/d.theirs' && cmp '${lzhuf_work}/d.ours' '${lzhuf_work}/d.theirs' && '${tool}' lzhuf decode '${lzhuf_work}/d.lzh' '${lzhuf_work}/d.back' && cmp '${lzhuf_work}/d.back' '${lzhuf_vectors}/d.bin'")

# Empty input: the 10 free bytes and a size of 0, nothing else.
add_test(NAME test_tool.LzhufEncodeEmpty COMMAND sh -c
  "'${tool}' lzhuf encode /dev/null '${lzhuf_work}/empty.lzh' && head -c 14 /dev/zero | cmp - '${lzhuf_work}/empty.lzh'")

# Failures: exit 1 and a reason on standard error.
add_test(NAME test_tool.LzhufDecodeShortSource COMMAND sh -c
  "head -c 13 '${lzhuf_vectors}/c.lzh' > '${lzhuf_work}/short.lzh'; '${tool}' lzhuf decode '${lzhuf_work}/short.lzh' '${lzhuf_work}/short.out' 2>&1 >/dev/null; test $? -eq 1")
set_tests_properties(test_tool.LzhufDecodeShortSource PROPERTIES PASS_REGULAR_EXPRESSION "^qm738-tool lzhuf decode: [^\n]*/short.lzh: source shorter than 14 bytes \\(13\\), so it holds no size field\n$")

add_test(NAME test_tool.LzhufDecodeMissingInput COMMAND sh -c
  "'${tool}' lzhuf decode '${lzhuf_work}/no-such.lzh' '${lzhuf_work}/x' 2>&1; test $? -eq 1")
set_tests_properties(test_tool.LzhufDecodeMissingInput PROPERTIES PASS_REGULAR_EXPRESSION "^qm738-tool lzhuf decode: [^\n]*/no-such.lzh: cannot read: No such file or directory\n$")

add_test(NAME test_tool.LzhufEncodeUnwritableOutput COMMAND sh -c
  "'${tool}' lzhuf encode '${lzhuf_vectors}/c.bin' '${lzhuf_work}/no-such-dir/c.lzh' 2>&1; test $? -eq 1")
set_tests_properties(test_tool.LzhufEncodeUnwritableOutput PROPERTIES PASS_REGULAR_EXPRESSION "^qm738-tool lzhuf encode: [^\n]*/no-such-dir/c.lzh: cannot write: No such file or directory\n$")

# A stream cut off in the middle, and bytes that are no stream: one error line, nothing written.
foreach(case IN ITEMS "cut|head -c 200 '${lzhuf_vectors}/g.lzh'" "garbage|printf '0123456789\\100\\0\\0\\0xyz'")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 make)
  add_test(NAME test_tool.LzhufDecodeRefuses_${name} COMMAND sh -c
    "${make} > '${lzhuf_work}/${name}.lzh'; rm -f '${lzhuf_work}/${name}.out'; '${tool}' lzhuf decode '${lzhuf_work}/${name}.lzh' '${lzhuf_work}/${name}.out' 2>&1; echo rc=$?; test -e '${lzhuf_work}/${name}.out' || echo nothing written")
  set_tests_properties(test_tool.LzhufDecodeRefuses_${name} PROPERTIES PASS_REGULAR_EXPRESSION
    "^qm738-tool lzhuf decode: [^\n]*/${name}.lzh: the stream ends before its [0-9]+ bytes are decoded: it is cut off, or no LZHUF stream\nrc=1\nnothing written\n$")
endforeach()
