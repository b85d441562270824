#!/usr/bin/env bash
# Renders every raster asset of the client from the SVG sources in assets/src/,
# copies the SVGs that the application loads directly into assets/icons/, and
# writes the application icon "tarnwick-orva" as a hicolor icon theme tree in
# assets/hicolor/ (scalable SVG and PNGs), which is both installed for the
# desktop and compiled in as the window's icon.
#
#   tools/render_assets.sh                    write the assets
#   tools/render_assets.sh --preview [DIR]    also compose preview mocks
#                                             (default DIR: /tmp/asset_previews)
#
# Needs:
#   rsvg-convert  (Debian package librsvg2-bin)  SVG -> PNG. The ImageMagick 6
#                 `convert` of Debian 12 has no SVG reader of its own and hands
#                 SVG to this same program, so it is called directly.
#   convert       (Debian package imagemagick)   PNG -> JPG, preview mocks.
#   apt-get install librsvg2-bin imagemagick
#
# The SVG sources need no font: the wordmark is drawn as outlines.
# The output is the same on every run. The build does not run this script;
# the rendered files are committed and are what the application uses.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$root/assets/src"
out="$root/assets"
icons="$out/icons"

preview=""
case "${1:-}" in
  --preview) preview="${2:-/tmp/asset_previews}" ;;
  "") ;;
  *) echo "usage: $0 [--preview [DIR]]" >&2; exit 2 ;;
esac

for tool in rsvg-convert convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "render_assets: '$tool' is missing; install it with: apt-get install librsvg2-bin imagemagick" >&2
    exit 1
  fi
done

mkdir -p "$icons"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

rel() { echo "${1#"$root"/}"; }

# svg WIDTH HEIGHT SOURCE TARGET.png
png() {
  rsvg-convert --width "$1" --height "$2" --format png --output "$4" "$src/$3"
  echo "wrote $(rel "$4") (${1}x${2})"
}

# SVGs the application loads as they are
copy() {
  cp "$src/$1" "$icons/$2"
  echo "wrote $(rel "$icons/$2")"
}

copy icon_bulb.svg       icon_bulb.svg
copy icon_ghost.svg      icon_ghost.svg
copy icon_my_account.svg icon_my_account.svg
copy icon_person.svg     icon_person.svg
copy icon_sync.svg       icon_sync.svg
copy icon_check.svg      icon_check.svg

# Logos: 700x200 shown at 350x100 (and 350x100 itself for one device pixel per point); white one 4x of 139 px wide, same 3.5:1 proportions
png 700 200 logo.svg       "$out/tarnwick_logo.png"
png 350 100 logo.svg       "$out/tarnwick_logo@1x.png"
png 556 159 logo_white.svg "$out/tarnwick_logo_white_on_dark.png"

# Sidebar icons (shown 30x30), account image (shown 13x13), application icon
png 120 120 icon_bulb.svg       "$icons/icon_bulb.png"
png 120 120 icon_ghost.svg      "$icons/icon_ghost.png"
png 52  52  icon_my_account.svg "$icons/icon_my_account.png"

# Application icon: every size the hicolor theme lists for apps, plus the SVG itself
hicolor="$out/hicolor"
mkdir -p "$hicolor/scalable/apps"
cp "$src/app_icon.svg" "$hicolor/scalable/apps/tarnwick-orva.svg"
echo "wrote $(rel "$hicolor/scalable/apps/tarnwick-orva.svg")"
for n in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "$hicolor/${n}x${n}/apps"
  png "$n" "$n" app_icon.svg "$hicolor/${n}x${n}/apps/tarnwick-orva.png"
done

# Background: opaque, JPEG quality 88
rsvg-convert --width 2400 --height 1440 --format png --background-color white \
  --output "$tmp/background.png" "$src/background.svg"
convert "$tmp/background.png" -strip -background white -alpha remove -alpha off \
  -sampling-factor 4:2:0 -quality 88 "$out/tarnwick_background.jpg"
echo "wrote $(rel "$out/tarnwick_background.jpg") (2400x1440)"
# The same at half the size, for screens of one device pixel per point: decoding it costs a
# third of scaling the large one down at every start.
rsvg-convert --width 1200 --height 720 --format png --background-color white \
  --output "$tmp/background_1x.png" "$src/background.svg"
convert "$tmp/background_1x.png" -strip -background white -alpha remove -alpha off \
  -sampling-factor 4:2:0 -quality 88 "$out/tarnwick_background@1x.jpg"
echo "wrote $(rel "$out/tarnwick_background@1x.jpg") (1200x720)"

if [[ -n "$preview" ]]; then
  mkdir -p "$preview"
  # Sign-in window 600x720: background bottom-aligned and scaled to cover,
  # logo 350x100 in the upper middle, white 445x338 card below it.
  compose_window() { # WIDTH HEIGHT TARGET
    local w="$1" h="$2"
    convert "$out/tarnwick_background.jpg" -resize "${w}x${h}^" -gravity south -crop "${w}x${h}+0+0" +repage \
      \( "$out/tarnwick_logo.png" -resize 350x100 \) -gravity north -geometry +0+120 -composite \
      \( -size 445x338 xc:none -fill white -draw "roundrectangle 0,0 444,337 14,14" \
         \( +clone -background '#14225530' -shadow 60x10+0+4 \) +swap -background none -layers merge +repage \) \
      -gravity north -geometry +0+250 -composite "$3"
    echo "preview $3"
  }
  compose_window 600 720 "$preview/signin_600x720.png"
  compose_window 1200 720 "$preview/signin_1200x720.png"
  # Top bar 600x80, diagonal gradient, white logo 139 px wide at x=25, account button
  rsvg-convert --width 24 --height 24 --output "$tmp/person.png" "$src/icon_person.svg"
  convert -size 600x80 -define gradient:direction=SouthEast gradient:'#1A2A63-#10102A' \
    \( "$out/tarnwick_logo_white_on_dark.png" -resize 139x \) -gravity west -geometry +25+0 -composite \
    "$tmp/person.png" -gravity east -geometry +25+0 -composite \
    "$preview/topbar_600x80.png"
  echo "preview $preview/topbar_600x80.png"
fi
