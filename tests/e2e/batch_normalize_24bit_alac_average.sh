#!/usr/bin/env bash
# A folder of 24-bit ALAC files normalized to their average level through the
# batch window with the keys alone, as batch_normalize_24bit_flac.sh does with
# FLAC. The saved test level is the average, so the window offers ALAC its 16-bit
# row at 89 dB; the files are measured on their own 24-bit scale, where that is
# 137 dB: a square wave comes back with ffmpeg's ReplayGain level 137 dB on the
# 24-bit scale (48.16 dB above the 16-bit one), unclipped, not 48 dB lower.
# ffprobe, ffmpeg's replaygain filter and sox stats judge them.
#   batch_normalize_24bit_alac_average.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox ffmpeg ffprobe python3

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user

fail() { e2e_fail_in_folder "$@"; }

music=$work/music
mkdir -p "$music"
for name in a b; do
  # A square wave of exactly two values, 30 dB under full scale.
  python3 - "$work/$name.wav" <<'PY'
import struct, sys, wave
a = round(8388607 * 10 ** (-30 / 20))
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(3); w.setframerate(44100)
    frames = bytearray()
    for i in range(44100):
        v = a if (i // 50) % 2 == 0 else -a
        frames += struct.pack("<i", v)[:3] * 2
    w.writeframes(bytes(frames))
PY
  ffmpeg -v error -i "$work/$name.wav" -c:a alac -sample_fmt s32p "$music/$name.m4a"
done
before_a=$(sha256sum <"$music/a.m4a")

# The chooser offers MP4 (its second type), the batch window opens on the
# folder, levels in dB, average level.
mkdir -p "$XDG_CONFIG_HOME/Tarq Software"
cat >"$XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini" <<INI
[Settings]
Processor=1
PatchFolder=$music
ShowDb=1
Test Level=1
INI

e2e_batch_normalize_with_keys ALAC

[ "$(sha256sum <"$music/a.m4a")" != "$before_a" ] || fail "a.m4a was not normalized"
for name in a b; do
  f=$music/$name.m4a
  [ "$(ffprobe -v error -show_entries stream=bits_per_raw_sample -of csv=p=0 "$f")" = 24 ] \
    || fail "$name.m4a is no longer 24-bit"
  ffmpeg -v error -y -i "$f" -c:a pcm_s32le "$work/$name.out.wav" || fail "ffmpeg cannot decode $name.m4a"
  for ch in 0 1; do
    gain=$(ffmpeg -hide_banner -nostats -i "$work/$name.out.wav" -af "pan=stereo|c0=c$ch|c1=c$ch,replaygain" \
      -f null - 2>&1 | sed -n 's/.*track_gain = \([-+0-9.]*\) dB.*/\1/p')
    level=$(python3 -c "import sys; print(round(89 - float(sys.argv[1]) + 48.16, 2))" "$gain")
    python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - 137) < 0.3 else 1)" "$level" \
      || fail "$name.m4a channel $ch stands at $level dB on the 24-bit scale, not 137"
    echo "ok: $name.m4a channel $ch stands at $level dB"
  done
  # Still a square of two values: its peak is its RMS, under full scale.
  levels=$(sox "$work/$name.out.wav" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4} /^Pk lev dB/ {print $4}')
  python3 -c "import sys; p=[float(x) for x in sys.argv[1:]]; sys.exit(0 if len(p)==2 and abs(p[0]-p[1])<0.05 and p[0]<-1 else 1)" $levels \
    || fail "$name.m4a has peak and RMS '$levels' dBFS, not one level under full scale"
done
extra=$(ls -A "$music" | grep -v -x -e a.m4a -e b.m4a || true)
[ -z "$extra" ] || fail "left beside the files: $extra"
echo "PASS"
