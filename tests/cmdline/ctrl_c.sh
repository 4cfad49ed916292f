#!/usr/bin/env bash
# ctrl_c.sh WINE_RUN QUORVEX-CLI.EXE
# Ctrl-C in the middle of an in-place run of the Windows console: Wine hands
# SIGINT to the program's console handler. Every page is as it was or wholly
# encrypted, each encrypted one has its line, nothing of ours is left, and a
# run that was stopped says so and ends with status 1.
set -euo pipefail
run="$1"
cli="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for d in $(seq 1 20); do
  mkdir -p "$work/site/d$d"
  for i in $(seq 1 100); do
    printf '<html><body><p>%s %s</p>%*s</body></html>\r\n' "$d" "$i" $((i * 30)) x >"$work/site/d$d/p$i.htm"
  done
done
cp -r "$work/site" "$work/before"
env --default-signal=INT "$run" "$cli" --recursive "Z:${work//\//\\}\\site" >"$work/out.txt" 2>/dev/null &
pid=$!
# Ctrl-C once the run has replaced its first page (or has ended).
while kill -0 "$pid" 2>/dev/null && ! grep -q '^encrypted: ' "$work/out.txt"; do sleep 0.05; done
kill -INT "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
fail=0
summary=$(grep ' encrypted, .* missing' "$work/out.txt" || true)
if [ -z "$summary" ]; then
  echo "no summary (status $status):" >&2
  tail -5 "$work/out.txt" >&2
  exit 1
fi
case "$summary" in
  *", stopped: "*) [ "$status" = 1 ] || { echo "stopped, but status $status" >&2; fail=1; } ;;
  *) [ "$status" = 0 ] || { echo "not stopped, status $status: $summary" >&2; fail=1; } ;;
esac
encrypted=0
while IFS= read -r -d '' f; do
  rel=${f#"$work/site/"}
  if cmp -s "$f" "$work/before/$rel"; then continue; fi
  encrypted=$((encrypted + 1))
  if [ "$(head -c 8 "$f")" != "$(printf '<HTML>\r\n')" ] || [ "$(tail -c 7 "$f")" != "</HTML>" ]; then
    echo "$rel is neither the page nor its whole encryption" >&2
    fail=1
  fi
  win="Z:${f//\//\\}"
  grep -qxF "encrypted: $win" <(tr -d '\r' <"$work/out.txt") || { echo "$rel has no line" >&2; fail=1; }
done < <(find "$work/site" -name '*.htm' -print0)
said=$(grep -c '^encrypted: ' "$work/out.txt" || true)
[ "$said" = "$encrypted" ] || { echo "$said lines for $encrypted encrypted pages" >&2; fail=1; }
if [ -n "$(find "$work/site" -name '~qv*')" ]; then
  echo "left behind: $(find "$work/site" -name '~qv*' | head -3)" >&2
  fail=1
fi
echo "$summary (status $status)"
exit $fail
