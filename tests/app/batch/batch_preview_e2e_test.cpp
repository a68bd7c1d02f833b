// End to end on the real batch window (offscreen, SDL's dummy driver): Play,
// Next and Stop on FLAC rows (streamed, nothing written) and on ALAC rows
// (decoded into the scratch folder); Close while a preview plays or while it
// decodes leaves no temporary behind.
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_ids.h"
#include "app/batch/batch_preview.h"
#include "batch/batch_file_info.h"
#include "platform/system/paths.h"

#include <atomic>

using namespace plenvo;
using namespace batchwnd;

namespace {

// Encodes small sound files with command-line tools, opens a real batch window on their folder and
// drives the preview through the window's command ids, as a user's clicks would. The fixture's
// listed() does this setup and remembers the folder, so that tests can compare its file names
// before and after playing. What the preview did is read from the window's CBatchPreview: its
// channel, its temporary's path and the last file played. The last test puts a blocking function
// in place of the preview's decode, so that Close arrives while the worker thread is still busy.
class BatchPreviewE2e : public BatchWindowTest {
protected:
    // Two files of a format made by the tools from sox sweeps, listed in a window.
    CBatch& listed(int type, const QString& ext, const std::function<QStringList(const QString&, const QString&)>& encode)
    {
        const QString dir = folder("music");
        for (const QString& name : {QStringLiteral("one"), QStringLiteral("two")}) {
            // The source WAVs stay in m_dir, outside the listed folder, so the rows come from the
            // two encoded files alone.
            const QString wav = m_dir.path() + "/" + name + ".wav";
            EXPECT_TRUE(test::MakeSoxSweepWav(wav, 44100, 2, 1.0));
            // encode returns the program's name first and its arguments after it.
            const QStringList args = encode(wav, dir + "/" + name + "." + ext);
            // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function
            // returning a reference cannot do.
            EXPECT_TRUE(test::RunTool(args.first(), args.mid(1)).ok()) << args.join(' ').toStdString();
        }
        m_profile->WriteProfileString("Settings", "PatchFolder", dir);
        CPlenvov10Dlg& d = makeDialog();
        d.m_strPatchFolder = dir;
        m_folder = dir;
        return openBatch(type, true);
    }
    // False also when there is no channel, as after Stop, or when the channel's query fails.
    static bool playing(CBatchPreview& p)
    {
        bool on = false;
        return p.Channel() && p.Channel()->IsPlaying(on) == player::kOk && on;
    }
    // Names in QDir's default order, so two lists are equal as long as no file has come or gone
    // between them.
    QStringList folderFiles() const { return QDir(m_folder).entryList(QDir::Files); }
    static QStringList alac(const QString& in, const QString& out)
    {
        return {"ffmpeg", "-v", "error", "-i", in, "-c:a", "alac", out};
    }
    QString m_folder;
};

TEST_F(BatchPreviewE2e, FlacRowsPlayNextAndStopWritingNothing)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    CBatch& b = listed(kBatchFlac, "flac", [](const QString& in, const QString& out) {
        return QStringList{"flac", "-s", "-o", out, in};
    });
    ASSERT_EQ(b.List().fileRowCount(), 2);
    const QStringList before = folderFiles();
    CBatchPreview& p = *b.m_preview;
    b.m_list->SelectRow(0);
    b.OnCommand(IDB_PLAY_PAUSE);
    ASSERT_TRUE(playing(p));
    // An empty path shows that the row plays from its own file, with nothing decoded.
    EXPECT_TRUE(p.TempFile().isEmpty());
    EXPECT_EQ(p.m_strLastPlayedFile, b.List().rowPath(0));
    b.OnCommand(IDB_NEXT_FILE);
    ASSERT_TRUE(playing(p));
    EXPECT_EQ(p.m_strLastPlayedFile, b.List().rowPath(1));
    b.OnCommand(IDB_STOP);
    EXPECT_EQ(p.Channel(), nullptr);
    EXPECT_EQ(folderFiles(), before);
    b.OnClose();
}

TEST_F(BatchPreviewE2e, AlacRowsDecodeIntoScratchAndCloseLeavesNone)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    CBatch& b = listed(kBatchAac, "m4a", alac);
    ASSERT_EQ(b.List().fileRowCount(), 2);
    // An m4a file may hold AAC or ALAC. The window is opened for AAC, and the row's own fileType
    // tells the two apart.
    ASSERT_EQ(b.List().entry(0).fileType, kBatchAlac);
    const QStringList before = folderFiles();
    CBatchPreview& p = *b.m_preview;
    b.m_list->SelectRow(0);
    b.OnCommand(IDB_PLAY_PAUSE);
    ASSERT_TRUE(playing(p));
    // Copied now, because Next gives TempFile() another path and the old one must still be checked
    // afterwards.
    const QString first = p.TempFile();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith(ScratchFolder() + "/"));
    b.OnCommand(IDB_NEXT_FILE);
    ASSERT_TRUE(playing(p));
    EXPECT_FALSE(QFileInfo::exists(first));
    const QString second = p.TempFile();
    EXPECT_TRUE(QFileInfo::exists(second));
    b.OnCommand(IDB_STOP);
    b.OnCommand(IDB_PLAY_PAUSE); // replays the kept file
    ASSERT_TRUE(playing(p));
    // Compared while the decoded preview is playing, when a file written beside the sources would
    // still be there.
    EXPECT_EQ(folderFiles(), before);

    b.OnCommand(IDB_CLOSE);
    EXPECT_FALSE(b.isVisible());
    EXPECT_FALSE(QFileInfo::exists(second));
}

// Six-channel ALAC and AAC rows decode and play (folded into two), Next going
// from one to the other.
TEST_F(BatchPreviewE2e, SixChannelRowsPlay)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const QString six = m_dir.path() + "/six.wav";
    // synth gets one sine per channel, 220 to 770 Hz, which makes six channels of different
    // content.
    ASSERT_TRUE(test::RunTool("sox", {"-R", "-n", "-r", "44100", "-c", "6", "-b", "16", six, "synth", "1.0",
                                      "sine", "220", "sine", "330", "sine", "440", "sine", "550", "sine", "660",
                                      "sine", "770", "vol", "0.5"})
                    .ok());
    // The WAV that listed() made is ignored: both outputs come from six.wav, one.m4a as ALAC and
    // two.m4a as AAC.
    CBatch& b = listed(kBatchAac, "m4a", [six](const QString&, const QString& out) {
        const QString codec = out.endsWith("one.m4a") ? "alac" : "aac";
        return QStringList{"ffmpeg", "-v", "error", "-i", six, "-c:a", codec, out};
    });
    ASSERT_EQ(b.List().fileRowCount(), 2);
    CBatchPreview& p = *b.m_preview;
    std::vector<int> types;
    b.m_list->SelectRow(0);
    b.OnCommand(IDB_PLAY_PAUSE);
    for (int step = 0; step < 2; ++step) {
        ASSERT_TRUE(playing(p)) << step;
        EXPECT_FALSE(p.TempFile().isEmpty());
        EXPECT_EQ(b.List().entry(b.m_list->FirstSelectedRow()).channels, 6);
        types.push_back(b.List().entry(b.m_list->FirstSelectedRow()).fileType);
        if (step == 0)
            b.OnCommand(IDB_NEXT_FILE);
    }
    // Sorted so that the test does not depend on which row comes first; the expected list below
    // needs kBatchAac to be the smaller value.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<int>{kBatchAac, kBatchAlac}));
    b.OnCommand(IDB_CLOSE);
}

// Close during a decode waits for it (list edits too), then the window closes
// and the decoded file goes.
TEST_F(BatchPreviewE2e, CloseDuringADecodeWaitsAndLeavesNone)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    CBatch& b = listed(kBatchAac, "m4a", alac);
    CBatchPreview& p = *b.m_preview;
    // Atomic because the worker reads it while the window's thread sets it.
    std::atomic<bool> release{false};
    QString temp;
    // Notes the output path, holds the worker until release, then does the real decode, so a real
    // file exists for the pending Close to remove.
    p.decode = [&](const QString& source, batch::PreviewRoute route, bool mp4, const QString& out) {
        temp = out;
        while (!release.load())
            std::this_thread::yield();
        return batch::DecodePreviewToWav(source, route, mp4, out);
    };
    bool blocked = false, editsWaited = false, stillOpen = false;
    // Armed before Play, since Play does not return until the decode has ended; the action runs
    // from the event loop that turns meanwhile.
    test::RunWhenEventLoopBlocks(
        [&] {
            b.OnCommand(IDB_CLOSE);
            stillOpen = b.isVisible() && p.IsDecoding();
            editsWaited = !b.IsCommandEnabled(IDB_REMOVE_ALL) && !b.IsCommandEnabled(IDB_ADD_FILES);
            // Set last, so that the decode is surely still running while the states above are
            // read.
            release = true;
        },
        1, &blocked);
    b.m_list->SelectRow(0);
    b.OnCommand(IDB_PLAY_PAUSE);
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(editsWaited);
    // By the time Play returns, the Close asked for during the decode has been carried out.
    EXPECT_FALSE(b.isVisible());
    EXPECT_EQ(p.Channel(), nullptr);
    // Without a recorded path the next check would pass for nothing, as an empty name does not
    // exist either.
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temp));
}

} // namespace
