#!/usr/bin/env bash
# The 32-bit Windows console front end under Wine on one big whole-page page
# (500 MB by default), into an output folder, against the native build on
# the same page: the outputs must be byte for byte the same.
#   bench/wine-big.sh [MB]
# Needs the bench and windows presets built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mb="${1:-500}"
work="$root/build/bench-work/wine-big"
native="$root/build/bench/app/cli/quorvex-cli"
windows="$root/build/windows/app/cli/quorvex-cli.exe"
export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
bash scripts/wine-prefix.sh "$WINEPREFIX"
rm -rf "$work"
mkdir -p "$work"
need=$(( mb * 9 ))  # the page, two outputs of about three times its size, and room
free=$(df -m --output=avail "$work" | tail -1)
if [ "$free" -lt "$need" ]; then echo "needs $need MB free, $free MB there"; exit 1; fi
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$root/build/bench/bench/quorvex_make_pages" page "$work/big.htm" "$mb"
t0=$(date +%s.%N)
/usr/bin/time -f "%M" -o "$work/native-rss" "$native" --out "$work/native" "$work/big.htm" >/dev/null
t1=$(date +%s.%N)
set +e
win() { echo "Z:$1" | tr / '\\'; }
# Code page 936 under Wine, the native build's default.
LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 /usr/bin/time -f "%M" -o "$work/wine-rss" wine "$windows" --out "$(win "$work/wine")" "$(win "$work/big.htm")" \
  >"$work/wine-out.txt" 2>&1
code=$?
set -e
t2=$(date +%s.%N)
wineserver -k || true
tr -d '\r' <"$work/wine-out.txt" | tail -3
echo "exit status under Wine: $code"
n=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
w=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.2f", b - a }')
in_b=$(stat -c %s "$work/big.htm")
out_b=$(stat -c %s "$work/native/big.htm")
echo "page $((in_b >> 20)) MB, output $((out_b >> 20)) MB"
echo "native: $n s, peak resident $(( $(tail -1 "$work/native-rss") >> 10 )) MB"
echo "Windows build under Wine: $w s ($(awk -v a="$w" -v b="$n" 'BEGIN { printf "%.2f", a / b }') x native), peak resident $(( $(tail -1 "$work/wine-rss") >> 10 )) MB"
if [ -f "$work/wine/big.htm" ] && cmp -s "$work/native/big.htm" "$work/wine/big.htm"; then
  echo "outputs: identical"
else
  echo "outputs: DIFFERENT or missing"
  cmp "$work/native/big.htm" "$work/wine/big.htm" 2>&1 | head -2 || true
fi
rm -rf "$work"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
