#!/usr/bin/env bash
# One file's whole cycle in the real program: a 16-bit stereo WAV named on the
# command line is opened, tested (Ctrl+L), normalized (Ctrl+R) and saved (Ctrl+S)
# with key presses on a private X server; then sox judges the saved file and the
# results database must hold the file's row.
#   single_file_cycle.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox soxi python3 cmp

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    # A program that does not end on SIGTERM is a fault, but must not hang the run.
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      echo "FAIL: the program did not end on SIGTERM"
      kill -9 "$pid" 2>/dev/null || true
      term_failed=1
    fi
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  [ -z "${term_failed:-}" ] || exit 1
}
trap cleanup EXIT

e2e_private_user

fail() {
  echo "FAIL: $*"
  if [ -n "${wid:-}" ]; then echo "window title: $(xdotool getwindowname "$wid" 2>/dev/null || true)"; fi
  echo "---- program output"; cat "$work/plenvo.log" 2>/dev/null || true
  exit 1
}

peak_db() { sox "$1" -n stats 2>&1 | awk '/^Pk lev dB/ {print $4}'; }

# The user's file: 4 s of two tones, peak at -12 dBFS.
music=$work/music
mkdir -p "$music"
song=$music/song.wav
sox -n -r 44100 -c 2 -b 16 "$song" synth 4 sine 440 sine 660 gain -n -12
cp "$song" "$work/original.wav"
before=$(peak_db "$song")
samples=$(soxi -s "$song")
echo "source peak $before dB, $samples samples"

e2e_display_ready || fail "the X server does not answer before the program starts"
"$plenvo" "$song" >"$work/plenvo.log" 2>&1 &
pid=$!

find_window() { wid=$(xdotool search --pid "$pid" --onlyvisible --name 'Plenvo' 2>/dev/null | head -n1); [ -n "$wid" ]; }
wait_for "main window" 60 find_window

title_names_file() { xdotool getwindowname "$wid" 2>/dev/null | grep -qF "song.wav"; }
wait_for "file named in the title (opened from the command line)" 60 title_names_file

press() {
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool key --clearmodifiers "$1"
}

database() { find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME" -name TestLog.csv -print -quit 2>/dev/null; }
row_check=$(cat <<'PY'
import csv, io, sys
path, song = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8-sig", newline="").read()
rows = list(csv.reader(io.StringIO(text)))
head = rows[0]
for r in rows[1:]:
    if r and r[0].strip() == song:
        v = dict(zip(head, (c.strip() for c in r)))
        peak_pct = any(float(v[k]) != -1.0 for k in ("WavLeft", "WavRight"))
        peak_db = any(float(v[k]) != 400.0 for k in ("WavPikLeft", "WavPikRight"))
        average = any(float(v[k]) != 400.0 for k in ("GainLeft", "GainRight"))
        sys.exit(0 if (peak_pct or peak_db or average) else 2)
sys.exit(1)
PY
)
has_row() { local db; db=$(database); [ -n "$db" ] && python3 -c "$row_check" "$db" "$song"; }

# A key whose command is still disabled (the open's copy worker runs, the previous
# command has not ended) does nothing, as for a user: such a key is pressed again,
# every few seconds, until the state it leads to is there.
last_press=-10
press_every() {
  if [ $((SECONDS - last_press)) -ge "$1" ]; then press "$2"; last_press=$SECONDS; fi
}

# Test: the row of the measured file appears in the results database.
tested() { has_row && return 0; press_every 3 ctrl+l; return 1; }
wait_for "results database row after Test" 120 tested

# Normalize, then Save: the file on disk is replaced once both have run; the
# keys wait while Normalize runs (pressed again it would stop it).
saved() { ! cmp -s "$song" "$work/original.wav"; }
e2e_normalize_round=-20
wait_for "saved file after Normalize and Save" 180 e2e_normalize_then saved ctrl+s

judged() {
  after=$(peak_db "$song")
  python3 - "$before" "$after" <<'PY' || fail "peak not at the 100 % target (before $before dB, after $after dB)"
import sys
before, after = float(sys.argv[1]), float(sys.argv[2])
sys.exit(0 if abs(before + 12.0) < 0.2 and -0.3 <= after <= 0.0 else 1)
PY
  [ "$(soxi -s "$song")" = "$samples" ] || fail "the saved file has another length"
  [ "$(soxi -c "$song")" = 2 ] && [ "$(soxi -b "$song")" = 16 ] || fail "the saved file changed its format"
}
e2e_judge_when_whole "the saved file whole" 120 judged
echo "saved peak $after dB"
has_row || fail "the results database lost the file's row"
echo "PASS"
