#!/usr/bin/env bash
# Makes the seed corpus of the fuzz targets with outside encoders (sox, ffmpeg,
# lame, flac, oggenc) into <dir>: short, small files of every format the targets
# read, plus a few damaged variants. Every target is run over all of them.
#   make_seeds.sh <dir> <plenvo_fuzz_make_ape>
set -euo pipefail
out=$(realpath -m "${1:?seed folder}")
make_ape=$(realpath "${2:?APE encoder}")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cd "$out.tmp"

# The tools run side by side (each takes a moment to start); a failure of any
# fails the script.
pids=()
bg() { "$@" & pids+=($!); }
join() { for p in "${pids[@]}"; do wait "$p"; done; pids=(); }

sweep() { # rate channels seconds out [sox output options...]
    local rate=$1 ch=$2 secs=$3 file=$4; shift 4
    sox -R -n -r "$rate" -c "$ch" "$@" "$file" synth "$secs" sine 220-3000 gain -3
}

# PCM WAV in the layouts the engine measures.
bg sweep 8000 1 0.05 pcm_u8_mono.wav -b 8 -e unsigned-integer
bg sweep 11025 2 0.05 pcm_s16_stereo.wav -b 16 -e signed-integer
bg sweep 22050 1 0.05 pcm_s24_mono.wav -b 24 -e signed-integer
bg sweep 44100 2 0.03 pcm_s32_stereo.wav -b 32 -e signed-integer
bg sweep 16000 2 0.05 pcm_f32_stereo.wav -b 32 -e floating-point
bg sweep 8000 1 0.05 pcm_f64_mono.wav -b 64 -e floating-point
bg sox -n -r 8000 -c 1 -b 16 silence.wav trim 0 0.02
# Compressed WAV for the ACM.
bg sweep 8000 1 0.1 ima_mono.wav -e ima-adpcm
bg sweep 22050 2 0.05 ima_stereo.wav -e ima-adpcm
bg sweep 11025 2 0.1 msadpcm_stereo.wav -e ms-adpcm
bg sweep 8000 1 0.05 alaw.wav -e a-law
bg sweep 8000 2 0.05 ulaw.wav -e u-law
bg sweep 8000 1 0.2 gsm.wav -e gsm-full-rate
join
bg ffmpeg -v error -y -i pcm_s16_stereo.wav -c:a adpcm_ima_wav ffmpeg_ima.wav
# MPEG audio: plain, VBR with its Xing header, MPEG-2, with an ID3v2 tag.
bg sweep 44100 2 0.2 src44.wav -b 16
bg sweep 22050 1 0.2 src22.wav -b 16
join
bg lame --quiet -b 128 src44.wav cbr.mp3
bg lame --quiet -V 4 src44.wav vbr.mp3
bg lame --quiet -b 32 src22.wav mpeg2.mp3
bg lame --quiet -b 64 --tt Title --ta Artist --add-id3v2 src22.wav tagged.mp3
# FLAC and Ogg Vorbis.
bg flac --totally-silent -f -o s16.flac pcm_s16_stereo.wav
bg flac --totally-silent -f -o s24.flac pcm_s24_mono.wav
bg flac --totally-silent -f -o u8.flac pcm_u8_mono.wav
bg oggenc --quiet -q 0 -o q0.ogg src22.wav
bg oggenc --quiet -q 5 -o q5.ogg pcm_s16_stereo.wav
# AAC in MP4 and raw, six-channel AAC, ALAC in M4A.
bg ffmpeg -v error -y -i src22.wav -c:a aac -b:a 48k aac.m4a
bg ffmpeg -v error -y -f lavfi -i "sine=f=330:d=0.5:r=44100" -ac 2 -c:a aac -b:a 64k -f adts adts.aac
bg ffmpeg -v error -y -f lavfi -i "sine=f=440:d=0.1:r=22050" -af "aformat=channel_layouts=5.1" -c:a aac aac6.m4a
# Layouts the encoder writes with a program config element (2.1, 6.1 with an LFE).
bg ffmpeg -v error -y -f lavfi -i "sine=f=440:d=0.1:r=22050" -af "aformat=channel_layouts=2.1" -c:a aac aac_pce3.m4a
bg ffmpeg -v error -y -f lavfi -i "sine=f=440:d=0.2:r=22050" -af "aformat=channel_layouts=6.1" -c:a aac -f adts adts_pce7.aac
bg ffmpeg -v error -y -i pcm_s16_stereo.wav -c:a alac alac16.m4a
bg ffmpeg -v error -y -i pcm_s24_mono.wav -c:a alac alac24.m4a
# Fragmented: an empty movie box and one moof; several moofs based on
# themselves; the first fragment in the movie box; sidx before each moof; ALAC.
bg ffmpeg -v error -y -i src22.wav -c:a aac -b:a 32k -movflags frag_keyframe+empty_moov frag.m4a
bg ffmpeg -v error -y -i src22.wav -c:a aac -b:a 32k -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 50000 frag_moofs.m4a
bg ffmpeg -v error -y -i src22.wav -c:a aac -b:a 32k -movflags frag_keyframe -frag_duration 50000 frag_partial.m4a
bg ffmpeg -v error -y -i src22.wav -c:a aac -b:a 32k -movflags dash -frag_duration 50000 frag_dash.m4a
bg ffmpeg -v error -y -i pcm_s16_stereo.wav -c:a alac -movflags frag_keyframe+empty_moov frag_alac.m4a
# Monkey's Audio, from our encoder (no outside one exists in Debian).
bg "$make_ape" pcm_s16_stereo.wav s16.ape 2000
bg "$make_ape" pcm_s24_mono.wav s24.ape 1000
bg "$make_ape" pcm_u8_mono.wav u8.ape 4000
join
# Tagged as taggers do: an APEv2 tag behind the audio, then an ID3v2 tag in
# front and an ID3v1 record at the end.
cp s16.ape tagged.ape
/usr/bin/python3 -c "
import sys
from mutagen.monkeysaudio import MonkeysAudio
from mutagen.apev2 import APEValue, BINARY
from mutagen.id3 import ID3, TIT2
f = MonkeysAudio(sys.argv[1]); f.add_tags()
f.tags['Title'] = 'Title'; f.tags['Cover Art (Front)'] = APEValue(b'c.png\0' + bytes(64), BINARY); f.save()
t = ID3(); t.add(TIT2(encoding=3, text='Title')); t.save(sys.argv[1], v1=2)" tagged.ape
# The MPEG stream in a WAV (tag 85), as the ACM reads it.
le() { # value bytes: little-endian bytes for printf
    local v=$1 n=$2 i
    for ((i = 0; i < n; i++)); do printf '\\x%02x' $(((v >> (8 * i)) & 255)); done
}
mp3_size=$(stat -c %s mpeg2.mp3)
{
    printf "RIFF$(le $((4 + 8 + 30 + 8 + mp3_size + mp3_size % 2)) 4)WAVEfmt $(le 30 4)"
    # MPEGLAYER3WAVEFORMAT: 85, mono, 22050 Hz, 4000 B/s, align 1, 0 bits, 12 extra
    # bytes: id 1, flags 2, block 104, 1 frame per block, delay 1393.
    printf "$(le 85 2)$(le 1 2)$(le 22050 4)$(le 4000 4)$(le 1 2)$(le 0 2)$(le 12 2)"
    printf "$(le 1 2)$(le 2 4)$(le 104 2)$(le 1 2)$(le 1393 2)data$(le "$mp3_size" 4)"
    cat mpeg2.mp3
    if ((mp3_size % 2)); then printf '\\x00'; fi
} > mp3_in.wav
# The results database and other CSV.
printf '\xef\xbb\xbf"FileName","Year","Month","Day","Hour","Minute","Second","DayOfWeek","GainLeft","GainRight","NoClippingLeft","NoClippingRight","WavLeft","WavRight","WavPikLeft","WavPikRight","WavPikNoClippingLeft","WavPikNoClippingRight"\r\n/m/a.wav,2024,1,2,3,4,5,3,1.5,1.5,0.2,0.2,50,50,-3,-3,0,0\r\n%100s\r\n"/m/b, ""c"".wav",2024,1,2,3,4,5,3,400,400,400,400,-1,-1,400,400,400,400\r\n' ' ' > testlog.csv
printf 'a,b,"c\r\nd",e\r\n"x""y",  z  ,\r\n' > plain.csv
rm -f src44.wav src22.wav
# Tags on their own, as the Tag Editor's field edits take them: an APEv2 tag
# (header and footer), an ID3v2.3 tag plain and unsynchronised as a whole, an
# ID3v2.4 tag with an extended header and a footer, each with frames the edits
# keep.
/usr/bin/python3 - <<'PY'
from mutagen.id3 import ID3, TIT2, TPE1, TXXX, APIC, COMM
from mutagen.apev2 import APEv2, APEValue, BINARY
import io
def id3(version, name):
    t = ID3()
    t.add(TIT2(encoding=3, text='Old')); t.add(TPE1(encoding=3, text=['One', 'Two']))
    t.add(TXXX(encoding=3, desc='K', text='v')); t.add(COMM(encoding=3, lang='eng', desc='', text='c'))
    t.add(APIC(encoding=3, type=4, desc='back', mime='image/png', data=b'\xff\xfb' * 40))
    t.add(APIC(encoding=3, type=3, desc='', mime='image/jpeg', data=b'\xff\xd8' * 40))
    b = io.BytesIO(); t.save(b, v2_version=version, padding=lambda info: 16)
    open(name, 'wb').write(b.getvalue() + b'\xff\xfb\x90\x00' + bytes(60))
    return b.getvalue()
def synchsafe(n): return bytes(((n >> s) & 127) for s in (21, 14, 7, 0))
id3(3, 'edit_v23.id3')
tag = id3(3, 'edit_v23_unsync.id3')
body = tag[10:].replace(b'\xff', b'\xff\x00')
open('edit_v23_unsync.id3', 'wb').write(b'ID3\x03\x00\x80' + synchsafe(len(body)) + body)
tag = id3(4, 'edit_v24_footer.id3')
frames = tag[10:].rstrip(b'\x00')
ext = b'\x00\x00\x00\x0b\x01\x20' + synchsafe(0x1234)[:4] + b'\x00'
body = ext + frames
head = b'ID3\x04\x00\x50' + synchsafe(len(body))
open('edit_v24_footer.id3', 'wb').write(head + body + b'3DI' + head[3:])
open('edit.apetag', 'wb').write(b'')
a = APEv2(); a['Title'] = 'Old'; a['Artist'] = 'One'; a['Own'] = 'kept'
a['Cover Art (Back)'] = APEValue(b'b.png\0' + bytes(32), BINARY)
a.save('edit.apetag')
PY
# Playlists: Windows-1252, UTF-8 with and without its mark, CR LF, URLs.
printf '#EXTM3U\r\n#EXTINF:1,T\r\nmusic\\caf\xe9.mp3\r\n/abs/a.mp3\r\nhttp://h/x.mp3\r\n\r\n../b.mp3' > cp1252.m3u
printf '\xef\xbb\xbf#EXTM3U\nsub/\xc3\xa9t\xc3\xa9.flac\nhttps://h/y.ogg\n' > bom.m3u8
printf 'a.wav\n./b.wav\n../../c.wav\n  d.wav\n' > plain.m3u8

# Damaged variants: cut short, and a flipped byte in the header region.
for f in pcm_s16_stereo.wav ima_stereo.wav cbr.mp3 s16.flac q5.ogg s16.ape testlog.csv; do
    size=$(stat -c %s "$f")
    head -c $((size * 2 / 3)) "$f" > "cut_$f"
    cp "$f" "flip_$f"
    printf '\xff' | dd of="flip_$f" bs=1 seek=$((size > 64 ? 40 : 0)) conv=notrunc status=none
done

# Fragments that lie: a run past the file, a sample count that overflows, a
# fragment of a track the movie lacks, a traf beyond its moof, a moof of its
# header alone (its boxes then stand at the top), an index pointing at itself.
/usr/bin/python3 - <<'PY'
import struct
src = open('frag_moofs.m4a', 'rb').read()
def patch(name, box, at, fmt, value, nth=0):
    b = bytearray(src)
    pos = -1
    for _ in range(nth + 1):
        pos = b.index(box, pos + 1)
    struct.pack_into(fmt, b, pos - 4 + at, value)
    open(name, 'wb').write(bytes(b))
patch('frag_run_past_end.m4a', b'trun', 16, '>I', 0x7FFFFFF0)
patch('frag_run_before_start.m4a', b'trun', 16, '>I', 0x80000000)
patch('frag_count_overflow.m4a', b'trun', 12, '>I', 0xFFFFFFFF)
patch('frag_track_9.m4a', b'tfhd', 12, '>I', 9)
patch('frag_traf_beyond_moof.m4a', b'traf', 0, '>I', 0x7FFFFFFF, 1)
patch('frag_moof_of_8.m4a', b'moof', 0, '>I', 8, 1)
patch('frag_tfra_self.m4a', b'tfra', 32, '>Q', src.index(b'tfra') - 4)
PY

# Inputs that once broke a target, kept so they are run every time.
cp "$here/found/"* .

cd ..
rm -rf "$out"
mv "$out.tmp" "$out"
