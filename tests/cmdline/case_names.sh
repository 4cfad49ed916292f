#!/usr/bin/env bash
# case_names.sh WINE_RUN QUORVEX-CLI.EXE
# B.htm beside b.htm in one Unix folder, one name to Windows: the console
# encrypts B.htm in place. Its bytes must survive whatever the replace can
# do, and b.htm must stay as it was.
set -euo pipefail
run="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '<p>BIG</p>\r\n' >"$work/B.htm"
printf '<p>small</p>\r\n' >"$work/b.htm"
"$run" "$2" --jobs 1 "Z:${work//\//\\}\\B.htm" || true
fail=0
if [ "$(cat "$work/b.htm")" != "$(printf '<p>small</p>\r\n')" ]; then
  echo "b.htm was changed" >&2
  fail=1
fi
# The page is there encrypted, or as it was under its own name or a backup.
if ! grep -qs 'document.write(unescape("' "$work/B.htm" &&
  ! grep -lqs 'BIG' "$work/B.htm" "$work"/~qv* 2>/dev/null; then
  echo "the bytes of B.htm are gone; the folder holds:" >&2
  ls -la "$work" >&2
  fail=1
fi
exit $fail
