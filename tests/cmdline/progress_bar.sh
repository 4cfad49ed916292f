#!/usr/bin/env bash
# progress_bar.sh QUORVEX-CLI
# The progress bar goes to a terminal only: a terminal (from script) gets
# it, an error output that is a file gets nothing, and --quiet draws none.
set -euo pipefail
cli="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/site"
for i in 1 2 3; do printf '<p>%s</p>\n' "$i" >"$work/site/p$i.htm"; done
fail=0

"$cli" --out "$work/out1" "$work/site" >"$work/lines" 2>"$work/err"
grep -q '^3 encrypted' "$work/lines" || { echo "the run gave no summary:" >&2; cat "$work/lines" >&2; fail=1; }
if [ -s "$work/err" ]; then
  echo "a bar into a file:" >&2
  cat -v "$work/err" >&2
  fail=1
fi

# Only the error output is the terminal; the lines go elsewhere.
on_terminal() { script -qec "'$cli' $* 2>&1 >/dev/null" /dev/null </dev/null; }
bar=$(on_terminal --out "'$work/out2'" "'$work/site'")
if ! grep -q '% of 3 pages' <<<"$bar"; then
  echo "no bar on a terminal:" >&2
  cat -v <<<"$bar" >&2
  fail=1
fi
quiet=$(on_terminal --quiet --out "'$work/out3'" "'$work/site'")
if [ -n "$quiet" ]; then
  echo "a bar with --quiet:" >&2
  cat -v <<<"$quiet" >&2
  fail=1
fi
exit $fail
