// Save, Save As, Undo, Redo and the exit procedure on a built main dialog: the
// documents are made and judged by outside tools (sox, flac, metaflac, oggenc,
// vorbiscomment, lame, mutagen, ffmpeg), the dialogs answered through the seams.
#include "app/shell_fixture.h"
#include "support/file_override.h"
#include "support/file_size_limit.h"
#include "support/tools.h"

#include "app/engine/wav_open_dialog.h"
#include "app/services/size_text.h"
#include "base/file_error_text.h"
#include "base/win_error.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/file_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace plenvo;
using plenvo::test::ReadAll;
using plenvo::test::RunTool;
using plenvo::test::Sha256Sum;

namespace {

ino_t InodeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

bool ContainsText(const QString& text)
{
    for (const ShownMessageBox& box : ShownMessageBoxes()) {
        if (box.text.contains(text))
            return true;
    }
    return false;
}

// A decoder a user trusts reads the whole file without a complaint.
::testing::AssertionResult DecodesCleanly(const QString& path)
{
    const auto r = RunTool("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
    if (r.exitCode == 0 && r.err.trimmed().isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ffmpeg: " << r.err.toStdString();
}

using plenvo::test::FileSizeLimit;

class SaveTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ClearFileDialogAnswers();
        ClearAskedFileDialogs();
        ClearMessageBoxAnswers();
    }

    void TearDown() override
    {
        releaseOpenFile();
        ClearMessageBoxAnswers();
        ShellTest::TearDown();
    }

    QString path(const QString& name) const { return m_dir.path() + "/" + name; }

    // A 16-bit stereo sweep of one second, and the same at half its level.
    void makeSweep(const QString& out, const char* volume = "1.0")
    {
        ASSERT_EQ(RunTool("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", "-t", "wav", out, "synth", "1",
                                  "sine", "220-3000", "sine", "330-6000", "vol", volume})
                      .exitCode,
                  0);
    }

    // The WAV document as Open leaves it, its working copy complete.
    void openWav(CPlenvov10Dlg& d, const QString& source)
    {
        OpenWavAndWait(d, source);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(d.g_bCopyFailed.load(), 0);
        if (d.m_wFormatTag == 1 || d.m_wFormatTag == 3)
            ASSERT_EQ(ReadAll(d.g_pszWorkingPath), ReadAll(source));
    }

    // The fixture's usual document: "song.wav", a sweep, opened with its working
    // copy changed. The dialog is m_dialog.
    struct SweepDocument {
        QString source;
        QByteArray original;
        QByteArray changed;
    };
    void openChangedSweep(SweepDocument* doc)
    {
        doc->source = path("song.wav");
        ASSERT_NO_FATAL_FAILURE(makeSweep(doc->source));
        doc->original = ReadAll(doc->source);
        CPlenvov10Dlg& d = makeDialog();
        ASSERT_NO_FATAL_FAILURE(openWav(d, doc->source));
        doc->changed = changeWorkingCopy(d);
        ASSERT_NE(doc->changed, doc->original);
    }

    // A changed document saved by a copy (the sweep WAV) or encoded again (a
    // FLAC of it); source: the file. The dialog is m_dialog.
    void openChangedDocument(int fileType, QString* source)
    {
        if (fileType == FILE_TYPE_WAV) {
            SweepDocument doc;
            ASSERT_NO_FATAL_FAILURE(openChangedSweep(&doc));
            *source = doc.source;
            return;
        }
        makeDialog();
        const QString wav = path("sweep.wav");
        ASSERT_NO_FATAL_FAILURE(makeSweep(wav));
        *source = path("song.flac");
        ASSERT_EQ(RunTool("flac", {"-s", "-o", *source, wav}).exitCode, 0);
        ASSERT_NO_FATAL_FAILURE(adopt(*m_dialog, FILE_TYPE_FLAC, *source, ReadAll(wav)));
        QFile::remove(wav);
    }

    // A document of a decoded format (or MP3) as its opener leaves it: the given
    // working copy beside the file.
    void adopt(CPlenvov10Dlg& d, int fileType, const QString& source, const QByteArray& working)
    {
        const QString workingPath = AdoptOpenFile(d, source, fileType);
        ASSERT_TRUE(plenvo::test::WriteAll(workingPath, working));
        d.m_wFormatTag = 1;
        d.m_bModified = 1;
    }

    // The working copy changed as a normalization would: the audio at half level.
    QByteArray changeWorkingCopy(CPlenvov10Dlg& d)
    {
        const QString half = path("half.wav");
        EXPECT_EQ(RunTool("sox", {"-t", "wav", d.g_pszWorkingPath, "-t", "wav", half, "vol", "0.5"}).exitCode, 0);
        const QByteArray bytes = ReadAll(half);
        EXPECT_TRUE(plenvo::test::WriteAll(d.g_pszWorkingPath, bytes));
        QFile::remove(half);
        d.m_bModified = 1;
        return bytes;
    }
};

} // namespace

// Save keeps the file as it was under ".bak", puts the working copy in its place
// with the file's permission bits, and Undo and Redo exchange the two versions
// byte for byte, the working copy following the version that is current.
TEST_F(SaveTest, WavSaveUndoRedoRoundTrip)
{
    PLENVO_REQUIRE_TOOLS("sox");
    SweepDocument doc;
    ASSERT_NO_FATAL_FAILURE(openChangedSweep(&doc));
    CPlenvov10Dlg& d = *m_dialog;
    const auto& [source, original, changed] = doc;
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    const ino_t originalInode = InodeOf(source);

    d.OnFileSave();
    // The original was never written in place: its own file lives on as the kept
    // version, and the new content arrived as another file renamed over the name.
    EXPECT_EQ(InodeOf(path("song.bak")), originalInode);
    EXPECT_NE(InodeOf(source), originalInode);
    EXPECT_EQ(ReadAll(source), changed);
    EXPECT_EQ(ReadAll(path("song.bak")), original);
    EXPECT_EQ(d.g_pszTempCopyPath, path("song.bak"));
    EXPECT_EQ(ModeOf(source), 0640u);
    EXPECT_EQ(d.m_bModified, 0);
    EXPECT_EQ(d.m_bCanUndo, 1);
    EXPECT_EQ(d.m_bCanRedo, 0);
    EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
    EXPECT_EQ(d.m_bSaving, 0);
    EXPECT_EQ(RunTool("sox", {source, "-n", "stat"}).exitCode, 0);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    // Nothing else is left beside the file.
    EXPECT_EQ(FilesIn(m_dir.path()), QStringList({"profile.ini", "song.bak", "song.tmp", "song.wav"}));

    d.OnUndo();
    EXPECT_EQ(ReadAll(source), original);
    EXPECT_EQ(ReadAll(path("song.bak")), changed);
    EXPECT_EQ(ReadAll(d.g_pszWorkingPath), original);
    EXPECT_EQ(d.m_bCanUndo, 0);
    EXPECT_EQ(d.m_bCanRedo, 1);

    d.OnRedo();
    EXPECT_EQ(ReadAll(source), changed);
    EXPECT_EQ(ReadAll(path("song.bak")), original);
    EXPECT_EQ(ReadAll(d.g_pszWorkingPath), changed);
    EXPECT_EQ(d.m_bCanUndo, 1);
    EXPECT_EQ(d.m_bCanRedo, 0);
    EXPECT_EQ(ModeOf(source), 0640u);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

// Listened to before it is saved: while it plays, the working copy lies under
// the player's name, and Save and Save As still write the changes.
TEST_F(SaveTest, ADocumentPlayingIsSaved)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    struct Case {
        int fileType;
        bool saveAs;
    };
    for (const Case c : {Case{FILE_TYPE_WAV, false}, Case{FILE_TYPE_WAV, true}, Case{FILE_TYPE_FLAC, false}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.fileType << (c.saveAs ? " Save As" : " Save"));
        QString source;
        ASSERT_NO_FATAL_FAILURE(openChangedDocument(c.fileType, &source));
        CPlenvov10Dlg& d = *m_dialog;
        const QByteArray changed = ReadAll(d.g_pszWorkingPath);
        const QString saved = c.saveAs ? path("copy.wav") : source;
        const QString sweep = path("expected.wav");
        ASSERT_TRUE(plenvo::test::WriteAll(sweep, changed));
        const std::vector<double> peak = plenvo::test::SoxStats(sweep, "Pk lev dB");
        ASSERT_EQ(peak.size(), 2u);

        d.OnCommand(ID_PLAY_PAUSE);
        ASSERT_TRUE(d.m_pFmodChannel);
        ASSERT_FALSE(PathExists(d.g_pszWorkingPath)); // it plays under the player's name
        if (c.saveAs) {
            QueueFileDialogAnswer({saved});
            d.OnFileSaveAs();
        } else {
            d.OnFileSave();
        }
        EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
        EXPECT_EQ(d.m_bModified, 0);
        EXPECT_TRUE(PathExists(d.g_pszWorkingPath));
        // The outside tool reads the changed sound in the saved file.
        EXPECT_EQ(plenvo::test::SoxStats(saved, "Pk lev dB"), peak);
        ClearShownMessageBoxes();
        releaseOpenFile();
        for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files))
            if (name != "profile.ini")
                QFile::remove(path(name));
    }
}

// The panel tells what the file now is: the size line follows Save, Save As, Undo
// and Redo, and the level of a version that was undone is no longer shown.
TEST_F(SaveTest, ThePanelShowsTheFileAsItNowIs)
{
    PLENVO_REQUIRE_TOOLS("sox");
    SweepDocument doc;
    ASSERT_NO_FATAL_FAILURE(openChangedSweep(&doc));
    CPlenvov10Dlg& d = *m_dialog;
    // Each new version is shorter than the file, so each size differs.
    const auto cutWorkingCopy = [&] {
        const QString cut = path("cut.wav");
        ASSERT_EQ(RunTool("sox", {"-t", "wav", d.g_pszWorkingPath, "-t", "wav", cut, "trim", "0", "0.5"}).exitCode,
                  0);
        ASSERT_TRUE(plenvo::test::WriteAll(d.g_pszWorkingPath, ReadAll(cut)));
        QFile::remove(cut);
        d.m_bModified = 1;
    };
    ASSERT_NO_FATAL_FAILURE(cutWorkingCopy());
    const auto sizeLine = [&] { return d.GetLabel(IDC_LABEL_SIZE)->text(); };
    const auto sizeOf = [&](const QString& file) { return SizeLineText(QFileInfo(file).size()); };
    d.GetLabel(IDC_LABEL_SIZE)->setText(SizeLineText(doc.original.size())); // as the opener shows it

    d.OnFileSave();
    ASSERT_EQ(d.m_bCanUndo, 1);
    EXPECT_EQ(sizeLine(), sizeOf(doc.source));
    EXPECT_NE(sizeLine(), SizeLineText(doc.original.size()));

    // A measured level on the meters, then Undo: the original comes back unmeasured.
    d.m_fLevelL = 0.5f;
    d.m_fLevelR = 0.5f;
    d.m_meterLeft->SetPos(50.0f);
    d.m_meterRight->SetPos(50.0f);
    d.OnUndo();
    ASSERT_EQ(d.m_bCanRedo, 1);
    EXPECT_EQ(sizeLine(), SizeLineText(doc.original.size()));
    EXPECT_EQ(d.m_meterLeft->GetPos(), 0.0f);
    EXPECT_EQ(d.m_meterRight->GetPos(), 0.0f);
    EXPECT_EQ(d.m_fLevelL, -1.0f);
    EXPECT_EQ(d.m_fLevelR, -1.0f);
    d.OnRedo();
    EXPECT_EQ(sizeLine(), sizeOf(doc.source));

    // Save As of the original cut short: the line tells the new file's size.
    d.OnUndo();
    ASSERT_EQ(sizeLine(), SizeLineText(doc.original.size()));
    ASSERT_NO_FATAL_FAILURE(cutWorkingCopy());
    const QString target = path("other.wav");
    QueueFileDialogAnswer({target});
    d.OnFileSaveAs();
    ASSERT_EQ(d.m_strOpenPath, target);
    EXPECT_EQ(sizeLine(), sizeOf(target));
    EXPECT_NE(sizeLine(), SizeLineText(doc.original.size()));
    EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
}

// Files that only happen to carry a companion name are never overwritten or
// removed: Save keeps its version under a free name, Save As moves the working
// copy to a free name, and the exit removes only what the program made.
TEST_F(SaveTest, ForeignCompanionFilesAreNeverTouched)
{
    PLENVO_REQUIRE_TOOLS("sox");
    SweepDocument doc;
    ASSERT_NO_FATAL_FAILURE(openChangedSweep(&doc));
    CPlenvov10Dlg& d = *m_dialog;
    const auto& [source, original, changed] = doc;
    const QByteArray foreign("not ours");
    for (const char* name : {"song.bak", "song.bak.part", "other.tmp", "other.bak", "32_24.wav", "song.old"})
        ASSERT_TRUE(plenvo::test::WriteAll(path(name), foreign));
    d.OnFileSave();
    EXPECT_EQ(ReadAll(source), changed);
    EXPECT_EQ(d.g_pszTempCopyPath, path("song (2).bak"));
    EXPECT_EQ(ReadAll(path("song (2).bak")), original);

    // Save As onto "other.wav": its working copy and kept version take free names too.
    changeWorkingCopy(d);
    QueueFileDialogAnswer({path("other.wav")});
    d.OnFileSaveAs();
    EXPECT_EQ(d.m_strOpenPath, path("other.wav"));
    EXPECT_EQ(d.g_pszWorkingPath, path("other (2).tmp"));
    EXPECT_EQ(d.g_pszTempCopyPath, path("other (2).bak"));
    EXPECT_EQ(ReadAll(path("other (2).bak")), changed);
    EXPECT_FALSE(QFileInfo::exists(path("song.tmp")));

    d.ExitApplication();
    EXPECT_TRUE(d.IsClosing());
    for (const char* name : {"song.bak", "song.bak.part", "other.tmp", "other.bak", "32_24.wav", "song.old"})
        EXPECT_EQ(ReadAll(path(name)), foreign) << name;
    EXPECT_EQ(FilesIn(m_dir.path()),
              QStringList({"32_24.wav", "other.bak", "other.tmp", "other.wav", "profile.ini", "song.bak",
                           "song.bak.part", "song.old", "song.wav"}));
}

// A WAV whose size fields claim more than the file holds is read to its end; the
// saved file's RIFF and data sizes say what it holds, so readers find no early end.
TEST_F(SaveTest, OverstatedWavSizesAreNotSaved)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path("song.wav");
    ASSERT_NO_FATAL_FAILURE(makeSweep(source));
    QByteArray bytes = ReadAll(source);
    ASSERT_EQ(bytes.mid(36, 4), QByteArray("data"));
    const auto field = [](const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); };
    const quint32 dataSize = field(bytes, 40);
    qToLittleEndian<quint32>(dataSize + 200000, bytes.data() + 40);
    qToLittleEndian<quint32>(dataSize + 200036, bytes.data() + 4);
    ASSERT_TRUE(plenvo::test::WriteAll(source, bytes));
    ASSERT_TRUE(RunTool("sox", {source, "-n", "stat"}).err.contains("Premature EOF"));

    CPlenvov10Dlg& d = makeDialog();
    ASSERT_NO_FATAL_FAILURE(openWav(d, source));
    EXPECT_EQ(d.m_nDataSize, int(dataSize));
    d.m_bModified = 1;
    d.OnFileSave();
    const QByteArray saved = ReadAll(source);
    ASSERT_EQ(saved.size(), bytes.size());
    EXPECT_EQ(field(saved, 4), quint32(saved.size() - 8));
    EXPECT_EQ(field(saved, 40), dataSize);
    EXPECT_EQ(saved.mid(44), bytes.mid(44));
    const auto r = RunTool("sox", {source, "-n", "stat"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.err.contains("Premature EOF")) << r.err.toStdString();
}

namespace {

struct OtherVersionCase {
    const char* name;
    bool inPlace;  // the other program rewrites the file instead of renaming a new one over it
    bool viaExit;  // Save reached through the exit's unsaved-changes question
    int answer;    // to "replace it?"
};

class OtherVersionTest : public SaveTest, public ::testing::WithParamInterface<OtherVersionCase> {};

} // namespace

// Another program writes the file between Open and Save: Save asks before it
// replaces that version; No leaves it and the changes unsaved, Yes saves and keeps
// the other version beside the file, where neither a later Save nor the exit
// removes it.
TEST_P(OtherVersionTest, IsAskedAboutAndNeverDeleted)
{
    PLENVO_REQUIRE_TOOLS("sox");
    // Opened by the program's own loader, which notes the version it opened.
    const QString source = path("song.wav");
    ASSERT_NO_FATAL_FAILURE(makeSweep(source));
    const QByteArray original = ReadAll(source);
    CPlenvov10Dlg& d = makeDialog();
    ASSERT_EQ(d.LoadFile(source), 1);
    ASSERT_NO_FATAL_FAILURE(WaitForOpenWorker(d));
    const QByteArray changed = changeWorkingCopy(d);
    QByteArray other = original;
    other.append("another program's bytes");
    if (GetParam().inPlace) {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("another program's bytes");
    } else {
        ASSERT_TRUE(plenvo::test::WriteAll(path("new.wav"), other));
        ASSERT_EQ(::rename(QFile::encodeName(path("new.wav")).constData(), QFile::encodeName(source).constData()),
                  0);
    }
    ASSERT_EQ(ReadAll(source), other);

    if (GetParam().viaExit)
        QueueMessageBoxAnswer(IDYES); // save the changes
    QueueMessageBoxAnswer(GetParam().answer);
    if (GetParam().viaExit)
        d.ExitApplication();
    else
        d.OnFileSave();
    const QString question = "Sorry, but the file " + source
        + " was changed by another program after it was opened.\nDo You want to replace it with your changes?";
    ASSERT_TRUE(ContainsText(question));
    for (const ShownMessageBox& box : ShownMessageBoxes()) {
        if (box.text.startsWith(question))
            EXPECT_EQ(box.style & 0xF, MB_YESNO);
    }

    if (GetParam().answer == IDNO) {
        EXPECT_EQ(ReadAll(source), other);
        EXPECT_EQ(d.m_bModified, 1);
        EXPECT_FALSE(d.IsClosing());
        EXPECT_EQ(FilesIn(m_dir.path()), QStringList({"profile.ini", "song.tmp", "song.wav"}));
        return;
    }
    EXPECT_EQ(ReadAll(source), changed);
    EXPECT_EQ(ReadAll(path("song.bak")), other);
    EXPECT_EQ(d.m_bModified, 0);
    if (!GetParam().viaExit) {
        // A second save of the document now asks nothing: the file is this program's.
        changeWorkingCopy(d);
        ClearShownMessageBoxes();
        d.OnFileSave();
        EXPECT_TRUE(ShownMessageBoxes().isEmpty());
        EXPECT_EQ(ReadAll(path("song.bak")), other);
        d.ExitApplication();
    }
    EXPECT_TRUE(d.IsClosing());
    EXPECT_EQ(ReadAll(path("song.bak")), other);
    EXPECT_FALSE(QFileInfo::exists(path("song.tmp")));
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherVersionTest,
                         ::testing::Values(OtherVersionCase{"RenamedOverSaveNo", false, false, IDNO},
                                           OtherVersionCase{"RenamedOverSaveYes", false, false, IDYES},
                                           OtherVersionCase{"RewrittenSaveYes", true, false, IDYES},
                                           OtherVersionCase{"RenamedOverExitYes", false, true, IDYES},
                                           OtherVersionCase{"RewrittenExitNo", true, true, IDNO}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct TagCase {
    const char* name;
    int fileType;
    const char* extension;
};

class SaveTagsTest : public SaveTest, public ::testing::WithParamInterface<TagCase> {
protected:
    // The document made by the outside encoder with tags written by the outside
    // tool; its working copy the decoded audio at half level.
    void makeTaggedDocument(CPlenvov10Dlg& d, const QString& source)
    {
        const QString wav = path("sweep.wav");
        ASSERT_NO_FATAL_FAILURE(makeSweep(wav));
        const QString cover = path("cover.png");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(cover, "PNG"));
        switch (GetParam().fileType) {
        case FILE_TYPE_FLAC:
            ASSERT_EQ(RunTool("flac", {"-s", "-o", source, wav}).exitCode, 0);
            ASSERT_EQ(RunTool("metaflac", {"--set-tag=TITLE=Sweep Title", "--set-tag=ARTIST=Sweep Artist",
                                           "--import-picture-from=" + cover, source})
                          .exitCode,
                      0);
            break;
        case FILE_TYPE_OGG:
            ASSERT_EQ(RunTool("oggenc", {"-Q", "-o", source, wav}).exitCode, 0);
            ASSERT_EQ(RunTool("vorbiscomment", {"-w", "-t", "TITLE=Sweep Title", "-t", "ARTIST=Sweep Artist",
                                                source})
                          .exitCode,
                      0);
            break;
        case FILE_TYPE_MP3:
            ASSERT_EQ(RunTool("lame", {"--quiet", "-b", "128", wav, source}).exitCode, 0);
            ASSERT_EQ(RunTool("/usr/bin/python3",
                              {"-c",
                               "import sys\nfrom mutagen.easyid3 import EasyID3\nt=EasyID3()\n"
                               "t['title']='Sweep Title'\nt['artist']='Sweep Artist'\nt.save(sys.argv[1])",
                               source})
                          .exitCode,
                      0);
            break;
        }
        QByteArray working;
        if (GetParam().fileType == FILE_TYPE_MP3) {
            // An MP3's working copy is the file itself with its frames' gains changed.
            working = ReadAll(source);
        } else {
            const QString half = path("half.wav");
            ASSERT_EQ(RunTool("sox", {source, "-b", "16", "-t", "wav", half, "vol", "0.5"}).exitCode, 0);
            working = ReadAll(half);
            QFile::remove(half);
        }
        QFile::remove(wav);
        ASSERT_NO_FATAL_FAILURE(adopt(d, GetParam().fileType, source, working));
    }

    // What the outside tool reads back as the document's tags.
    QString readTags(const QString& file)
    {
        switch (GetParam().fileType) {
        case FILE_TYPE_FLAC:
            return QString::fromUtf8(RunTool("metaflac", {"--export-tags-to=-", file}).out);
        case FILE_TYPE_OGG:
            return QString::fromUtf8(RunTool("vorbiscomment", {"-l", file}).out);
        default:
            return QString::fromUtf8(RunTool("/usr/bin/python3",
                                             {"-c",
                                              "import sys\nfrom mutagen.easyid3 import EasyID3\n"
                                              "t=EasyID3(sys.argv[1])\n"
                                              "print('TITLE='+t['title'][0]);print('ARTIST='+t['artist'][0])",
                                              file})
                                         .out);
        }
    }

    void expectValid(const QString& file)
    {
        if (GetParam().fileType == FILE_TYPE_FLAC) {
            EXPECT_EQ(RunTool("flac", {"-t", "-s", file}).exitCode, 0);
            const QString pictures =
                QString::fromUtf8(RunTool("metaflac", {"--list", "--block-type=PICTURE", file}).out);
            EXPECT_TRUE(pictures.contains("image/png")) << pictures.toStdString();
        }
        EXPECT_TRUE(DecodesCleanly(file));
    }
};

} // namespace

// Tags (and a FLAC cover) survive Save and Save As, read back by the tool that
// wrote them; Undo brings back the former file byte for byte.
TEST_P(SaveTagsTest, TagsSurviveSaveAndSaveAs)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "metaflac", "oggenc", "vorbiscomment", "lame", "ffmpeg");
    const QString ext = QString::fromLatin1(GetParam().extension);
    const QString source = path("song" + ext);
    CPlenvov10Dlg& d = makeDialog();
    ASSERT_NO_FATAL_FAILURE(makeTaggedDocument(d, source));
    const QByteArray original = ReadAll(source);
    const QString tagsBefore = readTags(source);
    ASSERT_TRUE(tagsBefore.contains("TITLE=Sweep Title")) << tagsBefore.toStdString();

    d.OnFileSave();
    ASSERT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    EXPECT_EQ(ReadAll(path("song.bak")), original);
    const QString tagsAfter = readTags(source);
    EXPECT_TRUE(tagsAfter.contains("TITLE=Sweep Title")) << tagsAfter.toStdString();
    EXPECT_TRUE(tagsAfter.contains("ARTIST=Sweep Artist")) << tagsAfter.toStdString();
    expectValid(source);
    const QByteArray saved = ReadAll(source);
    if (GetParam().fileType == FILE_TYPE_MP3) {
        // The frames travel with their tags: the ID3v2.4 tag stays as written,
        // byte for byte, and no ID3v1 tag is added.
        ASSERT_TRUE(original.startsWith(QByteArray("ID3\x04", 4)));
        const int tagSize = 10 + ((original[6] & 0x7f) << 21 | (original[7] & 0x7f) << 14
                                  | (original[8] & 0x7f) << 7 | (original[9] & 0x7f));
        EXPECT_EQ(saved.left(tagSize), original.left(tagSize));
        EXPECT_FALSE(saved.right(128).startsWith("TAG"));
    }

    d.OnUndo();
    EXPECT_EQ(ReadAll(source), original);
    d.OnRedo();
    EXPECT_EQ(ReadAll(source), saved);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());

    // Save As under a new name in the same format, from the file as saved.
    d.m_bModified = 1;
    const QString target = path("copy" + ext);
    QueueFileDialogAnswer({target});
    d.OnFileSaveAs();
    ASSERT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    EXPECT_EQ(ReadAll(source), saved);
    EXPECT_EQ(ReadAll(path("copy.bak")), saved);
    EXPECT_EQ(d.g_pszWorkingPath, path("copy.tmp"));
    EXPECT_TRUE(readTags(target).contains("ARTIST=Sweep Artist")) << readTags(target).toStdString();
    expectValid(target);
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveTagsTest,
                         ::testing::Values(TagCase{"Flac", FILE_TYPE_FLAC, ".flac"},
                                           TagCase{"Ogg", FILE_TYPE_OGG, ".ogg"},
                                           TagCase{"Mp3", FILE_TYPE_MP3, ".mp3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A compressed WAV is encoded again into its own format through the codec set,
// its RIFF INFO tags read back by ffprobe; Undo rebuilds the PCM working copy.
TEST_F(SaveTest, CompressedWavIsEncodedAgainWithItsInfoTags)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    const QString wav = path("sweep.wav");
    ASSERT_NO_FATAL_FAILURE(makeSweep(wav));
    const QString source = path("song.wav");
    ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-i", wav, "-c:a", "adpcm_ima_wav", "-metadata", "title=Sweep Title",
                                 "-metadata", "artist=Sweep Artist", source})
                  .exitCode,
              0);
    QFile::remove(wav);
    const QByteArray original = ReadAll(source);
    auto probe = [](const QString& file, const char* entries) {
        return QString::fromUtf8(
            RunTool("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "default=nw=1", file}).out);
    };
    ASSERT_TRUE(probe(source, "format_tags=title").contains("Sweep Title"));

    CPlenvov10Dlg& d = makeDialog();
    ASSERT_NO_FATAL_FAILURE(openWav(d, source));
    ASSERT_EQ(d.m_wFormatTag, 17);
    changeWorkingCopy(d);

    d.OnFileSave();
    ASSERT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    EXPECT_EQ(ReadAll(path("song.bak")), original);
    EXPECT_TRUE(probe(source, "stream=codec_name").contains("adpcm_ima_wav"));
    const QString tags = probe(source, "format_tags=title,artist");
    EXPECT_TRUE(tags.contains("Sweep Title")) << tags.toStdString();
    EXPECT_TRUE(tags.contains("Sweep Artist")) << tags.toStdString();
    EXPECT_TRUE(DecodesCleanly(source));
    const QByteArray saved = ReadAll(source);

    d.OnUndo();
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_EQ(ReadAll(source), original);
    EXPECT_EQ(ReadAll(path("song.bak")), saved);
    // The working copy is PCM again, decoded from the version now current.
    EXPECT_TRUE(probe(d.g_pszWorkingPath, "stream=codec_name").contains("pcm_s16le"));
    d.OnRedo();
    EXPECT_EQ(ReadAll(source), saved);
}

namespace {

struct FullDiskCase {
    const char* name;
    int fileType; // WAV: copied whole; FLAC: encoded again
};

class SaveFullDiskTest : public SaveTest, public ::testing::WithParamInterface<FullDiskCase> {};

} // namespace

// A save that runs out of space keeps the original byte for byte, leaves nothing
// half-written beside it, says so, and keeps the changes unsaved.
TEST_P(SaveFullDiskTest, KeepsTheOriginal)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    QString source;
    ASSERT_NO_FATAL_FAILURE(openChangedDocument(GetParam().fileType, &source));
    CPlenvov10Dlg& d = *m_dialog;
    const QByteArray original = ReadAll(source);
    const QStringList before = FilesIn(m_dir.path());
    {
        // Room for a few kilobytes only: the new content cannot be written whole.
        FileSizeLimit limit(16384);
        ASSERT_TRUE(limit.ok());
        d.OnFileSave();
    }
    EXPECT_EQ(ReadAll(source), original);
    EXPECT_EQ(FilesIn(m_dir.path()), before);
    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_EQ(d.m_bCanUndo, 0);
    EXPECT_TRUE(d.g_pszTempCopyPath.isEmpty());
    EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
    ASSERT_FALSE(ShownMessageBoxes().isEmpty());
    if (GetParam().fileType == FILE_TYPE_WAV) {
        // The user's file is named with the system's reason; the working copy
        // is ours and never named.
        EXPECT_EQ(ShownMessageBoxes().size(), 1);
        EXPECT_EQ(ShownMessageBoxes().first().text, "Sorry, but the " + source + " was not saved. "
                                                         + SystemErrorMessage(Win32ErrorFromErrno(EFBIG)));
    } else {
        EXPECT_TRUE(ContainsText("Sorry, but the " + source + " was not saved."));
    }
    EXPECT_FALSE(ContainsText(d.g_pszWorkingPath));

    // With room again the same changes are saved.
    ClearShownMessageBoxes();
    d.OnFileSave();
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_NE(ReadAll(source), original);
    EXPECT_EQ(ReadAll(path("song.bak")), original);
}

// Undo and Redo that run out of space rebuilding the working copy of the
// version coming back change nothing, and their one box names the user's file
// and the system's reason; with room again they are done.
TEST_P(SaveFullDiskTest, UndoAndRedoSayWhyNothingChanged)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    QString source;
    ASSERT_NO_FATAL_FAILURE(openChangedDocument(GetParam().fileType, &source));
    CPlenvov10Dlg& d = *m_dialog;
    const QByteArray original = ReadAll(source);
    d.OnFileSave();
    ASSERT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    const QByteArray saved = ReadAll(source);
    ASSERT_NE(saved, original);
    const QString expected = "Sorry, but the other version of the file " + source
        + " cannot be put in its place, so nothing was changed. " + SystemErrorMessage(Win32ErrorFromErrno(EFBIG));
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "Undo" : "Redo");
        ASSERT_EQ(undo ? d.m_bCanUndo : d.m_bCanRedo, 1);
        const QByteArray now = ReadAll(source);
        const QByteArray working = ReadAll(d.g_pszWorkingPath);
        ClearShownMessageBoxes();
        {
            // Room for a few kilobytes only: the working copy cannot be written whole.
            FileSizeLimit limit(16384);
            ASSERT_TRUE(limit.ok());
            undo ? d.OnUndo() : d.OnRedo();
        }
        QStringList shown;
        for (const auto& box : ShownMessageBoxes())
            shown << box.text;
        EXPECT_EQ(shown, QStringList{expected});
        EXPECT_EQ(ReadAll(source), now);
        EXPECT_EQ(ReadAll(d.g_pszWorkingPath), working);
        EXPECT_EQ(undo ? d.m_bCanUndo : d.m_bCanRedo, 1);

        ClearShownMessageBoxes();
        undo ? d.OnUndo() : d.OnRedo();
        EXPECT_TRUE(ShownMessageBoxes().isEmpty());
        EXPECT_EQ(ReadAll(source), undo ? original : saved);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveFullDiskTest,
                         ::testing::Values(FullDiskCase{"Wav", FILE_TYPE_WAV},
                                           FullDiskCase{"Flac", FILE_TYPE_FLAC}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

enum class UnsavedCommand { Save, SaveAs };
enum class UnsavedCause { WorkingCopyRemoved, DiskFull };

struct UnsavedCase {
    const char* name;
    UnsavedCommand command;
    UnsavedCause cause;
    friend void PrintTo(const UnsavedCase& c, std::ostream* os) { *os << c.name; }
};

class SaveUnsavedTest : public SaveTest, public ::testing::WithParamInterface<UnsavedCase> {};

} // namespace

// A normalized document whose changes cannot be written, because another
// program removed its working copy or the disk is full: Save and Save As show
// one box that names the user's file (never one of the program's copies) and
// what happened; the file keeps its bytes and nothing new is left anywhere.
// Without its changes the document is given up; on a full disk they stay unsaved.
TEST_P(SaveUnsavedTest, NamesTheUsersFileAndWritesNothing)
{
    PLENVO_REQUIRE_TOOLS("sox", "sha256sum");
    const UnsavedCase& c = GetParam();
    const QString music = path("music");
    const QString out = path("out");
    ASSERT_TRUE(QDir().mkpath(music));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString source = music + "/s.wav";
    ASSERT_NO_FATAL_FAILURE(makeSweep(source, "0.5"));
    const QByteArray sha = Sha256Sum(source);

    CPlenvov10Dlg& d = makeDialog();
    ASSERT_EQ(d.LoadFile(source), 1);
    ASSERT_NO_FATAL_FAILURE(WaitForOpenWorker(d));
    d.m_bShowDb = 1;
    d.m_levels.m_nLevelStepL = 3;
    d.m_levels.m_nLevelStepR = 3;
    d.OnNormalize();
    processEvents();
    ASSERT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    ASSERT_EQ(d.m_bModified, 1);
    const QString working = d.g_pszWorkingPath;
    const QByteArray changed = ReadAll(working);
    ASSERT_NE(Sha256Sum(working), sha);

    const QString target = out + "/s.wav";
    {
        std::optional<FileSizeLimit> limit;
        if (c.cause == UnsavedCause::WorkingCopyRemoved) {
            ASSERT_TRUE(QFile::remove(working));
        } else {
            // Room for a few kilobytes only: the new content cannot be written whole.
            limit.emplace(16384);
            ASSERT_TRUE(limit->ok());
        }
        if (c.command == UnsavedCommand::Save) {
            d.OnFileSave();
        } else {
            QueueFileDialogAnswer({target});
            d.OnFileSaveAs();
        }
    }

    QString expected;
    if (c.cause == UnsavedCause::WorkingCopyRemoved)
        expected = "Sorry, but the changed version of the file " + source + " is no longer there, so nothing was saved.";
    else
        expected = "Sorry, but the " + (c.command == UnsavedCommand::Save ? source : target) + " was not saved. "
            + GetSystemErrorText(Win32ErrorFromErrno(EFBIG));
    const QList<ShownMessageBox> boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().text, expected);
    EXPECT_EQ(Sha256Sum(source), sha);
    EXPECT_EQ(FilesIn(out), QStringList());
    EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
    EXPECT_EQ(d.m_bSaving, 0);
    if (c.cause == UnsavedCause::WorkingCopyRemoved) {
        EXPECT_EQ(FilesIn(music), QStringList({"s.wav"}));
        EXPECT_EQ(d.m_bModified, 0);
        EXPECT_TRUE(d.g_pszWorkingPath.isEmpty());
    } else {
        EXPECT_EQ(FilesIn(music), QStringList({"s.tmp", "s.wav"}));
        EXPECT_EQ(d.m_bModified, 1);
        EXPECT_EQ(d.m_strOpenPath, source);
        EXPECT_EQ(d.g_pszWorkingPath, working);
        EXPECT_EQ(ReadAll(working), changed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SaveUnsavedTest,
    ::testing::Values(UnsavedCase{"SaveWorkingCopyRemoved", UnsavedCommand::Save, UnsavedCause::WorkingCopyRemoved},
                      UnsavedCase{"SaveDiskFull", UnsavedCommand::Save, UnsavedCause::DiskFull},
                      UnsavedCase{"SaveAsWorkingCopyRemoved", UnsavedCommand::SaveAs,
                                  UnsavedCause::WorkingCopyRemoved},
                      UnsavedCase{"SaveAsDiskFull", UnsavedCommand::SaveAs, UnsavedCause::DiskFull}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct ReadOnlyCase {
    const char* name;
    int fileType; // WAV: copied whole; FLAC: encoded again
    bool immutable = false; // chattr +i instead of mode 444
};

class SaveReadOnlyTest : public SaveTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

} // namespace

// A file its owner marked read-only (mode 444 in a folder the owner may write),
// or one marked immutable, is left as it is, mark and all, with one message
// naming it and the mark; the changes stay unsaved, and once the mark is gone
// they are saved.
TEST_P(SaveReadOnlyTest, LeavesTheFileAndItsMark)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const bool immutable = GetParam().immutable;
    QString source;
    ASSERT_NO_FATAL_FAILURE(openChangedDocument(GetParam().fileType, &source));
    CPlenvov10Dlg& d = *m_dialog;
    const unsigned mode = immutable ? ModeOf(source) : 0444u;
    if (immutable) {
        // chattr +i needs root and a file system that keeps the flag.
        if (!RunTool("chattr", {"+i", source}).ok())
            GTEST_SKIP() << "chattr +i is refused here";
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0444), 0);
    }
    auto unmark = qScopeGuard([&] {
        if (immutable)
            RunTool("chattr", {"-i", source});
        else
            ::chmod(QFile::encodeName(source).constData(), 0644);
    });
    const QByteArray original = ReadAll(source);
    const ino_t inode = InodeOf(source);
    const QStringList before = FilesIn(m_dir.path());

    d.OnFileSave();
    EXPECT_EQ(ReadAll(source), original);
    EXPECT_EQ(InodeOf(source), inode);
    EXPECT_EQ(ModeOf(source), mode);
    EXPECT_EQ(FilesIn(m_dir.path()), before);
    QStringList shown;
    for (const auto& box : ShownMessageBoxes())
        shown << box.text;
    EXPECT_EQ(shown, QStringList{"Sorry, but the file " + source
                                 + (immutable ? " was left as it is: it is marked as a file that cannot be changed "
                                                "(immutable or append-only)."
                                              : " is marked read-only: it was left as it is.")});
    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_EQ(d.m_bSaving, 0);
    EXPECT_EQ(d.g_bWorkerBusy.load(), 0);

    ClearShownMessageBoxes();
    unmark.dismiss();
    if (immutable)
        ASSERT_TRUE(RunTool("chattr", {"-i", source}).ok());
    else
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
    d.OnFileSave();
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_NE(ReadAll(source), original);
    EXPECT_EQ(ReadAll(path("song.bak")), original);
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveReadOnlyTest,
                         ::testing::Values(ReadOnlyCase{"Wav", FILE_TYPE_WAV},
                                           ReadOnlyCase{"Flac", FILE_TYPE_FLAC},
                                           ReadOnlyCase{"WavImmutable", FILE_TYPE_WAV, true},
                                           ReadOnlyCase{"FlacImmutable", FILE_TYPE_FLAC, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file its owner may write in a folder that takes no new file: Save leaves
// it as it is and names the folder as the cause, with the system's reason.
TEST_F(SaveTest, AFolderThatTakesNoNewFileIsNamed)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    QString source;
    ASSERT_NO_FATAL_FAILURE(openChangedDocument(FILE_TYPE_WAV, &source));
    CPlenvov10Dlg& d = *m_dialog;
    const QByteArray original = ReadAll(source);
    const QStringList before = FilesIn(m_dir.path());
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0555), 0);
    {
        // Root passes over the mode unless it gives up that right for the while.
        plenvo::test::ScopedFileOverrideDrop drop;
        ASSERT_TRUE(drop.ok());
        d.OnFileSave();
    }
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    EXPECT_EQ(ReadAll(source), original);
    EXPECT_EQ(FilesIn(m_dir.path()), before);
    EXPECT_EQ(d.m_bModified, 1);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(ShownMessageBoxes().first().text, "Sorry, but the file " + source + " was left as it is: its folder "
                                                     + m_dir.path() + " cannot be written. Permission denied.");
}

namespace {

struct SaveAsCase {
    const char* name;
    int fileType;
    const char* extension;
    int filterIndex; // the entry the dialog preselects
};

class SaveAsTest : public SaveTest, public ::testing::WithParamInterface<SaveAsCase> {};

} // namespace

// Save As writes the working copy in the document's format under the chosen name
// (over an existing file there, keeping its permission bits); the document moves
// to the new name with its working copy, the previous file stays as it was, and
// its content is the kept version Undo brings back.
TEST_P(SaveAsTest, WritesTheDocumentUnderTheNewName)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "lame");
    const SaveAsCase& c = GetParam();
    const QString ext = QString::fromLatin1(c.extension);
    const QString wav = path("sweep.wav");
    ASSERT_NO_FATAL_FAILURE(makeSweep(wav));
    const QString source = path("song" + ext);
    CPlenvov10Dlg& d = makeDialog();
    QByteArray working;
    switch (c.fileType) {
    case FILE_TYPE_WAV:
        ASSERT_TRUE(QFile::copy(wav, source));
        break;
    case FILE_TYPE_MP3:
        ASSERT_EQ(RunTool("lame", {"--quiet", wav, source}).exitCode, 0);
        working = ReadAll(source);
        break;
    case FILE_TYPE_FLAC:
        ASSERT_EQ(RunTool("flac", {"-s", "-o", source, wav}).exitCode, 0);
        break;
    case FILE_TYPE_OGG:
        ASSERT_EQ(RunTool("oggenc", {"-Q", "-o", source, wav}).exitCode, 0);
        break;
    case FILE_TYPE_APE:
        // Our APE encoder makes the document (ffmpeg judges it below).
        ASSERT_NO_FATAL_FAILURE(adopt(d, FILE_TYPE_APE, source, ReadAll(wav)));
        ASSERT_EQ(d.SaveApeFile(), 1);
        ASSERT_TRUE(DecodesCleanly(source));
        break;
    }
    if (c.fileType == FILE_TYPE_WAV) {
        ASSERT_NO_FATAL_FAILURE(openWav(d, source));
        changeWorkingCopy(d);
    } else {
        if (working.isEmpty()) {
            const QString half = path("half.wav");
            ASSERT_EQ(RunTool("sox", {wav, "-t", "wav", half, "vol", "0.5"}).exitCode, 0);
            working = ReadAll(half);
            QFile::remove(half);
        }
        ASSERT_NO_FATAL_FAILURE(adopt(d, c.fileType, source, working));
    }
    QFile::remove(wav);
    const QByteArray original = ReadAll(source);
    const QString previousWorking = d.g_pszWorkingPath;

    // The chosen name holds a file already (the user confirmed to replace it).
    const QString target = path("out" + ext);
    ASSERT_TRUE(plenvo::test::WriteAll(target, "old content"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0604), 0);
    QueueFileDialogAnswer({target});
    d.OnFileSaveAs();

    const QList<AskedFileDialog> asked = AskedFileDialogs();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, AskedFileDialog::Save);
    EXPECT_EQ(asked[0].caption, "Save As");
    const QStringList filters = asked[0].filter.split(";;");
    ASSERT_EQ(filters.size(), 7);
    EXPECT_TRUE(filters[0].startsWith("All Files (*.*)"));
    EXPECT_TRUE(filters[c.filterIndex - 1].contains("*" + ext)) << filters[c.filterIndex - 1].toStdString();
    EXPECT_TRUE(filters[6].startsWith("AAC/ALAC Files (*.aac,*.mp4,*.m4a,*.m4b,*.m4p,*.m4r)"));

    ASSERT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    EXPECT_EQ(ReadAll(source), original);
    EXPECT_EQ(ReadAll(path("out.bak")), original);
    EXPECT_TRUE(DecodesCleanly(target));
    EXPECT_EQ(ModeOf(target), 0604u);
    EXPECT_EQ(d.m_strOpenPath, target);
    EXPECT_EQ(d.g_pszSourcePath, target);
    EXPECT_EQ(d.g_pszWorkingPath, path("out.tmp"));
    EXPECT_FALSE(QFileInfo::exists(previousWorking));
    EXPECT_EQ(d.m_bModified, 0);
    EXPECT_EQ(d.m_bCanUndo, 1);
    if (c.fileType == FILE_TYPE_WAV || c.fileType == FILE_TYPE_MP3)
        EXPECT_EQ(ReadAll(target), ReadAll(d.g_pszWorkingPath));
    const QByteArray saved = ReadAll(target);

    d.OnUndo();
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_EQ(ReadAll(target), original);
    EXPECT_EQ(ReadAll(path("out.bak")), saved);
    d.OnRedo();
    EXPECT_EQ(ReadAll(target), saved);
    EXPECT_EQ(ReadAll(path("out.bak")), original);
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveAsTest,
                         ::testing::Values(SaveAsCase{"Wav", FILE_TYPE_WAV, ".wav", 2},
                                           SaveAsCase{"Mp3", FILE_TYPE_MP3, ".mp3", 3},
                                           SaveAsCase{"Flac", FILE_TYPE_FLAC, ".flac", 4},
                                           SaveAsCase{"Ogg", FILE_TYPE_OGG, ".ogg", 5},
                                           SaveAsCase{"Ape", FILE_TYPE_APE, ".ape", 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cancel in the dialog, or a name the program does not know, writes nothing and
// leaves the document unsaved where it was.
TEST_F(SaveTest, SaveAsCancelledOrRefusedChangesNothing)
{
    PLENVO_REQUIRE_TOOLS("sox");
    SweepDocument doc;
    ASSERT_NO_FATAL_FAILURE(openChangedSweep(&doc));
    CPlenvov10Dlg& d = *m_dialog;
    const auto& [source, original, changed] = doc;
    const QStringList files = FilesIn(m_dir.path());

    d.OnFileSaveAs(); // no answer queued: Cancel
    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_EQ(d.m_bCanUndo, 0);
    EXPECT_EQ(d.m_strOpenPath, source);

    QueueFileDialogAnswer({path("song.xyz")});
    QueueMessageBoxAnswer(IDNO); // no other file wanted
    d.OnFileSaveAs();
    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_EQ(d.m_strOpenPath, source);
    EXPECT_EQ(d.g_pszSourcePath, source);
    EXPECT_EQ(FilesIn(m_dir.path()), files);
    EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
}

// A kept version that cannot be decoded any more is not swapped in: the files stay,
// the message says why, and Undo stays offered.
TEST_F(SaveTest, UndoOfAnUnreadableKeptVersionSwapsNothing)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc");
    const QString wav = path("sweep.wav");
    ASSERT_NO_FATAL_FAILURE(makeSweep(wav));
    const QString source = path("song.ogg");
    ASSERT_EQ(RunTool("oggenc", {"-Q", "-o", source, wav}).exitCode, 0);
    CPlenvov10Dlg& d = makeDialog();
    ASSERT_NO_FATAL_FAILURE(adopt(d, FILE_TYPE_OGG, source, ReadAll(wav)));
    QFile::remove(wav);
    d.OnFileSave();
    ASSERT_EQ(d.m_bCanUndo, 1);
    const QByteArray saved = ReadAll(source);
    const QByteArray working = ReadAll(d.g_pszWorkingPath);
    ASSERT_TRUE(plenvo::test::WriteAll(d.g_pszTempCopyPath, "garbage, not an Ogg stream"));

    d.OnUndo();
    EXPECT_FALSE(ShownMessageBoxes().isEmpty());
    EXPECT_EQ(ReadAll(source), saved);
    EXPECT_EQ(ReadAll(path("song.bak")), QByteArray("garbage, not an Ogg stream"));
    EXPECT_EQ(ReadAll(d.g_pszWorkingPath), working);
    EXPECT_EQ(d.m_bCanUndo, 1);
    EXPECT_EQ(d.m_bCanRedo, 0);
    EXPECT_EQ(FilesIn(m_dir.path()), QStringList({"profile.ini", "song.bak", "song.ogg", "song.tmp"}));
}

namespace {

// A format a user opens, normalizes and saves; make: `out` from the 16-bit
// stereo WAV `wav`.
struct KeptGoneCase {
    const char* name;
    const char* file;
    bool (*make)(const QString& wav, const QString& out);
    bool undo; // else Redo (after an Undo that worked)
};

bool FfmpegTo(const QString& wav, const QString& out, const char* codec)
{
    return RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", codec, out}).exitCode == 0;
}

const KeptGoneCase kKeptGoneCases[] = {
    {"WavUndo", "song.wav", [](const QString& w, const QString& o) { return QFile::copy(w, o); }, true},
    {"Mp3Undo", "song.mp3",
     [](const QString& w, const QString& o) { return RunTool("lame", {"--quiet", "-b", "128", w, o}).exitCode == 0; },
     true},
    {"FlacUndo", "song.flac",
     [](const QString& w, const QString& o) { return RunTool("flac", {"-s", "-f", "-o", o, w}).exitCode == 0; },
     true},
    {"AacUndo", "song.m4a", [](const QString& w, const QString& o) { return FfmpegTo(w, o, "aac"); }, true},
    {"AacRedo", "song.m4a", [](const QString& w, const QString& o) { return FfmpegTo(w, o, "aac"); }, false},
    {"AlacUndo", "song.m4a", [](const QString& w, const QString& o) { return FfmpegTo(w, o, "alac"); }, true},
    {"AlacRedo", "song.m4a", [](const QString& w, const QString& o) { return FfmpegTo(w, o, "alac"); }, false},
};

class KeptVersionGoneTest : public SaveTest, public ::testing::WithParamInterface<KeptGoneCase> {};

} // namespace

// The kept version another program removed: Undo (or Redo) says so about the
// user's file (never the kept copy's name), changes nothing and is no longer
// offered. The file is opened, normalized and saved as a user does.
TEST_P(KeptVersionGoneTest, NamesTheUsersFile)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "lame", "flac");
    const KeptGoneCase& c = GetParam();
    const QString wav = path("sweep.wav");
    ASSERT_NO_FATAL_FAILURE(makeSweep(wav, "0.25"));
    const QString source = path(c.file);
    ASSERT_TRUE(c.make(wav, source));
    ASSERT_TRUE(QFile::remove(wav));
    CPlenvov10Dlg& d = makeDialog();
    ASSERT_EQ(d.LoadFile(source), 1);
    ASSERT_NO_FATAL_FAILURE(WaitForOpenWorker(d));
    ASSERT_EQ(d.g_bCopyFailed.load(), 0);
    d.OnTest();
    if (d.m_nFileType == FILE_TYPE_MP3) {
        d.m_levels.m_nLevelStepL = 4;
        d.m_levels.m_nLevelStepR = 4;
    }
    d.OnNormalize();
    ASSERT_EQ(d.m_bModified, 1);
    d.OnFileSave();
    ASSERT_EQ(d.m_bModified, 0);
    ASSERT_EQ(d.m_bCanUndo, 1);
    if (!c.undo) {
        d.OnUndo();
        ASSERT_EQ(d.m_bCanRedo, 1);
    }
    ClearShownMessageBoxes();
    const QString kept = d.g_pszTempCopyPath;
    ASSERT_EQ(kept, path("song.bak"));
    ASSERT_TRUE(QFile::remove(kept));
    const QStringList files = FilesIn(m_dir.path());
    const QByteArray current = ReadAll(source);
    const QByteArray working = ReadAll(d.g_pszWorkingPath);

    if (c.undo)
        d.OnUndo();
    else
        d.OnRedo();
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(ShownMessageBoxes().first().text.toStdString(),
              ("Sorry, but the other version of the file " + source + " is no longer there, so nothing was changed.")
                  .toStdString());
    EXPECT_EQ(ReadAll(source), current);
    EXPECT_EQ(ReadAll(d.g_pszWorkingPath), working);
    EXPECT_EQ(FilesIn(m_dir.path()), files);
    EXPECT_EQ(d.m_bCanUndo, 0);
    EXPECT_EQ(d.m_bCanRedo, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, KeptVersionGoneTest, ::testing::ValuesIn(kKeptGoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct ExitCase {
    const char* name;
    int answer;
};

class ExitPromptTest : public SaveTest, public ::testing::WithParamInterface<ExitCase> {};

} // namespace

// Exit with unsaved changes asks; Yes saves without a kept version and says so,
// No drops the changes, Cancel keeps the program running. Whatever is left of the
// program's own files goes; the open file stays; the volume is stored.
TEST_P(ExitPromptTest, AsksAndCleansUp)
{
    PLENVO_REQUIRE_TOOLS("sox");
    SweepDocument doc;
    ASSERT_NO_FATAL_FAILURE(openChangedSweep(&doc));
    CPlenvov10Dlg& d = *m_dialog;
    const auto& [source, original, changed] = doc;
    d.m_nLevelVolume = 37;

    QueueMessageBoxAnswer(GetParam().answer);
    d.ExitApplication();
    const QList<ShownMessageBox> boxes = ShownMessageBoxes();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes[0].text, "Sorry, but You did not save changes in the file " + source
                                 + ".\nDo You want to save changes?");
    EXPECT_EQ(boxes[0].style & 0xF, MB_YESNOCANCEL);

    switch (GetParam().answer) {
    case IDYES:
        EXPECT_TRUE(d.IsClosing());
        EXPECT_EQ(ReadAll(source), changed);
        ASSERT_EQ(boxes.size(), 2);
        EXPECT_EQ(boxes[1].text, "Changes were saved successfully in the file " + source + ".");
        EXPECT_EQ(FilesIn(m_dir.path()), QStringList({"profile.ini", "song.wav"}));
        break;
    case IDNO:
        EXPECT_TRUE(d.IsClosing());
        EXPECT_EQ(ReadAll(source), original);
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_EQ(FilesIn(m_dir.path()), QStringList({"profile.ini", "song.wav"}));
        break;
    default:
        EXPECT_FALSE(d.IsClosing());
        EXPECT_EQ(d.m_bModified, 1);
        EXPECT_EQ(ReadAll(source), original);
        EXPECT_EQ(ReadAll(d.g_pszWorkingPath), changed);
        return;
    }
    m_profile->Sync();
    EXPECT_EQ(m_profile->GetProfileInt("Settings", "LevelVolume", -5), 37);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitPromptTest,
                         ::testing::Values(ExitCase{"Yes", IDYES}, ExitCase{"No", IDNO},
                                           ExitCase{"Cancel", IDCANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

// Exit with unsaved changes whose working copy another program removed: Yes
// cannot save them, says so about the user's file and lets the program end; it
// never claims the changes were saved.
TEST_F(SaveTest, ExitWhoseChangesAreGoneSavesNothingAndEnds)
{
    PLENVO_REQUIRE_TOOLS("sox");
    SweepDocument doc;
    ASSERT_NO_FATAL_FAILURE(openChangedSweep(&doc));
    CPlenvov10Dlg& d = *m_dialog;
    ASSERT_TRUE(QFile::remove(d.g_pszWorkingPath));

    QueueMessageBoxAnswer(IDYES);
    d.ExitApplication();
    const QList<ShownMessageBox> boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].text, "Sorry, but You did not save changes in the file " + doc.source
                                 + ".\nDo You want to save changes?");
    EXPECT_EQ(boxes[1].text, "Sorry, but the changed version of the file " + doc.source
                                 + " is no longer there, so nothing was saved.");
    EXPECT_TRUE(d.IsClosing());
    EXPECT_EQ(ReadAll(doc.source), doc.original);
    EXPECT_EQ(FilesIn(m_dir.path()), QStringList({"profile.ini", "song.wav"}));
}

// A Test that fails because the file's folder went away gives the document up:
// Exit then has nothing it could save and asks no question without a file name.
TEST_F(SaveTest, ExitAfterTheDocumentWasGivenUpAsksNothing)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString folder = path("music");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString source = folder + "/song.wav";
    ASSERT_NO_FATAL_FAILURE(makeSweep(source));
    CPlenvov10Dlg& d = makeDialog();
    ASSERT_NO_FATAL_FAILURE(openWav(d, source));
    changeWorkingCopy(d);
    d.CloseWorkingFile(); // as a finished Normalize leaves it
    ASSERT_TRUE(QDir(folder).removeRecursively());

    d.OnTest();
    ASSERT_FALSE(ShownMessageBoxes().isEmpty()); // the failure is told
    ClearShownMessageBoxes();
    d.ExitApplication();
    for (const ShownMessageBox& box : ShownMessageBoxes())
        EXPECT_FALSE(box.text.contains("the file .")) << box.text.toStdString();
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_TRUE(d.IsClosing());
}

// Exit after a Save removes the kept ".bak" version and the working copy.
TEST_F(SaveTest, ExitAfterSaveRemovesTheKeptVersion)
{
    PLENVO_REQUIRE_TOOLS("sox");
    SweepDocument doc;
    ASSERT_NO_FATAL_FAILURE(openChangedSweep(&doc));
    CPlenvov10Dlg& d = *m_dialog;
    const auto& [source, original, changed] = doc;
    d.OnFileSave();
    ASSERT_TRUE(QFileInfo::exists(path("song.bak")));
    d.ExitApplication();
    EXPECT_TRUE(d.IsClosing());
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_EQ(ReadAll(source), changed);
    EXPECT_EQ(FilesIn(m_dir.path()), QStringList({"profile.ini", "song.wav"}));
}

// A file read from a read-only medium is its own working copy: the exit leaves it.
TEST_F(SaveTest, ExitNeverRemovesTheOpenFileItself)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path("song.wav");
    ASSERT_NO_FATAL_FAILURE(makeSweep(source));
    const QByteArray original = ReadAll(source);
    CPlenvov10Dlg& d = makeDialog();
    d.m_strOpenPath = source;
    d.m_strFileName = source;
    d.g_pszSourcePath = source;
    d.g_pszWorkingPath = source;
    d.m_nSourceDriveType = 5;
    d.ExitApplication();
    EXPECT_TRUE(d.IsClosing());
    EXPECT_EQ(ReadAll(source), original);
}

// SIGTERM or SIGHUP (logout, shutdown) in an unsaved session: the exit's clean-up
// runs without a question; the file stays as it was and nothing else is left.
TEST_F(SaveTest, TerminationSignalCleansUpWithoutAsking)
{
    PLENVO_REQUIRE_TOOLS("sox");
    SweepDocument doc;
    ASSERT_NO_FATAL_FAILURE(openChangedSweep(&doc));
    CPlenvov10Dlg& d = *m_dialog;
    d.OnTerminationSignal();
    EXPECT_TRUE(d.IsClosing());
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_EQ(ReadAll(doc.source), doc.original);
    EXPECT_EQ(FilesIn(m_dir.path()), QStringList({"profile.ini", "song.wav"}));
}
