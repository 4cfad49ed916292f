#!/usr/bin/env bash
# release_test.sh WINE_RUN PROBE MAKE_PACKAGES BUILD_DIR RELEASE_DIR WORK_DIR
# The two packages in RELEASE_DIR as a Windows user meets them, under Wine in
# a fresh prefix (WORK_DIR/prefix) on an X screen of its own, with HOME in
# WORK_DIR so that nothing lands outside it:
#  - the setup program: over an older setup (made here with MAKE_PACKAGES)
#    whose settings files it keeps; files, Start menu, Uninstall entry; the
#    installed program listing, encrypting and closing, its three shell
#    options set, cleared and set again (release_probe.exe drives the
#    window), its settings saved beside it; a copy in a folder that cannot be
#    written keeping its settings in %APPDATA%\Quorvex\; the uninstaller
#    leaving nothing but those settings (which silent mode keeps), compared
#    with a registry export and a file listing taken before;
#  - the uninstaller told to remove the settings too, leaving nothing at all;
#  - the setup program for all users (/AllUsers), into Program Files;
#  - the portable zip, unpacked and run the same way, leaving nothing once
#    its folder is gone.
set -euo pipefail
wine_run=$1 probe=$2 make_packages=$3 build=$4 release=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)

if [ "${QUORVEX_RELEASE_TEST_INSIDE:-}" != 1 ]; then
  rm -rf "$work"
  mkdir -p "$work/home"
  # Run as root, the Wine session must not override permission bits, or no
  # folder could be made unwritable for the program.
  caps=()
  if [ "$(id -u)" = 0 ]; then caps=(setpriv --bounding-set -dac_override,-dac_read_search); fi
  export QUORVEX_RELEASE_TEST_INSIDE=1 HOME="$work/home"
  status=0
  "${caps[@]}" "$here/../gui/with-xvfb.sh" "$work/prefix" bash "$0" "$@" || status=$?
  # The unwritable folder, if a failure left it so.
  chmod -R u+w "$work" 2>/dev/null || true
  exit $status
fi

fail() {
  echo "release test: $*" >&2
  exit 1
}
step() { echo "== $*"; }
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
# Every process of the prefix ended: the uninstaller hands its work to a copy
# of itself and returns at once.
settle() { wineserver -w; }

version=$(sed -n 's/^#define QUORVEX_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/quorvex_version.h")
setup="$release/Quorvex-$version-setup.exe"
zip="$release/Quorvex-$version-portable.zip"
[ -f "$setup" ] && [ -f "$zip" ] || fail "no packages for $version in $release"
echo "setup program $(stat -c %s "$setup") bytes, portable zip $(stat -c %s "$zip") bytes"

prefix=$WINEPREFIX
user=$(id -un)
drive=$prefix/drive_c
profile=$drive/users/$user
install_dir=$profile/AppData/Local/Programs/Quorvex
install_win="C:\\users\\$user\\AppData\\Local\\Programs\\Quorvex"
appdata_dir=$profile/AppData/Roaming/Quorvex
start_menu=$profile/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Quorvex
desktop_link=$profile/Desktop/Quorvex.lnk
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvex'
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8

# The registry as entries "[key]" and "[key] value", continuation lines
# joined (so an empty key counts too), and the files of drive C:. Left out:
# the machine's hardware and device state and the display's temporary
# parameters, which Wine writes afresh in each session (whether a snapshot
# finds them depends on what the session has started so far), and the
# uninstaller's empty working folder in Temp, which NSIS leaves for the
# system to clear.
snapshot() {
  "$wine_run" regedit /E "$(winpath "$work/$1.reg")"
  iconv -f UTF-16LE -t UTF-8 "$work/$1.reg" | tr -d '\r' | sed '1s/^\xEF\xBB\xBF//' |
    awk '/^\[/ { key = $0; print key; next }
         /\\$/ { line = line substr($0, 1, length($0) - 1); next }
         { line = line $0; if (line != "") print key " " line; line = "" }' |
    grep -v -E -e '^\[HKEY_LOCAL_MACHINE\\Hardware\\' -e '\\Software\\Wine\\Temporary System Parameters[]\\]' \
      -e '^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\(Enum|Hardware Profiles|Control\\(Class|DeviceClasses|Video|ServiceCurrent))[]\\]' |
    LC_ALL=C sort >"$work/$1.registry"
  (cd "$drive" && find . -mindepth 1 -printf '%y %p\n') |
    grep -v -E "^d \./users/$user/Temp/~nsu[^/]*\.tmp$" | LC_ALL=C sort >"$work/$1.files"
}
# What changed from snapshot $1 to snapshot $2, one line each, "+" or "-".
changes() {
  {
    LC_ALL=C comm -13 "$work/$1.registry" "$work/$2.registry" | sed 's/^/+ /'
    LC_ALL=C comm -23 "$work/$1.registry" "$work/$2.registry" | sed 's/^/- /'
    LC_ALL=C comm -13 "$work/$1.files" "$work/$2.files" | sed 's/^/+ /'
    LC_ALL=C comm -23 "$work/$1.files" "$work/$2.files" | sed 's/^/- /'
  } | LC_ALL=C sort
}

uninstall_value() {
  "$wine_run" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# A page in C:\pages\, and whether a file holds its encrypted form.
pages=$drive/pages
make_page() {
  mkdir -p "$pages"
  printf '<p>\xD6\xD0\xCE\xC4</p>\r\n' >"$pages/$1"
}
encrypted() { grep -q 'document.write(unescape("' "$1" && grep -q '%u4E2D%u6587' "$1"; }

# run_window EXE_UNIX EXE_WIN PAGE [--shell on|off]: the program with the
# page on its command line, and the probe beside it.
run_window() {
  local exe=$1 exe_win=$2 page=$3
  shift 3
  (cd "$(dirname "$exe")" && "$wine_run" "$exe_win" "C:\\pages\\$page") &
  local program=$!
  local status=0
  "$wine_run" "$probe" "$exe_win" "C:\\pages\\$page" "$@" || status=$?
  if [ $status -ne 0 ]; then
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    fail "the window run of $exe_win failed"
  fi
  wait "$program" || fail "$exe_win ended with an error"
}

ini_value() { tr -d '\r' <"$1" | sed -n "/^\[$2\]/,/^\[/s/^$3=//p"; }

step "a fresh prefix, before anything is installed"
[ ! -L "$profile/Desktop" ] || fail "the prefix's desktop is linked outside it"
snapshot before

step "an older setup, with the user's settings beside its program"
"$make_packages" "$build" "$work/older" 0.9.0 >/dev/null
"$wine_run" "$(winpath "$work/older/Quorvex-0.9.0-setup.exe")" /S
settle
[ "$(uninstall_value DisplayVersion)" = 0.9.0 ] || fail "the older setup did not register 0.9.0"
user_misuc=$'[form1]\r\ntop=100\r\nleft=120\r\n[check]\r\nc1=0\r\nc2=0\r\nc3=0\r\nc4=0\r\nc5=1\r\nc6=1\r\nc7=1\r\nc8=1\r\nc9=0\r\n[txt]\r\ninputpath=\r\noutputpath=c:\\encrypt\\\r\n'
user_filt=$'1htm\r\n1html\r\n0asp\r\n1shtml\r\n'
printf '%s' "$user_misuc" >"$work/user-misuc.dat"
printf '%s' "$user_filt" >"$work/user-filt.dat"
cp "$work/user-misuc.dat" "$install_dir/misuc.dat"
cp "$work/user-filt.dat" "$install_dir/filt.dat"

step "setup.exe /S over it"
"$wine_run" "$(winpath "$setup")" /S
settle
for f in quorvex.exe quorvex-cli.exe readme.chm; do
  cmp -s "$install_dir/$f" "$(find "$build/app" -name "$f" | head -n1)" || fail "$f is not the built one"
done
[ -f "$install_dir/uninstall.exe" ] || fail "no uninstall.exe"
cmp -s "$install_dir/misuc.dat" "$work/user-misuc.dat" || fail "misuc.dat was not kept"
cmp -s "$install_dir/filt.dat" "$work/user-filt.dat" || fail "filt.dat was not kept"
[ -f "$start_menu/Quorvex.lnk" ] && [ -f "$start_menu/Quorvex 帮助.lnk" ] || fail "Start menu entries missing"
[ "$(uninstall_value DisplayVersion)" = "$version" ] || fail "Uninstall entry's version: $(uninstall_value DisplayVersion)"
[ "$(uninstall_value DisplayName)" = Quorvex ] || fail "Uninstall entry's name"
[ "$(uninstall_value Publisher)" != "" ] || fail "Uninstall entry has no publisher"
[ "$(uninstall_value UninstallString)" = "\"$install_win\\uninstall.exe\"" ] || fail "UninstallString: $(uninstall_value UninstallString)"
[ "$(uninstall_value DisplayIcon)" = "$install_win\\quorvex.exe,0" ] || fail "DisplayIcon"
size=$(uninstall_value EstimatedSize)
[ $((size)) -gt 1000 ] || fail "EstimatedSize $size"
echo "installed $version into $install_win, $((size)) KB"

step "the installed program: the window, a page, the shell options"
make_page "install.htm"
run_window "$install_dir/quorvex.exe" "$install_win\\quorvex.exe" install.htm --shell on
encrypted "$pages/install.htm" || fail "the page was not encrypted in place"
[ -f "$desktop_link" ] || fail "no shortcut on the prefix's desktop"
[ "$(ini_value "$install_dir/misuc.dat" check c1)" = 1 ] || fail "the change was not saved beside the program"
[ "$(ini_value "$install_dir/misuc.dat" form1 left)" = 120 ] || fail "misuc.dat lost its position"
[ ! -e "$appdata_dir" ] || fail "settings went to %APPDATA% though the program's folder can be written"

step "a copy in a folder that cannot be written"
copy=$drive/readonly\ copy
copy_win='C:\readonly copy'
mkdir "$copy"
cp "$install_dir/quorvex.exe" "$install_dir/quorvex-cli.exe" "$copy/"
printf '1htm\r\n' >"$copy/filt.dat"
printf '[check]\r\nc1=0\r\nc4=0\r\nc5=0\r\nc6=0\r\nc8=0\r\nc9=0\r\n' >"$copy/misuc.dat"
chmod 0555 "$copy"
if touch "$copy/probe" 2>/dev/null; then fail "cannot make a folder unwritable here"; fi
listing=$(ls -l --time-style=+%s "$copy"; md5sum "$copy"/*)
make_page "copy.htm"
run_window "$copy/quorvex.exe" "$copy_win\\quorvex.exe" copy.htm
encrypted "$pages/copy.htm" || fail "the copy did not encrypt the page in place"
[ "$(ls -l --time-style=+%s "$copy"; md5sum "$copy"/*)" = "$listing" ] || fail "the unwritable folder changed"
[ "$(ini_value "$appdata_dir/misuc.dat" check c1)" = 1 ] || fail "no saved change in %APPDATA%\\Quorvex\\misuc.dat"
[ "$(ini_value "$appdata_dir/misuc.dat" check c5)" = 0 ] || fail "%APPDATA%\\Quorvex\\misuc.dat lost the stored options"
cmp -s "$appdata_dir/filt.dat" "$copy/filt.dat" || fail "filt.dat was not saved in %APPDATA%\\Quorvex"
# The console program there reads the filter list the window saved.
printf '0htm\r\n1txt\r\n' >"$appdata_dir/filt.dat"
mkdir -p "$pages/cli"
printf 'a\r\n' >"$pages/cli/a.txt"
printf 'b\r\n' >"$pages/cli/b.htm"
"$wine_run" "$copy_win\\quorvex-cli.exe" 'C:\pages\cli' >/dev/null || fail "quorvex-cli in the copy failed"
grep -q 'document.write' "$pages/cli/a.txt" || fail "quorvex-cli did not take the filters from %APPDATA%"
! grep -q 'document.write' "$pages/cli/b.htm" || fail "quorvex-cli used the filters beside it"
chmod 0755 "$copy"
rm -rf "$copy"

step "uninstall.exe /S"
# Items another copy left, which are not this installation's to remove.
other='"D:\other copy\quorvex.exe"'
"$wine_run" reg add 'HKCR\htmlfile\shell\Encrypt HTML File\command' /ve /d "$other \"%1\"" /f >/dev/null
"$wine_run" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Quorvex Encryptor' /d "$other" /f >/dev/null
"$wine_run" "$install_win\\uninstall.exe" /S
settle
"$wine_run" reg query 'HKCR\htmlfile\shell\Encrypt HTML File\command' >/dev/null 2>&1 || fail "another copy's verb went"
"$wine_run" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Quorvex Encryptor' >/dev/null 2>&1 ||
  fail "another copy's autorun value went"
"$wine_run" reg delete 'HKCR\htmlfile\shell\Encrypt HTML File' /f >/dev/null
"$wine_run" reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Quorvex Encryptor' /f >/dev/null
rm -rf "$pages"
snapshot uninstalled
# Silent mode keeps the settings, beside the program and in %APPDATA%.
kept="+ d ./users/$user/AppData/Local/Programs
+ d ./users/$user/AppData/Local/Programs/Quorvex
+ d ./users/$user/AppData/Roaming/Quorvex
+ f ./users/$user/AppData/Local/Programs/Quorvex/filt.dat
+ f ./users/$user/AppData/Local/Programs/Quorvex/misuc.dat
+ f ./users/$user/AppData/Roaming/Quorvex/filt.dat
+ f ./users/$user/AppData/Roaming/Quorvex/misuc.dat"
left=$(changes before uninstalled)
if [ "$left" != "$kept" ]; then
  echo "after the uninstall, against before the install:" >&2
  printf '%s\n' "$left" >&2
  fail "the uninstall left other things than the settings files"
fi
echo "the uninstall left only the settings files ($(wc -l <"$work/before.registry") registry entries and" \
  "$(wc -l <"$work/before.files") files and folders before, against after):"
printf '%s\n' "$left"

step "installed again, and uninstalled by a user who says yes to removing the settings"
"$wine_run" "$(winpath "$setup")" /S
settle
cp "$work/user-misuc.dat" "$install_dir/misuc.dat"
cp "$work/user-misuc.dat" "$appdata_dir/misuc.dat"
"$wine_run" "$install_win\\uninstall.exe" &
"$wine_run" "$probe" --uninstall-all || fail "the uninstaller was not answered"
wait
settle
snapshot removed
left=$(changes before removed)
[ -z "$left" ] || { printf '%s\n' "$left" >&2; fail "the uninstall told to remove everything left things behind"; }
echo "after it, the registry and the files are as before the first install"

step "setup.exe /S /AllUsers: for every user, into the 32-bit Program Files"
"$wine_run" "$(winpath "$setup")" /S /AllUsers
settle
machine_dir=$drive/Program\ Files\ \(x86\)/Quorvex
[ -f "$machine_dir/quorvex.exe" ] || fail "nothing in Program Files (x86)\\Quorvex"
[ -f "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvex/Quorvex.lnk" ] ||
  fail "no Start-menu entry for all users"
"$wine_run" reg query "${uninstall_key/HKCU/HKLM}" /v DisplayVersion 2>/dev/null | grep -q "$version" ||
  fail "no Uninstall entry of the machine's"
[ ! -e "$install_dir" ] || fail "the machine's installation went into the user's folder"
"$wine_run" 'C:\Program Files (x86)\Quorvex\uninstall.exe' /S
settle
# Silent mode keeps the shipped filter list, a settings file.
[ "$(ls "$machine_dir")" = filt.dat ] || fail "the machine's uninstall left $(ls "$machine_dir")"
rm -rf "$machine_dir"

step "the portable zip, unpacked"
portable=$drive/Portable\ Quorvex
portable_win='C:\Portable Quorvex'
mkdir "$portable"
entries=$(LC_ALL=C.UTF-8 unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$entries" = "filt.dat quorvex-cli.exe quorvex.exe readme.chm 说明.txt " ] || fail "the zip holds $entries"
(cd "$portable" && LC_ALL=C.UTF-8 unzip -q "$zip")
cmp -s "$portable/filt.dat" "$here/../../assets/filt.dat" || fail "the zip's filt.dat is not the shipped one"
make_page "portable.htm"
# A first start: no misuc.dat, so every default holds (the shell options on,
# the output folder c:\encrypt\).
run_window "$portable/quorvex.exe" "$portable_win\\quorvex.exe" portable.htm --shell off
encrypted "$drive/encrypt/portable.htm" || fail "the portable copy did not write c:\\encrypt\\portable.htm"
rm -rf "$drive/encrypt"
[ "$(ini_value "$portable/misuc.dat" check c1)" = 1 ] || fail "the portable copy's settings are not beside it"
[ "$(ini_value "$portable/misuc.dat" check c5)" = 0 ] || fail "the portable copy did not save its cleared options"
[ ! -e "$appdata_dir" ] || fail "the portable copy wrote %APPDATA%\\Quorvex"
rm -rf "$portable" "$pages"
snapshot portable
left=$(changes before portable)
[ -z "$left" ] || { printf '%s\n' "$left" >&2; fail "the portable copy left things behind"; }

step "nothing outside the prefix"
outside=$(find "$HOME" -mindepth 1 | head -n 20)
[ -z "$outside" ] || { printf '%s\n' "$outside" >&2; fail "Wine wrote into the home folder"; }
echo "release test passed"
