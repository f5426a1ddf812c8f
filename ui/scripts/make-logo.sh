#!/bin/sh
# Draws public/logo.png (256 x 256, RGBA, transparent background) with ImageMagick:
# a sage-green oval tilted to the right, crossed by a white winding path from a
# small ring at the lower left to an arrowhead pointing up and to the right,
# with a dark green shadow along the path.
set -eu
cd "$(dirname "$0")/.."
STYLE="stroke-linecap round stroke-linejoin round"
RING="circle 74,186 86,186"
ROAD="path 'M84 175 C 112 152, 70 128, 104 108 S 150 118, 170 78'"
HEAD="path 'M146 76 L 174 70 L 180 98'"
/usr/bin/convert -size 256x256 xc:none \
  -fill '#9bb767' -stroke none -draw 'translate 128,128 rotate 28 ellipse 0,0 96,120 0,360' \
  -fill none -stroke '#234836' \
  -draw "translate 5,7 $STYLE stroke-width 9 $RING" \
  -draw "translate 5,7 $STYLE stroke-width 15 $ROAD" \
  -draw "translate 5,7 $STYLE stroke-width 15 $HEAD" \
  -stroke '#ffffff' \
  -draw "$STYLE stroke-width 9 $RING" \
  -draw "$STYLE stroke-width 15 $ROAD" \
  -draw "$STYLE stroke-width 15 $HEAD" \
  -define png:color-type=6 png32:public/logo.png
