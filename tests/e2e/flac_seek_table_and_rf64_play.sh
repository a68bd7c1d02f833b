#!/usr/bin/env bash
# Two things a user meets in the real program. A FLAC that flac wrote (with its
# seek table: flac's own, a point every second, ten points) keeps its seek
# points, and its blocks their order, through the window's Normalize and Save, opened from the command line and through File
# Open (Ctrl+L, Ctrl+R, Ctrl+S), and through batch Normalize (Ctrl+J):
# metaflac lists the blocks, flac -t judges the frames. And an RF64 WAV of 24
# bits (ffmpeg -rf64 always) plays: opened from the command line (which plays)
# and played again after File Open, with no box shown.
#   flac_seek_table_and_rf64_play.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox flac metaflac ffmpeg cmp

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user

fail() { e2e_fail_in_folder "$@"; }

music=$work/music
mkdir -p "$music"
sox -n -r 44100 -c 2 -b 16 "$work/s.wav" synth 25 sine 440 sine 660 gain -n -12

block_types() { metaflac --list "$1" | awk '/^METADATA block/ {getline; print $3}' | tr '\n' ' '; }
seek_points() { metaflac --list --block-type=SEEKTABLE "$1" | awk '/point [0-9]+:/ {print $3}' | tr '\n' ' '; }

# The window: the file changes on disk once Normalize and Save have run.
export PLENVO_MESSAGE_LOG=$work/messages.log
for run in "from the command line:" "through File Open:-S 1s" "from the command line:-S 10x"; do
  way=${run%%:*}
  read -r -a table <<<"${run#*:}"
  f=$music/f.flac
  rm -f "$music"/*
  find "$XDG_DATA_HOME" -name TestLog.csv -delete
  flac -s -f "${table[@]}" -o "$f" "$work/s.wav"
  cp "$f" "$work/original.flac"
  expected=$(block_types "$f")
  points=$(seek_points "$f")
  e2e_open_song "$way" "$f"
  # Test (Ctrl+L): its row reaches the results database.
  tested() { find "$XDG_DATA_HOME" -name TestLog.csv -exec grep -qF "$f" {} \; -print 2>/dev/null | grep -q .; }
  wait_for "the test's row in the results database" 120 e2e_press_until "$wid" ctrl+l tested
  e2e_normalize_round=-20
  saved() { ! cmp -s "$f" "$work/original.flac"; }
  wait_for "the file saved after Ctrl+L, Ctrl+R and Ctrl+S" 180 e2e_normalize_then saved ctrl+s
  # Save writes the new frames first and carries the blocks over after.
  window_save_kept() {
    [ "$(block_types "$f")" = "$expected" ] || fail "blocks after Save: $(block_types "$f"), not $expected"
    [ "$(seek_points "$f")" = "$points" ] || fail "seek points after Save: $(seek_points "$f"), not $points"
    flac -s -t "$f" || fail "flac -t finds the saved file damaged"
  }
  e2e_judge_when_whole "the saved file's blocks" 120 window_save_kept
  e2e_end_program
  echo "metaflac after the window's Save ($way):"; metaflac --list "$f" | grep -E '^METADATA block|^  type:|seek points'
  window_save_kept
  echo "ok: Save $way keeps $expected and the points of ${table[*]:-the default}"
done

# The batch: Normalize on the folder.
rm -f "$music"/*
flac -s -f -S 1s -o "$music/f.flac" "$work/s.wav"
expected=$(block_types "$music/f.flac")
points=$(seek_points "$music/f.flac")
mkdir -p "$XDG_CONFIG_HOME/Tarq Software"
cat >"$XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini" <<INI
[Settings]
Processor=3
PatchFolder=$music
ShowDb=1
INI
e2e_batch_normalize_with_keys FLAC
e2e_end_program
echo "metaflac after batch Normalize:"; metaflac --list "$music/f.flac" | grep -E '^METADATA block|^  type:|seek points'
[ "$(block_types "$music/f.flac")" = "$expected" ] || fail "blocks after batch Normalize: $(block_types "$music/f.flac")"
[ "$(seek_points "$music/f.flac")" = "$points" ] || fail "seek points after batch Normalize: $(seek_points "$music/f.flac")"
flac -s -t "$music/f.flac" || fail "flac -t finds the normalized file damaged"
rm -f "$XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini"

# RF64: plays from the command line without a box, and after File Open.
rm -f "$music"/*
ffmpeg -v error -y -i "$work/s.wav" -c:a pcm_s24le -rf64 always "$music/r.wav"
[ "$(head -c 4 "$music/r.wav")" = RF64 ] || fail "ffmpeg wrote no RF64 file"
# Playing: the program holds the play copy of the file open (its reader), and
# no box was shown (a refusal shows one before the copy is given back).
playing() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -q '/temp\.wav$'; }
no_box() { [ ! -s "$PLENVO_MESSAGE_LOG" ] || fail "a box: $(cat "$PLENVO_MESSAGE_LOG")"; }
for way in "from the command line" "through File Open"; do
  rm -f "$PLENVO_MESSAGE_LOG"
  e2e_open_song "$way" "$music/r.wav"
  if [ "$way" = "from the command line" ]; then
    plays() { no_box; playing; }
  else
    # Play / Pause, pressed again until the file plays (the open's copy must end first).
    plays() { no_box; e2e_press_until "$wid" ctrl+u playing; }
  fi
  wait_for "r.wav playing ($way)" 60 plays
  no_box
  echo "ok: r.wav plays $way, no box"
  e2e_end_program
done
echo "PASS"
