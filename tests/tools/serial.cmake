# qm738-tool serial test-label: the label-printer test on a port given on the command line.

add_test(NAME test_tool.SerialTestLabelMissingPort COMMAND sh -c
  "'${tool}' serial test-label /nonexistent/ttyQM 2>&1; echo exit=$?")
set_tests_properties(test_tool.SerialTestLabelMissingPort PROPERTIES
  PASS_REGULAR_EXPRESSION "^qm738-tool serial test-label: /nonexistent/ttyQM: Error Opening Serial Port: /nonexistent/ttyQM\nexit=1\n$")

add_test(NAME test_tool.SerialTestLabelNeedsOnePort COMMAND ${tool} serial test-label)
set_tests_properties(test_tool.SerialTestLabelNeedsOnePort PROPERTIES WILL_FAIL TRUE)

# The bytes on the far end of a pseudo-terminal pair made by socat (skipped without socat).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/serial_test_label.sh [==[
tool=$1
command -v socat >/dev/null 2>&1 || { echo "socat is not installed"; exit 77; }
dir=$(mktemp -d) || exit 1
socat pty,raw,echo=0,link="$dir/ttyA" pty,raw,echo=0,link="$dir/ttyB" 2>"$dir/socat.log" &
socat_pid=$!
i=0
until [ -e "$dir/ttyA" ] && [ -e "$dir/ttyB" ]; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "socat made no pseudo-terminals"; kill $socat_pid; exit 1; }
  sleep 0.1
done
timeout 20 head -c 50 "$dir/ttyB" >"$dir/received" &
reader_pid=$!
"$tool" serial test-label "$dir/ttyA"
status=$?
wait $reader_pid
kill $socat_pid; wait $socat_pid 2>/dev/null
printf 'N\r\nB300,20,0,1B,3,3,80,B,"F0Q4437728DFJYJCW"\r\nW1\r\n' >"$dir/expected"
cmp "$dir/expected" "$dir/received"
same=$?
rm -rf "$dir"
echo "tool exit $status, bytes differ $same"
[ $status -eq 0 ] && [ $same -eq 0 ]
]==])
add_test(NAME test_tool.SerialTestLabelSendsTheThreeLines
  COMMAND sh ${CMAKE_CURRENT_BINARY_DIR}/serial_test_label.sh ${tool})
set_tests_properties(test_tool.SerialTestLabelSendsTheThreeLines PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
