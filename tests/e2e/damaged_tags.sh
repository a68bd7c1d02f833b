#!/usr/bin/env bash
# Damaged tags in the real program, judged by outside readers.
# An AAC and an ALAC M4A with title T and artist A whose item list claims
# 0x7FFFFFF0 bytes: ffprobe reads both items, mutagen gives up on the file.
# Saved by the window (Ctrl+L, Ctrl+R, Ctrl+S; the AAC file opened from the
# command line, the ALAC file through File Open) and normalized in place by the
# Mp4 batch, each comes back with both items, which mutagen now reads.
# A FLAC whose PICTURE block's MIME length is 0x7FFFFFF0 (metaflac cannot list
# it): the window's Normalize and the FLAC batch's each say so in one box, and
# the file stays byte for byte.
#   damaged_tags.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox ffmpeg ffprobe flac metaflac convert /usr/bin/python3 sha256sum

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user

fail() { e2e_fail_in_folder "$@"; }

shot() { if [ -n "${PLENVO_E2E_SHOT_DIR:-}" ]; then import -window root "$PLENVO_E2E_SHOT_DIR/$1" 2>/dev/null || true; fi; }

# A size of 0x7FFFFFF0 in the box that starts 4 bytes before the first `type`.
long_box() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
path, kind = sys.argv[1], sys.argv[2].encode()
d = bytearray(open(path, 'rb').read())
i = d.find(kind)
assert i > 4
d[i - 4:i] = (0x7FFFFFF0).to_bytes(4, 'big')
open(path, 'wb').write(d)
PY
}

probe() { ffprobe -v error -show_entries format_tags=title,artist -of compact "$1"; }
mutagen() {
  /usr/bin/python3 -c "import sys
from mutagen.mp4 import MP4
t = MP4(sys.argv[1]).tags
print(t['\xa9nam'], t['\xa9ART'])" "$1" 2>&1 | tail -n1
}

music=$work/music
mkdir -p "$music" "$work/made"
sox -n -r 44100 -c 2 -b 16 "$work/made/s.wav" synth 4 sine 440 sine 660 gain -n -12
for codec in aac alac; do
  song=$music/$codec.m4a
  ffmpeg -v error -y -i "$work/made/s.wav" -c:a "$codec" -metadata title=T -metadata artist=A "$song"
  long_box "$song" ilst
  [ "$(probe "$song")" = "format|tag:title=T|tag:artist=A" ] || fail "ffprobe does not read $codec.m4a: $(probe "$song")"
  echo "before, $codec.m4a: ffprobe '$(probe "$song")', mutagen '$(mutagen "$song")'"
done
mkdir -p "$XDG_CONFIG_HOME/Tarq Software"
cat >"$XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini" <<INI
[Settings]
PatchFolder=$music
INI

# The window: Test, then Normalize and Save (alternating) until the file changes.
window_save() {
  local song=$1 way=$2 sum
  sum=$(sha256sum <"$song")
  e2e_open_song "$way" "$song"
  e2e_last_press=-10
  measured() { [ -n "$(find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME" -name TestLog.csv -newer "$song" -print -quit 2>/dev/null)" ]; }
  wait_for "the Test of $(basename "$song")" 120 e2e_press_until "$wid" ctrl+l measured
  # The keys wait while Normalize runs (pressed again it would stop it); Exit
  # waits for the end of Save.
  changed() { [ "$(sha256sum <"$song")" != "$sum" ]; }
  e2e_normalize_round=-20
  wait_for "$(basename "$song") saved" 180 e2e_normalize_then changed ctrl+s
  e2e_exit_with_keys
}
window_save "$music/aac.m4a" "from the command line"
window_save "$music/alac.m4a" "through File Open"
for codec in aac alac; do
  song=$music/$codec.m4a
  echo "after window Save, $codec.m4a: ffprobe '$(probe "$song")', mutagen '$(mutagen "$song")'"
  [ "$(mutagen "$song")" = "['T'] ['A']" ] || fail "mutagen does not read T and A in the saved $codec.m4a"
  [ "$(probe "$song")" = "format|tag:title=T|tag:artist=A" ] || fail "ffprobe lost an item of $codec.m4a"
done

# The Mp4 batch, in place, on both files damaged again.
for codec in aac alac; do
  ffmpeg -v error -y -i "$work/made/s.wav" -c:a "$codec" -metadata title=T -metadata artist=A "$music/$codec.m4a"
  long_box "$music/$codec.m4a" ilst
done
aac_sum=$(sha256sum <"$music/aac.m4a")
printf '[Settings]\nProcessor=1\nPatchFolder=%s\n' "$music" >"$XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini"
e2e_batch_normalize_with_keys ALAC
e2e_end_program
[ "$(sha256sum <"$music/aac.m4a")" != "$aac_sum" ] || fail "aac.m4a was not normalized"
for codec in aac alac; do
  song=$music/$codec.m4a
  echo "after batch Normalize, $codec.m4a: ffprobe '$(probe "$song")', mutagen '$(mutagen "$song")'"
  [ "$(mutagen "$song")" = "['T'] ['A']" ] || fail "mutagen does not read T and A in the normalized $codec.m4a"
done

# A FLAC whose PICTURE block cannot be read: refused in one box, left as it was.
flacs=$work/flacs
mkdir -p "$flacs"
song=$flacs/t.flac
convert -size 16x16 xc:red "$work/made/cover.png"
flac -s -f -o "$song" "$work/made/s.wav"
metaflac --set-tag=TITLE=T --set-tag=ARTIST=A "--import-picture-from=$work/made/cover.png" "$song"
/usr/bin/python3 - "$song" <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
pos = 4
while True:
    h, n = d[pos], int.from_bytes(d[pos + 1:pos + 4], 'big')
    if h & 0x7F == 6:
        d[pos + 8:pos + 12] = (0x7FFFFFF0).to_bytes(4, 'big')
        break
    assert not h & 0x80
    pos += 4 + n
open(sys.argv[1], 'wb').write(d)
PY
flac -s -t "$song" || fail "flac -t finds the damaged FLAC's sound damaged"
listed=$(metaflac --list "$song" 2>&1 | head -n1 || true)
echo "metaflac --list t.flac: $listed"
sum=$(sha256sum <"$song")
printf '[Settings]\nPatchFolder=%s\n' "$flacs" >"$XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini"
e2e_open_song "from the command line" "$song"
measured() { [ -n "$(find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME" -name TestLog.csv -newer "$song" -print -quit 2>/dev/null)" ]; }
e2e_last_press=-10
wait_for "the Test of t.flac" 120 e2e_press_until "$wid" ctrl+l measured
refused() { box=$(e2e_window '^Plenvo 8\.8$'); [ -n "$box" ]; }
e2e_last_press=-10
wait_for "the box of Normalize" 60 e2e_press_until "$wid" ctrl+r refused
shot flac_normalize_refused.png
e2e_press "$box" Return
box_gone() { [ -z "$(e2e_window '^Plenvo 8\.8$')" ]; }
wait_for "the box closed" 20 box_gone
e2e_press "$wid" ctrl+s
e2e_exit_with_keys
[ "$(sha256sum <"$song")" = "$sum" ] || fail "the window changed t.flac"
printf '[Settings]\nProcessor=3\nPatchFolder=%s\n' "$flacs" >"$XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini"
e2e_start_program
chooser_open() { chooser=$(e2e_window '^Batch Processor - Plenvo'); [ -n "$chooser" ]; }
wait_for "the batch type chooser" 60 e2e_press_until "$wid" ctrl+p chooser_open
e2e_press "$chooser" Return
batch_open() { batch=$(e2e_window 'FLAC'); [ -n "$batch" ]; }
wait_for "the batch window" 60 batch_open
# The box is the one window titled as the program beside its main window.
row_box() {
  local w
  for w in $(xdotool search --all --pid "$pid" --onlyvisible --name '^Plenvo 8\.8$' 2>/dev/null); do
    [ "$w" != "$wid" ] && box=$w && return 0
  done
  return 1
}
normalizing() { prog=$(e2e_window 'Batch Normalizing'); [ -n "$prog" ]; }
e2e_last_press=-10
wait_for "the progress window" 60 e2e_press_until "$batch" ctrl+j normalizing
wait_for "the box of the batch" 60 row_box
shot flac_batch_refused.png
e2e_press "$box" Return
finished() { done_prog=$(e2e_window '^100% Batch Normalizing'); [ -n "$done_prog" ]; }
wait_for "the progress window at 100%" 120 finished
shot flac_batch_done.png
e2e_end_program
[ "$(sha256sum <"$song")" = "$sum" ] || fail "the batch changed t.flac"
[ "$(ls -A "$flacs")" = "t.flac" ] || fail "left beside t.flac: $(ls -A "$flacs")"
echo "t.flac unchanged: $(sha256sum <"$song")"
echo "PASS"
