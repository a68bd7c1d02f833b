/*
 * Builds a collection of audio files by running encoders and taggers on one generated tone, and
 * returns a description of each. Order matters: the tone and cover come first, then the plain
 * encodes, then the tagged copies made from those. Files already in the folder are reused, so a
 * later call with the same folder mainly rebuilds the list. An audio file that cannot be made is
 * reported as a test failure and left out, while a failed shared input ends the work early with
 * what was gathered so far.
 */
#include "support/ordinary_files.h"

#include "batch/batch_file_info.h"
#include "codecs/common/ape_codec_test_support.h"
#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace plenvo::test {

namespace {

// A failing tool becomes a nonfatal test failure that shows the command and its error output. The
// test goes on, so callers have to act on the returned value.
bool Run(const QString& program, const QStringList& args)
{
    const ToolResult r = RunTool(program, args);
    EXPECT_TRUE(r.ok()) << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                        << r.err.toStdString();
    return r.ok();
}

// The file reaches the script as sys.argv[1], so names with spaces need no quoting inside the
// Python source. The absolute path bypasses PATH, so the modules used below must be installed for
// that interpreter.
bool Python(const QString& script, const QString& file)
{
    return Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file});
}

// A copy of the file made by an encoder, then tagged by `tag` (false: failed).
template <class Tag>
bool Tagged(const QString& from, const QString& to, Tag tag)
{
    // QFile::copy does not overwrite, so an old target has to go first. The tagger then runs only
    // on a copy that succeeded.
    QFile::remove(to);
    return QFile::copy(from, to) && tag(to);
}

} // namespace

// The folder must exist beforehand, as nothing here creates it. A returned list may be shorter
// than the number of add calls, so callers should find entries by name and not by position.
std::vector<OrdinaryFile> MakeOrdinaryFiles(const QString& folder)
{
    const QDir dir(folder);
    const auto at = [&dir](const QString& name) { return dir.filePath(name); };
    std::vector<OrdinaryFile> files;
    // Each file is named for what made it.
    const auto add = [&](const QString& name, int fileType, bool lossy, const std::function<bool(const QString&)>& make) {
        const QString path = at(name);
        // An existing file is taken by its name alone, without looking inside. After a change to a
        // recipe, a folder filled earlier still holds the old result.
        if (!QFileInfo::exists(path) && !make(path)) {
            ADD_FAILURE() << name.toStdString() << " could not be made";
            // A half-written output left here would pass the exists check of the next call and be
            // listed as a finished file.
            QFile::remove(path);
            return;
        }
        // Only ALAC gets two different types: "ffmpeg alac.m4a" is stored with kBatchAlac as file
        // type and kBatchAac as batch type, while a FLAC file has kBatchFlac for both.
        const int batchType = fileType == kBatchAlac ? kBatchAac : fileType;
        files.push_back({name, path, fileType, batchType, lossy});
    };
    const QString tone = at("tone.wav");
    // Two seconds of 16-bit stereo with a different sine in each channel, 440 Hz and 661 Hz, at
    // half volume. That makes 2 × 44100 × 2 channels × 2 bytes = 352800 bytes of samples.
    if (!QFileInfo::exists(tone)
        && !Run("sox", {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "2", "sine", "440",
                        "sine", "661", "vol", "0.5"}))
        return files;
    const QString cover = at("cover.png");
    if (!QFileInfo::exists(cover)
        && !Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", cover}))
        return files;
    const auto sox = [&tone](const QStringList& format) {
        // The returned recipe holds its own copy of the options. They stand between input and
        // output because sox applies format options to the file named after them: sox({"-b",
        // "24"}) runs "sox -q tone.wav -b 24 out".
        return [&tone, format](const QString& out) { return Run("sox", QStringList{"-q", tone} + format + QStringList{out}); };
    };
    const auto ffmpeg = [&tone](const QStringList& codec) {
        return [&tone, codec](const QString& out) {
            // Options after -i apply to the output, whose container ffmpeg picks from the file
            // extension unless the options hold -f. With -y it does not stop to ask about
            // overwriting.
            return Run("ffmpeg", QStringList{"-v", "error", "-y", "-i", tone} + codec + QStringList{out});
        };
    };
    const auto kid3 = [](const QString& file) {
        // Each -c is one kid3-cli command, run in the order given. The inner single quotes are for
        // kid3-cli's own parser, which would otherwise split the title at its space.
        return Run("kid3-cli", {"-c", "set title 'Kid3 Title'", "-c", "set artist 'Kid3 Artist'", file});
    };

    // WAV: plain PCM and WAVE_FORMAT_EXTENSIBLE (sox and ffmpeg write it above 16 bits), float.
    add("sox 8-bit mono.wav", kBatchWav, false, sox({"-c", "1", "-b", "8", "-e", "unsigned-integer"}));
    add("sox 16-bit.wav", kBatchWav, false, sox({"-b", "16"}));
    add("sox 24-bit extensible.wav", kBatchWav, false, sox({"-b", "24"}));
    add("sox 32-bit extensible.wav", kBatchWav, false, sox({"-b", "32", "-e", "signed-integer"}));
    add("sox float.wav", kBatchWav, false, sox({"-b", "32", "-e", "floating-point"}));
    add("ffmpeg u8.wav", kBatchWav, false, ffmpeg({"-c:a", "pcm_u8"}));
    // ffmpeg puts a LIST chunk naming its encoder before the samples, so the data does not start
    // right after the format chunk.
    add("ffmpeg 16-bit list.wav", kBatchWav, false, ffmpeg({"-c:a", "pcm_s16le"}));
    add("ffmpeg 24-bit extensible.wav", kBatchWav, false, ffmpeg({"-c:a", "pcm_s24le"}));
    add("ffmpeg float.wav", kBatchWav, false, ffmpeg({"-c:a", "pcm_f32le"}));
    add("mutagen id3 chunk.wav", kBatchWav, false, [&](const QString& out) {
        return Tagged(tone, out, [](const QString& f) {
            // The copied tone has no ID3 tag, and w.tags is None until add_tags() makes one.
            return Python("import sys, mutagen.wave, mutagen.id3\nw=mutagen.wave.WAVE(sys.argv[1])\nw.add_tags()\n"
                          "w.tags.add(mutagen.id3.TIT2(encoding=3, text='Mutagen Title'))\nw.save()",
                          f);
        });
    });
    add("kid3 id3 chunk.wav", kBatchWav, false, [&](const QString& out) { return Tagged(tone, out, kid3); });

    // MP3.
    const QString cbr = at("lame CBR.mp3");
    // The tagged MP3s below are copies of this file, so it must be added before them. If it fails,
    // their copies fail too.
    add("lame CBR.mp3", kBatchMp3, true, [&](const QString& out) {
        return Run("lame", {"--quiet", "-b", "128", tone, out});
    });
    add("lame VBR.mp3", kBatchMp3, true, [&](const QString& out) { return Run("lame", {"--quiet", "-V", "4", tone, out}); });
    add("ffmpeg.mp3", kBatchMp3, true, ffmpeg({"-c:a", "libmp3lame", "-b:a", "160k"}));
    add("mutagen id3v2.3.mp3", kBatchMp3, true, [&](const QString& out) {
        return Tagged(cbr, out, [](const QString& f) {
            // encoding=1 is UTF-16, because ID3v2.3 has no UTF-8 text (encoding=3). Without
            // v2_version=3 mutagen would save the tag as v2.4.
            return Python("import sys\nfrom mutagen.id3 import ID3, TIT2, TPE1\nt=ID3()\n"
                          "t.add(TIT2(encoding=1, text='Mutagen Title'))\nt.add(TPE1(encoding=1, text='Mutagen'))\n"
                          "t.save(sys.argv[1], v2_version=3)",
                          f);
        });
    });
    add("eyeD3 id3v2.4 cover.mp3", kBatchMp3, true, [&](const QString& out) {
        return Tagged(cbr, out, [&cover](const QString& f) {
            // eyeD3 takes the picture type after a colon behind the image path.
            return Run("eyeD3", {"--quiet", "--to-v2.4", "-t", "EyeD3 Title", "-a", "EyeD3", "--add-image",
                                 cover + ":FRONT_COVER", f});
        });
    });
    add("kid3.mp3", kBatchMp3, true, [&](const QString& out) { return Tagged(cbr, out, kid3); });

    // FLAC, also of unknown length (ffmpeg writing to a pipe cannot go back to STREAMINFO).
    const QString reference = at("flac.flac");
    add("flac.flac", kBatchFlac, false, [&](const QString& out) { return Run("flac", {"-s", "-f", "-o", out, tone}); });
    add("ffmpeg.flac", kBatchFlac, false, ffmpeg({"-c:a", "flac"}));
    add("ffmpeg piped unknown length.flac", kBatchFlac, false, [&](const QString& out) {
        // The pipe has no extension to pick a container from, hence the explicit -f flac. The
        // output is collected in memory and written to the file only when ffmpeg succeeded.
        const ToolResult r = RunTool("ffmpeg", {"-v", "error", "-i", tone, "-f", "flac", "pipe:1"});
        return r.ok() && WriteAll(out, r.out);
    });
    add("metaflac tags cover.flac", kBatchFlac, false, [&](const QString& out) {
        return Tagged(reference, out, [&cover](const QString& f) {
            return Run("metaflac", {"--set-tag=TITLE=Metaflac Title", "--set-tag=ARTIST=Metaflac",
                                    "--import-picture-from=" + cover, f});
        });
    });
    add("mutagen.flac", kBatchFlac, false, [&](const QString& out) {
        return Tagged(reference, out, [](const QString& f) {
            return Python("import sys, mutagen.flac\nt=mutagen.flac.FLAC(sys.argv[1])\nt['title']='Mutagen Title'\n"
                          "t['artist']='Mutagen'\nt.save()",
                          f);
        });
    });
    add("kid3.flac", kBatchFlac, false, [&](const QString& out) { return Tagged(reference, out, kid3); });
    // Tags behind the frames: written there by a tagger, or a tag file appended
    // with cat (the tag alone, as mutagen writes it into an empty file).
    const QString id3Only = at("id3 tag only.bin");
    // v1=2 makes mutagen add an ID3v1 tag even where there was none, so this file is an ID3v2 tag
    // followed by the 128 bytes of ID3v1. The two slices below rely on that layout.
    if (!QFileInfo::exists(id3Only)
        && !(WriteAll(id3Only, QByteArray())
             && Python("import sys\nfrom mutagen.id3 import ID3, TIT2, TPE1\nt=ID3()\n"
                       "t.add(TIT2(encoding=3, text='Appended Title'))\nt.add(TPE1(encoding=3, text='Appended'))\n"
                       "t.save(sys.argv[1], v1=2)",
                       id3Only)))
        return files;
    const QByteArray id3 = ReadAll(id3Only);
    const auto appended = [&](const QByteArray& tag) {
        // The reference is read when the recipe runs, so not at all if the output already exists.
        return [&reference, tag](const QString& out) { return WriteAll(out, ReadAll(reference) + tag); };
    };
    // ID3v1 has a fixed size of 128 bytes at the very end. Of a 1152-byte tag file, this takes the
    // last 128 bytes.
    add("cat id3v1 appended.flac", kBatchFlac, false, appended(id3.right(128)));
    // The rest is the ID3v2 tag: the first 1024 bytes in the same example.
    add("cat id3v2 appended.flac", kBatchFlac, false, appended(id3.chopped(128)));
    add("mutagen apev2 appended.flac", kBatchFlac, false, [&](const QString& out) {
        return Tagged(reference, out, [](const QString& f) {
            return Python("import sys, mutagen.apev2\nt=mutagen.apev2.APEv2()\nt['Title']='Mutagen Title'\n"
                          "t.save(sys.argv[1])",
                          f);
        });
    });
    add("mutagen id3v2 and id3v1.flac", kBatchFlac, false, [&](const QString& out) {
        return Tagged(reference, out, [](const QString& f) {
            // mutagen writes the ID3v2 tag at the start of the file, ahead of the FLAC marker, and
            // v1=2 adds the ID3v1 tag at the end. The stream thus has a foreign tag on both sides.
            return Python("import sys\nfrom mutagen.id3 import ID3, TIT2\nt=ID3()\n"
                          "t.add(TIT2(encoding=3, text='Mutagen Title'))\nt.save(sys.argv[1], v1=2)",
                          f);
        });
    });

    // Ogg Vorbis.
    const QString oggenc = at("oggenc.ogg");
    add("oggenc.ogg", kBatchOgg, true, [&](const QString& out) { return Run("oggenc", {"-Q", "-o", out, tone}); });
    add("ffmpeg.ogg", kBatchOgg, true, ffmpeg({"-c:a", "libvorbis"}));
    add("vorbiscomment.ogg", kBatchOgg, true, [&](const QString& out) {
        return Tagged(oggenc, out, [](const QString& f) {
            // -w replaces the existing comments instead of adding to them, and the -t options
            // supply the new ones in place of standard input.
            return Run("vorbiscomment", {"-w", "-t", "TITLE=Vorbiscomment Title", "-t", "ARTIST=Vorbiscomment", f});
        });
    });
    add("mutagen.ogg", kBatchOgg, true, [&](const QString& out) {
        return Tagged(oggenc, out, [](const QString& f) {
            return Python("import sys, mutagen.oggvorbis\nt=mutagen.oggvorbis.OggVorbis(sys.argv[1])\n"
                          "t['title']='Mutagen Title'\nt.save()",
                          f);
        });
    });
    add("kid3.ogg", kBatchOgg, true, [&](const QString& out) { return Tagged(oggenc, out, kid3); });

    // Monkey's Audio.
    const QString ape = at("fixture encoder.ape");
    add("fixture encoder.ape", kBatchApe, false,
        [&](const QString& out) { return apecodectest::EncodeApeFixture(tone, out); });
    add("mutagen apev2.ape", kBatchApe, false, [&](const QString& out) {
        return Tagged(ape, out, [](const QString& f) {
            return Python("import sys, mutagen.apev2\nt=mutagen.apev2.APEv2()\nt['Title']='Mutagen Title'\n"
                          "t['Artist']='Mutagen'\nt.save(sys.argv[1])",
                          f);
        });
    });

    // AAC in M4A (also fragmented, as streaming services save it) and raw
    // ADTS, ALAC in M4A.
    const QString m4a = at("ffmpeg aac.m4a");
    // These paths must match the names given to add below exactly, since the tagged copies find
    // their source through them.
    const QString alac = at("ffmpeg alac.m4a");
    add("ffmpeg aac.m4a", kBatchAac, true, ffmpeg({"-c:a", "aac", "-b:a", "128k"}));
    add("ffmpeg adts.aac", kBatchAac, true, ffmpeg({"-c:a", "aac", "-b:a", "128k", "-f", "adts"}));
    add("ffmpeg alac.m4a", kBatchAlac, false, ffmpeg({"-c:a", "alac"}));
    // empty_moov writes a moov box that describes no samples; the sound and its sample tables
    // follow in fragments.
    add("ffmpeg fragmented aac.m4a", kBatchAac, true,
        ffmpeg({"-c:a", "aac", "-b:a", "128k", "-movflags", "frag_keyframe+empty_moov"}));
    // An audiobook's chapters (ffmpeg's -map_chapters): a chapter text track the
    // sound names, and a chpl list.
    const QString chapters = at("chapters.txt");
    // Times count in units of TIMEBASE, so START=1000 and END=2000 at 1/1000 mean second 1 to
    // second 2. The two chapters together cover the two-second tone.
    if (!QFileInfo::exists(chapters)
        && !WriteAll(chapters, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n"))
        return files;
    const auto withChapters = [&tone, &chapters](const QStringList& codec) {
        return [&tone, &chapters, codec](const QString& out) {
            // Input 0 is the tone and input 1 the chapter file: the sound is mapped from the
            // first, metadata and chapters from the second. Swapping the two -i options would
            // break these numbers.
            return Run("ffmpeg", QStringList{"-v", "error", "-y", "-i", tone, "-i", chapters, "-map", "0:a",
                                             "-map_metadata", "1", "-map_chapters", "1"}
                           + codec + QStringList{out});
        };
    };
    add("ffmpeg chapters aac.m4a", kBatchAac, true, withChapters({"-c:a", "aac", "-b:a", "128k"}));
    add("ffmpeg chapters alac.m4a", kBatchAlac, false, withChapters({"-c:a", "alac"}));
    const auto atomicParsley = [&cover](const QString& f) {
        // --overWrite makes AtomicParsley change the given copy; without it the result goes to a
        // separate file beside it.
        return Run("AtomicParsley", {f, "--title", "AtomicParsley Title", "--artist", "AtomicParsley",
                                     "--artwork", cover, "--overWrite"});
    };
    const auto mutagenMp4 = [](const QString& f) {
        // The doubled backslash leaves \xa9 for Python to decode into the first character of the
        // MP4 atom name. mutagen expects a list of values for these text atoms.
        return Python("import sys, mutagen.mp4\nt=mutagen.mp4.MP4(sys.argv[1])\nt['\\xa9nam']=['Mutagen Title']\n"
                      "t['\\xa9ART']=['Mutagen']\nt.save()",
                      f);
    };
    add("atomicparsley aac.m4a", kBatchAac, true, [&](const QString& out) { return Tagged(m4a, out, atomicParsley); });
    add("mutagen aac.m4a", kBatchAac, true, [&](const QString& out) { return Tagged(m4a, out, mutagenMp4); });
    add("kid3 aac.m4a", kBatchAac, true, [&](const QString& out) { return Tagged(m4a, out, kid3); });
    add("atomicparsley alac.m4a", kBatchAlac, false, [&](const QString& out) { return Tagged(alac, out, atomicParsley); });
    add("mutagen alac.m4a", kBatchAlac, false, [&](const QString& out) { return Tagged(alac, out, mutagenMp4); });
    // AtomicParsley breaks a fragmented file's offsets; mutagen keeps them.
    add("mutagen fragmented aac.m4a", kBatchAac, true,
        [&](const QString& out) { return Tagged(at("ffmpeg fragmented aac.m4a"), out, mutagenMp4); });
    return files;
}

} // namespace plenvo::test
