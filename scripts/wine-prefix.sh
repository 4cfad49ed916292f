#!/usr/bin/env bash
# wine-prefix.sh PREFIX: makes the Wine prefix PREFIX once and keeps it off the
# user's own folders. Wine links a new prefix's desktop and documents to the
# home folder, where the program's desktop shortcut would then land, and its
# menu builder copies shortcuts into the user's menus; neither may happen here.
set -euo pipefail
prefix="$1"
export WINEPREFIX="$prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$prefix/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
for link in "$prefix"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos,Templates}; do
  if [ -L "$link" ]; then
    rm "$link"
    mkdir "$link"
  fi
done
