#!/usr/bin/env bash
# The Tag Editor's Save changes the title typed and keeps every other tag of the
# file, in the real program under a private X server, the file named on the
# command line (it plays; Ctrl+T stops it) and the editor opened by Ctrl+E (a
# WAV's by the toolbar button):
#  - an MP3 with a front cover (mid3v2) and a back cover (mutagen): both
#    pictures stay, the editor shows the front one;
#  - a WAV whose only tag is an id3 chunk: the typed title lands in that chunk,
#    no second title in a new INFO list;
#  - an APE file whose only tag is APEv2: the editor shows its title, and the
#    typed one lands in it, no ID3v2 tag in front;
#  - a FLAC with an ID3v2 tag appended behind its frames (cat), edited in the
#    ID3v2 kind (chosen with the keys): the title lands in that tag, the file
#    still begins with "fLaC" and holds one ID3v2 tag, its frames whole.
# mid3v2, mutagen, ffprobe and flac -t read the files before and after.
#   tag_editor_keeps_other_tags.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox lame flac metaflac mid3v2 ffmpeg ffprobe convert /usr/bin/python3

root=$(mktemp -d)
work=
pid=
cleanup() { e2e_cleanup; rm -rf "$root"; }
trap cleanup EXIT

fail() { e2e_fail_in_folder "($case) $*"; }

py() { /usr/bin/python3 -c "$@"; }
title_of() { ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 "$1" 2>/dev/null; }
# The ID3v2 frames mutagen reads (an MP3's, a WAV's id3 chunk), one a line.
id3_frames() {
  py "import sys
from mutagen import File
t=File(sys.argv[1]).tags
for k in sorted(t.keys()): print(k, t[k].pprint()[:60].replace(chr(10), ' '))" "$1"
}
ape_items() {
  py "import sys
from mutagen.apev2 import APEv2
a=APEv2(sys.argv[1])
for k in sorted(a.keys()): print(k, repr(a[k])[:60])" "$1"
}

click_main() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
tag_editor_button=(439 47)

# The editor open, the keys `kind` pressed from Title (another kind chosen;
# none: none), "New title" typed over the title, Tab `tabs` times to Save,
# Space, the saved box taken, the editor closed.
edit_title() {
  local tabs=$1 kind=${2:-}
  last=-10
  editor_open() {
    ed=$(e2e_window ' - Tag Editor$')
    [ -n "$ed" ] && return 0
    if [ $((SECONDS - last)) -ge 3 ]; then
      if [ "$ext" = wav ]; then click_main "${tag_editor_button[@]}"; else e2e_press "$wid" ctrl+e; fi
      last=$SECONDS
    fi
    return 1
  }
  wait_for "the Tag Editor" 60 editor_open
  e2e_press "$ed" Tab
  # shellcheck disable=SC2086 # one key a word
  [ -z "$kind" ] || xdotool key $kind Tab
  xdotool type --delay 30 "New title"
  [ -z "${shot:-}" ] || [ -z "${PLENVO_E2E_SHOTS:-}" ] || import -window root "$PLENVO_E2E_SHOTS/$shot"
  for _ in $(seq "$tabs"); do xdotool key Tab; done
  xdotool key space
  saved_box() { box=$(e2e_window '^Plenvo 8\.8$'); [ -n "$box" ]; }
  wait_for "the editor's saved box" 20 saved_box
  e2e_press "$box" Return
  e2e_press "$ed" Escape
  editor_gone() { [ -z "$(e2e_window ' - Tag Editor$')" ]; }
  wait_for "the editor closed" 20 editor_gone
}

open_and_stop() {
  e2e_open_song "from the command line" "$song"
  local played=temp.wav
  [ "$ext" = mp3 ] && played=temp.mp3
  playing() { [ -n "$(find "$TMPDIR" -name "$played" -print -quit 2>/dev/null)" ]; }
  wait_for "playback" 60 playing
  e2e_press "$wid" ctrl+t
}

start_case() {
  ext=$1 case=$2
  echo "==== $case"
  work=$root/$ext music=$root/$ext
  mkdir -p "$work"
  e2e_private_user
  song=$work/m.$ext
  sox -D -n -r 44100 -c 2 -b 16 "$work/s.wav" synth 20 sine 440 gain -n -12
  convert -size 64x48 xc:red "$work/front.jpg"
  convert -size 30x20 xc:blue "$work/back.png"
}

# MP3: two covers; after the Save both stay, and the title is the typed one.
start_case mp3 "MP3 with a front and a back cover"
lame --quiet -b 128 "$work/s.wav" "$song"
mid3v2 -t "Old T" -a Art --picture "$work/front.jpg" "$song"
py "import sys
from mutagen.id3 import ID3, APIC
t=ID3(sys.argv[1]); t.add(APIC(encoding=3, type=4, desc='back', mime='image/png', data=open(sys.argv[2],'rb').read()))
t.save(v1=2)" "$song" "$work/back.png"
echo "mid3v2 -l before:"; mid3v2 -l "$song"
before=$(mid3v2 -l "$song" | grep -v '^TIT2=' | grep -v '^IDv2 tag info')
echo "$before" | grep -c '^APIC=' | grep -qx 2 || fail "the fixture has not two pictures"
shot=mp3-editor.png
open_and_stop
edit_title 12
shot=
after=$(mid3v2 -l "$song" | grep -v '^TIT2=' | grep -v '^IDv2 tag info')
echo "mid3v2 -l after:"; mid3v2 -l "$song"
[ "$(mid3v2 -l "$song" | sed -n 's/^TIT2=//p')" = "New title" ] || fail "the title was not written"
[ "$after" = "$before" ] || fail "other frames changed: $(diff <(echo "$before") <(echo "$after"))"
echo "ok: both pictures and every other frame kept"
e2e_end_program

# WAV: an id3 chunk alone; the title lands there and nowhere else.
start_case wav "WAV whose tags are an id3 chunk"
cp "$work/s.wav" "$song"
py "import sys
from mutagen.wave import WAVE
from mutagen.id3 import TIT2, TPE1
w=WAVE(sys.argv[1]); w.add_tags(); w.tags.add(TIT2(encoding=3, text='Old T')); w.tags.add(TPE1(encoding=3, text='Art')); w.save()" "$song"
echo "before: mutagen"; id3_frames "$song"; echo "ffprobe: $(title_of "$song")"
shot=wav-editor.png
open_and_stop
edit_title 8
shot=
echo "after: mutagen"; id3_frames "$song"
echo "ffprobe: $(title_of "$song")"
[ "$(id3_frames "$song" | sed -n 's/^TIT2 TIT2=//p')" = "New title" ] || fail "the id3 chunk keeps its old title"
[ "$(id3_frames "$song" | sed -n 's/^TPE1 TPE1=//p')" = "Art" ] || fail "the id3 chunk lost its artist"
[ "$(title_of "$song")" = "New title" ] || fail "ffprobe reads '$(title_of "$song")'"
! grep -qa 'INFO' "$song" || fail "a second title went into a new INFO list"
echo "ok: the one title typed, in the id3 chunk"
e2e_end_program

# APE: APEv2 alone; the editor shows its title and the typed one lands there.
start_case ape "APE whose tag is APEv2"
ape_fixture=$(dirname "$plenvo")/tests/e2e/plenvo_ape_fixture
[ -x "$ape_fixture" ] || fail "$ape_fixture is not built"
QT_QPA_PLATFORM=offscreen "$ape_fixture" "$work/s.wav" "$song" || fail "no APE file made"
py "import sys
from mutagen.apev2 import APEv2, APEValue, BINARY
a=APEv2(); a['Title']='Old T'; a['Artist']='Art'; a['MyItem']='own'
a['Cover Art (Front)']=APEValue(b'front.jpg\x00'+open(sys.argv[2],'rb').read(), BINARY)
a.save(sys.argv[1])" "$song" "$work/front.jpg"
echo "before: mutagen"; ape_items "$song"; echo "ffprobe: $(title_of "$song")"
before=$(ape_items "$song" | grep -v '^Title ')
shot=ape-editor.png
open_and_stop
edit_title 11
shot=
echo "after: mutagen"; ape_items "$song"
echo "ffprobe: $(title_of "$song")"
[ "$(head -c 3 "$song")" != ID3 ] || fail "a new ID3v2 tag went in front"
[ "$(ape_items "$song" | sed -n "s/^Title //p")" = "APETextValue('New title', 0)" ] || fail "the APEv2 title is not the typed one"
[ "$(ape_items "$song" | grep -v '^Title ')" = "$before" ] || fail "other APEv2 items changed"
[ "$(title_of "$song")" = "New title" ] || fail "ffprobe reads '$(title_of "$song")'"
echo "ok: the one title typed, in the APEv2 tag"
e2e_end_program

# FLAC: an ID3v2.3 tag cut from an MP3, appended behind the frames.
start_case flac "FLAC with an ID3v2 tag behind its frames"
flac -s -o "$work/p.flac" "$work/s.wav"
metaflac --set-tag="TITLE=Vorbis T" "$work/p.flac"
lame --quiet -b 128 "$work/s.wav" "$work/cut.mp3"
py "import sys
from mutagen.id3 import ID3, TIT2
t=ID3(); t.add(TIT2(encoding=3, text='V2 Title')); t.save(sys.argv[1], v2_version=3)" "$work/cut.mp3"
py "import sys; d=open(sys.argv[1],'rb').read(); open(sys.argv[2],'wb').write(d[:10+(d[6]<<21|d[7]<<14|d[8]<<7|d[9])])" \
  "$work/cut.mp3" "$work/v2.bin"
cat "$work/p.flac" "$work/v2.bin" > "$song"
# The head, the ID3v2 tags (in front, behind the frames) and their titles, and flac -t over the frames.
flac_tags() {
  py "import sys,io,subprocess
from mutagen.id3 import ID3
d=open(sys.argv[1],'rb').read(); out=['head %r' % d[:4]]; n=len(d); end=n
if d[:3]==b'ID3': out.append('in front: ' + ID3(sys.argv[1])['TIT2'].text[0])
i=d.rfind(b'ID3',1)
while i>0 and i+10+(d[i+6]<<21|d[i+7]<<14|d[i+8]<<7|d[i+9])!=n: i=d.rfind(b'ID3',1,i)
if i>0: out.append('behind: ' + ID3(fileobj=io.BytesIO(d[i:]))['TIT2'].text[0]); end=i
t=subprocess.run(['flac','-s','-t','-'],input=d[:end],capture_output=True).returncode
print('\n'.join(out+['flac -t '+('passes' if t==0 else 'fails')]))" "$1"
}
echo "before:"; flac_tags "$song"
[ "$(flac_tags "$song")" = "$(printf "head b'fLaC'\nbehind: V2 Title\nflac -t passes")" ] || fail "not the fixture"
open_and_stop
# Back from Title to the kinds (ID3v1 first), ID3v2 checked, Title again.
edit_title 10 "shift+Tab Right space"
echo "after:"; flac_tags "$song"; echo "metaflac: $(metaflac --show-tag=TITLE "$song")"
[ "$(flac_tags "$song")" = "$(printf "head b'fLaC'\nbehind: New title\nflac -t passes")" ] \
  || fail "the title did not land in the tag behind the frames alone"
[ "$(metaflac --show-tag=TITLE "$song")" = "TITLE=Vorbis T" ] || fail "the FLAC comments changed"
echo "ok: the one ID3v2 tag, behind the frames, holds the title typed"
e2e_end_program
echo "PASS"
