#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each on a scratch copy of its seed corpus.
#
#   scripts/fuzz.sh [-n] [-f PATTERN] [-j N] [SECONDS]
#
#   SECONDS     run time of each target (default 600)
#   -n          do not configure or build; use the targets already in the build directory
#   -f PATTERN  run only the targets whose name contains PATTERN
#   -j N        run N targets at once (default 1; fuzzing takes a whole core per target)
#   BUILD_DIR   build directory (environment; default build-fuzz)
#
# Seeds come from fuzz/corpus/<target>/ and are copied to BUILD_DIR/fuzz-corpus/<target>/, where
# the fuzzer adds what it finds; the repository is never written to. Prints one line per target:
# runs, coverage (cov), features (ft), corpus size, executions per second and the finding.
# Crash, leak, time-out and out-of-memory inputs are kept in BUILD_DIR/findings/<target>/; the
# exit status is non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=1
filter=
parallel=1
while getopts "nf:j:" option; do
  case $option in
    n) build=0 ;;
    f) filter=$OPTARG ;;
    j) parallel=$OPTARG ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
seconds=${1:-600}
build_dir=${BUILD_DIR:-build-fuzz}
case $build_dir in /*) ;; *) build_dir=$root/$build_dir ;; esac

if [ "$build" = 1 ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DQM_BUILD_FUZZ=ON -DQM_WITH_GUI=OFF -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
  targets=()
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
  # The build's output only when it fails.
  if ! ninja -C "$build_dir" -j "$(nproc)" "${targets[@]}" >"$build_dir/fuzz-build.log" 2>&1; then
    cat "$build_dir/fuzz-build.log" >&2
    exit 2
  fi
fi

# Runs one target; writes its summary line to $build_dir/fuzz-results/<target>.
run_target() {
  local name=$1 binary=$2
  local corpus=$build_dir/fuzz-corpus/$name findings=$build_dir/findings/$name
  local log=$build_dir/fuzz-logs/$name.log result=$build_dir/fuzz-results/$name
  rm -rf "$corpus" "$findings"
  mkdir -p "$corpus" "$findings"
  if [ -d "fuzz/corpus/$name" ]; then cp fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true; fi
  local status=0
  # -timeout: an input that takes this long counts as a finding (a hang).
  ASAN_OPTIONS=${ASAN_OPTIONS:-} UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$binary" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || status=$?

  local stats runs execs
  stats=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  local cov ft corp
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$stats")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$stats")
  corp=$(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$stats")
  local found=none
  local kept
  kept=$(find "$findings" -type f | head -1)
  if [ -n "$kept" ]; then
    found="FOUND ${kept#"$root"/}"
  elif [ "$status" != 0 ]; then
    found="FAILED (exit $status, see ${log#"$root"/})"
  fi
  printf '%-26s runs: %-10s cov: %-6s ft: %-7s corp: %-12s exec/s: %-7s %s\n' "$name" "${runs:-?}" \
    "${cov:-?}" "${ft:-?}" "${corp:-?}" "${execs:-?}" "$found" >"$result"
  [ "$found" = none ]
}

mkdir -p "$build_dir/fuzz-logs" "$build_dir/fuzz-results"
names=()
for source in fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  [ -x "$build_dir/fuzz/$name" ] || continue
  [ -z "$filter" ] || [[ $name == *"$filter"* ]] || continue
  names+=("$name")
done
if [ ${#names[@]} = 0 ]; then
  echo "fuzz.sh: no fuzz targets in $build_dir/fuzz" >&2
  exit 2
fi

failed=0
running=0
for name in "${names[@]}"; do
  rm -f "$build_dir/fuzz-results/$name"
  if [ "$parallel" -le 1 ]; then
    run_target "$name" "$build_dir/fuzz/$name" || failed=1
    cat "$build_dir/fuzz-results/$name"
    continue
  fi
  run_target "$name" "$build_dir/fuzz/$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
if [ "$parallel" -gt 1 ]; then
  wait || true
  for name in "${names[@]}"; do cat "$build_dir/fuzz-results/$name"; done
fi
for name in "${names[@]}"; do
  grep -q ' none$' "$build_dir/fuzz-results/$name" || failed=1
done
exit "$failed"
