#!/usr/bin/env bash
# Ordinary files that every player plays open, test, normalize and save in the
# real program under a private X server, with no box: a FLAC of unknown length
# (ffmpeg writing to a pipe), FLACs with an ID3v1 or an ID3v2 tag appended behind
# their frames (cat), a fragmented M4A, a WAV whose data size is not a whole
# number of frames, and AAC and ALAC M4A with chapters (a chapter text track).
# Each is opened from the command line and through File > Open; flac -t,
# metaflac, tail -c, mutagen and ffprobe judge what Save wrote (mutagen tags the
# fragmented M4A and writes the appended tags).
#   ordinary_files_open.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox ffmpeg ffprobe flac metaflac

root=$(mktemp -d)
work=
pid=
cleanup() { e2e_cleanup; rm -rf "$root"; }
trap cleanup EXIT

fail() { e2e_fail_in_folder "($case) $*"; }

probe() { ffprobe -v error -show_entries "$2" -of default=nw=1:nk=1 "$1" 2>/dev/null; }

# The three files, made from 3 s of a -12 dBFS tone.
make_file() {
  local kind=$1 wav=$work/s.wav
  sox -n -r 44100 -c 2 -b 16 "$wav" synth 3 sine 440 gain -n -12
  case $kind in
    pipe.flac) ffmpeg -v error -i "$wav" -f flac - >"$music/$kind" ;;
    id3v1.flac | id3v2.flac)
      # The tags mutagen writes into an empty file: an ID3v2 tag, then the ID3v1 tag's 128 bytes.
      : >"$work/tags"
      /usr/bin/python3 -c "import sys;from mutagen.id3 import ID3,TIT2;t=ID3();t.add(TIT2(encoding=3,text='Appended'));t.save(sys.argv[1],v1=2)" "$work/tags"
      if [ "$kind" = id3v1.flac ]; then tail -c 128 "$work/tags" >"$work/tag"; else head -c -128 "$work/tags" >"$work/tag"; fi
      flac -s -o "$work/plain.flac" "$wav"
      cat "$work/plain.flac" "$work/tag" >"$music/$kind" ;;
    frag.m4a)
      ffmpeg -v error -i "$wav" -c:a aac -movflags frag_keyframe+empty_moov "$music/$kind"
      /usr/bin/python3 -c "import sys;from mutagen.mp4 import MP4;f=MP4(sys.argv[1]);f['\xa9nam']=['Fragments'];f.save()" "$music/$kind" ;;
    chapters.m4a|chapters-alac.m4a)
      printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=3000\ntitle=Two\n' >"$work/ch.txt"
      local codec=aac
      [ "$kind" = chapters.m4a ] || codec=alac
      ffmpeg -v error -i "$wav" -i "$work/ch.txt" -map 0:a -map_metadata 1 -map_chapters 1 -c:a $codec "$music/$kind" ;;
    odd.wav)
      /usr/bin/python3 -c "import struct,sys;d=bytearray(open(sys.argv[1],'rb').read());struct.pack_into('<I',d,40,len(d)-45);open(sys.argv[2],'wb').write(d)" \
        "$wav" "$music/$kind" ;;
  esac
}

# What the outside tools say of a saved file.
judge() {
  local kind=$1 file=$music/$1
  case $kind in
    pipe.flac)
      flac -s -t "$file" 2>/dev/null || fail "flac -t finds the saved file damaged"
      [ "$(metaflac --show-total-samples "$file")" = 132300 ] \
        || fail "the saved STREAMINFO counts $(metaflac --show-total-samples "$file") samples, not 132300"
      echo "ok: flac -t passes, metaflac counts $(metaflac --show-total-samples "$file") samples" ;;
    id3v1.flac | id3v2.flac)
      local size samples
      size=$(stat -c %s "$work/tag")
      cmp -s <(tail -c "$size" "$file") "$work/tag" || fail "the last $size bytes of the saved file are not the tag"
      head -c "-$size" "$file" >"$work/frames.flac"
      flac -s -t "$work/frames.flac" 2>/dev/null || fail "flac -t finds the saved frames damaged"
      samples=$(metaflac --show-total-samples "$work/frames.flac")
      [ "$samples" = 132300 ] || fail "the saved STREAMINFO counts $samples samples, not 132300"
      if [ "$kind" = id3v1.flac ]; then
        local title
        title=$(/usr/bin/python3 -c "import sys;from mutagen.id3 import ID3;print(ID3(sys.argv[1])['TIT2'].text[0])" "$file")
        [ "$title" = Appended ] || fail "mutagen reads the title '$title' of the ID3v1 tag"
        echo "ok: tail -c $size is the tag, mutagen reads its title '$title'; flac -t passes the frames, metaflac counts $samples samples"
      else
        echo "ok: tail -c $size is the tag; flac -t passes the frames, metaflac counts $samples samples"
      fi ;;
    frag.m4a)
      local seconds
      seconds=$(probe "$file" format=duration)
      /usr/bin/python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - 3.0) < 0.05 else 1)" "$seconds" \
        || fail "ffprobe reads $seconds s of the saved file"
      [ "$(probe "$file" stream=codec_name)" = aac ] || fail "the saved file holds no AAC"
      [ "$(probe "$file" format_tags=title)" = Fragments ] || fail "the saved file lost its title"
      echo "ok: ffprobe reads $seconds s of AAC titled '$(probe "$file" format_tags=title)'" ;;
    chapters.m4a|chapters-alac.m4a)
      local chapters streams
      chapters=$(ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title -of csv=p=0 "$file" | tr '\n' ' ')
      [ "$chapters" = "0.000000,1.000000,One 1.000000,3.000000,Two " ] || fail "ffprobe lists the chapters '$chapters'"
      streams=$(probe "$file" stream=codec_type | tr '\n' ' ')
      [ "$streams" = "audio data " ] || fail "the saved file holds the streams '$streams'"
      echo "ok: ffprobe lists the chapters '$chapters' and the streams '$streams'" ;;
    odd.wav)
      local data
      data=$(/usr/bin/python3 -c "import struct,sys;d=open(sys.argv[1],'rb').read();print(struct.unpack_from('<I',d,40)[0])" "$file")
      [ $((data % 4)) = 0 ] || fail "the saved data size $data is not a whole number of frames"
      [ "$(probe "$file" stream=duration_ts)" = 132299 ] || fail "ffprobe reads $(probe "$file" stream=duration_ts) samples"
      echo "ok: data size $data, ffprobe reads 132299 samples" ;;
  esac
}

run_case() {
  local kind=$1 way=$2
  e2e_begin_case "$kind opened $way" "$root/$kind-${way// /-}"
  make_file "$kind"
  e2e_open_song "$way" "$music/$kind"

  # Test writes its row only for a file it could measure: a refusal box would
  # have ended the open instead.
  database() { grep -qF "$kind" "$(find "$XDG_DATA_HOME" -name TestLog.csv -print -quit)" 2>/dev/null; }
  last_press=-10
  wait_for "the test's row" 60 e2e_press_until "$wid" ctrl+l database
  # Save names the ".bak" when it begins; the outside tools judge the file once
  # it is whole, and Save has ended once its "Saving" window has closed too.
  saving() { [ -e "$music/${kind%.*}.bak" ]; }
  e2e_normalize_round=-20
  wait_for "Save" 120 e2e_normalize_then saving ctrl+s
  e2e_judge_when_whole "the saved file whole" 120 judge "$kind"
  local since=$SECONDS
  no_window() { [ -z "$(e2e_window '^Plenvo 8\.8$')" ]; }
  wait_for "the end of Save" 90 e2e_check_or_expired "$since" 60 no_window
  [ ! -s "$PLENVO_MESSAGE_LOG" ] || fail "a box: $(tr '\f' ' ' <"$PLENVO_MESSAGE_LOG")"
  no_window || fail "a window is open: $(xdotool getwindowname "$(e2e_window '^Plenvo 8\.8$')")"
  e2e_end_program
}

for kind in pipe.flac id3v1.flac id3v2.flac frag.m4a odd.wav chapters.m4a chapters-alac.m4a; do
  for way in "from the command line" "through File Open"; do
    run_case "$kind" "$way"
  done
done
echo "PASS"
