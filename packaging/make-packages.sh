#!/usr/bin/env bash
# make-packages.sh BUILD_DIR OUT_DIR [VERSION]
# The setup program Quorvex-<version>-setup.exe and the portable zip
# Quorvex-<version>-portable.zip from a Windows build (the windows preset's
# tree), into OUT_DIR. The version, publisher and copyright come from the
# build's quorvex_version.h; VERSION overrides the version (the release test
# makes an "older" setup with it).
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

header="$build/generated/quorvex_version.h"
define() { sed -n "s/^#define $1 \"\(.*\)\"\$/\1/p" "$header"; }
version=${3:-$(define QUORVEX_VERSION_TEXT)}
publisher=$(define QUORVEX_PUBLISHER)
copyright=$(define QUORVEX_COPYRIGHT)
[ -n "$version" ] && [ -n "$publisher" ] || { echo "make-packages: no version in $header" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/app/gui/quorvex.exe" "$build/app/cli/quorvex-cli.exe" "$build/app/gui/readme.chm" "$stage/"
# The shipped filter list, not the copy beside the built program, which runs
# of it may have changed.
cp "$root/assets/filt.dat" "$stage/filt.dat"
cp "$here/readme-portable.txt" "$stage/说明.txt"

setup="$out/Quorvex-$version-setup.exe"
zip="$out/Quorvex-$version-portable.zip"
rm -f "$setup" "$zip"
makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DPUBLISHER=$publisher" "-DCOPYRIGHT=$copyright" \
  "-DSTAGE=$stage" "-DICON=$root/assets/quorvex.ico" "-DOUTFILE=$setup" \
  "$here/quorvex.nsi" >"$stage/makensis.log" 2>&1 || { cat "$stage/makensis.log" >&2; exit 1; }
# A UTF-8 locale, so that zip marks 说明.txt's name as UTF-8 for Windows.
(cd "$stage" && LC_ALL=C.UTF-8 zip -q -X -9 "$zip" quorvex.exe quorvex-cli.exe readme.chm filt.dat 说明.txt)
echo "$setup"
echo "$zip"
