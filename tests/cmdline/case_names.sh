#!/usr/bin/env bash
# case_names.sh WINE_RUN QUORVEX-CLI.EXE
# A.htm beside a.htm in one Unix folder, one name to Windows: the console
# encrypts them in place, the folder at once and A.htm alone with a backup.
# Each name keeps its own page, as it was or encrypted, and nothing of ours
# is left beside them.
set -euo pipefail
run="$1"
cli="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
page() { printf '<p>%s</p>\r\n' "$1"; }
# The page's own bytes, or its encryption: the escaped "<p>NAME</p>".
holds_own_page() {
  local name="$1" letter="$2" hex
  hex=$(printf '%%%02X' "'$letter")
  [ "$(cat "$work/$name")" = "$(page "$letter")" ] ||
    grep -q "unescape(\"%0D%0A%3C%70%3E$hex%3C%2F%70%3E\")" "$work/$name"
}
check() {
  local when="$1" out="$2"
  # Unchanged pages prove nothing unless the program ran to its summary.
  if ! grep -q ' encrypted, .* failed, .* missing' <<<"$out"; then
    echo "$when: the console gave no summary:" >&2
    echo "$out" >&2
    fail=1
  fi
  for pair in A.htm:A a.htm:a; do
    if ! [ -f "$work/${pair%:*}" ] || ! holds_own_page "${pair%:*}" "${pair#*:}"; then
      echo "$when: ${pair%:*} does not hold its own page; the folder holds:" >&2
      ls -la "$work" >&2
      fail=1
    fi
  done
  if compgen -G "$work/~qv*" >/dev/null; then
    echo "$when: left beside the pages:" >&2
    ls -la "$work" >&2
    fail=1
  fi
}
page A >"$work/A.htm"
page a >"$work/a.htm"
out=$(cd "$work" && "$run" "$cli" --jobs 1 . 2>&1) || true
check "the folder" "$out"
grep -q '^2 encrypted, ' <<<"$out" || { echo "the folder: not both encrypted: $out" >&2; fail=1; }

page A >"$work/A.htm"
page a >"$work/a.htm"
out=$("$run" "$cli" --backup "Z:${work//\//\\}\\A.htm" 2>&1) || true
check "A.htm with a backup" "$out"
grep -q '^1 encrypted, ' <<<"$out" || { echo "A.htm: not encrypted: $out" >&2; fail=1; }
[ "$(cat "$work/a.htm")" = "$(page a)" ] || { echo "a.htm was changed" >&2; fail=1; }
exit $fail
