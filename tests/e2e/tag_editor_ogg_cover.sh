#!/usr/bin/env bash
# A tag-editor session in the real program on an Ogg Vorbis file: Ctrl+E opens the
# editor, a new title is typed, Add puts a cover in through the file dialog, and
# Save writes the fields. vorbiscomment must then list the typed title beside the
# picture entry, and the audio must be what it was.
#   tag_editor_ogg_cover.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox oggenc vorbiscomment ogginfo convert ffmpeg python3

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user

fail() {
  echo "FAIL: $*"
  echo "---- windows"; xdotool search --pid "$pid" --onlyvisible --name '.' getwindowname %@ 2>/dev/null || true
  echo "---- comments"; vorbiscomment -l "$song" 2>&1 | cut -c1-120 || true
  echo "---- program output"; cat "$work/plenvo.log" 2>/dev/null || true
  exit 1
}

# The user's file, tagged by the outside tool, and a picture to add.
music=$work/music
mkdir -p "$music"
song=$music/song.ogg
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 3 sine 440 gain -n -6
oggenc -Q -o "$song" "$work/tone.wav"
vorbiscomment -w -t "TITLE=Old title" -t "ARTIST=Someone" "$song"
convert -size 60x40 xc:orange "$music/front.jpg"
audio_md5() { ffmpeg -v error -i "$1" -map 0:a -f md5 - 2>/dev/null; }
audio_before=$(audio_md5 "$song")

e2e_display_ready || fail "the X server does not answer before the program starts"
"$plenvo" "$song" >"$work/plenvo.log" 2>&1 &
pid=$!

window() { xdotool search --all --pid "$pid" --onlyvisible --name "$1" 2>/dev/null | head -n1; }
main_window() { wid=$(window '^song\.ogg - Plenvo'); [ -n "$wid" ]; }
wait_for "main window with the file named in its title" 60 main_window

press() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null || true
  xdotool key --clearmodifiers "$2"
}

# Ctrl+E, again every few seconds while the open's decode still holds the command.
last_press=-10
editor_open() {
  ed=$(window ' - Tag Editor$')
  [ -n "$ed" ] && return 0
  if [ $((SECONDS - last_press)) -ge 3 ]; then press "$wid" ctrl+e; last_press=$SECONDS; fi
  return 1
}
wait_for "tag editor" 60 editor_open
xdotool getwindowname "$ed" | grep -qF "song.ogg - Tag Editor" || fail "the editor names another file"

# Tab from the checked tag kind reaches Title (its text selected), typing replaces it.
press "$ed" Tab
xdotool type --delay 40 "Typed title"
# On to Add: Artist, Album, Year, Genre, Track, Total Tracks, Comment, Composer, Add.
for _ in $(seq 9); do xdotool key Tab; done
xdotool key space
file_dialog() { fd=$(window '^Add Files'); [ -n "$fd" ]; }
wait_for "the Add dialog" 20 file_dialog
xdotool windowfocus --sync "$fd" 2>/dev/null || true
xdotool type --delay 60 "$music/front.jpg"
# Return takes the completion first when the name list drops down.
last_press=$SECONDS
xdotool key Return
dialog_gone() {
  [ -z "$(window '^Add Files')" ] && return 0
  if [ $((SECONDS - last_press)) -ge 2 ]; then xdotool key Return; last_press=$SECONDS; fi
  return 1
}
wait_for "the Add dialog closed" 20 dialog_gone

# The cover is in the file at once; the typed title is still only in the field.
has_picture() { vorbiscomment -l "$song" 2>/dev/null | grep -q '^METADATA_BLOCK_PICTURE='; }
wait_for "picture entry after Add" 20 has_picture
vorbiscomment -l "$song" | grep -qx 'TITLE=Old title' || fail "Add wrote something else than the stored title"

# Save: with Add now disabled, focus has moved on to the next button that can act,
# Save; Space presses it. Its message box is confirmed with Return.
press "$ed" space
has_typed_title() { vorbiscomment -l "$song" 2>/dev/null | grep -qx 'TITLE=Typed title'; }
wait_for "typed title in the file after Save" 60 has_typed_title

comments=$(vorbiscomment -l "$song")
echo "$comments" | cut -c1-80
echo "$comments" | grep -qx 'ARTIST=Someone' || fail "the artist was lost"
[ "$(echo "$comments" | grep -c '^METADATA_BLOCK_PICTURE=')" = 1 ] || fail "not exactly one picture entry after Save"
python3 - "$song" "$music/front.jpg" <<'PY' || fail "the picture in the file is not the chosen one"
import base64, struct, subprocess, sys
out = subprocess.run(["vorbiscomment", "-l", "-R", sys.argv[1]], capture_output=True).stdout
entry = next(l for l in out.split(b"\n") if l.startswith(b"METADATA_BLOCK_PICTURE="))
block = base64.b64decode(entry.split(b"=", 1)[1])
kind, n = struct.unpack(">II", block[:8]); mime = block[8:8 + n]; p = 8 + n
d = struct.unpack(">I", block[p:p + 4])[0]; p += 4 + d + 16
size = struct.unpack(">I", block[p:p + 4])[0]; data = block[p + 4:p + 4 + size]
sys.exit(0 if kind == 3 and mime == b"image/jpeg" and data == open(sys.argv[2], "rb").read() else 1)
PY
[ "$(audio_md5 "$song")" = "$audio_before" ] || fail "the audio changed"
ogginfo "$song" >/dev/null 2>&1 || fail "ogginfo finds the file damaged"
echo "PASS"
