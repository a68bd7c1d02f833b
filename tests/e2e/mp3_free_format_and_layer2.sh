#!/usr/bin/env bash
# MPEG streams under an MP3 name that mpg123 reads whole but whose frames take
# no gain steps: a free-format file (lame --freeformat -b 200) and a Layer II
# file (ffmpeg's mp2). In the real program, with the keys alone:
#  - the window, from the command line and through File > Open: opened and
#    tested without a box; Normalize says the format is unsupported and leaves
#    the file as it was;
#  - the Mp3 batch on their folder, an ordinary lame file beside them: listed
#    and tested without a box, each measured as mp3gain measures the ordinary
#    file made from the same sound; Normalize says the two are unsupported,
#    leaves them as they were and changes the ordinary file in whole gain steps
#    as mp3gain reads it.
#   mp3_free_format_and_layer2.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox lame ffmpeg mpg123 mp3gain python3 sha256sum

root=$(mktemp -d)
work=
pid=
cleanup() { e2e_cleanup; rm -rf "$root"; }
trap cleanup EXIT

case=
fail() { e2e_fail_in_folder "($case) $*"; }

unsupported=" has unsupported by the program, format of sound data."

shown() { local n; n=$(grep -c $'^\f$' "$PLENVO_MESSAGE_LOG" 2>/dev/null || true); echo "${n:-0}"; }
texts() { [ -f "$PLENVO_MESSAGE_LOG" ] && grep -v -e $'^\f$' -e '^$' "$PLENVO_MESSAGE_LOG" || true; }
expect_texts() {
  local got
  got=$(texts)
  [ "$got" = "$1" ] || fail "shown: '$got', not '$1'"
  echo "ok: shown as expected: ${got:-nothing}"
}
# Answers each box with Return once it has the focus, until $want were.
answered=0
answer_boxes() {
  local focused
  if [ "$(shown)" -gt "$answered" ]; then
    focused=$(xdotool getwindowfocus 2>/dev/null || true)
    if [ -n "$focused" ] && [ "$focused" != "${wid:-}" ] && [ "$focused" != "${batch:-}" ] \
       && [ "$(xdotool getwindowname "$focused" 2>/dev/null)" = "Plenvo 8.8" ]; then
      xdotool key Return
      answered=$((answered + 1))
    fi
  fi
  [ "$answered" -ge "$want" ]
}
results_db() { find "$work" -name '*.csv' 2>/dev/null | head -n1; }
# mp3gain's track gain change in dB, the 89 dB reference as ours.
mp3gain_db() { mp3gain -q -s s -o "$1" | awk -F'\t' 'NR == 2 {print $3}'; }

make_files() {
  mkdir -p "$music"
  sox -q -D -n -r 44100 -c 2 -b 16 "$work/s.wav" synth 4 sine 440 sine 660 gain -20
  lame --quiet --freeformat -b 200 "$work/s.wav" "$music/free.mp3"
  ffmpeg -v error -y -i "$work/s.wav" -c:a mp2 -f mp2 "$music/l2.mp3"
  lame --quiet -b 128 "$work/s.wav" "$music/good.mp3"
  mpg123 -q -t "$music/free.mp3" || fail "mpg123 does not read free.mp3"
  echo "ok: mpg123 reads free.mp3 whole: $(mpg123 -t -v "$music/free.mp3" 2>&1 | grep '^MPEG')"
  echo "ok: mp3gain on free.mp3: $(mp3gain -s s "$music/free.mp3" 2>&1 | tail -n1)"
}

# ---- the window
window_case() {
  local name=$1 way=$2
  e2e_begin_case "$name opened $way" "$root/$name-${way// /-}"
  make_files
  local before
  before=$(sha256sum "$music/$name")
  e2e_open_song "$way" "$music/$name"
  [ "$(shown)" = 0 ] || fail "the open showed: $(texts)"
  echo "ok: the title names $name, no box"
  database() { grep -qF "$name" "$(find "$XDG_DATA_HOME" -name TestLog.csv -print -quit)" 2>/dev/null; }
  e2e_last_press=-10
  wait_for "the test's row" 60 e2e_press_until "$wid" ctrl+l database
  [ "$(shown)" = 0 ] || fail "Test showed: $(texts)"
  echo "ok: tested without a box: $(grep -F "$name" "$(find "$XDG_DATA_HOME" -name TestLog.csv -print -quit)")"
  want=1; answered=0
  refused() { [ "$(shown)" -ge 1 ] || e2e_press_until "$wid" ctrl+r false; answer_boxes; }
  e2e_last_press=-10
  wait_for "Normalize's box" 60 refused
  expect_texts "Sorry, but the file $music/$name$unsupported"
  [ "$(sha256sum "$music/$name")" = "$before" ] || fail "$name was changed"
  e2e_named_window || fail "the window no longer names $name"
  echo "ok: $name as it was (sha256), still open"
  e2e_end_program
}

for name in free.mp3 l2.mp3; do
  for way in "from the command line" "through File Open"; do
    window_case "$name" "$way"
  done
done

# ---- the batch
e2e_begin_case "Mp3 batch" "$root/batch"
make_files
mkdir -p "$XDG_CONFIG_HOME/Tarq Software"
printf '[Settings]\nProcessor=0\nPatchFolder=%s\nShowDb=1\n' "$music" >"$XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini"
: >"$PLENVO_MESSAGE_LOG"
e2e_start_program
chooser_open() { chooser=$(e2e_window '^Batch Processor - Plenvo'); [ -n "$chooser" ]; }
wait_for "the batch type chooser" 60 e2e_press_until "$wid" ctrl+p chooser_open
e2e_press "$chooser" Return
batch_open() { batch=$(e2e_window 'Mp3'); [ -n "$batch" ]; }
wait_for "the batch window" 60 batch_open
expect_texts ""

rows_tested() { local n; n=$(grep -c "$music/" "$(results_db)" 2>/dev/null || true); [ "${n:-0}" -ge 3 ]; }
test_begun() {
  [ "$(shown)" -gt 0 ] || [ -n "$(e2e_window 'Batch Test')" ] && return 0
  if [ $((SECONDS - e2e_last_press)) -ge 3 ]; then
    e2e_press "$batch" ctrl+a; e2e_press "$batch" ctrl+h; e2e_last_press=$SECONDS
  fi
  return 1
}
e2e_last_press=-10
wait_for "the test begun" 60 test_begun
wait_for "three rows tested" 60 rows_tested
expect_texts ""
# GainLeft and GainRight (fields 9 and 10) of each, against mp3gain's reading
# of the ordinary file made from the same sound.
outside=$(mp3gain_db "$music/good.mp3")
for name in good.mp3 free.mp3 l2.mp3; do
  row=$(grep "/$name," "$(results_db)")
  left=$(echo "$row" | cut -d, -f9) right=$(echo "$row" | cut -d, -f10)
  python3 -c "import sys; a, b, c = map(float, sys.argv[1:]); sys.exit(0 if abs(a - c) < 1.0 and abs(b - c) < 1.0 else 1)" \
    "$left" "$right" "$outside" || fail "$name tested at $left/$right dB, mp3gain reads $outside dB of good.mp3"
  echo "ok: $name tested at $left/$right dB; mp3gain reads $outside dB of good.mp3"
done
e2e_close_finished_progress 'Batch Test'

sha_before=$(sha256sum "$music/free.mp3" "$music/l2.mp3")
good_before=$(sha256sum "$music/good.mp3")
: >"$PLENVO_MESSAGE_LOG"; answered=0; want=2
normalize_boxes() { [ "$(shown)" -gt 0 ] || e2e_press_until "$batch" ctrl+j false; answer_boxes; }
e2e_last_press=-10
wait_for "Normalize's two boxes" 60 normalize_boxes
expect_texts "Sorry, but the file $music/free.mp3$unsupported"$'\n'"Sorry, but the file $music/l2.mp3$unsupported"
finished() { done_prog=$(e2e_window '^100% Batch Normalizing'); [ -n "$done_prog" ]; }
wait_for "the progress window at 100%" 120 finished
[ "$(sha256sum "$music/free.mp3" "$music/l2.mp3")" = "$sha_before" ] || fail "free.mp3 or l2.mp3 was changed"
echo "ok: free.mp3 and l2.mp3 as they were (sha256)"
[ "$(sha256sum "$music/good.mp3")" != "$good_before" ] || fail "good.mp3 was not normalized"
after=$(mp3gain_db "$music/good.mp3")
# Whole global-gain steps of 1.5 dB (mp3gain's 1.505), at least one.
python3 -c "import sys; n = (float(sys.argv[2]) - float(sys.argv[1])) / 1.505; sys.exit(0 if round(n) >= 1 and abs(n - round(n)) < 0.1 else 1)" \
  "$after" "$outside" || fail "mp3gain reads $after dB of the normalized good.mp3, $outside dB before"
echo "ok: good.mp3 normalized in gain steps: mp3gain reads $outside dB before, $after dB after"
e2e_end_program

echo "PASS"
