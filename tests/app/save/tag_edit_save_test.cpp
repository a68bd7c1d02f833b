// A title typed into the Tag Editor of the open document outlives every later
// Save, Save As, Undo and Redo, in every format whose editor writes (an ALAC
// file's only shows its tags): the file
// opened through the Open command, or named on the command line (which plays it;
// Stop, then the editor), the editor through its command (a WAV's through its
// toolbar button), the title typed into its field and its Save pressed, then the
// main window's commands.
// Every file is read by ffprobe (the title) and decoded by ffmpeg (the audio,
// which Undo and Redo bring back as it was).
#include "app/shell_fixture.h"
#include "app/tags/editor_keys.h"
#include "app/tags/tag_editor_dialog.h"
#include "codecs/common/ape_codec_test_support.h"
#include "support/tools.h"

#include "base/string_ids.h"
#include "base/string_table.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace plenvo;
using plenvo::test::RunTool;

namespace {

bool Ffmpeg(const QStringList& args)
{
    return RunTool("ffmpeg", QStringList{"-v", "error", "-y"} + args).exitCode == 0;
}

// An ID3v2 tag with a title, as a tagging tool writes it in front of the audio.
bool TitleWithMutagen(const QString& file, const QString& title)
{
    return RunTool("/usr/bin/python3",
                   {"-c",
                    "import sys\nfrom mutagen.id3 import ID3,TIT2\nt=ID3()\n"
                    "t.add(TIT2(encoding=3,text=sys.argv[2]));t.save(sys.argv[1])",
                    file, title})
               .exitCode
        == 0;
}

struct Format {
    const char* name;
    const char* extension;
    // `out` from the WAV `wav`, titled `title`.
    bool (*make)(const QString& wav, const QString& title, const QString& out);
    bool mp3; // normalized by frame gain steps
};

enum class Way { OpenCommand, CommandLine };

const Format kFormats[] = {
    // RIFF INFO, as ffmpeg writes a title.
    {"Wav", ".wav",
     [](const QString& w, const QString& t, const QString& o) {
         return Ffmpeg({"-i", w, "-metadata", "title=" + t, "-c", "copy", o});
     },
     false},
    // Tagged as a user tags it: mid3v2 -t (an ID3v2.4 tag).
    {"Mp3", ".mp3",
     [](const QString& w, const QString& t, const QString& o) {
         return Ffmpeg({"-i", w, "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", o})
             && RunTool("mid3v2", {"-t", t, o}).exitCode == 0;
     },
     true},
    {"Flac", ".flac",
     [](const QString& w, const QString& t, const QString& o) {
         return Ffmpeg({"-i", w, "-c:a", "flac", "-metadata", "title=" + t, o});
     },
     false},
    {"Ogg", ".ogg",
     [](const QString& w, const QString& t, const QString& o) {
         return Ffmpeg({"-i", w, "-c:a", "libvorbis", "-metadata", "title=" + t, o});
     },
     false},
    {"AacM4a", ".m4a",
     [](const QString& w, const QString& t, const QString& o) {
         return Ffmpeg({"-i", w, "-c:a", "aac", "-b:a", "128k", "-metadata", "title=" + t, o});
     },
     false},
    {"AacAdts", ".aac",
     [](const QString& w, const QString& t, const QString& o) {
         return Ffmpeg({"-i", w, "-c:a", "aac", "-b:a", "128k", "-f", "adts", o}) && TitleWithMutagen(o, t);
     },
     false},
    // ffmpeg writes no APE: our encoder makes the file, a tagging tool its tag.
    {"Ape", ".ape",
     [](const QString& w, const QString& t, const QString& o) {
         return apecodectest::EncodeApeFixture(w, o) && TitleWithMutagen(o, t);
     },
     false},
};

class TagEditThenSave : public ShellTest, public ::testing::WithParamInterface<std::tuple<Format, Way>> {
protected:
    static const Format& format() { return std::get<0>(GetParam()); }

    // The song opened the way of the case; from the command line it plays, and
    // Stop is pressed as the user does before opening the editor.
    CPlenvov10Dlg& open(const QString& song)
    {
        if (std::get<1>(GetParam()) == Way::OpenCommand) {
            CPlenvov10Dlg& d = makeDialog();
            OpenThroughDialog(d, song);
            return d;
        }
        CPlenvov10Dlg& d = OpenFromCommandLine(song);
        EXPECT_EQ(d.m_strOpenPath, song);
        EXPECT_NE(d.m_pFmodChannel, nullptr) << "the command line's file does not play";
        d.OnCommand(ID_PLAY_STOP);
        processEvents();
        return d;
    }

    QString folder() const { return m_dir.path() + "/music"; }

    // The title a user's player shows, as ffprobe reads it.
    static std::string TitleOf(const QString& file)
    {
        const auto r = RunTool("ffprobe", {"-v", "error", "-show_entries", "format_tags=title:stream_tags=title",
                                           "-of", "default=nw=1:nk=1", file});
        return r.out.trimmed().toStdString();
    }

    // The decoded audio, whatever the tags around it.
    static QByteArray AudioOf(const QString& file)
    {
        const auto r = RunTool("ffmpeg", {"-v", "error", "-i", file, "-map", "0:a", "-f", "md5", "-"});
        return r.exitCode == 0 ? r.out.trimmed() : QByteArray();
    }

    // The user's song, titled "Old title", made from a -12 dBFS tone.
    QString makeSong()
    {
        EXPECT_TRUE(QDir().mkpath(folder()));
        const QString wav = m_dir.path() + "/source.wav";
        EXPECT_EQ(RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.5", "sine", "440",
                                  "gain", "-n", "-12"})
                      .exitCode,
                  0);
        const QString song = folder() + "/song" + format().extension;
        EXPECT_TRUE(format().make(wav, "Old title", song));
        EXPECT_EQ(TitleOf(song), "Old title");
        return song;
    }

    // Ctrl+E, the title typed over, Save, Close; the editor says it saved. The
    // boxes shown after that go to `after`; without it there must be none.
    void editTitle(CPlenvov10Dlg& d, const QString& title, QList<ShownMessageBox>* after = nullptr)
    {
        bool shown = false;
        plenvo::test::RunWhenEventLoopBlocks([&] {
            auto* ed = dynamic_cast<CBarTagEditor*>(QApplication::activeModalWidget());
            if (!ed)
                return;
            shown = true;
            plenvo::test::TypeTitleAndSave(*ed, title);
            ed->OnCloseButton();
        });
        // A WAV's editor is the toolbar's: its menu item is not offered. The
        // state timer's tick switches the button on after a save.
        d.OnTimer(TIMER_UI_STATE);
        d.OnCommand(d.m_nFileType == FILE_TYPE_WAV ? ID_TB_TAG_EDITOR : ID_TAG_EDITOR);
        ASSERT_TRUE(shown) << "the Tag Editor did not open";
        const QList<ShownMessageBox> boxes = ShownMessageBoxes();
        ClearShownMessageBoxes();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_EQ(boxes.front().text, LoadString(sid::kChangesSaved) + d.m_strOpenPath + ".");
        if (after)
            *after = boxes.mid(1);
        else
            EXPECT_EQ(boxes.size(), 1) << boxes.back().text.toStdString();
        ASSERT_EQ(TitleOf(d.m_strOpenPath), title.toStdString());
    }

    void command(CPlenvov10Dlg& d, unsigned id)
    {
        d.OnCommand(id);
        processEvents();
        const QList<ShownMessageBox> boxes = ShownMessageBoxes();
        EXPECT_TRUE(boxes.isEmpty()) << boxes.first().text.toStdString();
        ClearShownMessageBoxes();
    }
};

} // namespace

TEST_P(TagEditThenSave, EveryLaterFileHasTheTitleTyped)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "mid3v2");
    const Format& f = format();
    const QString song = makeSong();
    ASSERT_FALSE(HasFailure());
    const QByteArray opened = AudioOf(song);
    ASSERT_FALSE(opened.isEmpty());

    CPlenvov10Dlg& d = open(song);
    ASSERT_FALSE(HasFailure());

    // Tagged before any change: Normalize and Save keep the title.
    ASSERT_NO_FATAL_FAILURE(editTitle(d, "Title one"));
    ASSERT_NO_FATAL_FAILURE(TestAndNormalize(d, 100, 4, f.mp3));
    command(d, ID_FILE_SAVE);
    EXPECT_EQ(TitleOf(song), "Title one");
    const QByteArray saved = AudioOf(song);
    ASSERT_NE(saved, opened) << "Save changed no audio";

    // Save As to a new name carries it.
    ASSERT_NO_FATAL_FAILURE(TestAndNormalize(d, 50, -2, f.mp3));
    const QString target = folder() + "/new" + f.extension;
    QueueFileDialogAnswer({target});
    command(d, ID_FILE_SAVE_AS);
    ASSERT_EQ(d.m_strOpenPath, target);
    EXPECT_EQ(TitleOf(target), "Title one");
    const QByteArray savedAs = AudioOf(target);
    ASSERT_NE(savedAs, saved);

    // Tagged after the save: Undo brings the older audio back with the new title.
    ASSERT_NO_FATAL_FAILURE(editTitle(d, "Title two"));
    EXPECT_EQ(AudioOf(target), savedAs);
    command(d, ID_EDIT_UNDO);
    EXPECT_EQ(AudioOf(target), saved);
    EXPECT_EQ(TitleOf(target), "Title two");

    // Tagged after Undo: Redo brings the newer audio back with that title.
    ASSERT_NO_FATAL_FAILURE(editTitle(d, "Title three"));
    command(d, ID_EDIT_REDO);
    EXPECT_EQ(AudioOf(target), savedAs);
    EXPECT_EQ(TitleOf(target), "Title three");

    // And the changes made after that are saved with it.
    ASSERT_NO_FATAL_FAILURE(TestAndNormalize(d, 100, 2, f.mp3));
    command(d, ID_FILE_SAVE);
    EXPECT_EQ(TitleOf(target), "Title three");
    EXPECT_NE(AudioOf(target), savedAs);
    EXPECT_EQ(TitleOf(song), "Title one");
}

// A kept version that cannot take the new tags (another program made it
// read-only) is said to hold the former ones, naming the user's file; the changes
// not yet saved still take them.
TEST_P(TagEditThenSave, AKeptVersionLeftWithTheFormerTagsIsSaidSo)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "mid3v2");
    const Format& f = format();
    const QString song = makeSong();
    ASSERT_FALSE(HasFailure());
    CPlenvov10Dlg& d = open(song);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(TestAndNormalize(d, 100, 4, f.mp3));
    command(d, ID_FILE_SAVE);
    const QString kept = d.g_pszTempCopyPath;
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_TRUE(QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::ReadGroup));

    QList<ShownMessageBox> after;
    ASSERT_NO_FATAL_FAILURE(editTitle(d, "Title one", &after));
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.front().text, LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + song
                                      + LoadString(sid::kEditedTagsNotKept));
    EXPECT_EQ(TitleOf(kept), "Old title");

    ASSERT_NO_FATAL_FAILURE(TestAndNormalize(d, 50, -2, f.mp3));
    command(d, ID_FILE_SAVE);
    EXPECT_EQ(TitleOf(song), "Title one");
}

INSTANTIATE_TEST_SUITE_P(Formats, TagEditThenSave,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::Values(Way::OpenCommand, Way::CommandLine)),
                         [](const ::testing::TestParamInfo<std::tuple<Format, Way>>& p) {
                             return std::string(std::get<0>(p.param).name)
                                 + (std::get<1>(p.param) == Way::CommandLine ? "FromTheCommandLine" : "");
                         });
