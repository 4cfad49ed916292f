#!/bin/sh
# Opens readme.chm with chmlib (an independent reader) and checks that every
# page is in it, in GBK, with the Chinese language id and title.
#   check-chm.sh readme.chm SOURCE_DIR PAGE...
set -eu
chm=$1 src=$2
shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
extract_chmLib "$chm" "$out" >/dev/null
fail=0
for f in "$@"; do
  if [ ! -f "$out/$f" ]; then
    echo "missing from the help: $f"; fail=1; continue
  fi
  if ! iconv -f GBK -t UTF-8 "$out/$f" | cmp -s - "$src/$f"; then
    echo "not the GBK form of its source: $f"; fail=1
  fi
done
# #SYSTEM entry 4 (36 bytes) begins with the language id, 0x0804.
if ! od -An -v -tx1 "$out/#SYSTEM" | tr -d ' \n' | grep -q '0400240004080000'; then
  echo "language id is not 0x804"; fail=1
fi
title=$(sed -n 's/^Title=//p' "$src/readme.hhp" | iconv -f UTF-8 -t GBK)
if ! LC_ALL=C grep -q -F "$title" "$out/#SYSTEM"; then
  echo "title missing from #SYSTEM"; fail=1
fi
[ $fail -eq 0 ] && echo "readme.chm: $# files checked"
exit $fail
