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
out=$("$run" "$2" --jobs 1 "Z:${work//\//\\}\\B.htm" 2>&1) || true
fail=0
# Unchanged pages prove nothing unless the program ran to its summary.
if ! grep -q ' encrypted, .* failed, .* missing' <<<"$out"; then
  echo "the console gave no summary:" >&2
  echo "$out" >&2
  fail=1
fi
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
