#!/usr/bin/env bash
# Files the batch jobs refuse are refused by the listing too, in the same words,
# and files they can read are read as outside tools read them: the real program
# lists a folder in its batch window, then Ctrl+A and Ctrl+H (Test), Ctrl+J
# (Normalize), with the keys alone.
#  - WAV: a file cut inside its sound and a header without sound are named by
#    the listing and again by Test; the whole file beside them is tested.
#  - MP3: a tag that claims more bytes than the file holds is named by the
#    listing.
#  - Ogg Vorbis: a chained file and one of two multiplexed streams are listed
#    without a word; Test measures the peak sox finds in the whole chain (its
#    second link is the louder) and in the first stream (as ffmpeg decodes it);
#    Normalize refuses both and leaves them as they were.
#  - The single window: the header without sound gets one box, "is empty".
#   batch_listing_refusals.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox oggenc lame ffmpeg python3 sha256sum

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user
export PLENVO_MESSAGE_LOG=$work/messages.log

fail() {
  echo "FAIL: $*"
  echo "---- messages shown"; cat "$PLENVO_MESSAGE_LOG" 2>/dev/null || true
  echo "---- results database"; cat "$(results_db)" 2>/dev/null || true
  echo "---- program output"; cat "$work/plenvo.log" 2>/dev/null || true
  exit 1
}

music=$work/music
mkdir -p "$music/wav" "$music/mp3" "$music/ogg"
sox -q -D -n -r 44100 -c 2 -b 16 "$work/s.wav" synth 3 sine 440 sine 660 vol 0.5
sox -q -D -n -r 44100 -c 2 -b 16 "$work/t.wav" synth 2 sine 300 vol 0.9
cp "$work/s.wav" "$music/wav/good.wav"
head -c 264622 "$work/s.wav" >"$music/wav/h.wav"
head -c 44 "$work/s.wav" >"$music/wav/header.wav"
lame --quiet -b 128 --id3v2-only --tt Title "$work/s.wav" "$work/tagged.mp3"
# The ID3v2 size 0x7F7F7F7F (syncsafe).
python3 -c "import sys; d = bytearray(open(sys.argv[1], 'rb').read()); d[6:10] = b'\x7f' * 4; open(sys.argv[2], 'wb').write(d)" \
  "$work/tagged.mp3" "$music/mp3/bad.mp3"
oggenc -Q -o "$work/a.ogg" "$work/s.wav"
oggenc -Q -o "$work/b.ogg" "$work/t.wav"
cat "$work/a.ogg" "$work/b.ogg" >"$music/ogg/chained.ogg"
ffmpeg -v error -y -i "$work/a.ogg" -i "$work/b.ogg" -map 0 -map 1 -c copy "$music/ogg/two.ogg"

results_db() { find "$work" -name '*.csv' 2>/dev/null | head -n1; }
shown() { local n; n=$(grep -c $'^\f$' "$PLENVO_MESSAGE_LOG" 2>/dev/null || true); echo "${n:-0}"; }
# The texts shown so far, one a line.
texts() { [ -f "$PLENVO_MESSAGE_LOG" ] && grep -v -e $'^\f$' -e '^$' "$PLENVO_MESSAGE_LOG" || true; }
# Answers each box with Return once it is shown, until n boxes were. A box is
# written to the log before it takes the keys: Return waits until the box has
# the focus (a Return in the progress window would cancel the run).
answered=0
answer_boxes() {
  local focused
  if [ "$(shown)" -gt "$answered" ]; then
    focused=$(xdotool getwindowfocus 2>/dev/null || true)
    if [ -n "$focused" ] && [ "$focused" != "${wid:-}" ] \
       && [ "$(xdotool getwindowname "$focused" 2>/dev/null)" = "Plenvo 8.8" ]; then
      xdotool key Return
      answered=$((answered + 1))
    fi
  fi
  [ "$answered" -ge "$want" ]
}
expect_texts() {
  local got
  got=$(texts)
  [ "$got" = "$1" ] || fail "shown: '$got', not '$1'"
  echo "ok: shown as expected: ${got:-nothing}"
}

# Opens the batch window of the chooser's type index $1 on folder $2, answering
# $3 boxes of its listing.
open_batch() {
  mkdir -p "$XDG_CONFIG_HOME/Tarq Software"
  printf '[Settings]\nProcessor=%s\nPatchFolder=%s\nShowDb=1\n' "$1" "$2" \
    >"$XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini"
  : >"$PLENVO_MESSAGE_LOG"
  answered=0
  e2e_start_program
  chooser_open() { chooser=$(e2e_window '^Batch Processor - Plenvo'); [ -n "$chooser" ]; }
  wait_for "the batch type chooser" 60 e2e_press_until "$wid" ctrl+p chooser_open
  e2e_press "$chooser" Return
  want=$3
  wait_for "$3 box(es) of the listing answered" 60 answer_boxes
  batch_open() { batch=$(e2e_window "$title"); [ -n "$batch" ]; }
  wait_for "the batch window" 60 batch_open
}
# A key the batch window takes only once it is idle (the listing, a preview's
# decode): the keys ($1, then Ctrl+H) pressed again every three seconds until the
# test has begun, its progress window or a box shown.
begin_test() {
  local first=${1:-}
  test_begun() {
    [ "$(shown)" -gt 0 ] || [ -n "$(e2e_window 'Batch Test')" ] && return 0
    if [ $((SECONDS - e2e_last_press)) -ge 3 ]; then
      [ -z "$first" ] || e2e_press "$batch" "$first"
      e2e_press "$batch" ctrl+h
      e2e_last_press=$SECONDS
    fi
    return 1
  }
  e2e_last_press=-10
  wait_for "the test begun" 60 test_begun
}
rows_tested() { local n; n=$(grep -c "$1" "$(results_db)" 2>/dev/null || true); [ "${n:-0}" -ge "$2" ]; }
tested_all() { answer_boxes && rows_tested "$music/" "$rows"; }

cut="Sorry, but the file $music/wav/h.wav has errors: it is shorter than its header says."
empty="Sorry, but the file $music/wav/header.wav is empty and does not contain any sound data."

title=Wav
open_batch 2 "$music/wav" 2
expect_texts "$cut"$'\n'"$empty"
: >"$PLENVO_MESSAGE_LOG"; answered=0; want=2; rows=1
begin_test ctrl+a
wait_for "Test's two boxes and good.wav's result" 60 tested_all
expect_texts "$cut"$'\n'"$empty"
grep -q "/h.wav\|/header.wav" "$(results_db)" && fail "a refused file has a result"
e2e_end_program

title=Mp3
open_batch 0 "$music/mp3" 1
expect_texts "Sorry, but the file $music/mp3/bad.mp3 has errors: its ID3 tag claims more bytes than the file holds."
e2e_end_program

title=Ogg
sha_before=$(sha256sum "$music/ogg/chained.ogg" "$music/ogg/two.ogg")
open_batch 4 "$music/ogg" 0
want=0; rows=3
begin_test
wait_for "both Ogg files tested" 60 tested_all
expect_texts ""
# WavPikLeft (the 15th field) is the peak on the 16-bit scale, full scale at
# 90.31 dB: sox's peak of the whole chain, and of the first stream alone.
ffmpeg -v error -y -i "$music/ogg/two.ogg" -map 0:a:0 "$work/first stream.wav"
for f in chained.ogg:"$music/ogg/chained.ogg" two.ogg:"$work/first stream.wav"; do
  name=${f%%:*} decoded=${f#*:}
  peak=$(sox "$decoded" -n stats 2>&1 | awk '/^Pk lev dB/ {print $4}')
  level=$(grep "/$name," "$(results_db)" | cut -d, -f15)
  python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - 90.31 - float(sys.argv[2])) < 0.05 else 1)" \
    "$level" "$peak" || fail "$name: tested peak $level, sox's peak $peak dBFS"
  echo "ok: $name tested at $level, sox's peak $peak dBFS"
done
# The last row's result is in before the run has ended.
e2e_close_finished_progress 'Batch Test'
: >"$PLENVO_MESSAGE_LOG"; answered=0; want=2
# Ctrl+J again every three seconds until the run has begun (its first box).
normalize_boxes() { [ "$(shown)" -gt 0 ] || e2e_press_until "$batch" ctrl+j false; answer_boxes; }
e2e_last_press=-10
wait_for "Normalize's two boxes" 60 normalize_boxes
two_streams=" holds more than one logical stream (chained or multiplexed), and the program writes back only one; it was left as it was."
expect_texts "Sorry, but the file $music/ogg/chained.ogg$two_streams"$'\n'"Sorry, but the file $music/ogg/two.ogg$two_streams"
[ "$(sha256sum "$music/ogg/chained.ogg" "$music/ogg/two.ogg")" = "$sha_before" ] || fail "an Ogg file was changed"
e2e_end_program

# The single window: one box for the header without sound.
: >"$PLENVO_MESSAGE_LOG"; answered=0; want=1
(cd "$music/wav" && exec "$plenvo" header.wav) >"$work/plenvo.log" 2>&1 &
pid=$!
wait_for "the window's box" 60 answer_boxes
main_up() { wid=$(e2e_window '^Plenvo'); [ -n "$wid" ]; }
wait_for "the main window" 30 main_up
expect_texts "$empty"
e2e_end_program

echo "PASS"
