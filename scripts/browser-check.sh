#!/usr/bin/env bash
# Builds quorvex-cli and runs the browser check on the corpus, printing its
# report (also left in the work folder, with the screenshots of every page
# that renders differently; with --shots, those of every page).
#   scripts/browser-check.sh [--windows] [--only TEXT] [--codepages 936,1252] [--jobs N] [--shots]
#                            [--browser firefox] [--modes whole,script,allscripts,body]
# --windows checks the 32-bit Windows build instead, run under Wine in the
# build tree's own prefix with the locale of each code page.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows=0
if [ "${1:-}" = "--windows" ]; then windows=1; shift; fi
bash "$root/scripts/setup.sh"

if [ $windows -eq 0 ]; then
  build=${BUILD_DIR:-$root/build/linux}
  [ -f "$build/CMakeCache.txt" ] || cmake --preset linux -B "$build" > /dev/null
  cmake --build "$build" --target quorvex-cli > /dev/null
  exec node --experimental-websocket --no-warnings "$root/tests/browser/verify.js" --cli "$build/app/cli/quorvex-cli" \
    --corpus "$root/tests/corpus" --work "$build/tests/browser/work" "$@"
fi

build=${BUILD_DIR:-$root/build/windows}
[ -f "$build/CMakeCache.txt" ] || cmake --preset windows -B "$build" > /dev/null
cmake --build "$build" --target quorvex-cli > /dev/null
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
[ -f "$WINEPREFIX/system.reg" ] || echo "(creating the Wine prefix, once)"
bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX"
status=0
node --experimental-websocket --no-warnings "$root/tests/browser/verify.js" --cli "$build/app/cli/quorvex-cli.exe" --wine-run "$build/wine-run.sh" \
  --corpus "$root/tests/corpus" --work "$build/tests/browser/work" "$@" || status=$?
wineserver -k 2> /dev/null || true
exit $status
