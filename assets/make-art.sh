#!/usr/bin/env bash
# Redraws every picture in assets/ from its source: src/draw.py (Python 3,
# standard library) draws the bitmaps, the icon and the banner's logo; the
# banner's letters and its JPEG come from ImageMagick's convert. The results
# are committed, so a build never runs this.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 "$here/src/draw.py" "$work"
for f in listimages.bmp listmask.bmp glyph-operate.bmp glyph-options.bmp glyph-help.bmp glyph-folder.bmp quorvex.ico; do
  cp "$work/$f" "$here/$f"
done

fonts=/usr/share/fonts/truetype/dejavu
mono="$fonts/DejaVuSansMono.ttf"
bold="$fonts/DejaVuSans-Bold.ttf"

# Faded rows of percent-escaped HTML behind the name. convert reads "%" in
# -annotate text as its own escapes, hence the doubling.
rows=()
y=7
while IFS= read -r line; do
  rows+=(-annotate "+1+$y" "${line//%/%%}")
  y=$((y + 8))
done <"$work/banner-text.txt"

convert -size 462x67 xc:'#EBEBEB' \
  -stroke none -font "$mono" -pointsize 8 -fill '#D0D0D0' "${rows[@]}" \
  \( -size 462x67 xc:none -font "$bold" -pointsize 46 -fill '#8A96A8' -annotate +27+54 Quorvex -blur 0x2 \) \
  -composite \
  -font "$bold" -pointsize 46 -fill '#2058B0' -stroke '#0C2660' -strokewidth 1 -annotate +24+51 Quorvex \
  -stroke none "$work/banner-logo.png" -geometry +395+3 -composite \
  -strip -type TrueColor -quality 92 -sampling-factor 2x2 -interlace none "$here/banner.jpg"
