#!/usr/bin/env bash
# Draws the dialog's pictures with ImageMagick (run by hand after a change;
# the PNG files are kept beside this script and compiled in):
#   pic_signature_top_bg.png   title bar background, 550 x 30
#   icon_signature_top.png     title icon, a red seal, 20 x 23
#   icon_cert_hover.png        certificate row icon, 25 x 23
#   close_btn_image.png        close button, 44 x 35
#   close_btn_hover_image.png  close button under the mouse, 44 x 35
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# png OUTPUT ARGS...: without time stamps, so a second run writes the same
# bytes.
png() {
  local out=$1
  shift
  convert "$@" -strip -define png:exclude-chunks=date,time "PNG32:$out"
}

# A blue band, lighter at the top, with a thin light line along the bottom.
png pic_signature_top_bg.png -size 550x30 gradient:'#4F97DE'-'#2C6FB8' \
  -fill none -stroke '#8CC0F0' -draw 'line 0,29 549,29'

# A round red seal with a five-pointed star.
png icon_signature_top.png -size 20x23 xc:none \
  -fill none -stroke '#D8262D' -strokewidth 2 -draw 'circle 10,11.5 10,3' \
  -stroke none -fill '#D8262D' \
  -draw 'polygon 10,6.5 11.3,10.2 15.2,10.2 12.1,12.5 13.2,16.2 10,14 6.8,16.2 7.9,12.5 4.8,10.2 8.7,10.2'

# A certificate: a white sheet with a blue border and lines of text, and a
# red rosette with ribbons at its lower right.
png icon_cert_hover.png -size 25x23 xc:none \
  -fill white -stroke '#3B82C4' -strokewidth 1 -draw 'rectangle 1.5,2.5 19.5,18.5' \
  -stroke '#9DB9D6' -draw 'line 4,6.5 16,6.5' -draw 'line 4,9.5 16,9.5' -draw 'line 4,12.5 11,12.5' \
  -stroke none -fill '#C9302C' -draw 'polygon 16,18 14.5,22.5 17,21 19,22.5 18.5,18' \
  -draw 'polygon 19,18 20.5,22.5 21.5,21 23.5,22 21,18' -draw 'circle 18.5,15.5 18.5,11.5' \
  -fill '#F2C14E' -draw 'circle 18.5,15.5 18.5,13.5'

# A white cross; under the mouse on red.
cross=(-stroke white -strokewidth 1.6 -draw 'line 17,12 27,22' -draw 'line 27,12 17,22')
png close_btn_image.png -size 44x35 xc:none "${cross[@]}"
png close_btn_hover_image.png -size 44x35 xc:'#E81123' "${cross[@]}"
