#!/usr/bin/env bash
# Builds both builds and runs every test: the native core under the
# sanitizers, then the 32-bit Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/setup.sh

echo "== native build (linux preset)"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

echo "== fuzz targets (clang, libFuzzer)"
bash tests/fuzz/run.sh

echo "== Windows build (windows preset), tests under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all
[ -f "$WINEPREFIX/system.reg" ] || echo "(creating the test prefix, once)"
bash scripts/wine-prefix.sh "$WINEPREFIX"
status=0
ctest --preset windows -j "$((jobs < 8 ? jobs : 8))" || status=$?
wineserver -k 2>/dev/null || true
exit $status
