// The Player page of a real batch window (offscreen, SDL's dummy driver): the
// play/pause/resume/replay state table with its fades, Next and Previous around
// the list, the volume steps, the position bar's press and release, and the
// decoded preview's temporary (in the scratch folder, gone after use).
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_ids.h"
#include "app/batch/batch_position_bar.h"
#include "app/batch/batch_preview.h"
#include "app/batch/batch_tab.h"
#include "platform/system/paths.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <atomic>
#include <thread>

using namespace plenvo;
using namespace batchwnd;

namespace {

class BatchPreviewTest : public BatchWindowTest {
protected:
    CBatch& openWavBatch(const QStringList& extra = {})
    {
        const QString dir = folder("music");
        makeWavs(dir, {{"a.wav", 2.0}, {"b.wav", 2.0}});
        for (const QString& name : extra) {
            // A compressed WAV: IMA ADPCM made by sox.
            EXPECT_TRUE(test::RunTool("sox", {"-V1", dir + "/a.wav", "-e", "ima-adpcm", dir + "/" + name}).ok());
        }
        m_profile->WriteProfileString("Settings", "PatchFolder", dir);
        CPlenvov10Dlg& d = makeDialog();
        d.m_strPatchFolder = dir;
        CBatch& b = openBatch(0);
        return b;
    }
    static QPushButton* button(CBatch& b, int id) { return b.m_tab->ControlAs<QPushButton>(id); }
    static bool playing(CBatchPreview& p)
    {
        bool on = false;
        return p.Channel() && p.Channel()->IsPlaying(on) == player::kOk && on;
    }
    static bool paused(CBatchPreview& p)
    {
        bool on = false;
        return p.Channel() && p.Channel()->GetPaused(on) == player::kOk && on;
    }
    static float volume(CBatchPreview& p)
    {
        float v = -1;
        if (p.Channel())
            p.Channel()->GetVolume(v);
        return v;
    }
    static void ticks(CBatchPreview& p, int id, int n)
    {
        for (int i = 0; i < n; ++i)
            p.OnTimer(id);
    }
};

TEST_F(BatchPreviewTest, PlayPauseResumeStopReplay)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CBatch& b = openWavBatch();
    ASSERT_EQ(b.List().fileRowCount(), 2);
    CBatchPreview& p = *b.m_preview;
    b.m_list->SelectRow(1);
    const QString second = b.List().rowPath(1);

    // Start: the selected row fades in to the first volume, 0.1 (slider 10).
    b.OnCommand(IDB_PLAY_PAUSE);
    ASSERT_TRUE(playing(p));
    EXPECT_FALSE(paused(p));
    EXPECT_EQ(p.m_strLastPlayedFile, second);
    EXPECT_EQ(p.m_bStarted, 1);
    EXPECT_TRUE(p.m_bPauseLook);
    EXPECT_TRUE(button(b, 595)->isEnabled());
    EXPECT_EQ(b.m_tab->ControlAs<QSlider>(596)->value(), 10);
    EXPECT_FLOAT_EQ(volume(p), 0.01f);
    EXPECT_TRUE(p.TempFile().isEmpty()) << "PCM plays as it is";
    ticks(p, 4, 12);
    EXPECT_NEAR(volume(p), 0.1f, 1e-5);

    // Pause: ten fade-out ticks, the eleventh pauses.
    b.OnCommand(IDB_PLAY_PAUSE);
    EXPECT_FALSE(p.m_bPauseLook);
    ticks(p, 5, 10);
    EXPECT_FALSE(paused(p));
    EXPECT_NEAR(volume(p), 0.0f, 1e-5);
    ticks(p, 5, 1);
    EXPECT_TRUE(paused(p));

    // Resume: from 0.01 up to the volume again.
    b.OnCommand(IDB_PLAY_PAUSE);
    EXPECT_FALSE(paused(p));
    EXPECT_TRUE(p.m_bPauseLook);
    EXPECT_FLOAT_EQ(volume(p), 0.01f);
    ticks(p, 4, 10);
    EXPECT_NEAR(volume(p), 0.1f, 1e-5);

    // Stop keeps the stream; Play then replays it.
    b.OnCommand(IDB_STOP);
    EXPECT_EQ(p.Channel(), nullptr);
    EXPECT_EQ(p.m_bStarted, 1);
    EXPECT_FALSE(button(b, 595)->isEnabled());
    EXPECT_FALSE(b.IsCommandEnabled(IDB_STOP));
    b.OnCommand(IDB_PLAY_PAUSE);
    EXPECT_TRUE(playing(p));
    EXPECT_EQ(p.m_strLastPlayedFile, second);

    // Volume steps act on the playing channel.
    b.m_tab->ControlAs<QSlider>(596)->setValue(95);
    b.OnCommand(IDB_VOLUME_UP);
    EXPECT_EQ(b.m_tab->ControlAs<QSlider>(596)->value(), 100);
    EXPECT_FLOAT_EQ(volume(p), 1.0f);
    b.m_tab->ControlAs<QSlider>(596)->setValue(5);
    b.OnCommand(IDB_VOLUME_DOWN);
    EXPECT_EQ(b.m_tab->ControlAs<QSlider>(596)->value(), 0);
    EXPECT_FLOAT_EQ(volume(p), 0.0f);

    // A run start stops and forgets everything.
    p.StopPreview();
    EXPECT_EQ(p.Channel(), nullptr);
    EXPECT_EQ(p.m_bStarted, 0);
    EXPECT_FALSE(button(b, 594)->isEnabled());
}

// Selecting another row while one plays changes nothing; Next and Previous go
// round the list and start the row they reach.
TEST_F(BatchPreviewTest, NextAndPreviousGoRoundTheList)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CBatch& b = openWavBatch();
    CBatchPreview& p = *b.m_preview;
    const QString first = b.List().rowPath(0), last = b.List().rowPath(1);
    b.m_list->SelectRow(0);
    b.OnCommand(IDB_PLAY_PAUSE);
    ASSERT_TRUE(playing(p));
    b.m_list->SelectRow(1);
    EXPECT_EQ(p.m_strPreviewFile, first) << "a playing file keeps the preview";
    b.m_list->SelectRow(0);

    const struct {
        unsigned command;
        const QString& expected;
    } steps[] = {{IDB_NEXT_FILE, last}, {IDB_NEXT_FILE, first}, {IDB_PREVIOUS_FILE, last},
                 {IDB_PREVIOUS_FILE, first}};
    for (const auto& s : steps) {
        b.OnCommand(s.command);
        EXPECT_TRUE(playing(p));
        EXPECT_EQ(p.m_strLastPlayedFile, s.expected);
        EXPECT_EQ(b.m_list->FirstSelectedRow(), s.expected == first ? 0 : 1);
    }
}

// A press on the bar pauses the playing preview and moves the thumb; the
// release seeks there and plays on.
TEST_F(BatchPreviewTest, PositionBarPressPausesAndReleaseSeeks)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CBatch& b = openWavBatch();
    CBatchPreview& p = *b.m_preview;
    auto* bar = qobject_cast<CBatchXScrollBar*>(b.m_tab->Control(592));
    ASSERT_TRUE(bar);
    bar->resize(278, 12);
    b.OnCommand(IDB_PLAY_PAUSE);
    ASSERT_TRUE(playing(p));
    EXPECT_EQ(bar->Range(), 20); // 2 s in tenths

    // The channel's middle: thumb centred at x = 26 + 13 + 100 gives position 10.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(139, 6));
    EXPECT_TRUE(paused(p));
    EXPECT_EQ(p.m_bUpdatePosBar, 0);
    EXPECT_EQ(bar->GetPosition(), 10);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(139, 6));
    EXPECT_FALSE(paused(p));
    EXPECT_EQ(p.m_bUpdatePosBar, 1);
    unsigned ms = 0;
    ASSERT_EQ(p.Channel()->GetPositionMs(ms), player::kOk);
    EXPECT_GE(ms, 1000u);

    // Without a preview a press moves the thumb and plays nothing.
    b.OnCommand(IDB_STOP);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(60, 6));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(60, 6));
    EXPECT_EQ(p.Channel(), nullptr);
}

// A compressed WAV is decoded into the scratch folder, never beside the
// user's file; Stop keeps it for the replay, the next row's start removes it.
TEST_F(BatchPreviewTest, DecodedPreviewLivesInTheScratchFolder)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CBatch& b = openWavBatch({"c.wav"});
    CBatchPreview& p = *b.m_preview;
    ASSERT_EQ(b.List().fileRowCount(), 3);
    const QString dir = QFileInfo(b.List().rowPath(0)).absolutePath();
    const QStringList before = QDir(dir).entryList(QDir::Files);
    int row = -1;
    for (int r = 0; r < 3; ++r)
        if (b.List().rowPath(r).endsWith("/c.wav"))
            row = r;
    ASSERT_GE(row, 0);
    b.m_list->SelectRow(row);
    b.OnCommand(IDB_PLAY_PAUSE);
    ASSERT_TRUE(playing(p));
    const QString temp = p.TempFile();
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_EQ(QFileInfo(temp).absolutePath(), QFileInfo(ScratchFolder()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(temp));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), before) << "nothing is written beside the source";

    b.OnCommand(IDB_STOP);
    b.OnCommand(IDB_PLAY_PAUSE); // the replay decodes nothing
    EXPECT_EQ(p.TempFile(), temp);
    EXPECT_TRUE(playing(p));

    b.OnCommand(IDB_NEXT_FILE);
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_TRUE(playing(p));

    // Removing every row ends the preview. (While a file plays, choosing
    // another row and Play would pause it: stop first.)
    b.OnCommand(IDB_STOP);
    b.m_list->SelectRow(row);
    b.OnCommand(IDB_PLAY_PAUSE);
    ASSERT_FALSE(p.TempFile().isEmpty());
    const QString second = p.TempFile();
    b.OnCommand(IDB_REMOVE_ALL);
    EXPECT_EQ(p.Channel(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(second));
}

// What comes while a decode runs (a run's start, Next) leaves the worker's
// file alone; the decoded result is dropped when the decode ends.
TEST_F(BatchPreviewTest, StopDuringADecodeDropsItsResult)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CBatch& b = openWavBatch({"c.wav"});
    CBatchPreview& p = *b.m_preview;
    int row = -1;
    for (int r = 0; r < b.List().fileRowCount(); ++r)
        if (b.List().rowPath(r).endsWith("/c.wav"))
            row = r;
    ASSERT_GE(row, 0);
    std::atomic<bool> release{false};
    QString temp;
    bool tempKept = false;
    p.decode = [&](const QString& source, batch::PreviewRoute route, bool mp4, const QString& out) {
        while (!release.load())
            std::this_thread::yield();
        return batch::DecodePreviewToWav(source, route, mp4, out);
    };
    bool blocked = false;
    test::RunWhenEventLoopBlocks(
        [&] {
            temp = p.TempFile();
            p.OnNext();
            p.StopPreview();
            tempKept = QFileInfo::exists(temp) && p.TempFile() == temp
                && b.m_list->FirstSelectedRow() == row;
            release = true;
        },
        1, &blocked);
    b.m_list->SelectRow(row);
    b.OnCommand(IDB_PLAY_PAUSE);
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(tempKept);
    EXPECT_EQ(p.Channel(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_FALSE(p.IsDecoding());
    EXPECT_EQ(p.m_bPlayReady, 1);
    // Play stays off after the dropped start; the list's double click still starts.
    p.decode = nullptr;
    EXPECT_FALSE(b.IsCommandEnabled(IDB_PLAY_PAUSE));
    p.PlayCommand();
    EXPECT_TRUE(playing(p));
}

} // namespace
