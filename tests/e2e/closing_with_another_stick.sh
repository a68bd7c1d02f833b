#!/usr/bin/env bash
# A song on a stick (an exFAT image mounted through FUSE) is opened, tested
# (Ctrl+L), normalized (Ctrl+R) and saved (Ctrl+S): the stick holds s.bak (the
# version before Save), s.tmp (the working copy) and s.wav. The stick is pulled
# out (umount -l) and another stick is put at the same folder, with its own
# s.wav and files an hour old at the names of the working copy, the kept version
# or both. The file is then given up: Exit, another file opened, Close or the
# Batch Processor. The other stick's files are left as they were (sha256sum and
# write times), and the first stick, plugged in again, holds only the saved song
# after the next start and Exit.
#   closing_with_another_stick.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
# Exits 77 (skipped) where a stick cannot be made: no root, no /dev/fuse, no tools.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_stick_possible_or_skip

e2e_under_xvfb "$@"

e2e_require xdotool sox cmp sha256sum

work=$(mktemp -d)
pid=
loop=
other_loop=
first_loop=
stick=$work/stick
cleanup() {
  e2e_end_program
  if mountpoint -q "$stick"; then umount -l "$stick" || true; fi
  # A loop device still in use (a lazily unmounted stick) goes once it is let go.
  for l in ${loop:-} ${other_loop:-} ${first_loop:-}; do losetup -d "$l" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

e2e_private_user

music=$stick
fail() { e2e_fail_in_folder "$@"; }
listed() { ls -A "$stick" | tr '\n' ' ' | sed 's/ $//'; }
# Contents and write times of the other stick's files.
other_state() { (cd "$stick" && sha256sum $(ls -A) && stat -c '%n %s %Y' $(ls -A)); }

e2e_stick_make
sox -D -n -r 44100 -c 2 -b 16 "$work/original.wav" synth 20 sine 440 sine 660 gain -n -12
mkdir -p "$work/elsewhere"
sox -D -n -r 44100 -c 2 -b 16 "$work/elsewhere/o.wav" synth 3 sine 500 gain -n -9

# The first stick's FUSE driver; its slot stays taken while the lazily unmounted
# stick is still in use.
driver_of() { pgrep -f -x "mount.exfat-fuse $1 $stick" || true; }

given_up_with_another_stick() {
  local way=$1 theirs=$2 closer=$3 name first_driver
  echo "---- opened $way, the other stick holds $theirs, given up by $closer"
  cp "$work/original.wav" "$stick/s.wav"
  e2e_open_song "$way" "$stick/s.wav"
  # Playing from the command line; Ctrl+T stops it.
  [ "$way" != "from the command line" ] || e2e_press "$wid" ctrl+t
  database() { find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME" -name TestLog.csv -print -quit 2>/dev/null; }
  tested() { local db; db=$(database); [ -n "$db" ] && grep -qF "$stick/s.wav" "$db"; }
  e2e_last_press=-10
  wait_for "the Test's row in the results database" 120 e2e_press_until "$wid" ctrl+l tested
  saved() { ! cmp -s "$stick/s.wav" "$work/original.wav" && [ "$(listed)" = "s.bak s.tmp s.wav" ]; }
  e2e_normalize_round=-20
  wait_for "the normalized file saved" 180 e2e_normalize_then saved ctrl+s
  cp "$stick/s.wav" "$work/saved.wav"
  echo "the first stick after Save: $(listed)"

  first_loop=$loop
  first_driver=$(driver_of "$first_loop")
  umount -l "$stick"
  rm -f "$work/other.img"
  truncate -s 128M "$work/other.img"
  mkfs.exfat "$work/other.img" >/dev/null
  e2e_stick_plug_in "$work/other.img"
  other_loop=$loop
  sox -D -n -r 44100 -c 2 -b 16 "$stick/s.wav" synth 5 sine 300 gain -n -6
  for name in $theirs; do
    sox -D -n -r 44100 -c 1 -b 16 -t wav "$stick/$name" synth 4 sine 350 gain -n -6
  done
  touch -d '1 hour ago' "$stick"/*
  other_state >"$work/other.before"
  echo "the other stick at the folder: $(listed)"

  case $closer in
    Exit) ;;
    "another file opened")
      e2e_open_with_dialog "$work/elsewhere/o.wav"
      other_named() { wid=$(e2e_window '^o\.wav - Plenvo'); [ -n "$wid" ]; }
      wait_for "the main window naming o.wav" 60 other_named
      ;;
    Close)
      closed() { [ -n "$(e2e_window '^Plenvo 8\.8$')" ] && [ -z "$(e2e_window '^s\.wav - Plenvo')" ]; }
      e2e_last_press=-10
      wait_for "the file closed" 60 e2e_press_until "$wid" ctrl+w closed
      ;;
    "the Batch Processor")
      batch_open() { batch=$(e2e_window '^Wav Batch Processor'); [ -n "$batch" ]; }
      e2e_last_press=-10
      wait_for "the batch window" 60 e2e_press_until "$wid" ctrl+p batch_open
      batch_gone() { [ -z "$(e2e_window 'Batch Processor')" ]; }
      e2e_last_press=-10
      wait_for "the batch window closed" 60 e2e_press_until "$batch" Escape batch_gone
      main_back() { wid=$(e2e_window '^Plenvo 8\.8$'); [ -n "$wid" ]; }
      wait_for "the main window back" 60 main_back
      ;;
  esac
  e2e_exit_with_keys
  local ended_by="$closer and Exit"
  [ "$closer" != Exit ] || ended_by=Exit
  echo "the other stick after $ended_by: $(listed)"
  other_state >"$work/other.after"
  diff "$work/other.before" "$work/other.after" || fail "the other stick's files changed ($closer)"
  sed 's/^/  /' "$work/other.after"
  [ "$(ls -A "$work/elsewhere")" = "o.wav" ] || fail "left beside o.wav: $(ls -A "$work/elsewhere")"

  # The first stick back once the lazily unmounted one has let go of its slot.
  e2e_stick_unplug
  other_loop=
  loop=$first_loop
  for _ in $(seq 1200); do e2e_stick_driver_ended "$first_driver" && break; sleep 0.1; done
  e2e_stick_driver_ended "$first_driver" || fail "the first stick's FUSE driver did not end"
  losetup -d "$first_loop"
  loop=
  first_loop=
  e2e_stick_plug_in
  echo "the first stick plugged in again: $(listed)"
  [ "$(listed)" = "s.bak s.tmp s.wav" ] || fail "the first stick was changed while out: $(listed)"
  e2e_start_program
  e2e_exit_with_keys
  echo "the first stick after the next start and Exit: $(listed)"
  [ "$(listed)" = "s.wav" ] || fail "left on the first stick: $(listed)"
  cmp -s "$stick/s.wav" "$work/saved.wav" || fail "s.wav is not the saved version"
  rm -f "$work/other.before" "$work/other.after"
}

given_up_with_another_stick "from the command line" "s.tmp" Exit
given_up_with_another_stick "through File Open" "s.bak" Exit
given_up_with_another_stick "through File Open" "s.tmp" "another file opened"
given_up_with_another_stick "from the command line" "s.bak" "another file opened"
given_up_with_another_stick "from the command line" "s.bak s.tmp" Close
given_up_with_another_stick "through File Open" "s.bak s.tmp" "the Batch Processor"
echo "PASS"
