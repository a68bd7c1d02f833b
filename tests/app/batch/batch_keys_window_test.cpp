// The batch window by keys, as the platform delivers them (to the focused
// window): Shift+F10 opens the row menu and the Esc that closes it leaves the
// window open; Ctrl+J starts a normalization from the states where it was lost;
// the empty list's drop hint reads across the list.
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_ids.h"
#include "app/batch/batch_progress.h"
#include "batch/jobs/batch_job_table.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QWindow>

using namespace plenvo;

namespace {

// A key as the system sends it: to the window that has the focus, none when no
// window has it.
bool KeyToFocusWindow(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWindow* w = QGuiApplication::focusWindow();
    if (!w)
        return false;
    QTest::keyClick(w, key, mods);
    return true;
}

QStringList ActionTexts(const QMenu& menu)
{
    QStringList texts;
    for (QAction* a : menu.actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

// Runs `step` on each menu that shows while it lives, from the menu's own loop:
// a call queued at the menu's Show runs once its exec has started.
class OnMenuShown : public QObject {
public:
    explicit OnMenuShown(std::function<void(QMenu&)> step) : m_step(std::move(step))
    {
        qApp->installEventFilter(this);
    }
    ~OnMenuShown() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* menu = qobject_cast<QMenu*>(watched))
                QMetaObject::invokeMethod(menu, [this, menu] { m_step(*menu); }, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(QMenu&)> m_step;
};

class BatchKeysWindow : public BatchWindowTest {
protected:
    CBatch& shownOn(const QString& dir)
    {
        CPlenvov10Dlg& d = m_dialog ? *m_dialog : makeDialog();
        d.m_strPatchFolder = dir;
        CBatch& b = openBatch(0, true);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&b));
        return b;
    }
    // The user brings the window back to the front and types in its list (on
    // this platform a closed menu leaves no window active).
    static void backTo(CBatch& b)
    {
        b.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&b));
        b.m_list->setFocus();
    }
};

} // namespace

// Shift+F10 in the list opens the row menu (as the Menu key and a right click
// do), on a list with files and on an empty one; the Esc that closes the menu
// does not close the window, and the selection stays where it was.
TEST_F(BatchKeysWindow, ShiftF10OpensTheRowMenuAndEscClosesOnlyTheMenu)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 0.2}, {"b.wav", 0.2}});
    for (const QString& listed : {dir, QString()}) {
        CBatch& b = shownOn(listed);
        const bool files = b.List().fileRowCount() > 0;
        if (files)
            b.m_list->SelectRow(1);
        for (const bool menuKey : {false, true}) {
            const std::string what = (files ? "files, " : "empty, ") + std::string(menuKey ? "Menu key" : "Shift+F10");
            backTo(b);
            QStringList shown;
            bool stillOpenAfterEsc = false;
            // Once the menu is up: what it offers, then Esc, which reaches it
            // through the window the user typed in. A menu Esc left open is
            // closed, so that the test ends.
            OnMenuShown onShown([&](QMenu& menu) {
                shown = ActionTexts(menu);
                QTest::keyClick(b.windowHandle(), Qt::Key_Escape);
                stillOpenAfterEsc = menu.isVisible();
                if (stillOpenAfterEsc)
                    menu.close();
            });
            if (menuKey) {
                // What the platform makes of the Menu key.
                QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
                QCoreApplication::sendEvent(b.m_list, &e);
            } else {
                ASSERT_TRUE(KeyToFocusWindow(Qt::Key_F10, Qt::ShiftModifier)) << what;
            }
            ASSERT_EQ(shown.size(), 10) << what;
            EXPECT_EQ(shown.first(), "Play / Pa&use\tCtrl+U") << what;
            EXPECT_EQ(shown.last(), "Remove All\tCtrl+Del") << what;
            EXPECT_FALSE(stillOpenAfterEsc) << what;
            QCoreApplication::processEvents();
            EXPECT_TRUE(b.isVisible()) << what;
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << what;
            if (files)
                EXPECT_EQ(b.m_list->FirstSelectedRow(), 1) << what;
        }
        // Shift+F10 is not F10: the preview's volume stays.
        backTo(b);
        const int volume = b.m_tab->ControlAs<QSlider>(596)->value();
        int menus = 0;
        {
            OnMenuShown closer([&](QMenu& menu) {
                ++menus;
                menu.close();
            });
            ASSERT_TRUE(KeyToFocusWindow(Qt::Key_F10, Qt::ShiftModifier));
        }
        EXPECT_EQ(menus, 1);
        EXPECT_EQ(b.m_tab->ControlAs<QSlider>(596)->value(), volume);
        m_batch.reset();
    }
}

// Ctrl+J starts a normalization with the focus on Synchronize of the Normalizing
// page, and right after Return ended a finished run's progress window (which
// has no parent window, so nothing gave the batch window the keys back).
TEST_F(BatchKeysWindow, CtrlJNormalizesFromSynchronizeAndAfterARun)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 0.2}, {"b.wav", 0.2}});
    CBatch& b = shownOn(dir);
    CPlenvov10Dlg& d = *m_dialog;
    int normalizations = 0;
    const auto countRuns = [&] {
        if (d.m_nModeCode == kBatchNormalize)
            ++normalizations;
    };

    // The Normalizing page, Synchronize ticked by a click and keeping the focus.
    b.m_tab->setCurrentIndex(1);
    auto* synch = b.m_tab->ControlAs<QCheckBox>(553);
    QTest::mouseClick(synch, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), synch);
    b.runProgress = countRuns;
    ASSERT_TRUE(KeyToFocusWindow(Qt::Key_J, Qt::ControlModifier));
    EXPECT_EQ(normalizations, 1);

    // A real test run, its finished progress window ended by Return.
    b.runProgress = nullptr;
    bool ended = false;
    WhenModal<CBatchProgress>([](CBatchProgress& p) { return p.IsFinished(); },
                              [&](CBatchProgress&) { ended = KeyToFocusWindow(Qt::Key_Return); });
    ASSERT_TRUE(KeyToFocusWindow(Qt::Key_H, Qt::ControlModifier));
    ASSERT_TRUE(ended);
    EXPECT_EQ(d.m_nModeCode, kBatchTest);
    b.runProgress = countRuns;
    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::focusWindow() != nullptr; }, 60000));
    EXPECT_EQ(QApplication::activeWindow(), &b);
    ASSERT_TRUE(KeyToFocusWindow(Qt::Key_J, Qt::ControlModifier));
    EXPECT_EQ(normalizations, 2);
}

// The empty list's hint is laid out across the viewport, not in the narrow
// first column, whatever the window's size; it goes with the first files.
TEST_F(BatchKeysWindow, DropHintReadsAcrossTheEmptyList)
{
    CBatch& b = shownOn(QString());
    ASSERT_EQ(b.List().rowCount(), 0);
    for (const QSize size : {QSize(1100, 720), QSize(700, 560), QSize(1500, 900)}) {
        b.resize(size);
        QCoreApplication::processEvents();
        const QRect viewport = b.m_list->viewport()->rect();
        const QRect hint = b.m_list->DropHintRect();
        const std::string what = std::to_string(size.width());
        ASSERT_FALSE(hint.isEmpty()) << what;
        EXPECT_TRUE(viewport.contains(hint)) << what;
        EXPECT_GT(hint.width(), b.m_list->columnWidth(0) * 4) << what;
        EXPECT_GT(hint.width(), viewport.width() / 2) << what;

        // Its blue is drawn right of the first column.
        const QImage image = b.m_list->viewport()->grab().toImage();
        int blueRight = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = b.m_list->columnWidth(0) + 20; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 150 && c.red() < 120 && c.green() < 120)
                    ++blueRight;
            }
        EXPECT_GT(blueRight, 200) << what;
        if (const QByteArray shot = qgetenv("PLENVO_SHOT_DIR"); !shot.isEmpty())
            b.grab().save(QString::fromLocal8Bit(shot) + QString("/batch-hint-%1.png").arg(size.width()));
    }

    // Files came: no hint any more, also after they are removed again.
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 0.2}});
    QueueFileDialogAnswer({dir + "/a.wav"});
    b.OnCommand(batchwnd::IDB_ADD_FILES);
    EXPECT_TRUE(b.m_list->DropHintRect().isEmpty());
    b.OnCommand(batchwnd::IDB_REMOVE_ALL);
    EXPECT_TRUE(b.m_list->DropHintRect().isEmpty());
}
