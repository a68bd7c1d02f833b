#!/usr/bin/env bash
# Three Ogg files on a stick (an exFAT image on a loop device, mounted through
# FUSE: its files get new numbers each time it is mounted), normalized through
# the batch window with the keys alone; the program is killed (SIGKILL) once the
# first file's encoded copy has grown beside it. The stick is pulled out and
# plugged in again, the program started and ended with Exit: only the user's
# three files are left, as they were.
#   leftovers_on_a_stick.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
# Exits 77 (skipped) where a stick cannot be made: no root, no /dev/fuse, no tools.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_stick_possible_or_skip

e2e_under_xvfb "$@"

e2e_require xdotool sox oggenc

work=$(mktemp -d)
pid=
loop=
stick=$work/stick
cleanup() {
  if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  e2e_stick_unplug || true
  rm -rf "$work"
}
trap cleanup EXIT

e2e_private_user

fail() { e2e_fail_in_folder "$@"; }

mkdir -p "$stick"
e2e_stick_make
music=$stick/music
mkdir -p "$music"
for name in a b c; do
  sox -n -r 44100 -c 2 -b 16 "$work/$name.wav" synth 45 sine 440 sine 660 gain -n -12
  oggenc -Q -q 3 -o "$music/$name.ogg" "$work/$name.wav"
done
(cd "$music" && sha256sum a.ogg b.ogg c.ogg) >"$work/before.sha"

# The chooser offers Ogg Vorbis (its fifth type), the batch window opens on the
# stick's folder.
mkdir -p "$XDG_CONFIG_HOME/Tarq Software"
cat >"$XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini" <<INI
[Settings]
Processor=4
PatchFolder=$music
INI

"$plenvo" >"$work/plenvo.log" 2>&1 &
pid=$!
main_window() { wid=$(e2e_window 'Plenvo'); [ -n "$wid" ]; }
wait_for "the main window" 60 main_window
chooser_open() { chooser=$(e2e_window '^Batch Processor - Plenvo'); [ -n "$chooser" ]; }
wait_for "the batch type chooser" 60 e2e_press_until "$wid" ctrl+p chooser_open
e2e_press "$chooser" Return
batch_open() { batch=$(e2e_window 'Ogg'); [ -n "$batch" ]; }
wait_for "the batch window" 60 batch_open
normalizing() { prog=$(e2e_window 'Batch Normalizing'); [ -n "$prog" ]; }
wait_for "the progress window" 60 e2e_press_until "$batch" ctrl+j normalizing
# Killed while the first file's encoded copy grows: polled closely.
grown() {
  local start=$SECONDS f
  while [ $((SECONDS - start)) -lt 120 ]; do
    kill -0 "$pid" 2>/dev/null || return 1
    f=$(find "$music" -maxdepth 1 -name '.a.ogg.ogg*' -size +0 -print -quit)
    [ -n "$f" ] && return 0
    sleep 0.01
  done
  return 1
}
grown || fail "no encoded copy grew beside a.ogg"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "left by the kill: $(ls -A "$music" | tr '\n' ' ')"

e2e_stick_unplug
e2e_stick_plug_in
echo "plugged in again: $(ls -A "$music" | tr '\n' ' ')"

"$plenvo" >>"$work/plenvo.log" 2>&1 &
pid=$!
wait_for "the main window" 60 main_window
e2e_exit_with_keys

left=$(ls -A "$music" | tr '\n' ' ')
[ "$left" = "a.ogg b.ogg c.ogg " ] || fail "left on the stick: $left"
(cd "$music" && sha256sum -c --quiet "$work/before.sha") || fail "the user's files changed"
echo "ok: the start after the stick came back removed what the killed run left"
echo "PASS"
