#!/bin/sh
# Compiles readme.chm. The pages are kept in UTF-8 in the tree and turned into
# GBK here: the encoding their charset=gb2312 declares, and the one a Chinese
# help viewer reads the contents' titles in (Language=0x804).
#   build-chm.sh SOURCE_DIR STAGE_DIR OUTPUT.chm FILE...
set -eu
src=$1 stage=$2 out=$3
shift 3
rm -rf "$stage"
mkdir -p "$stage" "$(dirname "$out")"
for f in "$@"; do
  iconv -f UTF-8 -t GBK "$src/$f" >"$stage/$f"
done
# chmcmd reports a missing page or a broken link as a warning only.
(cd "$stage" && chmcmd --verbosity 1 readme.hhp) >"$stage/chmcmd.log" 2>&1 || { cat "$stage/chmcmd.log" >&2; exit 1; }
if grep -qi -e 'error' -e 'warning' "$stage/chmcmd.log"; then
  cat "$stage/chmcmd.log" >&2
  exit 1
fi
mv "$stage/readme.chm" "$out"
