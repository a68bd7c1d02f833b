#!/usr/bin/env bash
# A folder of 24-bit FLAC files normalized through the batch window with the keys
# alone: Ctrl+P opens the batch type chooser on FLAC, Return opens the batch
# window on the folder, Ctrl+J normalizes, Return closes the finished progress
# window. The window takes the files' 24-bit depth, so both files come back at
# the 24-bit reference (137 dB, 1.47 dB under full scale): flac -t, soxi and sox
# stats judge them.
#   batch_normalize_24bit_flac.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox soxi flac python3

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user

fail() { e2e_fail_in_folder "$@"; }

music=$work/music
mkdir -p "$music"
for name in a b; do
  sox -n -r 44100 -c 2 -b 24 "$music/$name.flac" synth 1 sine 440 sine 660 vol -10dB
done
before_a=$(sha256sum <"$music/a.flac")

# The chooser offers FLAC (its fourth type), the batch window opens on the
# folder, levels in dB.
mkdir -p "$XDG_CONFIG_HOME/Tarq Software"
cat >"$XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini" <<INI
[Settings]
Processor=3
PatchFolder=$music
ShowDb=1
INI

e2e_batch_normalize_with_keys FLAC

[ "$(sha256sum <"$music/a.flac")" != "$before_a" ] || fail "a.flac was not normalized"
for name in a b; do
  f=$music/$name.flac
  flac -s -t "$f" || fail "flac -t finds $name.flac damaged"
  [ "$(soxi -b "$f")" = 24 ] || fail "$name.flac is no longer 24-bit"
  peaks=$(sox "$f" -n stats 2>&1 | awk '/^Pk lev dB/ {print $5, $6}')
  python3 -c "import sys; p=[float(x) for x in sys.argv[1:]]; sys.exit(0 if len(p)==2 and all(abs(x+1.47)<0.15 for x in p) else 1)" $peaks \
    || fail "$name.flac peaks at '$peaks' dBFS, not -1.47"
  echo "ok: $name.flac peaks at $peaks dBFS"
done
extra=$(ls -A "$music" | grep -v -x -e a.flac -e b.flac || true)
[ -z "$extra" ] || fail "left beside the files: $extra"
echo "PASS"
