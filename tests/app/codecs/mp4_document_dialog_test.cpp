// The main dialog's AAC and ALAC document methods: the restores of Undo/Redo give
// the open's working WAV again, byte for byte, and never change the kept file; the
// saves write what ffmpeg and mutagen read back; failures leave files as they were.
#include "../shell_fixture.h"
#include "codecs/decoders/aac_decoder.h"
#include "codecs/mp4/alac_m4a.h"
#include "codecs/mp4/mp4_test_support.h"
#include "settings/encoder_settings.h"

#include <QDir>

using namespace plenvo;
using namespace mp4test;

namespace {

// Checks the dialog's AAC and ALAC restores and saves on real files made with ffmpeg, sox and
// mutagen. A restore writes the working WAV again from a kept version. A save takes the working
// WAV from m_strFileName and the previous document from g_pszSourcePath, whose tags carry over,
// and writes to m_strOpenPath. Saved files are read back with outside tools, so a mistake shared
// by the program's own writer and reader would still show. Failure tests compare bytes before and
// after and search the folder for leftover names.
class Mp4DocumentDialog : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
        // Only the address is kept; the base fixture owns the dialog.
        dlg = &makeDialog();
        wav = path("source.wav");
        ASSERT_TRUE(MakeWav(wav, 16, 2, 1.5));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The folder's file names, to show that no companion file is left behind.
    QStringList names() const { return QDir(m_dir.path()).entryList(QDir::Files, QDir::Name); }

    // A file tagged with mutagen (title, artist, track 3/9).
    void Tag(const QString& file)
    {
        // The doubled backslash leaves the \xa9 escape for Python to read, while \n becomes a real
        // line break in the script. A failed assertion returns from Tag alone, so the calling test
        // runs on, though it is marked as failed.
        ASSERT_TRUE(Exec("/usr/bin/python3",
                         {"-c",
                          "import sys,mutagen.mp4 as m\nf=m.MP4(sys.argv[1])\n"
                          "f['\\xa9nam']=['Kept title'];f['\\xa9ART']=['Kept artist']\n"
                          "f['trkn']=[(3,9)];f.save()\n",
                          file}));
    }

    QString MutagenItem(const QString& file, const QString& key)
    {
        QByteArray out;
        // The result of the run is not checked: if Python fails or the item is absent, the
        // returned text simply does not match what the test expects (a missing item prints None).
        Exec("/usr/bin/python3",
             {"-c", "import sys,mutagen.mp4 as m\nprint(m.MP4(sys.argv[1]).get(sys.argv[2]))",
              file, key},
             &out);
        return QString::fromUtf8(out).trimmed();
    }

    CPlenvov10Dlg* dlg = nullptr;
    QString wav;
};

TEST_F(Mp4DocumentDialog, AacRestoreGivesTheOpensWorkingWavAgain)
{
    struct Case {
        const char* name;
        QStringList ffmpegArgs;
        bool mp4;
    };
    const std::vector<Case> cases = {
        // Kept versions carry the ".bak" name: the content decides, not the name.
        {"song.bak", {"-c:a", "aac", "-b:a", "128k", "-f", "mp4"}, true},
        {"raw.bak", {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString kept = path(c.name);
        ASSERT_TRUE(Ffmpeg(QStringList{"-i", wav} + c.ffmpegArgs + QStringList{kept}));
        const QByteArray keptBytes = ReadAll(kept);

        const QString opened = path("opened.wav");
        // The reference comes from the decoders used by the open, picked by container. The restore
        // has to match the whole file, header included, not just the samples.
        const auto open = c.mp4 ? codecs::AacMp4DecodeThreadProc(kept, opened)
                                : codecs::AacFileDecodeThreadProc(kept, opened, 0);
        ASSERT_EQ(open.exitCode, 0);

        const QString working = path("work.tmp");
        // Old content at the target shows that the restore replaces an existing file.
        ASSERT_TRUE(WriteAll(working, "stale"));
        dlg->m_bAacInMp4 = c.mp4;
        // Cleared so that the 2 expected below for the raw stream can come only from the restore.
        dlg->m_nChannels = 0;
        dlg->m_bStopRequested = 1; // a stop during the restore is swallowed
        EXPECT_EQ(dlg->RestoreAacWorkingWav(kept, working), 1);
        EXPECT_EQ(ReadAll(working), ReadAll(opened));
        EXPECT_EQ(ReadAll(kept), keptBytes);
        EXPECT_EQ(dlg->m_nBitsPerSample, 16);
        if (!c.mp4)
            EXPECT_EQ(dlg->m_nChannels, 2);
        EXPECT_TRUE(ShownMessageBoxes().isEmpty());
        EXPECT_FALSE(names().join(' ').contains("_tmp"));
        EXPECT_FALSE(names().join(' ').contains(".part"));
        // Each case starts without the files of the one before, so a result cannot be mistaken for
        // a fresh one.
        QFile::remove(kept);
        QFile::remove(opened);
        QFile::remove(working);
    }
}

TEST_F(Mp4DocumentDialog, AlacRestoreIsLosslessAndKeepsTheKeptFile)
{
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        const QString source = path("src.wav");
        ASSERT_TRUE(MakeWav(source, bits, 2, 1.0));
        const QString kept = path("kept.m4a");
        ASSERT_TRUE(Ffmpeg({"-i", source, "-c:a", "alac", kept}));
        const QByteArray keptBytes = ReadAll(kept);
        const QString working = path("work.tmp");
        ASSERT_TRUE(WriteAll(working, "stale"));

        EXPECT_EQ(dlg->RestoreAlacWorkingWav(kept, working), 1);
        // Only the data chunks are compared, since sox and the decoder may write different headers
        // around the same samples.
        EXPECT_EQ(ParseWavFile(working).data, ParseWavFile(source).data);
        EXPECT_EQ(ReadAll(kept), keptBytes);
        EXPECT_EQ(dlg->m_nBitsPerSample, bits);
        EXPECT_TRUE(ShownMessageBoxes().isEmpty());
        // The source and the kept file are made anew for the next bit depth; the working file is
        // overwritten there with the stale text.
        QFile::remove(kept);
        QFile::remove(source);
    }
}

TEST_F(Mp4DocumentDialog, FailedRestoresLeaveBothFilesAsTheyWere)
{
    const QString m4a = path("good.m4a");
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "alac", m4a}));
    QByteArray damaged = ReadAll(m4a);
    // With half of its bytes gone the file cannot be restored by either method, although its name
    // and its start are still those of an MP4.
    damaged.truncate(damaged.size() / 2);
    const QString kept = path("kept.m4a");
    ASSERT_TRUE(WriteAll(kept, damaged));
    const QString working = path("work.tmp");
    const QByteArray before = ReadAll(wav);
    ASSERT_TRUE(WriteAll(working, before));

    dlg->m_bAacInMp4 = 1;
    EXPECT_EQ(dlg->RestoreAacWorkingWav(kept, working), 0);
    EXPECT_EQ(dlg->RestoreAlacWorkingWav(kept, working), 0);
    EXPECT_EQ(dlg->RestoreAlacWorkingWav(path("missing.m4a"), working), 0);
    // Checked once after three failures: the damaged file as AAC, the same file as ALAC, and a
    // path that does not exist.
    EXPECT_EQ(ReadAll(working), before);
    EXPECT_EQ(ReadAll(kept), damaged);
    // The decoders' words would name the kept version: Undo and Redo say what
    // happened to the user's file instead.
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_FALSE(names().join(' ').contains("_tmp"));
    EXPECT_FALSE(names().join(' ').contains(".part"));
}

TEST_F(Mp4DocumentDialog, AKeptVersionWithoutAnAacTrackFailsWithoutABox)
{
    const QString kept = path("kept.m4a");
    // The file is a sound MP4 whose only track is ALAC, so the failure comes from the codec and
    // not from damage.
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "alac", kept})); // no AAC track
    const QString working = path("work.tmp");
    dlg->m_bAacInMp4 = 1;
    EXPECT_EQ(dlg->RestoreAacWorkingWav(kept, working), 0);
    // The second call must fail in the same silent way, so nothing left by the first may change
    // the result.
    EXPECT_EQ(dlg->RestoreAacWorkingWav(kept, working), 0);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

TEST_F(Mp4DocumentDialog, AlacSaveRebuildsTheDocumentAroundTheWorkingWav)
{
    const QString previous = path("previous.m4a");
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "alac", "-f", "ipod", previous}));
    Tag(previous);
    const QString working = path("song.tmp");
    // Half the volume makes the working audio differ from the previous document, so a match below
    // proves that new samples were written and not the old ones copied. The type is given with -t
    // because the .tmp ending tells sox nothing.
    ASSERT_TRUE(Exec("sox", {wav, "-t", "wav", working, "vol", "0.5"}));
    dlg->m_strFileName = working;
    dlg->g_pszSourcePath = previous;
    dlg->m_strOpenPath = path("song.m4a");

    ASSERT_EQ(dlg->SaveAlacM4aFile(), 1);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_EQ(FfmpegPcm(path("song.m4a"), "s16le", path("dec.raw")), ParseWavFile(working).data);
    // The key goes to Python as an argument, so the sign before nam is written as its two UTF-8
    // bytes, C2 A9.
    EXPECT_EQ(MutagenItem(path("song.m4a"), "\xc2\xa9nam"), "['Kept title']");
    EXPECT_EQ(MutagenItem(path("song.m4a"), "trkn"), "[(3, 9)]");
}

TEST_F(Mp4DocumentDialog, AacSaveKeepsItemsAndThePreviousBitRate)
{
    const QString previous = path("previous.m4a");
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "aac", "-b:a", "96k", "-f", "mp4", previous}));
    Tag(previous);
    dlg->m_strFileName = wav;
    dlg->g_pszSourcePath = previous;
    dlg->m_strOpenPath = path("song.m4a");
    dlg->m_bAacInMp4 = 1;

    ASSERT_EQ(dlg->SaveAacMp4File(), 1);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_EQ(Probe(path("song.m4a"), "codec_name"), "aac");
    EXPECT_EQ(Probe(path("song.m4a"), "channels"), "2");
    // (96 / 2) kbit/s per channel.
    const int rate = Probe(path("song.m4a"), "bit_rate").toInt();
    // The probed rate is that of the encoded audio and drifts from the 96000 of the previous file,
    // so a wide band is accepted.
    EXPECT_GT(rate, 60000);
    EXPECT_LT(rate, 130000);
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break the A of ART would become part of it. The n of nam is no hex digit, so that key needs
    // no split.
    EXPECT_EQ(MutagenItem(path("song.m4a"), "\xc2\xa9" "ART"), "['Kept artist']");
    EXPECT_EQ(MutagenItem(path("song.m4a"), "trkn"), "[(3, 9)]");

    // A raw document is written as ADTS frames.
    const QString rawPrevious = path("previous.aac");
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "aac", "-f", "adts", rawPrevious}));
    dlg->g_pszSourcePath = rawPrevious;
    dlg->m_strOpenPath = path("raw.aac");
    // The first half left this at 1, and it has to be cleared for the raw form.
    dlg->m_bAacInMp4 = 0;
    ASSERT_EQ(dlg->SaveAacMp4File(), 1);
    QByteArray format;
    // The output options drop the section wrapper and the key, so only the bare value is left to
    // compare.
    ASSERT_TRUE(Exec("ffprobe", {"-v", "error", "-show_entries", "format=format_name", "-of",
                                 "default=nw=1:nk=1", path("raw.aac")},
                     &format));
    EXPECT_EQ(format.trimmed(), "aac");
}

TEST_F(Mp4DocumentDialog, AacSaveUsesTheProfileTheSettingsPageStored)
{
    const QString previous = path("previous.m4a");
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "aac", "-b:a", "96k", "-f", "mp4", previous}));
    dlg->m_strFileName = wav;
    dlg->g_pszSourcePath = previous;
    dlg->m_bAacInMp4 = 1;
    // Page index -> what ffprobe names: Main as named, HE-AAC and LD (not made by
    // the encoder library) as LC, LC itself.
    struct Case {
        int profile;
        const char* probed;
    };
    for (const Case c : {Case{0, "Main"}, Case{4, "LC"}, Case{7, "LC"}, Case{2, "LC"}}) {
        SCOPED_TRACE(c.profile);
        StoreAacPage(dlg->m_encoder, *dlg->GetApp(), {64000, 0, c.profile});
        // Each profile gets its own output name, such as song4.m4a, so the probe cannot read the
        // result of an earlier case.
        dlg->m_strOpenPath = path(QStringLiteral("song%1.m4a").arg(c.profile));
        ASSERT_EQ(dlg->SaveAacMp4File(), 1);
        EXPECT_EQ(Probe(dlg->m_strOpenPath, "profile"), c.probed);
        // The stored choice stays as it was made: 4 and 7 are encoded as LC, yet the settings
        // still hold 4 and 7.
        EXPECT_EQ(dlg->GetApp()->GetProfileInt("AAC", "Profile", -1), c.profile);
    }
}

TEST_F(Mp4DocumentDialog, FailedSavesLeaveTheDocumentByteForByte)
{
    const QString previous = path("previous.m4a");
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "alac", "-f", "ipod", previous}));
    const QString doc = path("song.m4a");
    ASSERT_TRUE(QFile::copy(previous, doc));
    const QByteArray docBytes = ReadAll(doc);
    dlg->g_pszSourcePath = previous;
    dlg->m_strOpenPath = doc;

    // No working WAV; then a working WAV of a layout the previous track cannot take.
    dlg->m_strFileName = path("missing.tmp");
    EXPECT_EQ(dlg->SaveAlacM4aFile(), 0);
    EXPECT_EQ(ReadAll(doc), docBytes);
    const QString mono = path("mono.wav");
    // One channel against the two of the previous track.
    ASSERT_TRUE(MakeWav(mono, 16, 1, 0.5));
    dlg->m_strFileName = mono;
    EXPECT_EQ(dlg->SaveAlacM4aFile(), 0);
    EXPECT_EQ(ReadAll(doc), docBytes);

    dlg->m_strFileName = path("missing.tmp");
    dlg->m_bAacInMp4 = 1;
    EXPECT_EQ(dlg->SaveAacMp4File(), 0);
    EXPECT_EQ(ReadAll(doc), docBytes);
    // Three failed saves so far, one box each: ALAC with no WAV, ALAC with the mono WAV and AAC
    // with no WAV.
    EXPECT_EQ(ShownMessageBoxes().size(), 3);
    // Three channels have no AAC encode: refused, not saved as an empty track.
    const QString three = path("three.wav");
    // The remix list builds three channels out of two: left, right and left again.
    ASSERT_TRUE(Exec("sox", {wav, three, "remix", "1", "2", "1"}));
    dlg->m_strFileName = three;
    EXPECT_EQ(dlg->SaveAacMp4File(), 0);
    EXPECT_EQ(ReadAll(doc), docBytes);
    EXPECT_FALSE(names().join(' ').contains(".part"));
    EXPECT_FALSE(names().join(' ').contains("_tmp"));
}

} // namespace
