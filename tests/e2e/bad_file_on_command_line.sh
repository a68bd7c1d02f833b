#!/usr/bin/env bash
# Damaged files named on the command line of the real program: a zero-byte MP3,
# a FLAC file cut short, one with zeros behind its frames and a WAV cut short. Each gets exactly one message, the one
# that says what is wrong with it; after Exit nothing the program made is left
# beside the file or in the temporary folder.
#   bad_file_on_command_line.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox flac

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user

fail() {
  echo "FAIL: $*"
  echo "---- messages shown"; cat "${PLENVO_MESSAGE_LOG:-/dev/null}" 2>/dev/null || true
  echo "---- program output"; cat "$work/plenvo.log" 2>/dev/null || true
  exit 1
}

music=$work/music
mkdir -p "$music"

# The texts of the boxes shown so far, one per entry (each ends with a form-feed line).
messages_shown() { [ -f "$PLENVO_MESSAGE_LOG" ] && grep -c $'^\f$' "$PLENVO_MESSAGE_LOG" || echo 0; }

# Runs the program on `file`, answers each box it shows with Enter and, once
# `first_text` was shown, asks it to exit (Ctrl+X) until it has ended. Then
# exactly one box must have been shown, holding `first_text`, and the music and
# temporary folders must hold what they held before.
run_case() {
  local file=$1 first_text=$2
  export PLENVO_MESSAGE_LOG=$work/messages-$(basename "$file").log
  rm -f "$PLENVO_MESSAGE_LOG"
  local before_music before_tmp
  before_music=$(ls -A "$music")
  before_tmp=$(ls -A "$TMPDIR")

  e2e_display_ready || fail "the X server does not answer before the program starts"
  "$plenvo" "$file" >"$work/plenvo.log" 2>&1 &
  pid=$!
  local wid= answered=0 last_exit=-10 start=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    [ $((SECONDS - start)) -lt 120 ] || fail "$(basename "$file"): the program did not end within 120 s"
    if [ -z "$wid" ]; then
      wid=$(xdotool search --pid "$pid" --onlyvisible --name 'Plenvo' 2>/dev/null | head -n1 || true)
    fi
    local shown
    shown=$(messages_shown)
    if [ "$shown" -gt "$answered" ]; then
      # The box is the program's visible window other than the main one.
      local box
      box=$(xdotool search --pid "$pid" --onlyvisible --name '.' 2>/dev/null | grep -vx "${wid:-none}" | tail -n1 || true)
      if [ -n "$box" ]; then
        xdotool windowfocus --sync "$box" 2>/dev/null || true
        xdotool key --clearmodifiers Return
        answered=$shown
      fi
    elif [ "$shown" -ge 1 ] && [ -n "$wid" ] && [ $((SECONDS - last_exit)) -ge 3 ]; then
      xdotool windowfocus --sync "$wid" 2>/dev/null || true
      xdotool key --clearmodifiers ctrl+x
      last_exit=$SECONDS
    elif [ "$shown" -eq 0 ] && [ $((SECONDS - start)) -ge 30 ]; then
      fail "$(basename "$file"): no message within 30 s"
    fi
    sleep 0.2
  done
  wait "$pid" || fail "$(basename "$file"): the program ended with status $?"
  pid=

  local count
  count=$(messages_shown)
  [ "$count" -eq 1 ] || fail "$(basename "$file"): $count messages instead of one"
  grep -qF -- "$first_text" "$PLENVO_MESSAGE_LOG" || fail "$(basename "$file"): the message does not say \"$first_text\""
  grep -qF -- "$file" "$PLENVO_MESSAGE_LOG" || fail "$(basename "$file"): the message does not name the file"
  [ "$(ls -A "$music")" = "$before_music" ] || fail "$(basename "$file"): left beside the file: $(ls -A "$music")"
  [ "$(ls -A "$TMPDIR")" = "$before_tmp" ] || fail "$(basename "$file"): left in the temporary folder: $(ls -A "$TMPDIR")"
  echo "ok: $(basename "$file"): one message, nothing left"
}

# A zero-byte MP3.
: >"$music/empty.mp3"
run_case "$music/empty.mp3" "is empty and does not contain any sound data"

# A FLAC file cut short: the decoder's message, nothing played or kept.
sox -n -r 44100 -c 2 -b 16 "$work/long.wav" synth 20 sine 440 sine 660 gain -3
flac -s -f -o "$work/long.flac" "$work/long.wav"
head -c 300000 "$work/long.flac" >"$music/cut.flac"
run_case "$music/cut.flac" "has errors"

# A FLAC file with zeros behind its frames: the decoder's reason, said at the open.
(cat "$work/long.flac"; head -c 100 /dev/zero) >"$music/zeros.flac"
run_case "$music/zeros.flac" "has errors. An error in the stream caused the decoder to lose synchronization."
rm "$music/zeros.flac"

# A WAV cut short: it opens with what it holds and one warning naming it.
head -c 100044 "$work/long.wav" >"$music/cut.wav"
run_case "$music/cut.wav" "is shorter than its header says"

echo "PASS"
