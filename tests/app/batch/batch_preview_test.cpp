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
#include <QMouseEvent>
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
    // The position bar, 278 pixels wide: 200 of travel for the thumb.
    static CBatchXScrollBar* positionBar(CBatch& b)
    {
        auto* bar = qobject_cast<CBatchXScrollBar*>(b.m_tab->Control(592));
        if (bar)
            bar->resize(278, 12);
        return bar;
    }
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
    CBatchXScrollBar* bar = positionBar(b);
    ASSERT_TRUE(bar);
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

// Holding an arrow steps the thumb by half a second and hides the playing
// position from the thumb; the preview follows the thumb while the button is
// down and plays on from it after the release. Stepping below the start or past
// the end stops the preview.
TEST_F(BatchPreviewTest, PositionBarArrowsStepAndSeek)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CBatch& b = openWavBatch();
    CBatchPreview& p = *b.m_preview;
    CBatchXScrollBar* bar = positionBar(b);
    ASSERT_TRUE(bar);
    const QPoint rewind(5, 6), forward(270, 6);
    const struct {
        QPoint arrow;
        int start;
        std::vector<int> positions; // after each step
        bool stops;
    } cases[] = {
        {forward, 4, {9, 14, 19}, false},
        {rewind, 12, {7, 2}, false},
        {rewind, 7, {2, 0}, true},   // below 5: to the start, and the preview stops
        {forward, 16, {20}, false},  // at most the end
        {forward, 20, {0}, true},    // a step at the end stops the preview
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // From the start each time: the steps run while the preview is paused.
        if (p.Channel())
            b.OnCommand(IDB_STOP);
        b.OnCommand(IDB_PLAY_PAUSE);
        ASSERT_TRUE(playing(p));
        ASSERT_FALSE(paused(p));
        QTest::mousePress(bar, Qt::LeftButton, {}, c.arrow);
        ASSERT_TRUE(paused(p));
        bar->SetScrollPos(c.start);
        bar->OnStepDelay();
        EXPECT_TRUE(bar->Stepping());
        EXPECT_EQ(p.m_bUpdateTime, 0);
        for (int expected : c.positions) {
            bar->OnStep();
            EXPECT_EQ(bar->GetPosition(), expected);
        }
        if (c.stops) {
            EXPECT_EQ(p.Channel(), nullptr);
            EXPECT_FALSE(bar->Stepping());
            EXPECT_EQ(p.m_bUpdateTime, 1);
            QTest::mouseRelease(bar, Qt::LeftButton, {}, c.arrow);
            EXPECT_EQ(p.m_bUpdatePosBar, 1) << "the next preview's thumb follows it";
            continue;
        }
        // The preview is set to the thumb while the button is down.
        bar->OnSeekTick();
        unsigned ms = 0;
        ASSERT_EQ(p.Channel()->GetPositionMs(ms), player::kOk);
        EXPECT_EQ(ms, unsigned(c.positions.back()) * 100u);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, c.arrow);
        EXPECT_FALSE(paused(p));
        EXPECT_FALSE(bar->Stepping());
        EXPECT_EQ(p.m_bUpdateTime, 1);
        EXPECT_EQ(p.m_bUpdatePosBar, 1);
        ASSERT_EQ(p.Channel()->GetPositionMs(ms), player::kOk);
        EXPECT_GE(ms, unsigned(c.positions.back()) * 100u);
    }
}

// The bar's look: the played part green up to the thumb's centre, the channel's
// edges, the arrows' joins, the thumb black or, under the mouse, orange; no thumb
// without a range.
TEST(PositionBarLook, Pixels)
{
    const QColor bg(0xEE, 0xEE, 0xEE);
    PositionBarLook look;
    look.width = 278;
    look.thumbLeft = 126; // centre at 139
    look.thumb = true;
    look.background = bg;
    const QImage plain = RenderPositionBar(look);
    look.mouseOverThumb = true;
    const QImage hover = RenderPositionBar(look);
    look.thumb = false;
    const QImage bare = RenderPositionBar(look);
    ASSERT_EQ(plain.size(), QSize(278, 12));
    const struct {
        const QImage* image;
        int x, y;
        QRgb colour;
    } cases[] = {
        {&plain, 60, 4, qRgb(0xC3, 0xF5, 0xC1)},  // played, first row
        {&plain, 60, 5, qRgb(0xA8, 0xDA, 0xA6)},
        {&plain, 60, 6, qRgb(0xA1, 0xD1, 0x9F)},
        {&plain, 60, 8, qRgb(0x7E, 0xAC, 0x7D)},
        {&plain, 60, 3, qRgb(0x8A, 0x8A, 0x8A)},  // the channel's edges
        {&plain, 60, 9, qRgb(0x8A, 0x8A, 0x8A)},
        {&plain, 60, 1, bg.rgb()},                // above the channel
        {&plain, 200, 4, qRgb(0xF2, 0xF2, 0xF2)}, // not played yet
        {&plain, 25, 3, qRgb(0x8A, 0x8A, 0x8A)},  // rewind arrow's join
        {&plain, 24, 9, qRgb(0x98, 0xAA, 0xB2)},
        {&plain, 252, 3, qRgb(0x8A, 0x8A, 0x8A)}, // fast-forward arrow's join
        {&plain, 253, 9, qRgb(0x98, 0xAA, 0xB2)},
        {&plain, 0, 0, bg.rgb()},                 // key pixels take the background
        {&plain, 139, 5, qRgb(0, 0, 0)},          // the thumb
        {&hover, 139, 5, qRgb(0xFF, 0xCC, 0x00)},
        {&bare, 138, 5, qRgb(0xA8, 0xDA, 0xA6)},  // no thumb: the channel shows
        {&bare, 139, 5, qRgb(0xF2, 0xF2, 0xF2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QColor(c.image->pixel(c.x, c.y)), QColor(c.colour)) << c.x << "," << c.y;
}

// The thumb turns orange under the mouse with a hand cursor, and back when the
// mouse leaves it.
TEST_F(BatchPreviewTest, PositionBarThumbHover)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CBatch& b = openWavBatch();
    CBatchXScrollBar* bar = positionBar(b);
    ASSERT_TRUE(bar);
    bar->SetScrollRange(0, 20);
    bar->SetScrollPos(10); // thumb 126 .. 151
    const auto move = [bar](int x) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, 6), bar->mapToGlobal(QPointF(x, 6)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &e);
    };
    move(130);
    EXPECT_TRUE(bar->MouseOverThumb());
    EXPECT_EQ(bar->cursor().shape(), Qt::PointingHandCursor);
    move(60);
    EXPECT_FALSE(bar->MouseOverThumb());
    EXPECT_EQ(bar->cursor().shape(), Qt::ArrowCursor);
    move(140);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bar, &leave);
    EXPECT_FALSE(bar->MouseOverThumb());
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
    // A dropped start leaves the player usable.
    p.decode = nullptr;
    EXPECT_TRUE(b.IsCommandEnabled(IDB_PLAY_PAUSE));
    p.PlayCommand();
    EXPECT_TRUE(playing(p));
}

} // namespace
