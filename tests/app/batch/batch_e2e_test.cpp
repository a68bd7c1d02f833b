// End to end in process: the real main window and batch window, offscreen; only
// file dialogs and message boxes are scripted. The user opens the Batch Processor,
// picks MP3 in the chooser, adds a folder tree and a playlist, ticks, removes,
// moves the selection, sorts by a header, reads the totals, and closes the window
// in the middle of a scan.
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_ids.h"
#include "app/batch/batch_type_chooser.h"
#include "app/main_dialog_ids.h"

#include <QApplication>
#include <QRadioButton>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <cmath>

using namespace plenvo;

namespace {

double ProbeSeconds(const QString& path)
{
    const auto out = test::RunToolOutput("ffprobe", {"-v", "error", "-show_entries", "format=duration",
                                                     "-of", "default=nw=1:nk=1", path});
    return out ? out->trimmed().toDouble() : -1;
}

// "mm:ss:hh" of the status line's duration, in seconds.
double StatusSeconds(const QString& status)
{
    static const QRegularExpression re(QStringLiteral("Total Duration: (\\d+):(\\d\\d):(\\d\\d)"));
    const auto m = re.match(status);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() * 60 + m.captured(2).toInt() + m.captured(3).toInt() / 100.0;
}

int StatusCount(const QString& status)
{
    static const QRegularExpression re(QStringLiteral("contains: (\\d+) file"));
    const auto m = re.match(status);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Closes the window when a step ends early, so that a failure never hangs.
struct CloseAtEnd {
    QPointer<CBatch> window;
    ~CloseAtEnd()
    {
        if (window)
            QTimer::singleShot(0, window.data(), [w = window] { if (w) w->OnClose(); });
    }
};

// A key pressed in the window, made the active one first (the scan box took
// the activation while it was open).
void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier)
{
    if (!w->isActiveWindow()) {
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            ADD_FAILURE() << "the window did not become active";
    }
    QTest::keyClick(w, key, mods);
}

} // namespace

TEST_F(BatchWindowTest, BatchProcessorFromTheMainWindowToAnMp3List)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "ffprobe");
    const QString music = folder("music");
    const QString disc = folder("music/disc1");
    const QString other = folder("other");
    const QString lists = folder("lists");
    makeMp3(music + "/a.mp3", 1.0);
    makeMp3(music + "/b.mp3", 0.5);
    makeMp3(disc + "/c.mp3", 0.75);
    makeMp3(other + "/d.mp3", 1.25);
    makeWavs(music, {{"pcm.wav", 0.25}}); // PCM, not MPEG data: no MP3 file
    test::WriteAll(lists + "/mix.m3u",
                   "#EXTM3U\r\n../other/d.mp3\r\nhttp://example.invalid/x.mp3\r\n../other/gone.mp3\r\n"
                   "../music/a.mp3\r\n");
    for (int i = 0; i < 60; ++i)
        QFile::copy(music + "/b.mp3", QStringLiteral("%1/t%2.mp3").arg(folder("big/sub")).arg(i));

    CPlenvov10Dlg& d = makeDialog();
    d.show();
    const int typeBefore = d.m_nFileType;
    bool reachedWindow = false;
    bool closedInScan = false;
    QStringList steps;

    WhenModal<CTypeBP>([&](CTypeBP& chooser) {
        steps << "chooser";
        chooser.m_radios[0]->click();
        WhenModal<CBatch>([&](CBatch& b) {
            reachedWindow = true;
            CloseAtEnd guard{&b};
            EXPECT_EQ(b.windowTitle(), "Mp3 Batch Processor - Plenvo 8.8");
            EXPECT_EQ(b.m_list->model()->columnCount(), 16);

            QueueFileDialogAnswer({music});
            Key(&b, Qt::Key_Q); // Add Folders
            EXPECT_EQ(b.List().fileRowCount(), 3) << statusLeft(b).toStdString();
            steps << "folders";

            ClearShownMessageBoxes();
            QueueFileDialogAnswer({lists + "/mix.m3u"});
            Key(&b, Qt::Key_M); // Add Playlists
            ASSERT_EQ(b.List().fileRowCount(), 4);
            EXPECT_TRUE(b.List().containsPath(other + "/d.mp3"));
            ASSERT_EQ(ShownMessageBoxes().size(), 1);
            EXPECT_EQ(ShownMessageBoxes()[0].text,
                      "Sorry, but the file " + QDir::cleanPath(lists + "/../other/gone.mp3") + " cannot be found.");
            steps << "playlist";

            Key(&b, Qt::Key_B); // Uncheck All
            EXPECT_TRUE(statusRight(b).startsWith(" Total Checked: 0 files")) << statusRight(b).toStdString();
            Key(&b, Qt::Key_A); // Check All
            EXPECT_TRUE(statusRight(b).startsWith(" Total Checked: 4 files")) << statusRight(b).toStdString();

            // Del removes the selected row (row 0 after adding).
            b.m_list->SelectRow(0);
            const QString removed = b.List().rowPath(0);
            Key(&b, Qt::Key_Delete, Qt::NoModifier);
            ASSERT_EQ(b.List().fileRowCount(), 3);
            EXPECT_FALSE(b.List().containsPath(removed));

            // Move Up from the toolbar moves the selection, not the rows.
            b.m_list->SelectRow(2);
            for (QAction* a : b.m_toolBar->actions())
                if (a->objectName() == QStringLiteral("tb%1").arg(batchwnd::IDB_MOVE_UP))
                    a->trigger();
            EXPECT_EQ(b.m_list->FirstSelectedRow(), 1);

            // A click on the Size header sorts; the summary rows stay last.
            QHeaderView* header = b.m_list->horizontalHeader();
            const int x = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
            EXPECT_TRUE(b.List().isSummaryRow(3) && b.List().isSummaryRow(4));

            // Totals against the files themselves.
            qint64 bytes = 0;
            double seconds = 0;
            for (int row = 0; row < b.List().fileRowCount(); ++row) {
                bytes += QFileInfo(b.List().rowPath(row)).size();
                seconds += ProbeSeconds(b.List().rowPath(row));
            }
            const QString left = statusLeft(b);
            EXPECT_EQ(StatusCount(left), 3) << left.toStdString();
            EXPECT_TRUE(left.contains(BatchSizeText(double(bytes), true))) << left.toStdString();
            EXPECT_NEAR(StatusSeconds(left), seconds, 0.2) << left.toStdString();
            EXPECT_EQ(statusRight(b).mid(statusRight(b).indexOf(',')), left.mid(left.indexOf(',')));
            steps << "edited";

            // Close while Add Folders scans a big tree: the scan stops first.
            QueueFileDialogAnswer({folder("big")});
            QTimer::singleShot(0, &b, [&] {
                closedInScan = b.IsScanning();
                Key(&b, Qt::Key_Escape, Qt::NoModifier);
            });
            Key(&b, Qt::Key_Q);
        });
        Key(&chooser, Qt::Key_Return, Qt::NoModifier);
    });
    d.OnCommand(ID_BATCH_PROCESSOR);

    EXPECT_TRUE(reachedWindow);
    EXPECT_TRUE(closedInScan);
    EXPECT_EQ(steps, (QStringList{"chooser", "folders", "playlist", "edited"}));
    EXPECT_EQ(d.m_nFileType, typeBefore);
    EXPECT_EQ(d.m_hBatchWnd, nullptr);
    EXPECT_EQ(m_profile->GetProfileInt("Settings", "Processor", 100), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
