#!/usr/bin/env bash
# Builds, encrypts the sample site with the console front end into
# build/sample-output/, then starts the window (quorvex.exe under Wine) with a
# fresh copy of the sample pages on its command line. Without a DISPLAY the
# window runs on a virtual screen of its own for a few seconds, and a
# screenshot of it is saved. QUORVEX_LINUX_BUILD and QUORVEX_WINDOWS_BUILD
# choose other build folders than the presets' own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
linux_build="${QUORVEX_LINUX_BUILD:-$root/build/linux}"
windows_build="${QUORVEX_WINDOWS_BUILD:-$root/build/windows}"

bash scripts/setup.sh

echo "== console front end (linux preset)"
cmake --preset linux -B "$linux_build" >/dev/null
cmake --build "$linux_build" -j "$jobs" --target quorvex-cli
out="$root/build/sample-output"
rm -rf "$out"
"$linux_build/app/cli/quorvex-cli" --out "$out" samples/site
echo "Open the encrypted pages in a browser:"
for page in "$out"/*.htm*; do echo "  file://$page"; done

echo "== the window (windows preset)"
cmake --preset windows -B "$windows_build" >/dev/null
cmake --build "$windows_build" -j "$jobs" --target quorvex
exe="$windows_build/app/gui/quorvex.exe"

# The window rewrites pages where they are until an output folder is set, so
# it gets copies, never the samples themselves.
pages="$root/build/sample-window"
rm -rf "$pages"
cp -r samples/site "$pages"
args=()
for page in "$pages"/*; do args+=("Z:${page//\//\\}"); done

export WINEPREFIX="$windows_build/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
# Code page 936, as the program expects. Wine reads the locale's name itself,
# so it need not exist here; only the wine commands get it.
zh=(env LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8)
xvfb_pid=""
stop_xvfb() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap stop_xvfb EXIT
if [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
fi
[ -f "$WINEPREFIX/system.reg" ] || echo "(creating the Wine prefix, once)"
# The first start puts a shortcut on the desktop: the prefix's own, never the user's.
bash scripts/wine-prefix.sh "$WINEPREFIX"
if ! grep -qF '"\x5b8b\x4f53"="AR PL UMing CN"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  # 宋体 in the Song-style face the program was drawn for; Wine reads the
  # UTF-8 name right only under a locale that exists here.
  LANG=C.UTF-8 LC_ALL=C.UTF-8 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '宋体' /t REG_SZ /d 'AR PL UMing CN' /f >/dev/null 2>&1
fi

echo "Starting quorvex.exe with: ${args[*]}"
if [ -n "$xvfb_pid" ]; then
  "${zh[@]}" wine "$exe" "${args[@]}" &
  sleep 6
  shot="$root/build/sample-window.png"
  import -display "$DISPLAY" -window root "$shot" 2>/dev/null || true
  echo "No DISPLAY: the window ran on a virtual screen; screenshot: $shot"
  wineserver -k
else
  "${zh[@]}" wine "$exe" "${args[@]}"
fi
