#!/usr/bin/env bash
# The Tag Editor's Save of an MP3 whose ID3v2.4 tag has an extended header with
# a checksum and a footer, in the real program under a private X server: the
# title typed changes, every other frame and both covers stay, the extended
# header stays without its stale checksum and the footer stays with the new
# size. mutagen reads the frames before and after. The file is named on the
# command line (it plays; Ctrl+T stops it), Ctrl+E opens the editor.
#   tag_editor_keeps_id3_header_and_footer.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox lame convert /usr/bin/python3

root=$(mktemp -d)
work=$root
pid=
cleanup() { e2e_cleanup; rm -rf "$root"; }
trap cleanup EXIT

fail() { e2e_fail_in_folder "$*"; }

# Every frame but the title, then the header flags and what follows the tag.
frames() {
  /usr/bin/python3 - "$1" <<'PY'
import sys, hashlib
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
for k in sorted(t.keys()):
    if k != 'TIT2':
        v = t[k]
        print(k, hashlib.md5(v.data).hexdigest() if k.startswith('APIC') else repr(v))
PY
}
shape() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
b = open(sys.argv[1], 'rb').read()
size = (b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]
print('flags %02x extended %s footer %s' % (b[5], b[10:17].hex(), b[10 + size:13 + size] == b'3DI' and b[13 + size:20 + size] == b[3:10]))
PY
}

e2e_private_user
music=$work/music
mkdir -p "$music"
song=$music/t.mp3
sox -D -n -r 44100 -c 2 -b 16 "$work/s.wav" synth 5 sine 440 gain -n -12
lame --quiet -b 128 "$work/s.wav" "$song"
convert -size 40x30 xc:red "$work/front.jpg"
convert -size 30x20 xc:blue "$work/back.png"
/usr/bin/python3 - "$song" "$work/front.jpg" "$work/back.png" <<'PY'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, APIC, USLT, TXXX, COMM
t = ID3()
t.add(TIT2(encoding=3, text='Old T'))
t.add(TPE1(encoding=3, text=['One', 'Two']))
t.add(APIC(encoding=3, mime='image/png', type=4, desc='back', data=open(sys.argv[3], 'rb').read()))
t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='front', data=open(sys.argv[2], 'rb').read()))
t.add(USLT(encoding=3, lang='eng', desc='', text='la la'))
t.add(TXXX(encoding=3, desc='MYKEY', text=['my value']))
t.add(COMM(encoding=3, lang='eng', desc='', text='a comment'))
t.save(sys.argv[1], v2_version=4, v1=0, padding=lambda info: 0)
# The same frames behind an extended header (update and CRC flags) and before a footer.
b = open(sys.argv[1], 'rb').read()
size = (b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]
body = bytes([0, 0, 0, 13, 1, 0x60, 0, 5, 1, 2, 3, 4, 5]) + b[10:10 + size]
n = len(body)
ss = bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
head = b'ID3\x04\x00\x50' + ss
open(sys.argv[1], 'wb').write(head + body + b'3DI' + head[3:] + b[10 + size:])
PY
before=$(frames "$song")
shape "$song"
[ "$(shape "$song")" = "flags 50 extended 0000000d016000 footer True" ] || fail "the fixture is not as meant: $(shape "$song")"

e2e_open_song "from the command line" "$song"
e2e_press "$wid" ctrl+t
# Eleven Tabs from Title pass the fields and the cover's Save to File... and
# Remove and reach Save.
e2e_editor_type_title_and_save "New T" 11 id3-saved.png

title=$(/usr/bin/python3 -c "import sys; from mutagen.id3 import ID3; print(ID3(sys.argv[1])['TIT2'].text[0])" "$song")
echo "title: $title"
[ "$title" = "New T" ] || fail "the editor did not write the title: '$title'"
after=$(frames "$song")
[ "$after" = "$before" ] || fail "the editor changed what it does not show:
$(diff <(echo "$before") <(echo "$after"))"
echo "$after" | cut -c1-70
shape "$song"
# The update flag and its empty data stay; the checksum and its flag go.
[ "$(shape "$song")" = "flags 50 extended 00000007014000 footer True" ] || fail "the tag's shape: $(shape "$song")"
echo "ok: every frame but the title as it was, the extended header and the footer kept"
e2e_end_program
echo "PASS"
