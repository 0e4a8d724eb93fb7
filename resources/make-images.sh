#!/usr/bin/env bash
# Draws the placeholder pictures of the resource bundle with ImageMagick into FOLDER (the build
# calls it with its own folder); with --list it names them, one path under FOLDER a line, and
# draws nothing. Each name gives its size (a "_WxH" suffix, otherwise the default of its
# folder); an @2x file is twice its partner.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER | --list" >&2
  exit 2
fi

if [ "$1" = --list ]; then
  draw() { echo "$1"; }
else
  mkdir -p "$1"
  cd "$1"
  draw() { # path width height colour
    mkdir -p "$(dirname "$1")"
    convert -size "$2x$3" "xc:$4" -strip "PNG32:$1"
  }
fi
pair() { # path width height colour: the picture and its @2x partner
  draw "$1" "$2" "$3" "$4"
  draw "${1%.png}@2x.png" $(($2 * 2)) $(($3 * 2)) "$4"
}

draw New_KV_Icon_RGB_RED.png 256 256 '#E60000'
draw blank_avatar.png 24 24 '#CCCCCC'
draw kv_logo_black.png 120 40 black
draw kv_logo_grey.png 120 40 grey
draw v2/contacts-or-calls-hi_96x96@2x.png 192 192 '#4A4D4E'
for n in help tutorials warning; do pair "v2/$n-hi_64x64.png" 64 64 '#4A4D4E'; done
draw v2/tick-hi_96x96@2x.png 192 192 '#007C92'
draw v2/warning-hi_96x96@2x.png 192 192 '#E60000'
for n in call_pickup user_full user_normal voicemail; do pair "v2/Avatars/$n.png" 34 34 '#CCCCCC'; done
pair v2/Avatars/user.png 34 34 '#CCCCCC'
for n in call_pickup_grey clear dialpad_normal dialpad_pressed voicemail_calls; do pair "v2/Calls_tab/$n.png" 16 16 '#4A4D4E'; done
pair v2/Calls_tab/clear_32x32.png 32 32 '#4A4D4E'
for n in plus search skype_contact; do pair "v2/Contacts_tab/$n.png" 16 16 '#4A4D4E'; done
pair v2/Empty_States/no_calls.png 96 96 '#CCCCCC'
pair v2/Empty_States/no_contacts.png 96 96 '#CCCCCC'
draw v2/Empty_States/not_connected@2x.png 192 192 '#CCCCCC'
for n in error info warning; do pair "v2/Error_Log/error_log_$n.png" 16 16 '#4A4D4E'; done
for n in call_made call_missed call_missed_new call_received; do pair "v2/History/$n.png" 16 16 '#4A4D4E'; done
for n in disconnect mute_off mute_on pause pickup play plus; do pair "v2/In_Call/incall_$n.png" 32 32 '#4A4D4E'; done
pair v2/Login/alert.png 16 16 '#E60000'
pair v2/Login/image.png 120 120 '#E60000'
for n in calls_grey calls_grey_badge calls_red calls_red_badge contacts_grey contacts_red; do
  pair "v2/Main_tabs/tab_$n.png" 24 24 '#4A4D4E'
done
for n in ic_search slider_circle slider_line sound_less sound_more sound_off; do pair "v2/Settings/$n.png" 16 16 '#4A4D4E'; done
draw v2/Settings/slider_groove.png 16 4 '#CCCCCC'
draw v2/Settings/slider_groove_selected.png 16 4 '#E60000'
pair v2/Splash/splash.png 400 300 '#E60000'
pair v2/Splash/splash_pt.png 400 300 '#007C92'
for n in call_forward_normal call_forward_red error_log_normal error_log_notification lync_0015; do
  pair "v2/Status_Bar/$n.png" 16 16 '#4A4D4E'
done
pair v2/Status_Bar/DND/DND_off.png 16 16 '#4A4D4E'
pair v2/Status_Bar/DND/DND_on.png 16 16 '#E60000'
draw v2/Korvane/Kor_grey.png 22 22 grey
draw v2/Korvane/Kor_red.png 22 22 '#E60000'
draw v2/Korvane/Kor_white.png 22 22 white
draw v2/Korvane/Kor_grey_DND.png 22 22 grey
pair v2/Korvane/Kor_grey_DND_16x16.png 16 16 grey
draw v2/Korvane/Kor_red_16x16.png 16 16 '#E60000'
draw v2/Korvane/Kor_red_16x16@2.png 32 32 '#E60000'
pair v2/Korvane/Kor_red_DND_16x16.png 16 16 '#E60000'
