#!/usr/bin/env bash
# A title typed into the Tag Editor of a freshly opened MP3 or WAV outlives the
# next Save and Save As, in the real program under a private X server: the file
# opened from the command line (which plays it; Stop, then the editor) and
# through File > Open. A FLAC's ID3v2 tag (mid3v2's, in front of "fLaC") is
# saved with it. mid3v2 reads the ID3 titles, ffprobe every title, flac -t
# judges the FLAC.
#   tag_edit_then_save.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox lame flac mid3v2 ffmpeg ffprobe python3

root=$(mktemp -d)
work=
pid=
cleanup() { e2e_cleanup; rm -rf "$root"; }
trap cleanup EXIT

fail() { e2e_fail_in_folder "($case) $*"; }

title_of() { ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 "$1" 2>/dev/null; }
id3_frame() { mid3v2 -l "$1" 2>/dev/null | sed -n "s/^$2=//p"; }
id3_title() { id3_frame "$1" TIT2; }
audio_md5() { ffmpeg -v error -i "$1" -map 0:a -f md5 - 2>/dev/null; }
seconds_of() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1" 2>/dev/null; }

# The title a user's tools read from the file: mid3v2 for an MP3 or FLAC (its
# ID3 tag), ffprobe for every file (a WAV's RIFF INFO).
has_title() {
  local file=$1 want=$2
  [ "$(title_of "$file")" = "$want" ] || return 1
  if [ "$ext" != wav ]; then [ "$(id3_title "$file")" = "$want" ] || return 1; fi
}

# A FLAC as the flac tool writes it, with mid3v2's ID3v2 tag in front: whole,
# that tag first, its title and artist as they were.
flac_kept_its_id3() {
  [ "$(head -c 3 "$1")" = ID3 ] || fail "$1 does not begin with its ID3v2 tag"
  [ "$(id3_frame "$1" TIT2)" = T ] && [ "$(id3_frame "$1" TPE1)" = A ] \
    || fail "$1 lost the ID3v2 title or artist: $(mid3v2 -l "$1" 2>&1 | tr '\n' ' ')"
  flac -s -t "$1" 2>/dev/null || fail "flac -t finds $1 damaged"
}

# Clicks at a point of the main window (x y from its top left corner).
click_main() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

# Where the toolbar's Tag Editor button is, at the program's own layout and
# font (as the change boxes' step arrows below).
tag_editor_button=(439 47)

run_case() {
  ext=$1 way=$2
  case="$ext opened $way"
  echo "==== $case"
  work=$root/$ext-$way
  mkdir -p "$work"
  e2e_private_user
  music=$work/music
  mkdir -p "$music"
  song=$music/t.$ext
  sox -n -r 44100 -c 2 -b 16 "$work/s.wav" synth 30 sine 440 gain -n -12
  # The title before the editor, and after it (a FLAC's editor is not used).
  local before="Old title" title="New title"
  case $ext in
    mp3) lame --quiet -b 192 "$work/s.wav" "$song"; mid3v2 -t "Old title" "$song" ;;
    wav) ffmpeg -v error -i "$work/s.wav" -metadata title="Old title" -c copy "$song" ;;
    flac) flac -s -o "$song" "$work/s.wav"; mid3v2 -t T -a A "$song"; before=T title=T ;;
  esac
  has_title "$song" "$before" || fail "the outside tool did not title the file"

  e2e_open_song "$way" "$song"

  if [ "$way" = "from the command line" ]; then
    # It plays: the working copy sits under the player's name in the scratch
    # folder (an MP3's frames as they are, every other format decoded).
    local played=temp.wav
    [ "$ext" = mp3 ] && played=temp.mp3
    playing() { [ -n "$(find "$TMPDIR" -name "$played" -print -quit 2>/dev/null)" ]; }
    wait_for "playback" 60 playing
    e2e_press "$wid" ctrl+t
  fi

  [ "$ext" = flac ] || edit_title
  save_and_save_as
  # The program ends before the next case starts on its own profile.
  e2e_end_program
}

# The Tag Editor: Ctrl+E for an MP3, the toolbar button for a WAV; "New title"
# typed and saved.
edit_title() {
  last=-10
  editor_open() {
    ed=$(e2e_window ' - Tag Editor$')
    [ -n "$ed" ] && return 0
    if [ $((SECONDS - last)) -ge 3 ]; then
      if [ "$ext" = mp3 ]; then e2e_press "$wid" ctrl+e; else click_main "${tag_editor_button[@]}"; fi
      last=$SECONDS
    fi
    return 1
  }
  wait_for "the Tag Editor" 60 editor_open
  # Tab from the checked kind reaches Title, typing replaces it; more Tabs reach
  # Save past the fields that take the kind (RIFF INFO has no composer and no
  # cover) and Add.
  e2e_press "$ed" Tab
  xdotool type --delay 30 "New title"
  local tabs=10
  [ "$ext" = wav ] && tabs=8
  for _ in $(seq "$tabs"); do xdotool key Tab; done
  xdotool key space
  saved_box() { box=$(e2e_window '^Plenvo 8\.8$'); [ -n "$box" ]; }
  wait_for "the editor's saved box" 20 saved_box
  e2e_press "$box" Return
  e2e_press "$ed" Escape
  editor_gone() { [ -z "$(e2e_window ' - Tag Editor$')" ]; }
  wait_for "the editor closed" 20 editor_gone
  has_title "$song" "New title" || fail "the editor did not write the title: '$(title_of "$song")'"
  echo "ok: the editor wrote the title"
}

save_and_save_as() {
  e2e_normalize_round=-20
  # Test, Normalize, Save.
  database() { grep -qF "t.$ext" "$(find "$XDG_DATA_HOME" -name TestLog.csv -print -quit)" 2>/dev/null; }
  last_press=-10
  wait_for "the test's row" 60 e2e_press_until "$wid" ctrl+l database
  # An MP3's gain steps stand at 0 after the test, where Normalize changes
  # nothing and Save has nothing to write: one step up on both channels.
  if [ "$ext" = mp3 ]; then click_main 581 270; click_main 581 339; fi
  local unsaved_audio
  unsaved_audio=$(audio_md5 "$song")
  saved() { [ -e "$music/t.bak" ]; }
  wait_for "Save" 120 e2e_normalize_then saved ctrl+s
  # The ".bak" is named when Save begins; the new sound comes, then the tags.
  saved_whole() { [ "$(audio_md5 "$song")" != "$unsaved_audio" ] && has_title "$song" "$title"; }
  wait_for "the saved sound and title in the file" 120 saved_whole
  [ "$ext" != flac ] || flac_kept_its_id3 "$song"
  python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - 30) < 0.1 else 1)" "$(seconds_of "$song")" \
    || fail "the saved file does not play 30 s: $(seconds_of "$song")"
  echo "ok: after Save: ID3 '$(id3_title "$song")', ffprobe '$(title_of "$song")'"
  local saved_audio
  saved_audio=$(audio_md5 "$song")

  # Save As: both change boxes two steps (up for the MP3's gain steps, down from
  # 100 % for the others), Normalize, Ctrl+Shift+S to new.<ext>.
  local x left right
  if [ "$ext" = mp3 ]; then x=581 left=270 right=339; else x=673 left=283 right=350; fi
  for _ in 1 2; do click_main "$x" "$left"; click_main "$x" "$right"; done
  target=$music/new.$ext
  save_as() { sd=$(e2e_window '^Save As'); [ -n "$sd" ]; }
  e2e_normalize_round=-20
  wait_for "the Save As dialog" 120 e2e_normalize_then save_as ctrl+shift+s
  xdotool windowfocus --sync "$sd" 2>/dev/null || true
  xdotool type --delay 30 "$target"
  xdotool key Return
  saved_as() { [ -e "$target" ] && [ "$(e2e_window "^new\\.$ext - Plenvo")" != "" ]; }
  wait_for "Save As" 60 saved_as
  wait_for "the new file's title" 60 has_title "$target" "$title"
  [ "$ext" != flac ] || flac_kept_its_id3 "$target"
  [ "$(audio_md5 "$target")" != "$saved_audio" ] || fail "Save As wrote the audio unchanged"
  echo "ok: after Save As: ffprobe '$(title_of "$target")'"
}

for ext in mp3 wav flac; do
  for way in "from the command line" "through File Open"; do
    run_case "$ext" "$way"
  done
done
echo "PASS"
