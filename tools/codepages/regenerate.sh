#!/usr/bin/env bash
# Remakes platform/posix/codepage_wine.inc and the test's checksums of the
# same data, tests/core/codepage_wine_sums.inc: every byte and byte pair of the
# code pages a page can select, widened by MultiByteToWideChar under Wine and
# by the POSIX tables built from iconv alone; where they differ goes into the
# file. Needs the mingw-w64 compiler, Wine and python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The code pages of the charset labels (core/charset.cpp); 54936 and 65001
# are not table code pages.
cps="874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258"
i686-w64-mingw32-g++-posix -O2 -static -o "$work/dump.exe" "$root/tools/codepages/dump.cpp"
g++ -std=c++20 -O2 -DQUORVEX_ICONV_ONLY -I"$root" -o "$work/dump-iconv" "$root/tools/codepages/dump.cpp" \
  "$root/platform/posix/codepage.cpp" "$root/core/codepage.cpp"
export WINEPREFIX=${WINEPREFIX:-$work/wineprefix} WINEDEBUG=-all
bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX"
# shellcheck disable=SC2086
wine "$work/dump.exe" $cps > "$work/wine.txt"
# shellcheck disable=SC2086
"$work/dump-iconv" $cps > "$work/iconv.txt"
python3 "$root/tools/codepages/make-inc.py" "$work/wine.txt" "$work/iconv.txt" "$(wine --version)" \
  "$root/platform/posix/codepage_wine.inc" "$root/tests/core/codepage_wine_sums.inc"
