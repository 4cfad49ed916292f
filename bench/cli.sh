#!/usr/bin/env bash
# quorvex-cli against copying, side by side in one run:
#   10,000 pages of 1-8 KB in 50 folders, mirrored into an output folder and
#   in place (each replaced page synced before its rename), against cp -r of
#   the same tree, with the scaling over --jobs, and what freeing the
#   replaced pages alone costs on this file system; where root may mount one,
#   the same in place on a fresh ext4 image; one big page into an output
#   folder against the floor of reading its bytes and writing the output's,
#   with its peak resident memory.
#   bench/cli.sh [MB]     MB: size of the big page (48 by default)
# Needs the bench preset built (bench/run.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mb="${1:-48}"
work="$root/build/bench-work/cli"
native="$root/build/bench"
cli="$native/app/cli/quorvex-cli"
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

"$native/bench/quorvex_make_pages" site "$work/site" 10000
site_mb=$(du -sm "$work/site" | cut -f1)
echo "== 10,000 pages ($site_mb MB) in $(find "$work/site" -mindepth 1 -type d | wc -l) folders"
fresh_out='rm -rf "$work/out"'
fresh_copy='rm -rf "$work/copy"; cp -r "$work/site" "$work/copy"'
cp_s=$(best "$fresh_out" cp -r "$work/site" "$work/out")
out_s=$(best "$fresh_out" "$cli" --recursive --ext htm --out "$work/out" "$work/site")
# In place: cp -r into a new tree against the console replacing every page.
inplace_s=$(best "$fresh_copy" "$cli" --recursive --ext htm "$work/copy")
inplace1_s=$(best "$fresh_copy" "$cli" --jobs 1 --recursive --ext htm "$work/copy")
# Replacing a page frees the old one: on a file system mounted with
# discard each freed file waits for the device, a cost cp -r never pays.
free_s=$(best "$fresh_copy" rm -rf "$work/copy")
echo "cp -r:                            $cp_s s"
echo "quorvex-cli --out (default jobs): $out_s s = $(ratio "$out_s" "$cp_s") x cp -r  (target <= 0.5)"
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

# One big page into an output folder against the floor of reading its bytes
# and writing the output's, and its peak resident memory.
big_page() {
  local kind="$1"
  shift
  "$native/bench/quorvex_make_pages" "$kind" "$work/big.htm" "$mb"
  rm -rf "$work/out"
  "$cli" "$@" --out "$work/out" "$work/big.htm" >/dev/null
  local in_b out_b floor_read floor_write floor big_s peak_kb
  in_b=$(stat -c %s "$work/big.htm")
  out_b=$(stat -c %s "$work/out/big.htm")
  cat "$work/big.htm" >/dev/null
  floor_read=$(best ':' cat "$work/big.htm")
  floor_write=$(best 'rm -f "$work/zeros"' dd if=/dev/zero of="$work/zeros" bs=1M count="$out_b" iflag=count_bytes status=none)
  floor=$(awk -v a="$floor_read" -v b="$floor_write" 'BEGIN { printf "%.3f", a + b }')
  big_s=$(best "$fresh_out" "$cli" "$@" --out "$work/out" "$work/big.htm")
  echo "floor: cat page > /dev/null $floor_read s + writing $((out_b >> 20)) MB $floor_write s = $floor s"
  echo "quorvex-cli: $big_s s = $(ratio "$big_s" "$floor") x the floor  (target <= 1.2)"
  rm -rf "$work/out"
  /usr/bin/time -f "%M" -o "$work/rss.txt" "$cli" "$@" --out "$work/out" "$work/big.htm" >/dev/null
  peak_kb=$(cat "$work/rss.txt")
  # The page's UTF-16 text: two bytes a code unit, at most one unit a byte.
  echo "input $((in_b >> 20)) MB, output $((out_b >> 20)) MB, peak resident $((peak_kb >> 10)) MB;" \
    "allowed: bytes + UTF-16 text + 20 MB = $(( (in_b + 2 * in_b) / 1048576 + 20 )) MB"
  rm -rf "$work/out" "$work/big.htm" "$work/zeros"
}

echo "== one ${mb} MB page, whole-page mode, into an output folder"
big_page page
echo "== one ${mb} MB page of Chinese text (cp 936), whole-page mode, into an output folder"
big_page dense --codepage 936
rm -rf "$work"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
