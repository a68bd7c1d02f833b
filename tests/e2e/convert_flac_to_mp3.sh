#!/usr/bin/env bash
# A tagged FLAC named on the command line, converted to MP3 with the keys alone:
# Alt+T opens the converter on FLAC -> MP3, Tab walks to Convert, Space starts it,
# Return closes the finished progress window. ffprobe must then find an MP3 of the
# same length beside the FLAC, and mutagen the FLAC's title, both its artists and
# both its pictures (front and back, byte for byte) in its ID3.
#   convert_flac_to_mp3.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox flac metaflac ffmpeg ffprobe python3

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user

fail() {
  echo "FAIL: $*"
  echo "---- windows"; xdotool search --pid "$pid" --onlyvisible --name '.' getwindowname %@ 2>/dev/null || true
  echo "---- folder"; ls -la "$music" 2>&1 || true
  echo "---- program output"; cat "$work/plenvo.log" 2>/dev/null || true
  exit 1
}

music=$work/music
mkdir -p "$music"
song=$music/song.flac
mp3=$music/song.mp3
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 4 sine 440 gain -n -6
flac -s -o "$song" "$work/tone.wav"
ffmpeg -v error -f lavfi -i color=c=red:s=8x8 -frames:v 1 "$work/front.png"
ffmpeg -v error -f lavfi -i testsrc=s=32x32 -frames:v 1 "$work/back.png"
metaflac --set-tag="TITLE=Über tone" --set-tag="ARTIST=Someone" --set-tag="ARTIST=Another" \
  --set-tag="ALBUM=Tests" --import-picture-from="3|image/png|front||$work/front.png" \
  --import-picture-from="4|image/png|back||$work/back.png" "$song"

e2e_display_ready || fail "the X server does not answer before the program starts"
"$plenvo" "$song" >"$work/plenvo.log" 2>&1 &
pid=$!

main_window() { wid=$(e2e_window '^song\.flac - Plenvo'); [ -n "$wid" ]; }
wait_for "main window with the file named in its title" 60 main_window

# Alt+T, again every few seconds while the open's decode keeps the item greyed.
last_press=-10
converter_open() {
  conv=$(e2e_window '^Converter - Plenvo')
  [ -n "$conv" ] && return 0
  if [ $((SECONDS - last_press)) -ge 3 ]; then e2e_press "$wid" alt+t; last_press=$SECONDS; fi
  return 1
}
wait_for "the converter" 60 converter_open

# The target box has the focus; eight Tabs reach Convert.
xdotool windowfocus --sync "$conv" 2>/dev/null || true
for _ in $(seq 8); do xdotool key Tab; done
xdotool key space

has_mp3() { [ -s "$mp3" ]; }
wait_for "the MP3 beside the FLAC" 60 has_mp3
finished() { prog=$(e2e_window '^100% Converting'); [ -n "$prog" ]; }
wait_for "the progress window at 100%" 60 finished
e2e_press "$prog" Return
converter_gone() { [ -z "$(e2e_window '^Converter - Plenvo')" ] && [ -z "$(e2e_window 'Converting')" ]; }
wait_for "the converter and its progress window closed" 60 converter_gone

codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$mp3")
[ "$codec" = mp3 ] || fail "ffprobe finds '$codec', not mp3"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$mp3")
python3 -c "import sys; d=float(sys.argv[1]); sys.exit(0 if 3.9 < d < 4.2 else 1)" "$duration" \
  || fail "the MP3 lasts $duration s, not 4"
/usr/bin/python3 - "$mp3" "$work/front.png" "$work/back.png" <<'PY' || fail "mutagen does not find the FLAC's tags in the MP3"
import sys
from mutagen.id3 import ID3
tags = ID3(sys.argv[1])
pictures = [(p.type, p.data) for p in tags.getall("APIC")]
wanted = [(3, open(sys.argv[2], "rb").read()), (4, open(sys.argv[3], "rb").read())]
ok = str(tags.get("TIT2")) == "Über tone" and tags["TPE1"].text == ["Someone", "Another"] and pictures == wanted
print("TIT2", tags.get("TIT2"), "TPE1", tags["TPE1"].text, "APIC", [(t, len(d)) for t, d in pictures])
sys.exit(0 if ok else 1)
PY
# Beside the FLAC only the result and the open file's working copy.
extra=$(ls -A "$music" | grep -v -x -e song.flac -e song.mp3 -e song.tmp || true)
[ -z "$extra" ] || fail "left beside the result: $extra"
echo "PASS"
