#!/usr/bin/env bash
# Remakes the help pictures from the English screenshots that the window tests
# save (gui_windows writes them into its working folder), then shrinks them.
#   help/make_pictures.sh <folder with the screenshots>
# A screenshot is the whole virtual screen: black, with the tests' small owner
# frame (200 x 100) in the top left corner and the window itself. The picture is
# the window's rectangle: its right and bottom edges are where the non-black
# part ends, its left edge is found below the frame and its top edge right of it.
# Needs ImageMagick; optipng, when installed, makes the files smaller still.
set -euo pipefail
shots=${1:?folder with the screenshots}
out=$(cd "$(dirname "$0")" && pwd)/img
mkdir -p "$out"

pictures=(
  "device-list       layout_device_list_en"
  "main-screen       main_screen_online"
  "login             layout_login_en"
  "wizard-welcome    layout_wizard_start_en"
  "wizard-type       layout_wizard_type_en"
  "wizard-network    layout_wizard_ethernet_en"
  "wizard-volume     wizard_vol_en"
  "wizard-confirm    wizard_confirm_en"
  "wizard-progress   layout_wizard_progress_en"
  "settings          layout_settings_en"
  "upload-queue      layout_upload_queue_en"
  "drop-window       drop_window_working"
  "share-chooser     layout_share_chooser_en"
)

# Bounding box "W H X Y" of the non-black pixels of a part of the screenshot.
box() { convert "$1" -crop "$2" +repage -bordercolor black -border 0 -fuzz 3% -format '%@\n' info: | tr 'x+' '  '; }

for entry in "${pictures[@]}"; do
  read -r name shot <<<"$entry"
  src=$shots/$shot.png
  read -r W H X Y < <(box "$src" 100%x100%+0+0)
  read -r _ _ left _ < <(box "$src" 4000x4000+0+100)
  read -r _ _ _ top < <(box "$src" 4000x4000+200+0)
  width=$((X + W - left)); height=$((Y + H - top))
  convert "$src" -crop "${width}x${height}+${left}+${top}" +repage -strip -dither None -colors 256 "PNG8:$out/$name.png"
  if command -v optipng >/dev/null; then optipng -quiet -o5 "$out/$name.png"; fi
  echo "$name.png ${width}x${height} from $shot.png"
done
