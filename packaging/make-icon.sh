#!/usr/bin/env bash
# Draws the desktop icon: the green connection indicator (a black at-sign on a
# pure green square) at 64x64. Run by hand when the design changes; the PNG is
# committed so that a build needs no ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 64x64 xc:'#00ff00' -fill black -font DejaVu-Sans-Bold -pointsize 54 \
  -gravity center -annotate +0-3 '@' -strip zelvaro.png
