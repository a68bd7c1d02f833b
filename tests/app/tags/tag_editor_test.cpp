// The tag editor driven like a user would: fixtures made by outside tools, the
// dialog's controls and buttons, and the file read back by the outside tools.
#include "app/tags/tag_editor_dialog.h"
#include "app/shell_fixture.h"
#include "codecs/common/ape_codec_test_support.h"
#include "platform/system/paths.h"
#include "support/tools.h"
#include "tags/cover_preview.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace plenvo;
using namespace plenvo::test;
using Ed = CBarTagEditor;

namespace {

// These numbers go straight into TagEditorInputs::fileType, so they have to match the dialog's
// own. The value 4 has no name here; the read-only test passes it as a bare number for its APE
// file. MP4 files use kAac or kAlac together with the inMp4 flag.
enum FileType { kWav = 0, kMp3 = 1, kFlac = 2, kOgg = 3, kAac = 5, kAlac = 6 };

// The script sees args from sys.argv[1] on, because argv[0] is "-c". Trimming drops the newline
// that print adds. A script that fails gives a marker text instead of an empty string, so a check
// that expects "" cannot pass by accident.
QString Py(const QString& script, const QStringList& args = {})
{
    const auto out = RunToolOutput("/usr/bin/python3", QStringList{"-c", script} + args);
    return out ? QString::fromUtf8(*out).trimmed() : QStringLiteral("<python failed>");
}

// Each test gets a fresh folder and builds its files there with outside tools. The editor then
// works on them, and outside tools read the result back, so a mistake shared by the editor's
// reader and writer still shows up.
class TagEditorTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing tool is reported by name
    // once and not as a chain of odd failures. The recorded boxes and queued dialog answers live
    // outside the fixture object and would carry over from an earlier test, hence the clearing.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(FirstMissingTool({"ffmpeg", "metaflac", "vorbiscomment", "AtomicParsley", "convert",
                                    "identify", "/usr/bin/python3"}),
                  QString());
        SetDialogsScripted(true);
        ClearShownMessageBoxes();
        ClearFileDialogAnswers();
        ClearAskedFileDialogs();
    }
    // An answer that a test queued but never used would otherwise be given to the first dialog of
    // the next test.
    void TearDown() override
    {
        ClearFileDialogAnswers();
        ClearMessageBoxAnswers();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The files of the test's folder (hidden ones too).
    QStringList Names() const
    {
        // Hidden and system entries are listed too, because a temporary file left behind by a save
        // may have a dot name. The list is sorted so that it can be compared with a fixed one.
        QStringList names = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.sort();
        return names;
    }

    // ASSERT needs a function that returns void, and it leaves only this helper. The calling test
    // goes on after a failure, so Audio and Picture return their path even when the tool made no
    // file.
    void Tool(const QString& program, const QStringList& args)
    {
        const ToolResult r = RunTool(program, args);
        ASSERT_TRUE(r.ok()) << program.toStdString() << " failed: " << r.err.constData();
    }

    // One second of a tone in the format of the name's extension.
    QString Audio(const QString& name, const QStringList& codec)
    {
        // The codec arguments stand before the output name because ffmpeg applies options to the
        // file that follows them. The container comes from the extension of the name.
        const QString out = path(name);
        Tool("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1"} +
                           codec + QStringList{out});
        return out;
    }
    // Without a Xing header and with ID3v2 switched off, the file begins directly with audio
    // frames. The tests rely on that: whatever tag such a file has was put there by the test
    // itself.
    QString Mp3(const QString& name) { return Audio(name, {"-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0", "-id3v2_version", "0"}); }
    QString Flac(const QString& name) { return Audio(name, {"-c:a", "flac"}); }
    QString Ogg(const QString& name) { return Audio(name, {"-c:a", "libvorbis"}); }
    // With faststart the moov atom lies ahead of the audio. Tags are stored inside moov, so a tag
    // that grows can push the audio back, and the chunk offsets then have to follow. A later
    // AudioMd5 comparison notices if they do not.
    QString M4a(const QString& name) { return Audio(name, {"-c:a", "aac", "-movflags", "+faststart"}); }
    // The picture is one flat colour in the format that the extension names. Tests choose unusual
    // sizes such as 80x60 so that the size can be recognised again in captions and exported files.
    QString Picture(const QString& name, const QString& size = "64x48", const QString& colour = "red")
    {
        const QString out = path(name);
        Tool("convert", {"-size", size, "xc:" + colour, out});
        return out;
    }

    // mutagen: ID3 frames of an MP3.
    void Mutagen(const QString& file, const QString& code)
    {
        // The code passed in finds the file's path in f and the listed frame classes already
        // imported. It is appended as Python source, so several statements need ";" or a line
        // break between them, and text pasted into it must not break its quotes.
        const QString script = "import sys\nfrom mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TCON, TCOM, COMM, "
                               "TYER, TDRC, APIC, delete\nf=sys.argv[1]\n" +
                               code;
        const ToolResult r = RunTool("/usr/bin/python3", {"-c", script, file});
        ASSERT_TRUE(r.ok()) << r.err.constData();
    }
    QString Id3Frame(const QString& file, const QString& id)
    {
        return Py("import sys\nfrom mutagen.id3 import ID3\nt=ID3(sys.argv[1])\n"
                  "print(str(t.get(sys.argv[2], '<none>')))",
                  {file, id});
    }

    // The sum is taken over the decoded sound and not over the file's bytes, so it stays equal
    // when only tags change and differs when a save damages or shifts the audio. Mapping 0:a
    // leaves out an embedded cover, which ffmpeg would treat as a video stream.
    static QByteArray AudioMd5(const QString& file)
    {
        const auto out = RunToolOutput("ffmpeg", {"-v", "error", "-i", file, "-map", "0:a", "-f", "md5", "-"});
        return out ? out->trimmed() : QByteArray("none");
    }
    // The answer has the form "JPEG 80x60", which checks the format and the pixel size of an
    // exported picture in one comparison.
    QString Identify(const QString& file)
    {
        const auto out = RunToolOutput("identify", {"-format", "%m %wx%h", file});
        return out ? QString::fromUtf8(*out).trimmed() : QString();
    }

    // With remembered at -1 the file decides which kind the editor starts on; 0 or more stands for
    // the kind an earlier editor closed with. The dialog is shown and not executed, so control
    // returns to the test, which then drives it. The year 2026 is what Reset later puts into the
    // Year edit.
    std::unique_ptr<Ed> Open(const QString& file, int type, bool inMp4 = false, int remembered = -1)
    {
        TagEditorInputs in;
        in.path = file;
        in.fileType = type;
        in.aacInMp4 = inMp4;
        in.rememberedKind = remembered;
        in.addCoverFolder = m_dir.path();
        in.tagYear = "2026";
        auto ed = std::make_unique<Ed>(in);
        ed->show();
        return ed;
    }

    // Real key events are sent because setText does not emit textEdited, and typed text is held to
    // the edit's length limit just as a user's is. The old text is selected and deleted first, so
    // the edit ends up with the new text alone.
    static void Type(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        for (QChar ch : text) {
            // The char form of keyClick derives the key from the character, which works for ASCII
            // only. Others go out with an unknown key and the character as the event's text, one
            // QChar at a time, so text passed in should stay within the Basic Multilingual Plane.
            if (ch.unicode() < 128)
                QTest::keyClick(e, char(ch.unicode()));
            else // beyond ASCII: a key event that carries its text
                QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    // Qt drops a click on a disabled button without a word. The assertion turns that into a
    // failure that names the button, instead of a puzzling mismatch in a later check.
    static void Click(QAbstractButton* b)
    {
        ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // setCurrentIndex does not emit activated, the signal Qt keeps for a choice made by the user,
    // so it is emitted by hand. Setting the index first means that a slot reading the combo box
    // already finds the new genre.
    static void ChooseGenre(Ed& ed, const QString& name)
    {
        const int i = ed.genreCombo()->findText(name);
        ASSERT_GE(i, 0);
        ed.genreCombo()->setCurrentIndex(i);
        emit ed.genreCombo()->activated(i);
    }
    // Gives the newest box since the list was last cleared, or an empty text when there was none.
    // A test that expects the same message twice has to clear the list in between to know that the
    // second one came.
    static QString LastMessage()
    {
        const auto shown = ShownMessageBoxes();
        return shown.isEmpty() ? QString() : shown.last().text;
    }

    // As a fixture member it outlives the editors, which are locals of the test bodies. Its
    // destructor deletes the folder, which fails for files still marked immutable, so tests that
    // set that flag have to lift it.
    QTemporaryDir m_dir;
};

// ---- kinds and display ------------------------------------------------------------------

TEST_F(TagEditorTest, KindAndRadiosPerFileType)
{
    const QString both = Mp3("both.mp3");
    // In mutagen v1=2 writes an ID3v1 tag even where there was none, so this file carries both
    // kinds. The next file is saved the same way and then loses its ID3v2 tag, which leaves the
    // ID3v1 tag alone.
    Mutagen(both, "t=ID3();t.add(TIT2(encoding=3,text='v2 title'));t.save(f,v1=2)");
    const QString v1only = Mp3("v1.mp3");
    Mutagen(v1only, "t=ID3();t.add(TIT2(encoding=3,text='v1 title'));t.save(f,v1=2)\n"
                    "delete(f,delete_v1=False,delete_v2=True)");
    const QString bare = Mp3("bare.mp3");
    const QString flac = Flac("a.flac");
    Tool("metaflac", {"--set-tag=TITLE=flac title", flac});
    const QString ogg = Ogg("a.ogg");
    const QString m4a = M4a("a.m4a");
    const QString wav = Audio("a.wav", {"-c:a", "pcm_s16le"});

    // The kinds run from 0 to 5: ID3v1, ID3v2, FLAC comments, Ogg comments, MP4 and RIFF INFO, and
    // radios uses the same order. Three cases pass a remembered 1 for files that are not MP3: the
    // FLAC still opens on 2, the MP4 on 4 and the WAV on 5, so the remembered kind gives way to
    // the file's own.
    struct Case {
        QString file;
        int type;
        bool inMp4;
        int remembered;
        int kind;
        std::array<bool, 6> radios;
        QString title;
    } cases[] = {
        {both, kMp3, false, -1, 1, {true, true, false, false, false, false}, "v2 title"},
        {v1only, kMp3, false, -1, 0, {true, true, false, false, false, false}, "v1 title"},
        {bare, kMp3, false, -1, 1, {true, true, false, false, false, false}, ""},
        {flac, kFlac, false, 1, 2, {true, true, true, false, false, false}, "flac title"},
        {ogg, kOgg, false, -1, 3, {true, true, false, true, false, false}, ""},
        {m4a, kAac, true, 1, 4, {false, false, false, false, true, false}, ""},
        {wav, kWav, false, 1, 5, {false, false, false, false, false, true}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        auto ed = Open(c.file, c.type, c.inMp4, c.remembered);
        EXPECT_EQ(ed->tagKind(), c.kind);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(ed->kindRadio(k)->isEnabled(), c.radios[size_t(k)]) << "radio " << k;
        EXPECT_TRUE(ed->kindRadio(c.kind)->isChecked());
        EXPECT_EQ(ed->edit(Ed::Title)->text(), c.title);
        // Loading a tag fills the fields, and that must not count as a change. Copying from ID3v1
        // is offered only for the two files that really have such a tag.
        EXPECT_FALSE(ed->saveButton()->isEnabled());
        EXPECT_EQ(ed->copyFromId3v1Button()->isEnabled(), c.file == both || c.file == v1only);
    }
    EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << LastMessage().toStdString();
}

TEST_F(TagEditorTest, FieldsTrackSplitAndGenres)
{
    const QString mp3 = Mp3("f.mp3");
    // The values are chosen to need work on the way in: a title in UTF-16, a track of "3/12" that
    // has to be split over two edits, and a genre of "(17)", the ID3 number for Rock, that has to
    // appear as a name.
    Mutagen(mp3, "t=ID3();t.add(TIT2(encoding=1,text='T\u00eftel'));t.add(TPE1(encoding=3,text='Art'));"
                 "t.add(TALB(encoding=3,text='Alb'));t.add(TRCK(encoding=3,text='3/12'));"
                 "t.add(TCON(encoding=3,text='(17)'));t.add(TCOM(encoding=3,text='Comp'));"
                 "t.add(COMM(encoding=3,lang='eng',desc='',text='Note'));t.add(TYER(encoding=3,text='1999'));"
                 "t.save(f,v2_version=3)");
    {
        auto ed = Open(mp3, kMp3);
        EXPECT_EQ(ed->edit(Ed::Title)->text(), QString::fromUtf8("T\u00eftel"));
        EXPECT_EQ(ed->edit(Ed::Artist)->text(), "Art");
        EXPECT_EQ(ed->edit(Ed::Album)->text(), "Alb");
        EXPECT_EQ(ed->edit(Ed::Year)->text(), "1999");
        EXPECT_EQ(ed->edit(Ed::Track)->text(), "3");
        EXPECT_EQ(ed->edit(Ed::TotalTracks)->text(), "12");
        EXPECT_EQ(ed->edit(Ed::Composer)->text(), "Comp");
        EXPECT_EQ(ed->commentEdit()->toPlainText(), "Note");
        EXPECT_EQ(ed->genreCombo()->currentText(), "Rock");
        EXPECT_EQ(ed->genreCombo()->count(), 149);
    }

    // ID3v2.4 keeps the year in TDRC.
    const QString v24 = Mp3("f24.mp3");
    Mutagen(v24, "t=ID3();t.add(TDRC(encoding=3,text='2024'));t.save(f,v2_version=4)");
    EXPECT_EQ(Open(v24, kMp3)->edit(Ed::Year)->text(), "2024");

    const QString flac = Flac("f.flac");
    // The title literal is split after \x9C because a hex escape takes every hex digit that
    // follows, and the "be" of "ber" would be swallowed. The total has its own TRACKTOTAL field
    // here, where the MP3 above packs both numbers into one frame.
    Tool("metaflac", {"--set-tag=TRACKNUMBER=3", "--set-tag=TRACKTOTAL=12", "--set-tag=GENRE=Nonesuch Wave",
                      "--set-tag=TITLE=\xC3\x9C" "ber", flac});
    {
        auto ed = Open(flac, kFlac);
        EXPECT_EQ(ed->edit(Ed::Title)->text(), QString::fromUtf8("\xC3\x9C" "ber"));
        EXPECT_EQ(ed->edit(Ed::Track)->text(), "3");
        EXPECT_EQ(ed->edit(Ed::TotalTracks)->text(), "12");
        // An unlisted genre is added at the end and chosen.
        EXPECT_EQ(ed->genreCombo()->currentText(), "Nonesuch Wave ");
        // The MP3 above showed 149 entries, which are the indexes 0 to 148, so an added genre
        // lands on 149. The expected text ends in a blank, which is part of the entry as the
        // editor adds it.
        EXPECT_EQ(ed->genreCombo()->currentIndex(), 149);
    }

    const QString m4a = M4a("f.m4a");
    Tool("AtomicParsley", {m4a, "--tracknum", "5/12", "--title", "Mp4 Title", "--genre", "Jazz", "--overWrite"});
    {
        auto ed = Open(m4a, kAac, true);
        EXPECT_EQ(ed->edit(Ed::Title)->text(), "Mp4 Title");
        EXPECT_EQ(ed->edit(Ed::Track)->text(), "5");
        EXPECT_EQ(ed->edit(Ed::TotalTracks)->text(), "12");
        EXPECT_EQ(ed->genreCombo()->currentText(), "Jazz");
    }

    // ID3v1: number 12 is "Other", track 0 shows nothing.
    const QString v1 = Mp3("v1.mp3");
    // An ID3v1 tag is the last 128 bytes of a file: "TAG", the title from byte 3 and the genre
    // number in byte 127. Bytes 125 and 126 stay zero, which is the track 0 that has to show as an
    // empty edit and not as "0". Appending the record puts it where readers look for it.
    QByteArray tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, 5, "Short");
    tag[127] = 12;
    QFile f(v1);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(tag);
    f.close();
    {
        auto ed = Open(v1, kMp3);
        EXPECT_EQ(ed->tagKind(), 0);
        EXPECT_EQ(ed->edit(Ed::Title)->text(), "Short");
        EXPECT_EQ(ed->edit(Ed::Track)->text(), "");
        EXPECT_EQ(ed->genreCombo()->currentText(), "Other");
    }
}

TEST_F(TagEditorTest, RadioSwitchRereadsTheFile)
{
    const QString flac = Flac("s.flac");
    Tool("metaflac", {"--set-tag=TITLE=From comments", flac});
    auto ed = Open(flac, kFlac);
    EXPECT_EQ(ed->edit(Ed::Title)->text(), "From comments");
    // Kind 1 is ID3v2, which this FLAC does not have, so the title from the comments has to
    // disappear and not linger in the edit.
    Click(ed->kindRadio(1));
    EXPECT_EQ(ed->tagKind(), 1);
    EXPECT_EQ(ed->edit(Ed::Title)->text(), "");
    // The title is changed behind the open editor's back. Only a fresh read on the switch can show
    // the new text; values kept from the first load would still say "From comments".
    Tool("metaflac", {"--remove-tag=TITLE", "--set-tag=TITLE=Changed outside", flac});
    Click(ed->kindRadio(2));
    EXPECT_EQ(ed->tagKind(), 2);
    EXPECT_EQ(ed->edit(Ed::Title)->text(), "Changed outside");
    // The Track edit loses its limit on the FLAC kind, Total Tracks keeps it.
    EXPECT_GT(ed->edit(Ed::Track)->maxLength(), 3);
    EXPECT_EQ(ed->edit(Ed::TotalTracks)->maxLength(), 3);
}

// ---- Save -------------------------------------------------------------------------------

TEST_F(TagEditorTest, SaveId3v2ReadBackByMutagen)
{
    const QString mp3 = Mp3("s.mp3");
    Mutagen(mp3, "t=ID3();t.add(TIT2(encoding=3,text='Old'));t.add(TPE1(encoding=3,text='Keep me'));"
                 "t.save(f,v1=2,v2_version=3)");
    const QByteArray md5 = AudioMd5(mp3);
    auto ed = Open(mp3, kMp3);
    ASSERT_EQ(ed->tagKind(), 1);
    // The second character lies outside Latin-1, so the frame has to be written in a Unicode
    // encoding to come back whole.
    Type(ed->edit(Ed::Title), QString::fromUtf8("Neu \u00fc\u4e2d"));
    EXPECT_TRUE(ed->saveButton()->isEnabled());
    Type(ed->edit(Ed::Track), "7");
    // The two edits go back into one frame, 7 and 9 becoming "7/9". The artist is not typed at all
    // and has to come through the rewrite unchanged.
    Type(ed->edit(Ed::TotalTracks), "9");
    ChooseGenre(*ed, "Jazz");
    Click(ed->saveButton());

    EXPECT_EQ(LastMessage(), "Changes were saved successfully in the file " + mp3 + ".");
    EXPECT_FALSE(ed->saveButton()->isEnabled());
    EXPECT_EQ(Id3Frame(mp3, "TIT2"), QString::fromUtf8("Neu \u00fc\u4e2d"));
    EXPECT_EQ(Id3Frame(mp3, "TPE1"), "Keep me");
    EXPECT_EQ(Id3Frame(mp3, "TRCK"), "7/9");
    EXPECT_EQ(Id3Frame(mp3, "TCON"), "Jazz");
    EXPECT_EQ(AudioMd5(mp3), md5);
    // The ID3v1 tag the file had is written back too, with its old values.
    EXPECT_EQ(Py("import sys\nd=open(sys.argv[1],'rb').read()\nprint(d[-128:-125].decode(), d[-125:-95].rstrip(b'\\0').decode())",
                 {mp3}),
              "TAG Old");

    // A second save starts behind the new tag.
    Type(ed->edit(Ed::Album), "Second");
    // The first save may have changed the length of the tag. A save that still used the old length
    // would leave part of that tag in place or cut into the audio, which the comparison of the
    // sums below would show.
    Click(ed->saveButton());
    EXPECT_EQ(Id3Frame(mp3, "TALB"), "Second");
    EXPECT_EQ(AudioMd5(mp3), md5);
}

TEST_F(TagEditorTest, SaveId3v1OnUntaggedMp3WritesBothTags)
{
    const QString mp3 = Mp3("u.mp3");
    const QByteArray md5 = AudioMd5(mp3);
    auto ed = Open(mp3, kMp3);
    // An MP3 without tags opens on ID3v2, so the ID3v1 kind has to be chosen first.
    Click(ed->kindRadio(0));
    Type(ed->edit(Ed::Title), "V1 Title");
    ChooseGenre(*ed, "Rock");
    Click(ed->saveButton());
    EXPECT_EQ(LastMessage(), "Changes were saved successfully in the file " + mp3 + ".");
    // Bytes -125 to -95 are the 30 bytes of the ID3v1 title and the very last byte is the genre,
    // where Rock is number 17.
    EXPECT_EQ(Py("import sys\nd=open(sys.argv[1],'rb').read()\nprint(d[-125:-95].rstrip(b'\\0').decode(), d[-1])",
                 {mp3}),
              "V1 Title 17");
    EXPECT_TRUE(ReadAll(mp3).startsWith("ID3")) << "no ID3v2 tag beside the ID3v1 one";
    EXPECT_EQ(AudioMd5(mp3), md5);
}

TEST_F(TagEditorTest, SaveFlacOggMp4AndRiff)
{
    const QString flac = Flac("s.flac");
    // The LABEL comment, and the disk number in the MP4 file, are never typed by the test. They
    // show whether a save keeps entries it was not asked to change.
    Tool("metaflac", {"--set-tag=TITLE=Old", "--set-tag=LABEL=kept label", flac});
    const QString ogg = Ogg("s.ogg");
    Tool("vorbiscomment", {"-w", "-t", "TITLE=Old", "-t", "LABEL=kept label", ogg});
    const QString m4a = M4a("s.m4a");
    Tool("AtomicParsley", {m4a, "--title", "Old", "--disk", "1/2", "--overWrite"});
    const QString wav = Audio("s.wav", {"-c:a", "pcm_s16le"});

    // Each case names the tool that reads the file back and the pieces its output must contain.
    // The same typed 3 and 12 end up differently: FLAC gets TRACKNUMBER=3/12 and a TRACKTOTAL, Ogg
    // the joined form, and WAV is checked for the track alone. The WAV title is compared only up
    // to the "ü", since the encoding of INFO is a matter for the next test.
    struct Case {
        QString file;
        int type;
        bool inMp4;
        QString program;
        QStringList args;
        QStringList expected;
    } cases[] = {
        {flac, kFlac, false, "metaflac", {"--export-tags-to=-", flac},
         {"TITLE=Neu \xC3\xBC", "TRACKNUMBER=3/12", "TRACKTOTAL=12", "GENRE=Jazz", "LABEL=kept label"}},
        {ogg, kOgg, false, "vorbiscomment", {"-l", ogg},
         {"TITLE=Neu \xC3\xBC", "TRACKNUMBER=3/12", "GENRE=Jazz", "LABEL=kept label"}},
        {m4a, kAac, true, "AtomicParsley", {m4a, "-t"},
         {"nam\" contains: Neu \xC3\xBC", "trkn\" contains: 3 of 12", "Jazz", "disk\" contains: 1 of 2"}},
        {wav, kWav, false, "ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "default", wav},
         {"TAG:title=Neu ", "TAG:track=3", "TAG:genre=Jazz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QByteArray md5 = AudioMd5(c.file);
        auto ed = Open(c.file, c.type, c.inMp4);
        Type(ed->edit(Ed::Title), QString::fromUtf8("Neu \u00fc"));
        Type(ed->edit(Ed::Track), "3");
        Type(ed->edit(Ed::TotalTracks), "12");
        ChooseGenre(*ed, "Jazz");
        Click(ed->saveButton());
        EXPECT_EQ(LastMessage(), "Changes were saved successfully in the file " + c.file + ".");
        const auto out = RunToolOutput(c.program, c.args);
        ASSERT_TRUE(out);
        for (const QString& e : c.expected)
            EXPECT_TRUE(out->contains(e.toUtf8())) << e.toStdString() << " not in\n" << out->constData();
        EXPECT_EQ(AudioMd5(c.file), md5);
    }
    // The MP4 total is dropped when it is out of range.
    auto ed = Open(m4a, kAac, true);
    // The loop has left this file at track 3 of 12. Typing 300 as the total keeps the track and
    // stores a total of 0, which mutagen shows as (3, 0).
    Type(ed->edit(Ed::TotalTracks), "300");
    Click(ed->saveButton());
    EXPECT_EQ(Py("import sys\nfrom mutagen.mp4 import MP4\nprint(MP4(sys.argv[1])['trkn'][0])", {m4a}), "(3, 0)");
}

// WAV INFO shows as UTF-8 where it is valid UTF-8, else as Windows-1252, and a
// save keeps the file's encoding; a character Windows-1252 lacks turns a
// Windows-1252 file into UTF-8 rather than into '?'.
TEST_F(TagEditorTest, RiffInfoShowsAndSavesInTheFilesOwnEncoding)
{
    // Only this test needs exiftool, so it is asked for here and not in SetUp.
    ASSERT_EQ(FirstMissingTool({"exiftool"}), QString());
    // The artist in Windows-1252 bytes, as older tools write INFO.
    const auto cp1252Wav = [&](const QString& name) {
        // The bitexact flag keeps ffmpeg from writing its own INFO list with the encoder's name,
        // so the list added below is the only one in the file.
        const QString wav = Audio(name, {"-c:a", "pcm_s16le", "-fflags", "+bitexact"});
        QByteArray bytes = ReadAll(wav);
        // The IART entry is 20 bytes: 4 for the name, 4 for the size and 12 for the text, where
        // "Ana Müller" takes 10 bytes in Windows-1252 and two zeros follow. The LIST size is then
        // 4 + 20 = 24, counting the word INFO, and fits in the first of its four little-endian
        // bytes.
        const QByteArray sub = QByteArray("IART\x0C\0\0\0Ana M\xFCller\0\0", 20);
        bytes += QByteArray("LIST", 4) + char(4 + sub.size()) + QByteArray(3, '\0') + "INFO" + sub;
        // The RIFF size counts everything after the first 8 bytes and is stored with the low byte
        // first. It has to grow with the added list, or a reader that trusts it would stop before
        // reaching the artist.
        const quint32 riff = quint32(bytes.size() - 8);
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = char(riff >> (8 * i));
        EXPECT_TRUE(WriteAll(wav, bytes));
        return wav;
    };
    struct Case {
        QString file;
        QString title;        // typed, then saved
        const char* charset;  // the INFO's encoding after the save
    } cases[] = {
        {Audio("u.wav", {"-c:a", "pcm_s16le", "-metadata", QStringLiteral(u"artist=Ana Müller")}),
         QStringLiteral(u"Été"), "utf8"},
        {cp1252Wav("w.wav"), QStringLiteral(u"Été"), "cp1252"},
        {cp1252Wav("l.wav"), QStringLiteral(u"Łódź"), "utf8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        auto ed = Open(c.file, kWav);
        EXPECT_EQ(ed->edit(Ed::Artist)->text(), QStringLiteral(u"Ana Müller"));
        Type(ed->edit(Ed::Title), c.title);
        Click(ed->saveButton());
        // exiftool is told which encoding to assume, so text stored in another one comes out
        // garbled and fails the comparison. Asking for the artist as well shows that the untouched
        // entry shares the encoding of the new title, also where "Łódź" has forced the whole list
        // into UTF-8.
        const auto out = RunToolOutput("exiftool", {"-s3", "-charset", QStringLiteral("riff=") + c.charset,
                                                    "-Title", "-Artist", c.file});
        ASSERT_TRUE(out);
        EXPECT_EQ(QString::fromUtf8(*out), c.title + QStringLiteral(u"\nAna Müller\n"));
        EXPECT_EQ(Open(c.file, kWav)->edit(Ed::Title)->text(), c.title);
    }
}

TEST_F(TagEditorTest, FailedSaveSaysSoAndLeavesTheFile)
{
    const QString mp3 = Mp3("locked.mp3");
    Mutagen(mp3, "t=ID3();t.add(TIT2(encoding=3,text='Old'));t.save(f)");
    const QByteArray before = ReadAll(mp3);
    auto ed = Open(mp3, kMp3);
    Type(ed->edit(Ed::Title), "New");

    // A folder where no replacement can be made (root ignores the mode bits).
    const QByteArray folder = QFile::encodeName(m_dir.path());
    // A replacement file has to be created in the folder, and mode 0500 forbids that while the MP3
    // itself stays writable. For root the immutable flag on the folder does the same job.
    ASSERT_EQ(::chmod(folder.constData(), 0500), 0);
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_TRUE(RunTool("chattr", {"+i", m_dir.path()}).ok());
    Click(ed->saveButton());
    // The folder is opened up again before the assertions, because a failed one would leave the
    // test at once and the temporary folder could then not be deleted.
    if (root)
        RunTool("chattr", {"-i", m_dir.path()});
    ::chmod(folder.constData(), 0700);

    // The file could be written; its folder could not, and is named as the
    // cause in the one box.
    const auto shown = ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text.toStdString(),
              ("Sorry, but the file " + mp3 + " was left as it is: its folder " + m_dir.path()
               + " cannot be written. Permission denied.")
                  .toStdString());
    // The typed title has not reached the file, so Save stays available for another try.
    EXPECT_TRUE(ed->saveButton()->isEnabled());
    EXPECT_EQ(ReadAll(mp3), before);
    EXPECT_EQ(Id3Frame(mp3, "TIT2"), "Old");

    // An MP4 kind over a file that is no MP4.
    const QString fake = path("fake.m4a");
    // The content has no atom structure, so the editor opens with a name and a type that promise
    // MP4 but has nothing to rewrite. Typing is still possible, and the refusal comes only at the
    // save.
    ASSERT_TRUE(WriteAll(fake, QByteArray(4000, 'x')));
    auto ed2 = Open(fake, kAac, true);
    Type(ed2->edit(Ed::Title), "New");
    Click(ed2->saveButton());
    EXPECT_EQ(LastMessage(), "Changes were not saved in the file " + fake + ".");
    EXPECT_EQ(ReadAll(fake), QByteArray(4000, 'x'));
}

// An ID3v2 tag the Save cannot rewrite without losing frames (one behind other
// bytes, a compressed version-2.2 one) leaves the file as it is, and says why.
TEST_F(TagEditorTest, Id3v2TagsThatCannotBeRewrittenLeaveTheFile)
{
    // The lyrics frame gives the tag something the editor does not show, and a careless rewrite
    // would lose it.
    const QString tagged = Mp3("tagged.mp3");
    Mutagen(tagged, "from mutagen.id3 import USLT\nt=ID3();t.add(TIT2(encoding=3,text='Old'));"
                    "t.add(USLT(encoding=3,lang='eng',desc='',text='la la'));t.save(f,v2_version=3)");
    const QByteArray audio = ReadAll(Mp3("bare.mp3"));
    // TT2 "Old" in a tag whose compression flag is set.
    const QByteArray compressed = QByteArray("ID3\x02\x00\x40\x00\x00\x00\x0A", 10) + QByteArray("TT2\0\0\x04\0Old", 10);
    // The compressed tag works out as 10 bytes of header (version 2, flag 0x40, size 0x0A) and a
    // frame of 10 bytes: "TT2", a three-byte size of 4, an encoding byte and "Old". Real audio
    // follows it, so the tag is the only odd thing about that file.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"behind 16 bytes of junk", QByteArray("JUNKJUNKJUNKJUNK") + ReadAll(tagged)},
        {"a compressed version-2.2 tag", compressed + audio},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString mp3 = path("refused.mp3");
        ASSERT_TRUE(WriteAll(mp3, c.bytes));
        // The boxes are counted for each case, so those of the previous one have to go first.
        ClearShownMessageBoxes();
        auto ed = Open(mp3, kMp3);
        // A tag hidden behind other bytes need not make the editor start on ID3v2. The switch
        // makes sure that the save goes through the ID3v2 writer in both cases.
        if (ed->tagKind() != 1)
            Click(ed->kindRadio(1));
        Type(ed->edit(Ed::Title), "New");
        Click(ed->saveButton());
        const auto shown = ShownMessageBoxes();
        // Two boxes are expected, first the reason and then the general message, where the folder
        // that could not be written gave a single one.
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[0].text, "Sorry, but the file " + mp3 +
                                     " holds an ID3v2 tag that the program cannot rewrite without losing part of it; "
                                     "it was left as it was.");
        EXPECT_EQ(shown[1].text, "Changes were not saved in the file " + mp3 + ".");
        EXPECT_EQ(ReadAll(mp3), c.bytes);
    }
}

// Every writer leaves a file its owner marked read-only, or one marked
// immutable, as it is, and says so in one box (root included, whom the mode
// would not stop).
TEST_F(TagEditorTest, ReadOnlyAndImmutableFilesAreLeftAsTheyAreByEveryWriter)
{
    const QString wav = Audio("r.wav", {"-c:a", "pcm_s16le", "-metadata", "title=Old"});
    const QString mp3 = Mp3("r.mp3");
    Mutagen(mp3, "t=ID3();t.add(TIT2(encoding=3,text='Old'));t.save(f)");
    const QString flac = Flac("r.flac");
    const QString ogg = Ogg("r.ogg");
    const QString m4a = M4a("r.m4a");
    // APE carries ID3: an ID3v1 record behind the audio.
    const QString ape = path("r.ape");
    ASSERT_TRUE(apecodectest::EncodeApeFixture(Audio("ape.wav", {"-c:a", "pcm_s16le"}), ape));
    QByteArray v1("TAG", 3);
    // The fields add up to the 128 bytes of an ID3v1 record: 3 for "TAG", 30 each for title,
    // artist and album, 4 for the year, 30 for the comment and 1 for the genre, here 8 for Jazz.
    v1 += QByteArray("Old").leftJustified(30, '\0') + QByteArray(30 + 30 + 4 + 30, '\0') + char(8);
    ASSERT_TRUE(WriteAll(ape, ReadAll(ape) + v1));

    const struct {
        QString file;
        int type;
        bool inMp4;
    } cases[] = {{wav, kWav, false}, {mp3, kMp3, false}, {flac, kFlac, false},
                 {ogg, kOgg, false}, {ape, 4, false},    {m4a, kAac, true}};
    const auto sha256 = [](const QString& file) {
        // Comparing digests keeps a failure readable: it prints two short hex texts and not two
        // whole audio files.
        return QCryptographicHash::hash(ReadAll(file), QCryptographicHash::Sha256).toHex();
    };
    // chattr +i needs root and a file system that keeps the flag.
    const bool immutable = RunTool("chattr", {"+i", wav}).ok() && RunTool("chattr", {"-i", wav}).ok();
    // The second round runs only where the trial above could set the immutable flag and take it
    // off again; elsewhere it is skipped without failing.
    for (const bool marksImmutable : {false, true}) {
        if (marksImmutable && !immutable)
            continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file.toStdString() + (marksImmutable ? " immutable" : " read-only"));
            // The immutable round puts the mode back to 0644, which undoes the 0444 of the first
            // round. The flag is then the only thing in the way, and the message has to name it
            // and not the mode.
            const unsigned mode = marksImmutable ? 0644u : 0444u;
            ASSERT_EQ(::chmod(QFile::encodeName(c.file).constData(), mode), 0);
            if (marksImmutable)
                ASSERT_TRUE(RunTool("chattr", {"+i", c.file}).ok());
            // The guard runs at the end of each pass and also when an assertion leaves the test
            // early. A flag left on a file would keep the temporary folder from being deleted.
            const auto unmark = qScopeGuard([&] {
                if (marksImmutable)
                    RunTool("chattr", {"-i", c.file});
            });
            const QByteArray before = sha256(c.file);
            auto ed = Open(c.file, c.type, c.inMp4);
            Type(ed->edit(Ed::Title), "New");
            // Cleared after opening and typing, so that only what Save shows is counted. Joining
            // the texts below makes a second box fail the comparison, as it would add another
            // line.
            ClearShownMessageBoxes();
            Click(ed->saveButton());
            const auto shown = ShownMessageBoxes();
            QStringList texts;
            for (const auto& box : shown)
                texts << box.text;
            EXPECT_EQ(texts.join('\n').toStdString(),
                      ("Sorry, but the file " + c.file
                       + (marksImmutable ? " was left as it is: it is marked as a file that cannot be changed "
                                           "(immutable or append-only)."
                                         : " is marked read-only: it was left as it is."))
                          .toStdString());
            EXPECT_EQ(sha256(c.file), before);
            struct stat st;
            ASSERT_EQ(::stat(QFile::encodeName(c.file).constData(), &st), 0);
            // The mask drops the file type bits and keeps the permission bits, which must be the
            // ones set above: a save may not lift the protection for a moment and forget to
            // restore it.
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_TRUE(ed->saveButton()->isEnabled());
            // The list has to be complete: a temporary or backup file left by a refused save would
            // appear as an extra name. The ape.wav in it is the source from which the APE file was
            // encoded.
            EXPECT_EQ(Names(), QStringList({"ape.wav", "r.ape", "r.flac", "r.m4a", "r.mp3", "r.ogg", "r.wav"}));
        }
    }
}

// ---- covers -------------------------------------------------------------------------------

TEST_F(TagEditorTest, Id3CoverAddSaveToFileRemove)
{
    const QString mp3 = Mp3("c.mp3");
    Mutagen(mp3, "t=ID3();t.add(TIT2(encoding=3,text='With cover'));t.save(f)");
    const QByteArray md5 = AudioMd5(mp3);
    // The mixed-case extension checks that the kind of picture is recognised whatever the case of
    // the name.
    const QString png = Picture("Cover.Png", "80x60", "green");
    auto ed = Open(mp3, kMp3);
    EXPECT_TRUE(ed->addCoverButton()->isEnabled());
    EXPECT_FALSE(ed->removeCoverButton()->isEnabled());

    // The answer has to be queued before the click, because the file dialog is asked for while the
    // click is still being handled.
    QueueFileDialogAnswer({png});
    Click(ed->addCoverButton());
    // Add writes the picture to the file at once, with no Save in between. Type 3 is the front
    // cover in ID3, and the last value compares the stored bytes with the chosen file, so a
    // picture that had been encoded again would print False.
    EXPECT_EQ(Py("import sys\nfrom mutagen.id3 import ID3\np=ID3(sys.argv[1]).getall('APIC')[0]\n"
                 "print(int(p.type), p.desc, p.mime, p.data==open(sys.argv[2],'rb').read())",
                 {mp3, png}),
              "3 Album cover image/png True");
    EXPECT_EQ(AudioMd5(mp3), md5);
    // A file with a cover offers Save to File and Remove but not Add, so a new picture can go in
    // only after the old one has been taken out.
    EXPECT_FALSE(ed->addCoverButton()->isEnabled());
    EXPECT_TRUE(ed->saveCoverButton()->isEnabled());
    EXPECT_TRUE(ed->removeCoverButton()->isEnabled());
    EXPECT_FALSE(ed->coverBox()->pixmap().isNull());
    EXPECT_TRUE(ed->coverCaption()->text().startsWith("Picture: 80 x 60, ")) << ed->coverCaption()->text().toStdString();
    EXPECT_TRUE(ReadAll(png).size() > 0); // the chosen picture is only read

    // Save to File: the proposal, a copy in the same format, a conversion, an existing file replaced.
    const QString same = path("out.png");
    QueueFileDialogAnswer({same});
    Click(ed->saveCoverButton());
    ASSERT_FALSE(AskedFileDialogs().isEmpty());
    EXPECT_TRUE(AskedFileDialogs().last().dir.endsWith("/folder.png")) << AskedFileDialogs().last().dir.toStdString();
    // The chosen name has the picture's own format, so its bytes are copied as they are. The name
    // ending in .jpg below asks for another format, and there only the format and the size can be
    // compared.
    EXPECT_EQ(ReadAll(same), ReadAll(png));
    const QString converted = path("back.jpg");
    ASSERT_TRUE(WriteAll(converted, "old content"));
    QueueFileDialogAnswer({converted});
    Click(ed->saveCoverButton());
    EXPECT_EQ(Identify(converted), "JPEG 80x60");

    QueueFileDialogAnswer({path("x.gif")});
    Click(ed->saveCoverButton());
    EXPECT_EQ(Identify(path("x.gif")), "GIF 80x60");
    // A name of no picture kind gets the picture unchanged.
    QueueFileDialogAnswer({path("cover.data")});
    Click(ed->saveCoverButton());
    EXPECT_EQ(ReadAll(path("cover.data")), ReadAll(png));

    Click(ed->removeCoverButton());
    // Only the picture frame may go: no APIC is left, while the title still reads as before.
    EXPECT_EQ(Py("import sys\nfrom mutagen.id3 import ID3\nt=ID3(sys.argv[1])\nprint(len(t.getall('APIC')), t['TIT2'])",
                 {mp3}),
              "0 With cover");
    EXPECT_EQ(AudioMd5(mp3), md5);
    EXPECT_TRUE(ed->addCoverButton()->isEnabled());
    EXPECT_FALSE(ed->removeCoverButton()->isEnabled());
    EXPECT_TRUE(ed->coverCaption()->text().isEmpty());
}

TEST_F(TagEditorTest, FlacOggAndMp4Covers)
{
    const QString gif = Picture("anim.gif", "30x20", "yellow");
    const QString jpg = Picture("COVER.JPG", "50x40", "blue");

    // FLAC: a GIF goes in as its own bytes.
    const QString flac = Flac("c.flac");
    Tool("metaflac", {"--set-tag=TITLE=T", flac});
    const QByteArray flacMd5 = AudioMd5(flac);
    {
        auto ed = Open(flac, kFlac);
        QueueFileDialogAnswer({gif});
        Click(ed->addCoverButton());
        const QString out = path("flac_pic.bin");
        // metaflac writes out the raw picture data, so equal bytes mean that the GIF was neither
        // converted nor reduced to a single frame.
        Tool("metaflac", {"--export-picture-to=" + out, flac});
        EXPECT_EQ(ReadAll(out), ReadAll(gif));
        const auto list = RunToolOutput("metaflac", {"--list", "--block-type=PICTURE", flac});
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->contains("MIME type: image/gif")) << list->constData();
        EXPECT_TRUE(list->contains("width: 30")) << list->constData();
        EXPECT_TRUE(ed->removeCoverButton()->isEnabled());
        EXPECT_EQ(AudioMd5(flac), flacMd5);

        // Remove also writes what was typed.
        Type(ed->edit(Ed::Title), "Typed");
        Click(ed->removeCoverButton());
        // metaflac prints nothing for a block type the file does not have, so the missing word is
        // the proof that the whole block is gone and not merely emptied.
        EXPECT_FALSE(RunToolOutput("metaflac", {"--list", "--block-type=PICTURE", flac})->contains("PICTURE"));
        EXPECT_TRUE(RunToolOutput("metaflac", {"--export-tags-to=-", flac})->contains("TITLE=Typed"));
        EXPECT_TRUE(ed->addCoverButton()->isEnabled());
        EXPECT_EQ(AudioMd5(flac), flacMd5);
    }

    // Ogg: the picture in the comment header, read back by mutagen.
    const QString ogg = Ogg("c.ogg");
    const QByteArray oggMd5 = AudioMd5(ogg);
    {
        auto ed = Open(ogg, kOgg);
        QueueFileDialogAnswer({jpg});
        Click(ed->addCoverButton());
        // In Ogg files the cover is a comment that holds a FLAC picture block in base64. Decoding
        // it with mutagen checks the block's own fields as well as the image bytes.
        EXPECT_EQ(Py("import sys,base64\nfrom mutagen.oggvorbis import OggVorbis\nfrom mutagen.flac import Picture\n"
                     "p=Picture(base64.b64decode(OggVorbis(sys.argv[1])['metadata_block_picture'][0]))\n"
                     "print(int(p.type), p.mime, p.data==open(sys.argv[2],'rb').read())",
                     {ogg, jpg}),
                  "3 image/jpeg True");
        EXPECT_EQ(AudioMd5(ogg), oggMd5);
        EXPECT_TRUE(ed->removeCoverButton()->isEnabled());
        Click(ed->removeCoverButton());
        EXPECT_EQ(Py("import sys\nfrom mutagen.oggvorbis import OggVorbis\n"
                     "print('metadata_block_picture' in OggVorbis(sys.argv[1]))",
                     {ogg}),
                  "False");
        EXPECT_EQ(AudioMd5(ogg), oggMd5);
    }

    // MP4: AtomicParsley's view of the artwork.
    const QString m4a = M4a("c.m4a");
    Tool("AtomicParsley", {m4a, "--title", "Mp4", "--overWrite"});
    const QByteArray m4aMd5 = AudioMd5(m4a);
    {
        auto ed = Open(m4a, kAac, true);
        QueueFileDialogAnswer({jpg});
        Click(ed->addCoverButton());
        EXPECT_TRUE(RunToolOutput("AtomicParsley", {m4a, "-t"})->contains("covr\" contains: 1 piece of artwork"));
        EXPECT_TRUE(ed->saveCoverButton()->isEnabled());
        const QString exported = path("mp4cover.png");
        // The stored cover is a JPEG and the chosen name ends in .png, so this export has to
        // convert.
        QueueFileDialogAnswer({exported});
        Click(ed->saveCoverButton());
        EXPECT_EQ(Identify(exported), "PNG 50x40");
        Click(ed->removeCoverButton());
        EXPECT_FALSE(RunToolOutput("AtomicParsley", {m4a, "-t"})->contains("covr"));
        EXPECT_TRUE(RunToolOutput("AtomicParsley", {m4a, "-t"})->contains("Mp4"));
        EXPECT_EQ(AudioMd5(m4a), m4aMd5);
    }
}

// Add and Remove read the file again; what was typed before stays in the fields
// and is what Save then writes, alike for every cover route.
TEST_F(TagEditorTest, TypedTextSurvivesCoverCommands)
{
    const QString jpg = Picture("front.jpg", "40x30", "blue");
    // Title | Artist | number of pictures, as mutagen reads them.
    auto view = [](const QString& file) {
        // Pictures are kept in different places: FLAC lists them apart from its tags, while the
        // other formats have them among the tag keys as APIC, covr or metadata_block_picture.
        // Adding up both gives one number for all four. The second, "easy" reading gives title and
        // artist the same key names in each format.
        return Py("import sys,mutagen\nf=mutagen.File(sys.argv[1])\nn=len(getattr(f,'pictures',[]))\n"
                  "for k in (f.tags.keys() if f.tags is not None else []):\n"
                  "    k=k.lower()\n"
                  "    n+=k.startswith('apic') or k=='covr' or k=='metadata_block_picture'\n"
                  "e=mutagen.File(sys.argv[1],easy=True)\n"
                  "print(e.get('title',[''])[0]+'|'+e.get('artist',[''])[0]+'|'+str(n))",
                  {file});
    };
    struct Case {
        const char* name;
        int type;
        bool inMp4;
    } formats[] = {{"t.mp3", kMp3, false}, {"t.flac", kFlac, false}, {"t.ogg", kOgg, false}, {"t.m4a", kAac, true}};
    for (const Case& c : formats) {
        for (const bool remove : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (remove ? " Remove" : " Add"));
            const QString ext = QFileInfo(c.name).suffix();
            const QString file = ext == "mp3" ? Mp3(c.name) : ext == "flac" ? Flac(c.name)
                                 : ext == "ogg" ? Ogg(c.name) : M4a(c.name);
            // The same editor stays open from the first save to the last, so the later steps
            // depend on what it remembers about the file after its own writes.
            auto ed = Open(file, c.type, c.inMp4);
            Type(ed->edit(Ed::Title), "Stored");
            Type(ed->edit(Ed::Artist), "Old");
            Click(ed->saveButton());
            ASSERT_EQ(view(file), "Stored|Old|0");
            // Remove needs a picture to take away, so this half adds one first and checks that it
            // arrived.
            if (remove) {
                QueueFileDialogAnswer({jpg});
                Click(ed->addCoverButton());
                ASSERT_EQ(view(file), "Stored|Old|1");
            }

            // These texts are in the edits only when the cover command runs. The stored "Stored"
            // and "Old" would replace them if the command simply filled the fields from the file
            // again.
            Type(ed->edit(Ed::Title), "Typed title");
            Type(ed->edit(Ed::Artist), "Typed artist");
            if (remove) {
                Click(ed->removeCoverButton());
            } else {
                QueueFileDialogAnswer({jpg});
                Click(ed->addCoverButton());
            }
            EXPECT_EQ(ed->edit(Ed::Title)->text(), "Typed title");
            EXPECT_EQ(ed->edit(Ed::Artist)->text(), "Typed artist");
            ClearShownMessageBoxes();
            Click(ed->saveButton());
            EXPECT_EQ(LastMessage(), "Changes were saved successfully in the file " + file + ".");
            EXPECT_EQ(view(file), QString("Typed title|Typed artist|") + (remove ? "0" : "1"));
        }
    }
}

TEST_F(TagEditorTest, AddRefusesWhatIsNoPicture)
{
    const QString mp3 = Mp3("n.mp3");
    const QByteArray before = ReadAll(mp3);
    const QString fake = path("broken.jpg");
    ASSERT_TRUE(WriteAll(fake, "this is no JPEG"));
    auto ed = Open(mp3, kMp3);
    // The name ends in .jpg and gets past the check by name; it is the content that is refused,
    // with a message. The x.tif below is the reverse: a real picture whose name is not accepted,
    // and no message comes.
    QueueFileDialogAnswer({fake});
    Click(ed->addCoverButton());
    EXPECT_EQ(LastMessage(), "Sorry, but the file " + fake + " cannot be read as a picture.");
    EXPECT_EQ(ReadAll(mp3), before);

    // A name of no picture kind is ignored without a message.
    ClearShownMessageBoxes();
    QueueFileDialogAnswer({Picture("x.tif")});
    Click(ed->addCoverButton());
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_EQ(ReadAll(mp3), before);

    // WAV has no cover: the message of a change not saved.
    const QString wav = Audio("n.wav", {"-c:a", "pcm_s16le"});
    auto ew = Open(wav, kWav);
    EXPECT_FALSE(ew->addCoverButton()->isEnabled());
    EXPECT_FALSE(ew->edit(Ed::Composer)->isEnabled());
}

TEST_F(TagEditorTest, CopyFromId3v1WritesTheV2Tag)
{
    const QString mp3 = Mp3("v1.mp3");
    Mutagen(mp3, "t=ID3();t.add(TIT2(encoding=3,text='V1 name'));t.add(TCON(encoding=3,text='Rock'));"
                 "t.save(f,v1=2)\ndelete(f,delete_v1=False,delete_v2=True)");
    auto ed = Open(mp3, kMp3);
    ASSERT_EQ(ed->tagKind(), 0);
    // One click copies the values, writes them to the file as an ID3v2 tag and moves the editor to
    // that kind; no Save is needed.
    Click(ed->copyFromId3v1Button());
    EXPECT_EQ(ed->tagKind(), 1);
    EXPECT_EQ(Id3Frame(mp3, "TIT2"), "V1 name");
    EXPECT_EQ(Id3Frame(mp3, "TCON"), "Rock");
    EXPECT_EQ(ed->edit(Ed::Title)->text(), "V1 name");
    EXPECT_EQ(ed->commentEdit()->toPlainText(), ""); // the " " of an empty comment shows empty

    // From the ID3v1 view of a file whose ID3v2 tag has a picture: the picture stays.
    const QString both = Mp3("both.mp3");
    const QString png = Picture("p.png");
    // The picture's path is pasted into a Python string in single quotes, which works as long as
    // the path has no quote or backslash in it.
    Mutagen(both, "t=ID3();t.add(TIT2(encoding=3,text='V2 name'));"
                  "t.add(APIC(encoding=3,mime='image/png',type=3,desc='',data=open('" + png +
                      "','rb').read()));t.save(f,v1=2)");
    // The remembered 0 is what makes this file open on ID3v1, since a file with both tags starts
    // on ID3v2 otherwise. The copy then has to merge into an ID3v2 tag that was not on display,
    // and must not replace it together with its picture.
    auto e2 = Open(both, kMp3, false, 0);
    ASSERT_EQ(e2->tagKind(), 0);
    Click(e2->copyFromId3v1Button());
    EXPECT_EQ(Py("import sys\nfrom mutagen.id3 import ID3\nprint(len(ID3(sys.argv[1]).getall('APIC')))", {both}), "1");
    EXPECT_TRUE(e2->removeCoverButton()->isEnabled());
}

TEST_F(TagEditorTest, AlacIsReadOnly)
{
    const QString m4a = Audio("a.m4a", {"-c:a", "alac"});
    Tool("AtomicParsley", {m4a, "--title", "Lossless", "--overWrite"});
    const QByteArray before = ReadAll(m4a);
    auto ed = Open(m4a, kAlac, true);
    EXPECT_EQ(ed->edit(Ed::Title)->text(), "Lossless");
    EXPECT_FALSE(ed->edit(Ed::Title)->isEnabled());
    EXPECT_FALSE(ed->genreCombo()->isEnabled());
    EXPECT_FALSE(ed->addCoverButton()->isEnabled());
    EXPECT_FALSE(ed->saveButton()->isEnabled());
    // The buttons are disabled, so Click would fail here. Calling the handlers directly checks
    // that they refuse on their own and do not rely on the buttons alone.
    ed->OnSave();
    ed->OnAddCover();
    EXPECT_EQ(ReadAll(m4a), before);
}

TEST_F(TagEditorTest, HostileTagsShowWhatCanBeRead)
{
    const QString mp3 = Mp3("h.mp3");
    const QByteArray audio = ReadAll(mp3);
    // A tag whose frames claim more than the file holds, and a picture frame cut short.
    QByteArray frames;
    // The title frame is sound: a size of 6 covers the encoding byte and the five letters of
    // "Title". The picture frame after it claims 0x7fffffff bytes but has only 17 behind its
    // header, so a reader that believes the size would run far past the end of the file.
    frames += QByteArray("TIT2\0\0\0\x06\0\0\0Title", 16);
    frames += QByteArray("APIC\x7f\xff\xff\xff\0\0\0image/png\0\x03\0\x89PNG", 27);
    QByteArray tag("ID3\x03\0\0", 6);
    // An ID3v2 tag size uses seven bits of each byte. The frames take 16 + 27 = 43 bytes, so the
    // four bytes are 0, 0, 0 and 43; the size of the tag itself is therefore right and only the
    // picture frame lies.
    const int size = int(frames.size());
    tag += char((size >> 21) & 0x7f);
    tag += char((size >> 14) & 0x7f);
    tag += char((size >> 7) & 0x7f);
    tag += char(size & 0x7f);
    ASSERT_TRUE(WriteAll(mp3, tag + frames + audio.left(100)));
    auto ed = Open(mp3, kMp3);
    EXPECT_EQ(ed->edit(Ed::Title)->text(), "Title");
    EXPECT_TRUE(ed->coverBox()->pixmap().isNull());

    // FLAC metadata that runs past the end.
    const QString flac = path("h.flac");
    // Block type 4 holds the comments. Its length of 0xffffff bytes is followed by just four,
    // which read as a vendor text of 16 bytes that is not there either. The editor still has to
    // open, with an empty title.
    ASSERT_TRUE(WriteAll(flac, QByteArray("fLaC\x04\xff\xff\xff\x10\0\0\0", 12)));
    auto ef = Open(flac, kFlac);
    EXPECT_EQ(ef->edit(Ed::Title)->text(), "");
}

// ---- keyboard and closing -------------------------------------------------------------

TEST_F(TagEditorTest, KeyboardResetAndClose)
{
    const QString mp3 = Mp3("k.mp3");
    Mutagen(mp3, "t=ID3();t.add(TIT2(encoding=3,text='K'));t.save(f)");
    const QString png = Picture("k.png");
    auto ed = Open(mp3, kMp3);
    // Keyboard focus belongs to the active window, so without this focusWidget could be null and
    // the Tab key would have nowhere to go.
    QApplication::setActiveWindow(ed.get());

    // Tab walks the fields in order.
    ed->edit(Ed::Title)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ed->edit(Ed::Artist));
    // Enter does not close it.
    QTest::keyClick(ed->edit(Ed::Artist), Qt::Key_Return);
    EXPECT_TRUE(ed->isVisible());

    QPushButton* reset = nullptr;
    // The button is looked up by its caption, so a changed caption ends the test at the assertion
    // below and not in a null pointer.
    for (QPushButton* b : ed->findChildren<QPushButton*>())
        if (b->text() == "Reset")
            reset = b;
    ASSERT_TRUE(reset);
    Click(reset);
    // Reset fills in starting values and does not just empty the fields: track 1, the year handed
    // over in Open and the genre "Other". That differs from the file, so Save becomes available.
    EXPECT_EQ(ed->edit(Ed::Track)->text(), "1");
    EXPECT_EQ(ed->edit(Ed::Year)->text(), "2026");
    EXPECT_EQ(ed->genreCombo()->currentText(), "Other");
    EXPECT_TRUE(ed->saveButton()->isEnabled());

    // A cover makes a preview file; Escape closes and takes the previews away.
    QueueFileDialogAnswer({png});
    Click(ed->addCoverButton());
    // The previews are looked up under the names and paths the cover code itself uses, because
    // they need not lie in the test's own folder.
    auto previews = [] {
        QStringList found;
        for (const QString& name : tags::CoverPreviewNames())
            if (QFile::exists(tags::CoverPreviewPath(name)))
                found << name;
        return found;
    };
    EXPECT_FALSE(previews().isEmpty());
    QTest::keyClick(ed.get(), Qt::Key_Escape);
    // The editor object lives on after Escape, as the test owns it, so its state can still be
    // asked. Closing deletes the preview files but not the picture that was chosen, and ClosedKind
    // reports the ID3v2 kind for the next editor to start with.
    EXPECT_FALSE(ed->isVisible());
    EXPECT_TRUE(previews().isEmpty()) << previews().join(' ').toStdString();
    EXPECT_TRUE(QFile::exists(png));
    EXPECT_EQ(ed->ClosedKind(), 1);
}

} // namespace

// Not a check: run by hand under an X server to picture the editor, e.g.
//   xvfb-run -a env QT_QPA_PLATFORM=xcb PLENVO_SHOT=/tmp/editor.png \
//     build/tests/app/tags/test_app_tag_editor --gtest_also_run_disabled_tests \
//     --gtest_filter='*DISABLED_Screenshot*'
namespace {
// The DISABLED_ prefix makes googletest skip this unless it is asked for. The picture is taken of
// the X root window, so it needs a real or virtual X server and the ImageMagick import tool, which
// SetUp does not look for.
TEST_F(TagEditorTest, DISABLED_Screenshot)
{
    const QString shot = qEnvironmentVariable("PLENVO_SHOT");
    ASSERT_FALSE(shot.isEmpty());
    const QString mp3 = Mp3("Summer Song.mp3");
    const QString cover = path("cover.jpg");
    Tool("convert", {"-size", "300x300", "gradient:orange-purple", "-gravity", "center", "-pointsize", "40",
                     "-fill", "white", "-annotate", "0", "Cover", cover});
    Mutagen(mp3, "t=ID3();t.add(TIT2(encoding=3,text='Summer Song'));t.add(TPE1(encoding=3,text='The Examples'));"
                 "t.add(TALB(encoding=3,text='Seasons'));t.add(TDRC(encoding=3,text='2024'));"
                 "t.add(TRCK(encoding=3,text='4/11'));t.add(TCON(encoding=3,text='Pop'));"
                 "t.add(TCOM(encoding=3,text='A. Writer'));t.add(COMM(encoding=3,lang='eng',desc='',text='Recorded live'));"
                 "t.add(APIC(encoding=3,mime='image/jpeg',type=3,desc='Album cover',data=open('" + cover +
                     "','rb').read()));t.save(f)");
    auto ed = Open(mp3, kMp3);
    ed->move(20, 20);
    ed->raise();
    ed->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ed.get()));
    // An exposed window need not have painted its contents yet, so it gets half a second more
    // before the picture is taken.
    QTest::qWait(500);
    Tool("import", {"-window", "root", shot});
}
} // namespace
