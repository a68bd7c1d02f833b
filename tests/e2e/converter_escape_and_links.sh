#!/usr/bin/env bash
# The Converter and the About box in the real program, with a browser that shows
# nothing (xdg-open with a stand-in BROWSER that exits 1): Esc closes the
# Converter right after Ctrl+K and with the focus on "Settings...", its Open
# button says in a box that no program showed the folder, and so do the About
# box's e-mail and web links.
#   converter_escape_and_links.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool xdg-open sox

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user
e2e_no_desktop_session
export PLENVO_MESSAGE_LOG=$work/messages.log

fail() {
  echo "FAIL: $*"
  if [ -n "${PLENVO_E2E_SHOT_DIR:-}" ]; then import -window root "$PLENVO_E2E_SHOT_DIR/failure.png" 2>/dev/null || true; fi
  echo "---- windows"; xdotool search --pid "$pid" --onlyvisible --name '.' getwindowname %@ 2>/dev/null || true
  echo "---- messages shown"; cat "$PLENVO_MESSAGE_LOG" 2>/dev/null || true
  echo "---- browser asked for"; cat "$work/asked" 2>/dev/null || true
  echo "---- program output"; cat "$work/plenvo.log" 2>/dev/null || true
  exit 1
}

# The stand-in browser notes each address and shows none.
cat >"$work/browser" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$work/asked"
exit 1
EOF
chmod +x "$work/browser"
export BROWSER=$work/browser

music=$work/music
mkdir -p "$music"
sox -D -n -r 44100 -c 2 -b 16 "$music/song.wav" synth 2 sine 440 gain -6

shown() { [ -f "$PLENVO_MESSAGE_LOG" ] && grep -c $'^\f$' "$PLENVO_MESSAGE_LOG" || echo 0; }
asked_for() { grep -qF -- "$1" "$work/asked" 2>/dev/null; }
no_program="No program is associated with this kind of file."

e2e_display_ready || fail "the X server does not answer before the program starts"
"$plenvo" "$music/song.wav" >"$work/plenvo.log" 2>&1 &
pid=$!
main_window() { wid=$(e2e_window '^song\.wav - Plenvo'); [ -n "$wid" ]; }
wait_for "the main window naming the file" 60 main_window

converter_open() { conv=$(e2e_window '^Converter - Plenvo'); [ -n "$conv" ]; }
converter_gone() { [ -z "$(e2e_window '^Converter - Plenvo')" ]; }
open_converter() {
  e2e_last_press=-10
  wait_for "the converter after Ctrl+K" 60 e2e_press_until "$wid" ctrl+k converter_open
  xdotool windowfocus --sync "$conv" 2>/dev/null || true
}

# Right after Ctrl+K (the target box has the focus), then on "Settings...".
for tabs in 0 1; do
  open_converter
  for _ in $(seq "$tabs"); do xdotool key Tab; done
  xdotool key Escape
  wait_for "the converter closed by Esc after $tabs Tab(s)" 20 converter_gone
done
[ "$(shown)" = 0 ] || fail "Esc showed a box"

# Open (four Tabs on): the folder is handed to the desktop, nothing shows it,
# and the box says so. Return closes the box, Esc then the converter.
open_converter
for _ in $(seq 4); do xdotool key Tab; done
xdotool key space
said() { [ "$(shown)" -ge 1 ]; }
wait_for "a box after Open" 30 said
grep -qF "$no_program" "$PLENVO_MESSAGE_LOG" || fail "the box after Open says something else"
asked_for "file://$music" || fail "the folder was never handed to the browser"
echo "ok: Open: $(grep -m1 -F "file://$music" "$work/asked"), the box says: $no_program"
box() { b=$(xdotool search --pid "$pid" --onlyvisible --name '.' 2>/dev/null | grep -vx "$wid" | grep -vx "$conv" | head -n1); [ -n "$b" ]; }
wait_for "the box on screen" 20 box
e2e_press "$b" Return
box_gone() { ! box; }
wait_for "the box closed" 20 box_gone
e2e_press "$conv" Escape
wait_for "the converter closed" 20 converter_gone

# The About box's links: two Tabs reach the e-mail link, two more the web link;
# Return follows the focused one.
about_open() { about=$(e2e_window '^About Plenvo'); [ -n "$about" ]; }
for link in mailto: https://; do
  tabs=2; [ "$link" = https:// ] && tabs=4
  before=$(shown)
  e2e_press "$wid" alt+h
  help_menu() { [ -n "$(xdotool search --pid "$pid" --onlyvisible --class '' 2>/dev/null | grep -vx "$wid" | head -n1)" ]; }
  wait_for "the Help menu" 20 help_menu
  xdotool key --clearmodifiers a
  wait_for "the About box" 20 about_open
  xdotool windowfocus --sync "$about" 2>/dev/null || true
  for _ in $(seq "$tabs"); do xdotool key Tab; done
  xdotool key Return
  more() { [ "$(shown)" -gt "$before" ]; }
  wait_for "a box after the $link link" 30 more
  [ "$(grep -cF "$no_program" "$PLENVO_MESSAGE_LOG")" -eq $((before + 1)) ] || fail "the box after the $link link says something else"
  asked_for "$link" || fail "the $link address was never handed to the browser"
  echo "ok: About $link: $(grep -m1 -F "$link" "$work/asked"), the box says: $no_program"
  # The box over the About box closed with Return, then the About box with Esc
  # (Return there would follow the focused link again).
  the_box() { b=$(e2e_window '^Plenvo 8\.8$'); [ -n "$b" ]; }
  wait_for "the box on screen" 20 the_box
  e2e_press "$b" Return
  box_gone() { ! the_box; }
  wait_for "the box closed" 20 box_gone
  e2e_press "$about" Escape
  about_gone() { ! about_open; }
  wait_for "the About box closed" 20 about_gone
done
echo "PASS"
