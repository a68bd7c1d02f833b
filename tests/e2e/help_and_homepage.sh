#!/usr/bin/env bash
# Help and the home page in the real program, through the desktop's own opener
# (xdg-open) with a stand-in browser: F1 shows the help page and no box; Help >
# Open Homepage with a browser that shows nothing says so in a box, as Help
# does, and the window still takes keys while the opener runs.
#   help_and_homepage.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool xdg-open

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user
e2e_no_desktop_session
export PLENVO_MESSAGE_LOG=$work/messages.log

fail() {
  echo "FAIL: $*"
  echo "---- messages shown"; cat "$PLENVO_MESSAGE_LOG" 2>/dev/null || true
  echo "---- browser asked for"; cat "$work/asked" 2>/dev/null || true
  echo "---- program output"; cat "$work/plenvo.log" 2>/dev/null || true
  exit 1
}

# The stand-in browser notes each address; it shows it (exit 0) unless
# $work/no-browser exists, as a machine without a working browser.
cat >"$work/browser" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$work/asked"
[ ! -e "$work/no-browser" ]
EOF
chmod +x "$work/browser"
export BROWSER=$work/browser

shown() { [ -f "$PLENVO_MESSAGE_LOG" ] && grep -c $'^\f$' "$PLENVO_MESSAGE_LOG" || echo 0; }
asked() { [ -f "$work/asked" ] && grep -c . "$work/asked" || echo 0; }

e2e_start_program

# F1: the help page is asked for, and nothing is said.
have_help() { grep -q 'help/index.html' "$work/asked" 2>/dev/null; }
e2e_last_press=-10
wait_for "the help page asked for after F1" 30 e2e_press_until "$wid" F1 have_help
[ "$(shown)" = 0 ] || fail "F1 showed a box"

# Help > Open Homepage with no browser: a box says so. The menu and the box are
# the windows of the program that were not there before.
touch "$work/no-browser"
before=$(asked)
windows() { xdotool search --pid "$pid" --onlyvisible --class '' 2>/dev/null | sort || true; }
base=$(windows)
new_window() { comm -13 <(echo "$base") <(windows) | head -n1; }
e2e_press "$wid" alt+h
help_menu() { [ -n "$(new_window)" ]; }
wait_for "the Help menu" 20 help_menu
xdotool key --clearmodifiers o
said() { [ "$(shown)" -ge 1 ]; }
wait_for "a box after Open Homepage" 30 said
[ "$(asked)" -gt "$before" ] || fail "the home page was never handed to the browser"
grep -q "No program is associated with this kind of file." "$PLENVO_MESSAGE_LOG" || fail "the box says something else"
box_shown() { box=$(new_window); [ -n "$box" ]; }
wait_for "the box on screen" 20 box_shown
echo "ok: the box says: $(head -n1 "$PLENVO_MESSAGE_LOG")"
e2e_press "$box" Return
box_gone() { [ -z "$(new_window)" ]; }
wait_for "the box closed" 20 box_gone
echo "PASS"
