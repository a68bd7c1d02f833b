#!/usr/bin/env bash
# The player's keys in the real program after a command-line open, with the
# focus in the File Name field (where a window activated after the open has it,
# and where a click puts it): N three times plays the next three songs of the
# folder in turn (the title names each) instead of typing "nnn" into the field.
#   player_keys_after_command_line.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user

fail() { e2e_fail_in_folder "$@"; }

music=$work/music
mkdir -p "$music"
for i in 1 2 3 4 5 6 7 8; do
  sox -n -r 44100 -c 2 -b 16 "$music/0$i-song.wav" synth 60 sine $((200 + 50 * i)) gain -n -12
done

e2e_open_song "from the command line" "$music/01-song.wav"

# N pressed in the File Name field, clicked first as a user does (the box right
# of "File Name:", below the toolbar).
n_in_file_name() {
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool mousemove --window "$wid" 300 96 click 1
  xdotool key --clearmodifiers n
}

# The title names `song`; otherwise the click and N come again every three
# seconds (while the open still copies the file the field is greyed and Next has
# nothing to act on yet).
last_n=-10
n_until_titled() {
  [ -n "$(e2e_window "^${1//./\\.} - Plenvo 8\\.8\$")" ] && return 0
  if [ $((SECONDS - last_n)) -ge 3 ]; then n_in_file_name; last_n=$SECONDS; fi
  return 1
}
for song in 02-song.wav 03-song.wav 04-song.wav; do
  last_n=-10
  wait_for "the title naming $song after N in the File Name field" 30 n_until_titled "$song"
  # The same window, now under the new title.
  wid=$(e2e_window "^${song//./\\.} - Plenvo")
done
echo "PASS"
