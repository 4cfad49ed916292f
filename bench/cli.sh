#!/usr/bin/env bash
# quorvex-cli against copying, side by side in one run:
#   10,000 pages of 1-8 KB in 50 folders, mirrored into an output folder and
#   in place (each replaced page synced before its rename), against cp -r of
#   the same tree and against a floor in C that reads each page and writes
#   its output's number of bytes on 8 threads, with the scaling over --jobs,
#   and what freeing the replaced pages alone costs on this file system;
#   where root may mount one, the same in place on a fresh ext4 image; big
#   pages into an output folder (ASCII-heavy of MB and 200 MB, Chinese text
#   of MB) with the default threads and --jobs 1 against a floor in C that
#   reads the page through a buffer of 1 MB and writes the output's number
#   of bytes through one (bench/floor.c), with their peak resident memory.
#   bench/cli.sh [--big] [--before CLI] [MB]
#     MB: size of the smaller big page (48 by default); --big: the big pages
#     only; --before CLI: another build's quorvex-cli (an older commit's)
#     raced beside this one on the big pages, with the default threads and
#     --jobs 1.
# Needs the bench preset built (bench/run.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
big_only=""
before=""
while [ $# -gt 0 ]; do
  case $1 in
    --big) big_only=1; shift ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    *) break ;;
  esac
done
mb="${1:-48}"
work="$root/build/bench-work/cli"
native="$root/build/bench"
cli="$native/app/cli/quorvex-cli"
floor="$native/bench/quorvex_floor"
rm -rf "$work"
mkdir -p "$work"
echo "machine: $(nproc) processors; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Best wall time of three runs of a command; before each, prepare runs
# untimed (a fresh copy to work in place, or no output folder).
best() {
  local prepare="$1" b=""
  shift
  for _ in 1 2 3; do
    eval "$prepare"
    sync
    local t0 t
    t0=$(now)
    "$@" >/dev/null
    t=$(since "$t0")
    b=$(awk -v b="$b" -v t="$t" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$b"
}
# Commands timed in turn, ROUNDS rounds, so that a busy machine disturbs
# them alike; the best time of each lands in raced[NAME].
#   race ROUNDS PREPARE NAME COMMAND [NAME COMMAND ...]
declare -A raced
race() {
  local rounds="$1" prepare="$2"
  shift 2
  local -a names=() commands=()
  while [ $# -gt 0 ]; do
    names+=("$1")
    commands+=("$2")
    raced[$1]=""
    shift 2
  done
  for ((r = 0; r < rounds; r++)); do
    for i in "${!names[@]}"; do
      eval "$prepare"
      sync
      local t0 t
      t0=$(now)
      eval "${commands[$i]}" >/dev/null
      t=$(since "$t0")
      raced[${names[$i]}]=$(awk -v b="${raced[${names[$i]}]}" -v t="$t" 'BEGIN { print (b == "" || t < b) ? t : b }')
    done
  done
}

if [ -z "$big_only" ]; then
"$native/bench/quorvex_make_pages" site "$work/site" 10000
site_mb=$(du -sm "$work/site" | cut -f1)
echo "== 10,000 pages ($site_mb MB) in $(find "$work/site" -mindepth 1 -type d | wc -l) folders"
fresh_out='rm -rf "$work/out"'
fresh_copy='rm -rf "$work/copy"; cp -r "$work/site" "$work/copy"'
# The floor's list: each page, its place in the output folder and the size
# of its output there.
"$cli" --recursive --ext htm --out "$work/out" "$work/site" >/dev/null
(cd "$work/out" && find . -type f -printf '%P\t%s\n') |
  awk -v site="$work/site" -v out="$work/out" -F '\t' '{ print site "/" $1 "\t" out "/" $1 "\t" $2 }' |
  sort >"$work/floor.list"
race 5 "$fresh_out" cp "cp -r '$work/site' '$work/out'" \
  cli "'$cli' --recursive --ext htm --out '$work/out' '$work/site'" \
  floor8 "'$floor' tree '$work/floor.list' 8"
cp_s=${raced[cp]}
out_s=${raced[cli]}
floor8_s=${raced[floor8]}
# In place: cp -r into a new tree against the console replacing every page.
inplace_s=$(best "$fresh_copy" "$cli" --recursive --ext htm "$work/copy")
inplace1_s=$(best "$fresh_copy" "$cli" --jobs 1 --recursive --ext htm "$work/copy")
# Replacing a page frees the old one: on a file system mounted with
# discard each freed file waits for the device, a cost cp -r never pays.
free_s=$(best "$fresh_copy" rm -rf "$work/copy")
echo "cp -r:                            $cp_s s"
echo "floor, 8 threads:                 $floor8_s s (reads each page, writes its output's bytes)"
echo "quorvex-cli --out (default jobs): $out_s s = $(ratio "$out_s" "$cp_s") x cp -r  (target <= 0.5)," \
  "$(ratio "$out_s" "$floor8_s") x the floor  (target <= 1.2)"
echo "quorvex-cli in place, synced:     $inplace_s s = $(ratio "$inplace_s" "$cp_s") x cp -r  (target <= 1.5)"
echo "  the same with --jobs 1:         $inplace1_s s = $(ratio "$inplace1_s" "$cp_s") x cp -r"
echo "  freeing the pages alone (rm -rf of the synced tree): $free_s s = $(ratio "$free_s" "$cp_s") x cp -r;" \
  "mount options: $(findmnt -n -o OPTIONS --target "$work" 2>/dev/null || echo unknown)"
# The same on a fresh ext4 image with its default options, where root may
# mount one.
img="$work/ext4.img"
mnt="$work/ext4"
if [ "$(id -u)" = 0 ] && command -v mkfs.ext4 >/dev/null && truncate -s 2G "$img" &&
  mkfs.ext4 -q -F "$img" && mkdir -p "$mnt" && mount -o loop "$img" "$mnt" 2>/dev/null; then
  cp -r "$work/site" "$mnt/site"
  lfresh_out='rm -rf "$mnt/out"'
  lfresh_copy='rm -rf "$mnt/copy"; cp -r "$mnt/site" "$mnt/copy"'
  lcp_s=$(best "$lfresh_out" cp -r "$mnt/site" "$mnt/out")
  linplace_s=$(best "$lfresh_copy" "$cli" --recursive --ext htm "$mnt/copy")
  lfree_s=$(best "$lfresh_copy" rm -rf "$mnt/copy")
  echo "-- on a fresh ext4 image (loop, default options: $(findmnt -n -o OPTIONS "$mnt"))"
  echo "cp -r:                            $lcp_s s"
  echo "quorvex-cli in place, synced:     $linplace_s s = $(ratio "$linplace_s" "$lcp_s") x cp -r  (target <= 1.5)"
  echo "  freeing the pages alone:        $lfree_s s = $(ratio "$lfree_s" "$lcp_s") x cp -r"
  umount "$mnt"
else
  echo "-- no ext4 image: mounting one needs root, mkfs.ext4 and loop devices"
fi
rm -f "$img"
echo "-- scaling, into an output folder"
printf "%-8s %9s %9s %9s\n" jobs seconds "x cp -r" speedup
one=""
for j in 1 2 4 8 default; do
  if [ "$j" = default ]; then args=(); else args=(--jobs "$j"); fi
  s=$(best "$fresh_out" "$cli" "${args[@]}" --recursive --ext htm --out "$work/out" "$work/site")
  [ -n "$one" ] || one=$s
  printf "%-8s %9s %9s %9s\n" "$j" "$s" "$(ratio "$s" "$cp_s")" "$(ratio "$one" "$s")"
done
# The outputs of many jobs are those of one.
rm -rf "$work/out" "$work/out1"
"$cli" --jobs 1 --recursive --ext htm --out "$work/out1" "$work/site" >/dev/null
"$cli" --recursive --ext htm --out "$work/out" "$work/site" >/dev/null
if diff -r -q "$work/out1" "$work/out" >/dev/null; then echo "outputs of --jobs 1 and the default: identical"
else echo "outputs of --jobs 1 and the default: DIFFERENT"; fi
rm -rf "$work/site" "$work/out" "$work/out1" "$work/copy"

fi

# Big pages into an output folder against the floor of reading their bytes
# and writing the output's, with the default threads and --jobs 1, and the
# peak resident memory.
declare -a table
big_page() {
  local kind="$1" size="$2" rounds="$3" name="$4"
  shift 4
  "$native/bench/quorvex_make_pages" "$kind" "$work/big.htm" "$size"
  rm -rf "$work/out"
  "$cli" "$@" --out "$work/out" "$work/big.htm" >/dev/null
  local in_b out_b peak_kb
  in_b=$(stat -c %s "$work/big.htm")
  out_b=$(stat -c %s "$work/out/big.htm")
  cat "$work/big.htm" >/dev/null
  local -a older=()
  if [ -n "$before" ]; then
    older=(before "'$before' $* --out '$work/out' '$work/big.htm'"
      before1 "'$before' $* --jobs 1 --out '$work/out' '$work/big.htm'")
  fi
  race "$rounds" 'rm -rf "$work/out"; mkdir -p "$work/out"' \
    floor "'$floor' page '$work/big.htm' '$work/out/big.htm' $out_b" \
    default "'$cli' $* --out '$work/out' '$work/big.htm'" \
    one "'$cli' $* --jobs 1 --out '$work/out' '$work/big.htm'" "${older[@]}"
  local f=${raced[floor]} d=${raced[default]} o=${raced[one]}
  rm -rf "$work/out"
  /usr/bin/time -f "%M" -o "$work/rss.txt" "$cli" "$@" --out "$work/out" "$work/big.htm" >/dev/null
  peak_kb=$(cat "$work/rss.txt")
  echo "floor $f s; quorvex-cli $d s = $(ratio "$d" "$f") x, --jobs 1 $o s = $(ratio "$o" "$f") x" \
    "(target <= 1.2, default never slower than --jobs 1: $(ratio "$d" "$o") x)"
  echo "input $((in_b >> 20)) MB, output $((out_b >> 20)) MB, peak resident $((peak_kb >> 10)) MB" \
    "(allowed: page + 20 MB = $(( (in_b >> 20) + 20 )) MB)"
  table+=("| $name | $d s | $o s | $f s | $(ratio "$d" "$f")x | $(ratio "$o" "$f")x | $((peak_kb >> 10)) MB |")
  if [ -n "$before" ]; then
    local b=${raced[before]} b1=${raced[before1]}
    rm -rf "$work/out"
    /usr/bin/time -f "%M" -o "$work/rss.txt" "$before" "$@" --out "$work/out" "$work/big.htm" >/dev/null
    peak_kb=$(cat "$work/rss.txt")
    echo "before: $b s = $(ratio "$b" "$f") x, --jobs 1 $b1 s = $(ratio "$b1" "$f") x; peak resident $((peak_kb >> 10)) MB"
    table+=("| $name, before | $b s | $b1 s | $f s | $(ratio "$b" "$f")x | $(ratio "$b1" "$f")x | $((peak_kb >> 10)) MB |")
  fi
  rm -rf "$work/out" "$work/big.htm"
}

echo "== one ${mb} MB page, whole-page mode, into an output folder"
big_page page "$mb" 7 "${mb} MB, ASCII-heavy"
echo "== one 200 MB page, whole-page mode, into an output folder"
big_page page 200 3 "200 MB, ASCII-heavy"
echo "== one ${mb} MB page of Chinese text (cp 936), whole-page mode, into an output folder"
big_page dense "$mb" 5 "${mb} MB, Chinese (cp 936)" --codepage 936
echo "== side by side"
echo "| page | quorvex-cli --out | --jobs 1 | floor | ratio | ratio, --jobs 1 | peak resident |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
if [ -z "$big_only" ]; then
  echo "| 10,000 pages, 50 folders | $out_s s | | cp -r $cp_s s, floor (8 threads) $floor8_s s |" \
    "$(ratio "$out_s" "$cp_s")x cp -r, $(ratio "$out_s" "$floor8_s")x floor | | |"
fi
rm -rf "$work"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
