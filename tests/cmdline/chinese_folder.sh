#!/usr/bin/env bash
# chinese_folder.sh WINE_RUN CLI: quorvex-cli.exe given, on a Unix command
# line, a page in a folder whose name is Chinese and has a blank; the page
# must be encrypted where it is.
set -euo pipefail
run="$1"
cli="$2"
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
"$run" "$cli" "$page" >"$work/out.txt" 2>&1 || status=$?
cat "$work/out.txt"
if [ $status -ne 0 ]; then
  echo "quorvex-cli ended with $status for $page" >&2
  exit 1
fi
text=$(cat "$folder/首页.htm")
if [[ "$text" != *'document.write(unescape("'*'%u4E2D%u6587'* ]]; then
  echo "the page was not encrypted; it holds:" >&2
  printf '%s\n' "$text" >&2
  exit 1
fi
echo "encrypted: $page"
