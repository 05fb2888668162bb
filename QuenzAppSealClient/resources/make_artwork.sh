#!/usr/bin/env bash
# Draws the client's pictures into images/ with ImageMagick. They are the
# project's own, kept in the repository; run this again after changing it.
#
#   QuenzAppSealClient/resources/make_artwork.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/images"
font=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc   # fonts-wqy-zenhei, for the banner's Chinese
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf  # fonts-dejavu-core, for "?"

# Strip dates and tool names so the same script gives the same bytes.
png() { local out=$1; shift; convert "$@" -strip -define png:exclude-chunks=date,time "$out"; }
icon() {  # icon NAME DRAW...: a 64 x 64 white line drawing on transparency
  local name=$1; shift
  convert -size 64x64 xc:none -fill none -stroke white -strokewidth 4 -draw "stroke-linecap round" \
    -draw "stroke-linejoin round" "$@" -strip -define png:exclude-chunks=date,time "$name"
}

# Tool bar, 64 x 64.
icon btn_new.png -draw "path 'M 8,18 L 26,18 L 31,24 L 56,24 L 56,52 L 8,52 Z'" -draw "line 8,30 56,30"
icon but_close.png -draw "path 'M 14,8 L 40,8 L 50,18 L 50,56 L 14,56 Z'" -draw "line 24,26 40,42" -draw "line 40,26 24,42"
icon but_enlarge.png -draw "circle 27,27 27,10" -draw "line 39,39 55,55" -draw "line 19,27 35,27" -draw "line 27,19 27,35"
icon but_narrow.png -draw "circle 27,27 27,10" -draw "line 39,39 55,55" -draw "line 19,27 35,27"
icon but_pre.png -draw "path 'M 14,38 L 32,20 L 50,38'" -draw "line 14,50 50,50"
icon but_next.png -draw "path 'M 14,26 L 32,44 L 50,26'" -draw "line 14,14 50,14"
icon but_signature.png -draw "circle 32,26 32,8" -draw "path 'M 32,13 L 36,22 L 45,22 L 38,28 L 41,37 L 32,32 L 23,37 L 26,28 L 19,22 L 28,22 Z'" \
  -draw "line 12,56 52,56"
icon but_accept.png -draw "path 'M 32,6 L 54,14 L 54,32 C 54,46 44,54 32,58 C 20,54 10,46 10,32 L 10,14 Z'" \
  -draw "path 'M 21,32 L 29,40 L 44,24'"
# A gear: teeth and a disc, with a hole punched through.
convert -size 64x64 xc:none -fill none -stroke white -strokewidth 9 -draw "line 32,7 32,57" -draw "line 7,32 57,32" \
  -draw "line 14,14 50,50" -draw "line 14,50 50,14" -fill white -stroke none -draw "circle 32,32 32,14" \
  \( -size 64x64 xc:none -fill white -draw "circle 32,32 32,23" \) -compose DstOut -composite \
  -strip -define png:exclude-chunks=date,time but_setup.png
help_mark() {  # help_mark STROKE OUT: "?" in a ring, 64 x 64
  convert -size 64x64 xc:none -fill none -stroke white -strokewidth "$1" -draw "circle 32,32 32,6" \
    -fill white -stroke none -font "$bold" -pointsize 38 -gravity center -annotate +0+1 "?" \
    -strip -define png:exclude-chunks=date,time "$2"
}
help_mark 4 but_help.png

# Tool button backgrounds (hover, pressed, disabled), 80 x 88.
png tool_hover.png -size 80x88 xc:none -fill "rgba(255,255,255,0.18)" -draw "roundrectangle 1,1 78,86 6,6"
png tool_pressed.png -size 80x88 xc:none -fill "rgba(0,0,0,0.22)" -draw "roundrectangle 1,1 78,86 6,6"
png tool_disabled.png -size 80x88 xc:none -fill "rgba(0,0,0,0.05)" -draw "roundrectangle 1,1 78,86 6,6"

# Title bar: the product icon (25 x 24) and the three buttons (30 x 30).
seal_mark() {  # seal_mark SIZE OUT: a red seal with a star on a white tile
  convert -size 64x64 xc:none -fill white -stroke none -draw "roundrectangle 2,2 61,61 12,12" \
    -fill none -stroke "#D7261E" -strokewidth 6 -draw "circle 32,32 32,10" -fill "#D7261E" -stroke none \
    -draw "path 'M 32,17 L 36,28 L 47,28 L 38,35 L 41,46 L 32,39 L 23,46 L 26,35 L 17,28 L 28,28 Z'" \
    -resize "$1" -strip -define png:exclude-chunks=date,time "$2"
}
seal_mark 24x24 title_icon_raw.png
convert title_icon_raw.png -gravity center -background none -extent 25x24 -strip \
  -define png:exclude-chunks=date,time title_icon.png
rm -f title_icon_raw.png
button() {  # button OUT BACKGROUND DRAW...
  local out=$1 bg=$2; shift 2
  convert -size 30x30 xc:"$bg" -fill none -stroke white -strokewidth 2 "$@" -strip \
    -define png:exclude-chunks=date,time "$out"
}
button title_min.png none -draw "line 9,15 21,15"
button title_min_hover.png "rgba(255,255,255,0.2)" -draw "line 9,15 21,15"
button title_max.png none -draw "rectangle 9,9 21,21"
button title_max_hover.png "rgba(255,255,255,0.2)" -draw "rectangle 9,9 21,21"
button title_close.png none -draw "line 9,9 21,21" -draw "line 21,9 9,21"
button title_close_hover.png "#D7261E" -draw "line 9,9 21,21" -draw "line 21,9 9,21"
# Small close buttons of the status bar and the signature panel (20 x 20).
convert -size 20x20 xc:none -fill none -stroke "#5A5A5A" -strokewidth 2 -draw "line 5,5 15,15" \
  -draw "line 15,5 5,15" -strip -define png:exclude-chunks=date,time small_close.png

# About dialog: title row (630 x 30, rounded top corners), help icon
# (23 x 23), banner (557 x 66).
convert -size 630x30 gradient:"#2B5C9E"-"#1E4A86" \( -size 630x30 xc:none -fill white \
  -draw "roundrectangle 0,0 629,40 8,8" \) -compose DstIn -composite -strip \
  -define png:exclude-chunks=date,time about_title.png
help_mark 5 about_help_raw.png
convert about_help_raw.png -resize 23x23 -strip -define png:exclude-chunks=date,time about_help.png
rm -f about_help_raw.png
seal_mark 48x48 banner_mark.png
convert -size 557x66 gradient:"#EAF2FC"-"#D3E4F8" banner_mark.png -geometry +16+9 -composite \
  -font "$font" -fill "#1E4A86" -pointsize 24 -annotate +80+42 "岚启电子签章客户端" \
  -strip -define png:exclude-chunks=date,time about_banner.png
rm -f banner_mark.png

# Window icon: the seal mark at 16, 32, 48 and 256 pixels.
for s in 16 32 48 64; do seal_mark ${s}x${s} icon_$s.png; done
convert icon_16.png icon_32.png icon_48.png icon_64.png Quenz_PDFReader.ico
rm -f icon_16.png icon_32.png icon_48.png icon_64.png

# Signature states. Status bar (30 x 30): valid, invalid, unknown; list
# entries (34 x 34, shown at 17 x 17): the same three.
state_mark() {  # state_mark SIZE COLOUR OUT DRAW...: a white sign on a coloured disc
  local size=$1 colour=$2 out=$3; shift 3
  convert -size 64x64 xc:none -fill "$colour" -stroke none -draw "circle 32,32 32,2" \
    -fill none -stroke white -strokewidth 7 -draw "stroke-linecap round" "$@" \
    -resize "${size}x${size}" -strip -define png:exclude-chunks=date,time "$out"
}
check="path 'M 17,33 L 28,44 L 47,22'"
cross1="line 21,21 43,43"; cross2="line 43,21 21,43"
question() {  # question SIZE COLOUR OUT: "?" on a coloured disc
  convert -size 64x64 xc:none -fill "$2" -stroke none -draw "circle 32,32 32,2" -fill white \
    -font "$bold" -pointsize 44 -gravity center -annotate +0+2 "?" \
    -resize "$1x$1" -strip -define png:exclude-chunks=date,time "$3"
}
state_mark 30 "#2E9B3E" icon_correct.png -draw "$check"
state_mark 30 "#D7261E" icon_error.png -draw "$cross1" -draw "$cross2"
question 30 "#E08A00" icon_unknow_2.png
state_mark 34 "#2E9B3E" icon_yes.png -draw "$check"
state_mark 34 "#D7261E" icon_no.png -draw "$cross1" -draw "$cross2"
question 34 "#E08A00" icon_unkonw.png
# The folding button of an entry (13 x 13): unfolded (a click folds) and
# folded (a click unfolds).
fold() {  # fold OUT DRAW
  convert -size 26x26 xc:none -fill "#5A8FD0" -stroke none -draw "circle 13,13 13,1" -fill white \
    -draw "$2" -resize 13x13 -strip -define png:exclude-chunks=date,time "$1"
}
fold btn_close_1.png "polygon 7,10 19,10 13,17"
fold btn_open_1.png "polygon 10,7 17,13 10,19"
