#!/usr/bin/env bash
# Builds a static 32-bit Windows libjpeg from Debian's libjpeg-turbo source
# package with the project's mingw toolchain.
#   build-libjpeg.sh OUT_DIR [TOOLCHAIN_FILE]
# Installs into OUT_DIR/install (include/, lib/libjpeg.a). Returns at once when
# that is already there, so every configure of the Windows build may call it.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:?usage: build-libjpeg.sh OUT_DIR [TOOLCHAIN_FILE]}"
toolchain="${2:-$here/../cmake/mingw-i686.cmake}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
toolchain="$(cd "$(dirname "$toolchain")" && pwd)/$(basename "$toolchain")"
prefix="$out/install"

if [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/include/jpeglib.h" ] && [ -f "$prefix/.complete" ]; then
  exit 0
fi

src="$out/src"
mkdir -p "$src"
if ! ls "$src"/libjpeg-turbo_*.dsc >/dev/null 2>&1; then
  echo "build-libjpeg: fetching Debian's libjpeg-turbo sources"
  (cd "$src" && apt-get source --download-only -q libjpeg-turbo) >"$out/fetch.log" 2>&1 || {
    cat "$out/fetch.log" >&2
    echo "build-libjpeg: apt-get source failed; run scripts/setup.sh (it enables the source entries)" >&2
    exit 1
  }
fi
dsc="$(ls "$src"/libjpeg-turbo_*.dsc | sort -V | tail -n 1)"

# Unpacked with Debian's patches applied, as Debian builds it. apt has checked
# the files against the archive's signed index; dpkg-source's own signature
# warning (no Debian developer keyring here) goes to the log.
tree="$src/tree"
rm -rf "$tree"
dpkg-source -x "$dsc" "$tree" >"$out/unpack.log" 2>&1 || { cat "$out/unpack.log" >&2; exit 1; }

build="$out/build"
rm -rf "$build" "$prefix"
cmake -S "$tree" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF \
  >"$out/configure.log" 2>&1 || { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$build" --target jpeg-static >"$out/build.log" 2>&1 || { cat "$out/build.log" >&2; exit 1; }

# Only the library and its headers: the command-line tools are not needed.
mkdir -p "$prefix/lib" "$prefix/include"
cp "$build/libjpeg.a" "$prefix/lib/libjpeg.a"
cp "$tree/jpeglib.h" "$tree/jmorecfg.h" "$tree/jerror.h" "$build/jconfig.h" "$prefix/include/"
touch "$prefix/.complete"
echo "build-libjpeg: built $(basename "$dsc" .dsc) into $prefix"
