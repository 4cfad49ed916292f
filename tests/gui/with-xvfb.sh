#!/usr/bin/env bash
# with-xvfb.sh PREFIX COMMAND...: runs COMMAND with DISPLAY on an Xvfb of its
# own and QUORVEX_WINEPREFIX=PREFIX, a Wine prefix made for it once, where
# "宋体" is replaced by AR PL UMing CN and no window manager is waited for
# (there is none: without Managed=N every top-level window takes two seconds
# to go away). Ends the X server and the prefix's
# Wine processes afterwards. QUORVEX_GUI_DISPLAY (for example :71) picks the
# display; without it Xvfb takes a free one.
set -u
prefix="$1"
shift

xvfb_pid=""
cleanup() {
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
}
trap cleanup EXIT

if [ -n "${QUORVEX_GUI_DISPLAY:-}" ]; then
  Xvfb "$QUORVEX_GUI_DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  display="$QUORVEX_GUI_DISPLAY"
  for _ in $(seq 100); do
    [ -S "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.05
  done
else
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  display=":$number"
fi
export DISPLAY="$display"
export QUORVEX_WINEPREFIX="$prefix" WINEPREFIX="$prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"

bash "$(dirname "$0")/../../scripts/wine-prefix.sh" "$prefix"
# The registry keeps 宋体 as \x5b8b\x4f53. reg gets it from a UTF-8 command
# line, which Wine reads right only under a locale that exists here.
if ! grep -qF '"\x5b8b\x4f53"="AR PL UMing CN"' "$prefix/user.reg" 2>/dev/null ||
   ! grep -qF '"Managed"="N"' "$prefix/user.reg" 2>/dev/null; then
  LANG=C.UTF-8 LC_ALL=C.UTF-8 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '宋体' /t REG_SZ /d 'AR PL UMing CN' /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w
fi

"$@"
