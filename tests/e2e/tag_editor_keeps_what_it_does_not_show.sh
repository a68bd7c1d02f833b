#!/usr/bin/env bash
# The Tag Editor's Save changes the title typed and nothing else, in the real
# program under a private X server: a FLAC with a back cover before its front
# cover and two ARTIST values, an AAC M4A with aART, a freeform item, ©too and
# two covr pictures. The file is named on the command line (it plays; Ctrl+T
# stops it), Ctrl+E opens the editor, the title is typed, Save, Close.
# metaflac and mutagen read the file before and after.
#   tag_editor_keeps_what_it_does_not_show.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox flac metaflac ffmpeg convert /usr/bin/python3 import

root=$(mktemp -d)
work=
pid=
cleanup() { e2e_cleanup; rm -rf "$root"; }
trap cleanup EXIT

fail() { e2e_fail_in_folder "($ext) $*"; }

# Every item but the title as mutagen reads it, pictures by their fields and
# the digest of their bytes.
items() {
  /usr/bin/python3 - "$1" <<'PY'
import sys, hashlib, mutagen
f = mutagen.File(sys.argv[1])
out = []
if sys.argv[1].endswith('.m4a'):
    for k in f.tags.keys():
        if k != '\xa9nam':
            out += ['%s=%r' % (k, bytes(v) if k == 'covr' else v) for v in f.tags[k]]
else:
    out += ['%s=%s' % (k, v) for k, v in f.tags if k.lower() != 'title']
    out += ['picture %d %s %s %s' % (p.type, p.mime, p.desc, hashlib.md5(p.data).hexdigest())
            for p in f.pictures]
print('\n'.join(out))
PY
}
title_of() {
  /usr/bin/python3 -c "import sys, mutagen; t = mutagen.File(sys.argv[1]).tags
print(t.get('\xa9nam' if sys.argv[1].endswith('.m4a') else 'title', ['<none>'])[0])" "$1"
}

make_song() {
  sox -D -n -r 44100 -c 2 -b 16 "$work/s.wav" synth 5 sine 440 gain -n -12
  convert -size 40x30 xc:red "$work/front.jpg"
  convert -size 30x20 xc:blue "$work/back.png"
  case $ext in
    flac)
      flac -s -o "$song" "$work/s.wav"
      metaflac --set-tag="TITLE=Old T" --set-tag=ARTIST=One --set-tag=ARTIST=Two \
        --import-picture-from="4||back|30x20x24|$work/back.png" --import-picture-from="$work/front.jpg" "$song"
      ;;
    m4a)
      ffmpeg -v error -i "$work/s.wav" -c:a aac -metadata title="Old T" "$song"
      /usr/bin/python3 - "$song" "$work/front.jpg" "$work/back.png" <<'PY'
import sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
f = MP4(sys.argv[1])
f['aART'] = ['Album Artist']
f['----:com.apple.iTunes:MYKEY'] = [MP4FreeForm(b'my value')]
f['trkn'] = [(3, 10)]
f['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read(), MP4Cover.FORMAT_JPEG),
             MP4Cover(open(sys.argv[3], 'rb').read(), MP4Cover.FORMAT_PNG)]
f.save()
PY
      ;;
  esac
}

run_case() {
  ext=$1
  echo "==== $ext"
  work=$root/$ext
  mkdir -p "$work"
  e2e_private_user
  music=$work/music
  mkdir -p "$music"
  song=$music/t.$ext
  make_song
  local before
  before=$(items "$song")
  [ "$(title_of "$song")" = "Old T" ] || fail "the outside tool did not title the file"

  e2e_open_song "from the command line" "$song"
  e2e_press "$wid" ctrl+t
  # Eleven Tabs from Title pass the fields and the cover's Save to File... and
  # Remove (Add is off while a cover is shown) and reach Save.
  e2e_editor_type_title_and_save "New T" 11 "$ext-saved.png"

  [ "$(title_of "$song")" = "New T" ] || fail "the editor did not write the title: '$(title_of "$song")'"
  local after
  after=$(items "$song")
  [ "$after" = "$before" ] || fail "the editor changed what it does not show:
$(diff <(echo "$before") <(echo "$after"))"
  if [ "$ext" = flac ]; then
    metaflac --show-tag=ARTIST "$song"
    metaflac --list --block-type=PICTURE "$song" | grep -E '^  (type|description|width):'
    [ "$(metaflac --show-tag=ARTIST "$song")" = "$(printf 'ARTIST=One\nARTIST=Two')" ] || fail "an ARTIST value is gone"
    [ "$(metaflac --list --block-type=PICTURE "$song" | grep -c 'type: 6 (PICTURE)')" = 2 ] || fail "a picture is gone"
    flac -s -t "$song" || fail "flac -t finds the file damaged"
  else
    echo "$after" | cut -c1-60
  fi
  echo "ok: every item but the title as it was"
  e2e_end_program
}

for ext in flac m4a; do
  run_case "$ext"
done
echo "PASS"
