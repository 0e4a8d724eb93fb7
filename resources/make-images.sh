#!/usr/bin/env bash
# Makes the pictures of the resource bundle into FOLDER (the build calls it with its own folder);
# with --list it names them, one path under FOLDER a line, and makes nothing. Each name gives its
# size (a "_WxH" suffix, otherwise the default of its folder); an @2x file is twice its partner,
# rendered anew at that size.
#
# The icons are symbolic icons of Debian's adwaita-icon-theme (CC-BY-SA 3.0, see icons/ beside
# this script), recoloured, rendered from SVG with rsvg-convert and composed with ImageMagick; the
# word mark is lettered in Open Sans Bold from fonts-open-sans. Each run writes the same bytes.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER | --list" >&2
  exit 2
fi

THEME=/usr/share/icons/Adwaita/scalable
FONT=/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf
RED='#E60000'
DARK_RED='#A80000'
GREY='#4A4D4E'
LIGHT='#CCCCCC'
PALE='#9A9D9E'
TEAL='#007C92'
DARK_TEAL='#005566'
GREEN='#2E9E44'
AMBER='#EB9700'

if [ "$1" = --list ]; then
  pic() { echo "$1"; }
else
  mkdir -p "$1"
  cd "$1"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  pic() { # path width height recipe args...: one picture
    local path=$1 w=$2 h=$3 recipe=$4
    shift 4
    mkdir -p "$(dirname "$path")"
    "draw_$recipe" "$w" "$h" "$@" -strip -define png:exclude-chunks=date,time "PNG32:$path"
  }
fi
pair() { # path width height recipe args...: the picture and its @2x partner
  local path=$1 w=$2 h=$3
  shift 3
  pic "$path" "$w" "$h" "$@"
  pic "${path%.png}@2x.png" $((w * 2)) $((h * 2)) "$@"
}

# The theme's icon, recoloured, as a square PNG of SIZE pixels in the work folder; prints its path.
glyph() { # icon colour size
  local file out="$work/$1-${2#\#}-$3.png"
  file=$(find "$THEME" -name "$1.svg" -print -quit)
  [ -n "$file" ] || { echo "make-images: no icon $1 in $THEME" >&2; exit 1; }
  sed -e "s/#2e3436/$2/g; s/#2e3434/$2/g; s/#474747/$2/g; s/#222222/$2/g" "$file" |
    rsvg-convert -w "$3" -h "$3" -f png -o "$out"
  echo "$out"
}
# Integer percentage of a length.
pct() { echo $(($1 * $2 / 100)); }
min() { echo $(($1 < $2 ? $1 : $2)); }

# Every draw_ recipe runs convert with the picture's width and height, its own arguments and, at
# the end, the output options and path.

# The icon in one colour, centred, filling PERCENT of the smaller side.
draw_icon() { # w h icon colour [percent] output...
  local w=$1 h=$2 icon=$3 colour=$4 percent=88
  shift 4
  if [[ ${1:-} =~ ^[0-9]+$ ]]; then percent=$1; shift; fi
  convert -size "${w}x$h" xc:none "$(glyph "$icon" "$colour" "$(pct "$(min "$w" "$h")" "$percent")")" \
    -gravity center -composite "$@"
}
# The icon on a filled disc.
draw_disc() { # w h icon disc-colour icon-colour output...
  local w=$1 h=$2 icon=$3 bg=$4 fg=$5
  shift 5
  convert -size "${w}x$h" xc:none -fill "$bg" -draw "circle $((w / 2)),$((h / 2)) $((w / 2)),1" \
    "$(glyph "$icon" "$fg" "$(pct "$w" 56)")" -gravity center -composite "$@"
}
# The icon with a dot in its top right corner (red: a count waits) or its bottom right one
# (green: the contact is present).
draw_badged() { # w h icon colour top|bottom dot-colour output...
  local w=$1 h=$2 icon=$3 colour=$4 y r
  r=$(pct "$w" 22)
  y=$([ "$5" = top ] && echo $((r + 1)) || echo $((h - r - 2)))
  local dot=$6
  shift 6
  convert -size "${w}x$h" xc:none "$(glyph "$icon" "$colour" "$(pct "$w" 84)")" -gravity center -composite \
    -fill white -draw "circle $((w - r - 1)),$y $((w - 1)),$y" \
    -fill "$dot" -draw "circle $((w - r - 1)),$y $((w - 2)),$y" "$@"
}
# The program's mark: a handset on a disc; with "dnd", the do-not-disturb sign at its foot.
draw_mark() { # w h disc-colour handset-colour [dnd] output...
  local w=$1 h=$2 bg=$3 fg=$4 s
  shift 4
  local sign=()
  if [ "${1:-}" = dnd ]; then
    shift
    s=$(pct "$w" 46)
    sign=(-fill white -draw "circle $((w - s / 2 - 1)),$((h - s / 2 - 1)) $((w - 1)),$((h - s / 2 - 1))"
      "$(glyph action-unavailable-symbolic "$RED" $((s - 2)))" -gravity southeast -geometry +2+2 -composite)
  fi
  convert -size "${w}x$h" xc:none -fill "$bg" -draw "circle $((w / 2)),$((h / 2)) $((w / 2)),0" \
    "$(glyph call-start-symbolic "$fg" "$(pct "$w" 56)")" -gravity center -composite "${sign[@]}" "$@"
}
# The application icon: the handset and the word mark on a rounded red square.
draw_appicon() { # w h output...
  local w=$1 h=$2
  shift 2
  convert \( -size "${w}x$h" "gradient:$RED-$DARK_RED" -alpha set \) \
    \( -size "${w}x$h" xc:none -fill white -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) $((w / 5)),$((h / 5))" \) \
    -compose DstIn -composite -compose Over \
    "$(glyph call-start-symbolic white "$(pct "$w" 50)")" -gravity north -geometry +0+$(pct "$h" 14) -composite \
    -font "$FONT" -pointsize "$(pct "$h" 17)" -fill white -gravity south -annotate +0+$(pct "$h" 8) Korvane "$@"
}
# The splash: a gradient with the mark and the product's word mark.
draw_splash() { # w h top bottom output...
  local w=$1 h=$2 top=$3 bottom=$4
  shift 4
  convert -size "${w}x$h" "gradient:$top-$bottom" \
    -fill white -draw "circle $((w / 2)),$(pct "$h" 36) $((w / 2)),$(pct "$h" 14)" \
    "$(glyph call-start-symbolic "$top" "$(pct "$h" 26)")" -gravity north -geometry +0+$(pct "$h" 23) -composite \
    -font "$FONT" -pointsize "$(pct "$h" 12)" -fill white -gravity north -annotate +0+$(pct "$h" 62) \
    'Korvane Brevon' "$@"
}
# A slider's groove: a rounded bar with a light sheen.
draw_groove() { # w h top bottom output...
  local w=$1 h=$2 top=$3 bottom=$4
  shift 4
  convert \( -size "${w}x$h" "gradient:$top-$bottom" -alpha set \) \
    \( -size "${w}x$h" xc:none -fill white -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) $((h / 2)),$((h / 2))" \) \
    -compose DstIn -composite "$@"
}
# A slider's handle: a red disc with a white ring.
draw_knob() { # w h output...
  local w=$1 h=$2
  shift 2
  convert -size "${w}x$h" xc:none -fill white -stroke "$LIGHT" \
    -draw "circle $((w / 2)),$((h / 2)) $((w / 2)),1" -stroke none -fill "$RED" \
    -draw "circle $((w / 2)),$((h / 2)) $((w / 2)),$((h / 4))" "$@"
}
# A slider's filled line: a thin rounded red bar across the middle.
draw_line() { # w h output...
  local w=$1 h=$2
  shift 2
  convert -size "${w}x$h" xc:none -fill "$RED" \
    -draw "roundrectangle 0,$((h / 2 - h / 8)) $((w - 1)),$((h / 2 + h / 8)) $((h / 8)),$((h / 8))" "$@"
}

pic New_KV_Icon_RGB_RED.png 256 256 appicon
pic blank_avatar.png 24 24 disc avatar-default-symbolic "$LIGHT" white
# The tray's pictures: square, as a tray shows them.
pic kv_logo_black.png 64 64 mark black white
pic kv_logo_grey.png 64 64 mark grey white
pic v2/contacts-or-calls-hi_96x96@2x.png 192 192 icon x-office-address-book-symbolic "$PALE" 70
pair v2/help-hi_64x64.png 64 64 icon dialog-question-symbolic "$TEAL"
pair v2/tutorials-hi_64x64.png 64 64 icon dialog-information-symbolic "$TEAL"
pair v2/warning-hi_64x64.png 64 64 icon dialog-warning-symbolic "$AMBER"
pic v2/tick-hi_96x96@2x.png 192 192 disc object-select-symbolic "$TEAL" white
pic v2/warning-hi_96x96@2x.png 192 192 icon dialog-warning-symbolic "$RED"
pair v2/Avatars/call_pickup.png 34 34 disc call-incoming-symbolic "$LIGHT" white
pair v2/Avatars/user.png 34 34 disc avatar-default-symbolic "$LIGHT" white
pair v2/Avatars/user_full.png 34 34 disc avatar-default-symbolic "$GREY" white
pair v2/Avatars/user_normal.png 34 34 disc avatar-default-symbolic "$PALE" white
pair v2/Avatars/voicemail.png 34 34 disc media-tape-symbolic "$LIGHT" white
pair v2/Calls_tab/call_pickup_grey.png 16 16 icon call-incoming-symbolic "$GREY"
pair v2/Calls_tab/clear.png 16 16 icon edit-clear-symbolic "$GREY"
pair v2/Calls_tab/clear_32x32.png 32 32 icon edit-clear-symbolic "$GREY"
pair v2/Calls_tab/dialpad_normal.png 16 16 icon input-dialpad-symbolic "$GREY"
pair v2/Calls_tab/dialpad_pressed.png 16 16 icon input-dialpad-symbolic "$RED"
pair v2/Calls_tab/voicemail_calls.png 16 16 icon media-tape-symbolic "$GREY"
pair v2/Contacts_tab/plus.png 16 16 icon list-add-symbolic "$GREY"
pair v2/Contacts_tab/search.png 16 16 icon system-search-symbolic "$GREY"
pair v2/Contacts_tab/skype_contact.png 16 16 badged avatar-default-symbolic "$GREY" bottom "$GREEN"
pair v2/Empty_States/no_calls.png 96 96 icon call-start-symbolic "$LIGHT" 70
pair v2/Empty_States/no_contacts.png 96 96 icon avatar-default-symbolic "$LIGHT" 70
pic v2/Empty_States/not_connected@2x.png 192 192 icon network-offline-symbolic "$LIGHT" 70
pair v2/Error_Log/error_log_error.png 16 16 icon dialog-error-symbolic "$RED"
pair v2/Error_Log/error_log_info.png 16 16 icon dialog-information-symbolic "$TEAL"
pair v2/Error_Log/error_log_warning.png 16 16 icon dialog-warning-symbolic "$AMBER"
pair v2/History/call_made.png 16 16 icon call-outgoing-symbolic "$GREY"
pair v2/History/call_missed.png 16 16 icon call-missed-symbolic "$GREY"
pair v2/History/call_missed_new.png 16 16 icon call-missed-symbolic "$RED"
pair v2/History/call_received.png 16 16 icon call-incoming-symbolic "$GREY"
pair v2/In_Call/incall_disconnect.png 32 32 disc call-stop-symbolic "$RED" white
pair v2/In_Call/incall_mute_off.png 32 32 icon audio-input-microphone-symbolic "$GREY" 70
pair v2/In_Call/incall_mute_on.png 32 32 icon microphone-disabled-symbolic "$RED" 70
pair v2/In_Call/incall_pause.png 32 32 icon media-playback-pause-symbolic "$GREY" 70
pair v2/In_Call/incall_pickup.png 32 32 disc call-start-symbolic "$GREEN" white
pair v2/In_Call/incall_play.png 32 32 icon media-playback-start-symbolic "$GREY" 70
pair v2/In_Call/incall_plus.png 32 32 icon list-add-symbolic "$GREY" 70
pair v2/Login/alert.png 16 16 icon dialog-warning-symbolic "$RED"
pair v2/Login/image.png 120 120 mark "$RED" white
pair v2/Main_tabs/tab_calls_grey.png 24 24 icon call-start-symbolic "$GREY"
pair v2/Main_tabs/tab_calls_grey_badge.png 24 24 badged call-start-symbolic "$GREY" top "$RED"
pair v2/Main_tabs/tab_calls_red.png 24 24 icon call-start-symbolic "$RED"
pair v2/Main_tabs/tab_calls_red_badge.png 24 24 badged call-start-symbolic "$RED" top "$RED"
pair v2/Main_tabs/tab_contacts_grey.png 24 24 icon x-office-address-book-symbolic "$GREY"
pair v2/Main_tabs/tab_contacts_red.png 24 24 icon x-office-address-book-symbolic "$RED"
pair v2/Settings/ic_search.png 16 16 icon system-search-symbolic "$GREY"
pair v2/Settings/slider_circle.png 16 16 knob
pair v2/Settings/slider_line.png 16 16 line
pair v2/Settings/sound_less.png 16 16 icon audio-volume-low-symbolic "$GREY"
pair v2/Settings/sound_more.png 16 16 icon audio-volume-high-symbolic "$GREY"
pair v2/Settings/sound_off.png 16 16 icon audio-volume-muted-symbolic "$GREY"
pic v2/Settings/slider_groove.png 16 4 groove '#D9D9D9' '#BDBDBD'
pic v2/Settings/slider_groove_selected.png 16 4 groove "$RED" "$DARK_RED"
pair v2/Splash/splash.png 400 300 splash "$RED" "$DARK_RED"
pair v2/Splash/splash_pt.png 400 300 splash "$TEAL" "$DARK_TEAL"
pair v2/Status_Bar/call_forward_normal.png 16 16 icon mail-forward-symbolic "$GREY"
pair v2/Status_Bar/call_forward_red.png 16 16 icon mail-forward-symbolic "$RED"
pair v2/Status_Bar/error_log_normal.png 16 16 icon dialog-warning-symbolic "$GREY"
pair v2/Status_Bar/error_log_notification.png 16 16 icon dialog-warning-symbolic "$RED"
pair v2/Status_Bar/lync_0015.png 16 16 badged avatar-default-symbolic "$GREY" bottom "$GREEN"
pair v2/Status_Bar/DND/DND_off.png 16 16 icon action-unavailable-symbolic "$GREY"
pair v2/Status_Bar/DND/DND_on.png 16 16 icon action-unavailable-symbolic "$RED"
pic v2/Korvane/Kor_grey.png 22 22 mark grey white
pic v2/Korvane/Kor_red.png 22 22 mark "$RED" white
pic v2/Korvane/Kor_white.png 22 22 mark white "$RED"
pic v2/Korvane/Kor_grey_DND.png 22 22 mark grey white dnd
pair v2/Korvane/Kor_grey_DND_16x16.png 16 16 mark grey white dnd
pic v2/Korvane/Kor_red_16x16.png 16 16 mark "$RED" white
pic v2/Korvane/Kor_red_16x16@2.png 32 32 mark "$RED" white
pair v2/Korvane/Kor_red_DND_16x16.png 16 16 mark "$RED" white dnd
