#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Quick when all is there: it only calls apt-get for what is missing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  cmake ninja-build g++ pkg-config
  clang llvm libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libjpeg62-turbo-dev
  g++-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386 wine64
  xvfb xauth xdotool imagemagick
  fonts-wqy-microhei fonts-arphic-uming
  fp-utils-3.2.2 nodejs chromium firefox-esr
  dpkg-dev
  libchm-bin
  locales
  nsis zip unzip
)

# The tests and scripts/run.sh start Wine under these; without them Wine reads
# a UTF-8 command line (Chinese folder names) as ASCII.
locales=(zh_CN.UTF-8 en_US.UTF-8)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Source entries in either form: deb822 "Types: ... deb-src" stanzas or
# classic one-line "deb-src URI SUITE ..." lines.
has_deb_src() {
  grep -Eqs '^[[:space:]]*Types:.*deb-src' /etc/apt/sources.list.d/*.sources ||
    grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}
need_src=0
has_deb_src || need_src=1

# locale -a spells them zh_CN.utf8; locale.gen and LANG spell them zh_CN.UTF-8.
missing_locales=()
for l in "${locales[@]}"; do
  locale -a 2>/dev/null | grep -qix "${l%%.*}.utf8" || missing_locales+=("$l")
done

if [ ${#missing[@]} -eq 0 ] && [ $need_src -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ]; then
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
# Source entries let the cross build fetch libjpeg-turbo's Debian sources.
if [ $need_src -eq 1 ]; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    $SUDO sed -i -E 's/^([[:space:]]*Types:[[:space:]]*)deb[[:space:]]*$/\1deb deb-src/' \
      /etc/apt/sources.list.d/debian.sources
  fi
  if [ -f /etc/apt/sources.list ]; then
    # A deb-src line beside each deb line, with the same options, URI, suite
    # and components, unless the file has that deb-src line already.
    updated=$(awk '
      { lines[NR] = $0 }
      /^[[:space:]]*deb-src[[:space:]]/ { src[$0] = 1 }
      END {
        for (i = 1; i <= NR; i++) {
          print lines[i]
          if (lines[i] ~ /^[[:space:]]*deb[[:space:]]/) {
            s = lines[i]
            sub(/deb/, "deb-src", s)
            if (!(s in src)) { print s; src[s] = 1 }
          }
        }
      }' /etc/apt/sources.list)
    if [ "$updated" != "$(cat /etc/apt/sources.list)" ]; then
      printf '%s\n' "$updated" | $SUDO tee /etc/apt/sources.list >/dev/null
    fi
  fi
  if ! has_deb_src; then
    echo "setup: found no Debian entries in /etc/apt/sources.list or" \
         "/etc/apt/sources.list.d/debian.sources to add deb-src entries to;" \
         "add them by hand (the Windows build needs apt-get source)" >&2
  fi
fi
if [ ${#missing[@]} -gt 0 ] || [ $need_src -eq 1 ]; then
  $SUDO apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ ${#missing_locales[@]} -gt 0 ]; then
  for l in "${missing_locales[@]}"; do
    # Uncomment the line Debian ships, or add it when there is none.
    if grep -Eq "^[[:space:]]*#?[[:space:]]*${l//./\\.} UTF-8[[:space:]]*$" /etc/locale.gen 2>/dev/null; then
      $SUDO sed -i -E "s/^[[:space:]]*#?[[:space:]]*(${l//./\\.} UTF-8)[[:space:]]*$/\\1/" /etc/locale.gen
    else
      echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  done
  $SUDO locale-gen
fi
