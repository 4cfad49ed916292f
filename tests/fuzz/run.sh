#!/usr/bin/env bash
# Builds the libFuzzer targets of targets.txt with clang and runs each over
# its seeds. Without options every target also gets the runs targets.txt
# gives it, from a fixed seed, as the test command runs them; a finding
# fails the script and is kept under build/fuzz/findings/.
#
#   tests/fuzz/run.sh                        # as the test command
#   tests/fuzz/run.sh --minutes 10 [NAME...] # by hand: each for so long,
#                                            # its corpus kept and grown
# A new target: NAME.cpp here, a line "NAME RUNS" in targets.txt, seeds in
# corpus/NAME/.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
here=$root/tests/fuzz
build=$root/build/fuzz
jobs=$(nproc)
jobs=$((jobs < 8 ? jobs : 8))

minutes=0
names=()
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) names+=("$1"); shift ;;
  esac
done

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" | grep -v '^\[' || true
cmake --build "$build" -j "$jobs" >/dev/null  # fails here when the build did

mkdir -p "$build/findings"
status=0
while read -r name runs; do
  case $name in ''|'#'*) continue ;; esac
  if [ ${#names[@]} -gt 0 ] && ! printf '%s\n' "${names[@]}" | grep -qx "$name"; then continue; fi
  work=$build/corpus/$name
  if [ "$minutes" -gt 0 ]; then
    mkdir -p "$work"
    budget=(-max_total_time=$((minutes * 60)) -print_final_stats=1)
  else
    # A fresh corpus each time, so that the same runs are made every time.
    rm -rf "$work" && mkdir -p "$work"
    budget=(-seed=1 -runs="$runs")
  fi
  log=$build/$name.log
  # New inputs go to the first folder, the seeds stay as they are.
  if "$build/$name" "${budget[@]}" -artifact_prefix="$build/findings/$name-" \
      "$work" "$here/corpus/$name" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -a -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
    if [ "$minutes" -gt 0 ]; then grep -a -E 'stat::number_of_executed_units' "$log" || true; fi
  else
    echo "fuzz $name: FINDING (log: $log)"
    grep -a -E 'finding:|ERROR|SUMMARY|Test unit written' "$log" | head -n 20 || tail -n 40 "$log"
    status=1
  fi
done <"$here/targets.txt"
exit $status
