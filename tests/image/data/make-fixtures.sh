#!/bin/sh
# Makes the small JPEGs the decoder tests read (ImageMagick's convert); they
# are committed, the tests never run this.
set -eu
cd "$(dirname "$0")"
# 16 x 8 grey ramp, one component: black at the left, white at the right.
convert -size 8x16 gradient:white-black -rotate 90 -colorspace Gray -type Grayscale -quality 100 -strip grey.jpg
# 24 x 16 colour picture in progressive coding: red left half, blue right half.
convert -size 12x16 xc:'#FF0000' -size 12x16 xc:'#0000FF' +append -quality 95 -interlace JPEG -strip progressive.jpg
# The same as four-component CMYK, which the decoder does not convert.
convert -size 12x16 xc:'#FF0000' -size 12x16 xc:'#0000FF' +append -colorspace CMYK -quality 95 -strip cmyk.jpg
