#!/usr/bin/env bash
# chinese_folder.sh WINE_RUN cli QUORVEX-CLI.EXE
# chinese_folder.sh WINE_RUN window QUORVEX.EXE WINDOW_PROBE.EXE
# The program given, on a Unix command line as scripts/run.sh gives it, a
# page in a folder whose name is Chinese and has a blank: the console front
# end must encrypt it; the window must list it, waiting, and encrypt it when
# Start is pressed (window_probe.exe checks and presses, on the X screen of
# with-xvfb.sh). Either way the page is rewritten where it is.
set -euo pipefail
run="$1"
mode="$2"
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  echo "the zh_CN.UTF-8 locale is not generated here (scripts/setup.sh makes it);" \
       "without it Wine garbles the Chinese names" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/网页 目录"
mkdir "$folder"
# 中文 in GBK, the page's code page 936.
printf '<p>\xD6\xD0\xCE\xC4</p>\r\n' >"$folder/首页.htm"
page="Z:${folder//\//\\}\\首页.htm"

status=0
case "$mode" in
  cli)
    "$run" "$3" "$page" || status=$?
    ;;
  window)
    # A copy of the program beside settings as built (every option off, so in
    # place and no shell changes) and a filter that lets .htm pass.
    home="$work/home"
    mkdir "$home"
    cp "$3" "$home/quorvex.exe"
    printf '[form1]\r\ntop=180\r\nleft=403\r\n[check]\r\nc1=0\r\nc2=0\r\nc3=0\r\nc4=0\r\nc5=0\r\nc6=0\r\nc7=0\r\nc8=0\r\nc9=0\r\n[txt]\r\ninputpath=\r\noutputpath=\r\n' >"$home/misuc.dat"
    printf '1htm\r\n' >"$home/filt.dat"
    "$run" "$home/quorvex.exe" "$page" &
    program=$!
    "$run" "$4" "Z:${work//\//\\}" || status=$?
    if [ $status -eq 0 ]; then
      wait "$program" || status=$?
    else
      kill "$program" 2>/dev/null || true
      wait "$program" 2>/dev/null || true
    fi
    ;;
  *)
    echo "usage: chinese_folder.sh WINE_RUN cli|window EXE [PROBE]" >&2
    exit 2
    ;;
esac
if [ $status -ne 0 ]; then
  echo "the $mode case ended with $status for $page" >&2
  exit 1
fi
text=$(cat "$folder/首页.htm")
if [[ "$text" != *'document.write(unescape("'*'%u4E2D%u6587'* ]]; then
  echo "the page was not encrypted; it holds:" >&2
  printf '%s\n' "$text" >&2
  exit 1
fi
echo "encrypted: $page"
