#!/usr/bin/env bash
# Undo of a WAV on a stick (an exFAT image mounted through FUSE: no atomic
# exchange there), the program killed (SIGKILL) while strace holds it right
# after one rename of the exchange:
#  1. the user's file renamed to the third name, the user's name empty;
#  2. the kept version renamed to the user's name, the kept name empty.
# The file is named on the command line and stopped (Ctrl+T), tested (Ctrl+L),
# normalized (Ctrl+R), saved (Ctrl+S) and undone (Ctrl+Z) with the keys. The
# stick is pulled out and plugged in again, the program started and ended with
# Exit: the user's name holds a whole version (sox reads all 20 s of it), the
# one it held at the kill, and nothing else is left. Once another stick (a second
# stick of the same songs, with files of its own at the names the run left:
# s.wav, s.bak, s.tmp) is at the folder for one start first: that start leaves it
# as it is, and the right stick is mended once it is back.
#   undo_killed_on_a_stick.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
# Exits 77 (skipped) where a stick cannot be made: no root, no /dev/fuse, no tools.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_stick_possible_or_skip strace

e2e_under_xvfb "$@"

e2e_require xdotool sox soxi cmp

work=$(mktemp -d)
pid=
tracer=
loop=
stick=$work/stick
cleanup() {
  for p in ${pid:-} ${tracer:-}; do
    if kill -0 "$p" 2>/dev/null; then kill -9 "$p" 2>/dev/null || true; fi
  done
  if [ -n "${tracer:-}" ]; then wait "$tracer" 2>/dev/null || true; fi
  if [ -n "${pid:-}" ] && [ -z "${tracer:-}" ]; then wait "$pid" 2>/dev/null || true; fi
  e2e_stick_unplug || true
  rm -rf "$work"
}
trap cleanup EXIT

e2e_private_user

music=$stick
fail() {
  echo "---- strace"; cat "$work/strace.log" 2>/dev/null || true
  e2e_fail_in_folder "$@"
}

e2e_stick_make
song=$stick/s.wav
sox -D -n -r 44100 -c 2 -b 16 "$work/original.wav" synth 20 sine 440 sine 660 gain -n -12

listed() { ls -A "$stick" | tr '\n' ' ' | sed 's/ $//'; }
peak_line() { sox "$1" -n stats 2>&1 | grep '^Pk lev dB'; }
alive() { kill -0 "$pid" 2>/dev/null; }
ended() { ! alive; }

# strace holds the program 40 s right after its first rename(2) of $1 (strace
# matches a rename by the name it renames, and only a name there when it
# starts): the program started under strace ("from the start"), or strace
# attached once Save has made the kept version ("at Undo"). The program is
# killed while held.
hold() {
  exec strace -f -qq -o "$work/strace.log" -P "$1" -e trace=rename -e signal=none \
    -e inject=rename:delay_exit=40000000:when=1 "${@:2}"
}
# The second stick, made once: its own files, with the write time of the song.
other_made=
other_stick_for_one_start() {
  local name
  e2e_stick_unplug
  if [ -z "$other_made" ]; then
    truncate -s 128M "$work/other.img"
    mkfs.exfat "$work/other.img" >/dev/null
    e2e_stick_plug_in "$work/other.img"
    for name in s.wav s.bak s.tmp; do cp -p "$work/original.wav" "$stick/$name"; done
    other_made=1
  else
    e2e_stick_plug_in "$work/other.img"
  fi
  echo "the other stick plugged in: $(listed)"
  e2e_start_program
  e2e_exit_with_keys
  echo "the other stick after a start and Exit: $(listed)"
  [ "$(listed)" = "s.bak s.tmp s.wav" ] || fail "the other stick holds: $(listed)"
  for name in s.wav s.bak s.tmp; do
    cmp -s "$stick/$name" "$work/original.wav" || fail "the other stick's $name was changed"
  done
  e2e_stick_unplug
}

undo_killed_after_rename_of() {
  local renamed=$1 traced_from=$2 held=$3 check=$4 other=${5:-}
  cp "$work/original.wav" "$song"
  rm -f "$work/strace.log"
  if [ "$traced_from" = "from the start" ]; then
    (cd "$stick" && hold "$renamed" "$plenvo" s.wav) >"$work/plenvo.log" 2>&1 &
    tracer=$!
    traced() { pid=$(pgrep -P "$tracer" -x plenvo || true); [ -n "$pid" ]; }
    local start=$SECONDS
    until traced; do
      [ $((SECONDS - start)) -lt 30 ] || fail "the program did not start under strace"
      sleep 0.1
    done
  else
    (cd "$stick" && exec "$plenvo" s.wav) >"$work/plenvo.log" 2>&1 &
    pid=$!
  fi
  main_named() { wid=$(e2e_window '^s\.wav - Plenvo'); [ -n "$wid" ]; }
  wait_for "the main window naming s.wav" 60 main_named
  # Playing from the command line; Ctrl+T stops it.
  e2e_press "$wid" ctrl+t
  database() { find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME" -name TestLog.csv -print -quit 2>/dev/null; }
  tested() { local db; db=$(database); [ -n "$db" ] && grep -qF "$song" "$db"; }
  e2e_last_press=-10
  wait_for "the Test's row in the results database" 120 e2e_press_until "$wid" ctrl+l tested
  saved() { ! cmp -s "$song" "$work/original.wav"; }
  e2e_normalize_round=-20
  wait_for "the normalized file saved" 180 e2e_normalize_then saved ctrl+s
  if [ "$traced_from" = "at Undo" ]; then
    (hold "$renamed" -p "$pid") >>"$work/plenvo.log" 2>&1 &
    tracer=$!
    # Every thread of the program is traced before the key is pressed.
    attached() {
      local t
      for t in /proc/"$pid"/task/*; do
        [ "$(awk '/^TracerPid:/ {print $2}' "$t/status" 2>/dev/null)" = "$tracer" ] || return 1
      done
    }
    wait_for "strace attached to every thread" 30 attached
  fi
  # Undo: held by strace at the rename, the state it leaves is on the stick.
  e2e_last_press=-10
  wait_for "the program held $held" 120 e2e_press_until "$wid" ctrl+z "$check"
  if [ -e "$stick/s.wav.swap" ]; then cp "$stick/s.wav.swap" "$work/at-swap.wav"; fi
  echo "held $held: $(listed)"
  kill -9 "$pid"
  wait "$tracer" 2>/dev/null || true
  [ "$traced_from" = "from the start" ] || wait "$pid" 2>/dev/null || true
  tracer=
  pid=
  echo "left by the kill: $(listed)"
  [ -z "$other" ] || other_stick_for_one_start
  e2e_stick_unplug
  e2e_stick_plug_in
  echo "plugged in again: $(listed)"
  e2e_start_program
  e2e_exit_with_keys
  echo "after the next start and Exit: $(listed)"
  [ "$(listed)" = "s.wav" ] || fail "left on the stick after $held: $(listed)"
  echo "soxi -D s.wav: $(soxi -D "$song")"
  echo "sox s.wav -n stats: $(peak_line "$song")"
  [ "$(soxi -s "$song")" = "$(soxi -s "$work/original.wav")" ] || fail "s.wav is not whole after $held"
}

# 1. The user's name is empty: the file is at the third name, the kept version
#    at its own. The next start puts the third name back: the saved version.
user_name_empty() {
  [ ! -e "$song" ] && [ -s "$stick/s.wav.swap" ] && [ -e "$stick/s.bak" ]
}
undo_killed_after_rename_of "$song" "from the start" "with s.wav at the third name" user_name_empty
cmp -s "$song" "$work/at-swap.wav" || fail "s.wav is not the version moved to the third name"
saved_peak=$(peak_line "$song")
echo "ok: the next start put the saved version back at s.wav"

# 2. The kept version is at the user's name, the kept name empty: s.wav is the
#    version undone to (the original) and stays; the saved one goes with the
#    kept name, as the program's own.
kept_name_empty() {
  [ -e "$song" ] && [ ! -e "$stick/s.bak" ] && [ -s "$stick/s.wav.swap" ] && cmp -s "$song" "$work/original.wav"
}
undo_killed_after_rename_of "$stick/s.bak" "at Undo" "with the kept version at s.wav" kept_name_empty
cmp -s "$song" "$work/original.wav" || fail "s.wav is not the version undone to"
[ "$(peak_line "$song")" != "$saved_peak" ] || fail "s.wav still has the saved level"
echo "ok: the version undone to stayed at s.wav"

# 3. As 1, another stick with files of those names at the folder for one start first.
undo_killed_after_rename_of "$song" "from the start" "with s.wav at the third name" user_name_empty \
  "another stick first"
cmp -s "$song" "$work/at-swap.wav" || fail "s.wav is not the version moved to the third name"
echo "ok: the other stick was left alone, and the next start with this one put the saved version back"
echo "PASS"
