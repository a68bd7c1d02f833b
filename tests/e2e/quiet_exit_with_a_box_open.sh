#!/usr/bin/env bash
# SIGTERM and SIGHUP while a message box is open: the real program, started on
# a WAV cut short, shows its warning box; the signal closes the box and ends the
# program within a few seconds, with the clean-up of its exit: nothing left
# beside the file or in the temporary folder, the file unchanged, the
# single-instance lock free (the next start is not refused).
#   quiet_exit_with_a_box_open.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox cmp

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user

fail() {
  echo "FAIL: $*"
  echo "---- messages shown"; cat "${PLENVO_MESSAGE_LOG:-/dev/null}" 2>/dev/null || true
  echo "---- files"; ls -la "$music" "$TMPDIR" "$XDG_RUNTIME_DIR" 2>/dev/null || true
  echo "---- program output"; cat "$work/plenvo.log" 2>/dev/null || true
  exit 1
}

music=$work/music
mkdir -p "$music"
sox -n -r 44100 -c 2 -b 16 "$work/long.wav" synth 20 sine 440 sine 660 gain -3
head -c 100044 "$work/long.wav" >"$music/cut.wav"
cp "$music/cut.wav" "$work/original.wav"

messages_shown() { [ -f "$PLENVO_MESSAGE_LOG" ] && grep -c $'^\f$' "$PLENVO_MESSAGE_LOG" || echo 0; }
# The box: a visible window of the program other than the main one.
box_open() {
  [ "$(messages_shown)" -ge 1 ] || return 1
  local main
  main=$(e2e_window '^Plenvo')
  [ -n "$(xdotool search --pid "$pid" --onlyvisible --name '.' 2>/dev/null | grep -vx "${main:-none}" || true)" ]
}
ended() { ! kill -0 "$pid" 2>/dev/null; }

for signal in TERM HUP; do
  export PLENVO_MESSAGE_LOG=$work/messages-$signal.log
  before_tmp=$(ls -A "$TMPDIR")

  e2e_display_ready || fail "the X server does not answer before the program starts"
  "$plenvo" "$music/cut.wav" >"$work/plenvo.log" 2>&1 &
  pid=$!
  wait_for "the warning box" 60 box_open
  grep -qF "is shorter than its header says" "$PLENVO_MESSAGE_LOG" || fail "the box is not the warning"
  kill -"$signal" "$pid"
  start=$SECONDS
  until ended; do
    [ $((SECONDS - start)) -lt 10 ] || fail "SIG$signal with the box open: the program still runs after 10 s"
    sleep 0.1
  done
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "SIG$signal: the program ended with status $status"
  echo "ok: SIG$signal with the box open ended the program within $((SECONDS - start)) s"

  [ "$(messages_shown)" -eq 1 ] || fail "SIG$signal: $(messages_shown) messages instead of one"
  cmp -s "$music/cut.wav" "$work/original.wav" || fail "SIG$signal changed the user's file"
  [ "$(ls -A "$music")" = "cut.wav" ] || fail "SIG$signal: left beside the file: $(ls -A "$music")"
  [ "$(ls -A "$TMPDIR")" = "$before_tmp" ] || fail "SIG$signal: left in the temporary folder: $(ls -A "$TMPDIR")"
  [ -z "$(find "$XDG_RUNTIME_DIR" -name '*.lock' -print -quit)" ] || fail "SIG$signal: the single-instance lock is still held"
  echo "ok: SIG$signal: clean-up done, lock released"
done

# The lock is free: a new start is not refused, and it ends on SIGTERM too.
export PLENVO_MESSAGE_LOG=$work/messages-restart.log
"$plenvo" >"$work/plenvo.log" 2>&1 &
pid=$!
main_window() { [ -n "$(e2e_window '^Plenvo')" ]; }
wait_for "the main window of a new start" 60 main_window
[ "$(messages_shown)" -eq 0 ] || fail "the new start said: $(cat "$PLENVO_MESSAGE_LOG")"
kill -TERM "$pid"
start=$SECONDS
until ended; do
  [ $((SECONDS - start)) -lt 10 ] || fail "the new start still runs 10 s after SIGTERM"
  sleep 0.1
done
wait "$pid" || fail "the new start ended with status $?"
pid=
echo "ok: a new start runs and ends"

echo "PASS"
