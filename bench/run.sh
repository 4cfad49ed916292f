#!/usr/bin/env bash
# Every benchmark side by side: the harness (encoder, transform, restore)
# natively and as the 32-bit Windows build under Wine, Node's escape() on the
# same text, the console front end against copying (bench/cli.sh), and the
# restore of 10,000 encrypted pages against their encryption.
#   bench/run.sh [MB]     MB: size of the big page (50 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mb="${1:-50}"
work="$root/build/bench-work"
rm -rf "$work"
mkdir -p "$work"

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
cmake --preset bench-windows >/dev/null
cmake --build --preset bench-windows -j "$(nproc)" >/dev/null
native="$root/build/bench"
windows="$root/build/bench-windows"
export WINEPREFIX="$windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
bash scripts/wine-prefix.sh "$WINEPREFIX"

echo "== encoder, page reader, transform: native"
"$native/bench/quorvex_bench" "$mb" "$work/wide.u16" | tee "$work/native.txt"
echo "== the same text through Node's escape()"
node bench/node_escape.js "$work/wide.u16" | tee "$work/node.txt"
echo "== encoder, page reader, transform: 32-bit Windows build under Wine"
wine "$windows/bench/quorvex_bench.exe" "$mb" | tr -d '\r' | tee "$work/wine.txt"

figure() { { grep -F "$2" "$1" || true; } | head -1 | sed 's/.*: \([0-9.]*\).*/\1/'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "== ratios"
for set in "16 K unit pieces" "64 K unit pieces" "escapestr, fresh" "escapestr, memory kept"; do
  n=$(figure "$work/native.txt" "$set")
  w=$(figure "$work/wine.txt" "$set")
  if [ -n "$w" ]; then echo "$set: native / Wine = $(ratio "$n" "$w")"; fi
done
restore_ratio() { { grep -F "restore whole page, $2" "$1" || true; } | head -1 | sed 's/.*s, \([0-9.]*\)x.*/\1/'; }
echo "restore / encryption of the whole page, fresh memory: native $(restore_ratio "$work/native.txt" fresh)x, Wine $(restore_ratio "$work/wine.txt" fresh)x"
echo "escapestr / node escape(), 64 K unit pieces: $(ratio "$(figure "$work/native.txt" "64 K unit pieces")" "$(figure "$work/node.txt" "64 K unit pieces")")"
echo "escapestr / node escape(), whole text: $(ratio "$(figure "$work/native.txt" "escapestr, fresh")" "$(figure "$work/node.txt" "whole text")")"

# The console front end against copying the same bytes: bench/cli.sh.
bash bench/cli.sh 48

echo "== quorvex-cli --restore over 10,000 small pages"
"$native/bench/quorvex_make_pages" site "$work/site" 10000
cli="$native/app/cli/quorvex-cli"
best() {  # best wall time of three runs of a command, in seconds
  local b=""
  for _ in 1 2 3; do
    rm -rf "$work/out"
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    b=$(awk -v b="$b" -v t="$(awk -v a="$t0" -v c="$t1" 'BEGIN{print c-a}')" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$b"
}
sync
cli_s=$(best "$cli" --recursive --ext htm --out "$work/out" "$work/site")
# The encrypted tree back into an output folder, beside its encryption.
rm -rf "$work/enc"
mv "$work/out" "$work/enc"
restore_s=$(best "$cli" --restore --recursive --ext htm --out "$work/out" "$work/enc")
echo "quorvex-cli --restore: $restore_s s, $(awk -v s="$restore_s" 'BEGIN { printf "%.0f", 10000 / s }') files/s, $(ratio "$restore_s" "$cli_s")x encrypting ($cli_s s)"
rm -rf "$work/enc" "$work/out" "$work/site"
