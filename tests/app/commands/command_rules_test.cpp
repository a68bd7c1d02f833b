// When the main window's commands are enabled and ticked, and that a key, a menu
// item or a toolbar button runs a command only while its rule allows it.
#include "../shell_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTest>

#include <map>

#include "base/string_ids.h"
#include "base/string_table.h"

using namespace plenvo;

namespace {

// One state of the window, set up from a freshly built one.
struct UiState {
    const char* name;
    void (*apply)(CPlenvov10Dlg&);
};

void fileLoaded(CPlenvov10Dlg& d, int type)
{
    d.m_comboFile->addItem(QStringLiteral("song"));
    d.m_comboFile->setCurrentIndex(0);
    d.g_pszWorkingPath = QStringLiteral("/nonexistent/song.tmp");
    d.m_strOpenPath = QStringLiteral("/nonexistent/song");
    d.m_nFileType = type;
}

// What an operation clears while it runs.
void operationRunning(CPlenvov10Dlg& d)
{
    d.m_bTestEnabled = 0;
    d.m_bNormalizeEnabled = 0;
    d.m_bCloseEnabled = 0;
    d.m_bOpenEnabled = 0;
}

const UiState kStates[] = {
    {"NoFile", [](CPlenvov10Dlg&) {}},
    {"WavLoaded", [](CPlenvov10Dlg& d) { fileLoaded(d, FILE_TYPE_WAV); }},
    {"Mp3Loaded", [](CPlenvov10Dlg& d) { fileLoaded(d, FILE_TYPE_MP3); }},
    {"FlacLoaded", [](CPlenvov10Dlg& d) { fileLoaded(d, FILE_TYPE_FLAC); }},
    {"AlacLoaded", [](CPlenvov10Dlg& d) { fileLoaded(d, FILE_TYPE_ALAC); }},
    {"Modified", [](CPlenvov10Dlg& d) { fileLoaded(d, FILE_TYPE_WAV); d.m_bModified = 1; }},
    {"CanUndo", [](CPlenvov10Dlg& d) { fileLoaded(d, FILE_TYPE_WAV); d.m_bModified = 1; d.m_bCanUndo = 1; }},
    {"CanRedo", [](CPlenvov10Dlg& d) { fileLoaded(d, FILE_TYPE_WAV); d.m_bCanRedo = 1; }},
    {"TestRunning", [](CPlenvov10Dlg& d) { fileLoaded(d, FILE_TYPE_WAV); operationRunning(d); d.m_bOperationBusy = 1; }},
    {"NormalizeRunning", [](CPlenvov10Dlg& d) { fileLoaded(d, FILE_TYPE_MP3); operationRunning(d); d.m_bConvertBusy = 1; }},
    // A batch test step sets the busy flag without touching the enable flags.
    {"BatchTestRunning", [](CPlenvov10Dlg& d) { d.m_bOperationBusy = 1; }},
    {"WorkerBusy", [](CPlenvov10Dlg& d) { fileLoaded(d, FILE_TYPE_WAV); d.g_bWorkerBusy.store(1); }},
    {"LoadingFile", [](CPlenvov10Dlg& d) { fileLoaded(d, FILE_TYPE_WAV); d.m_bLoadingFile = 1; }},
    {"NoDatabase", [](CPlenvov10Dlg& d) { d.m_bDatabaseReady = 0; }},
};

// The commands of the table and whether each is enabled in each state:
// O open, C close, S save, A save as, X exit, U undo, R redo, T test, N normalize,
// D the three database items (Use Database, Clear Database, Database...), E the tag editor (not for WAV), B the batch processor.
const std::map<std::string, std::string> kEnabled = {
    {"NoFile", "O X T N D B"},
    {"WavLoaded", "O C X T N D B"},
    {"Mp3Loaded", "O C X T N D E B"},
    {"FlacLoaded", "O C X T N D E B"},
    {"AlacLoaded", "O C X T N D E B"},
    {"Modified", "O C S A X T N D B"},
    {"CanUndo", "O C S A X U T N D B"},
    {"CanRedo", "O C X R T N D B"},
    {"TestRunning", "D"},
    {"NormalizeRunning", "D"},
    {"BatchTestRunning", "O D"},
    // Test and Normalize wait for the open's copy or decode themselves.
    {"WorkerBusy", "T N D"},
    {"LoadingFile", "O C X T N D B"},
    {"NoDatabase", "O X T N B"},
};

const std::map<char, std::vector<unsigned>> kLetters = {
    {'O', {ID_FILE_OPEN}},       {'C', {ID_FILE_CLOSE}},  {'S', {ID_FILE_SAVE}},
    {'A', {ID_FILE_SAVE_AS}},    {'X', {ID_APP_EXIT}},    {'U', {ID_EDIT_UNDO}},
    {'R', {ID_EDIT_REDO}},       {'T', {ID_ACTION_TEST}}, {'N', {ID_ACTION_NORMALIZE}},
    {'D', {ID_USE_DATABASE, ID_CLEAR_DATABASE, ID_DATABASE}}, {'E', {ID_TAG_EDITOR}}, {'B', {ID_BATCH_PROCESSOR}},
};

// The Convert items by the source they name.
const std::map<int, std::vector<unsigned>> kConvertItems = {
    {FILE_TYPE_WAV, {ID_CONVERT_WAV_MP3, ID_CONVERT_WAV_FLAC, ID_CONVERT_WAV_OGG, ID_CONVERT_WAV_APE,
                     ID_CONVERT_WAV_WAV, ID_CONVERT_WAV_AAC, ID_CONVERT_WAV_ALAC}},
    {FILE_TYPE_MP3, {ID_CONVERT_MP3_WAV, ID_CONVERT_MP3_MP3}},
    {FILE_TYPE_FLAC, {ID_CONVERT_FLAC_WAV, ID_CONVERT_FLAC_MP3, ID_CONVERT_FLAC_OGG, ID_CONVERT_FLAC_AAC}},
    {FILE_TYPE_OGG, {ID_CONVERT_OGG_WAV, ID_CONVERT_OGG_MP3}},
    {FILE_TYPE_APE, {ID_CONVERT_APE_WAV, ID_CONVERT_APE_MP3, ID_CONVERT_APE_OGG, ID_CONVERT_APE_AAC}},
    {FILE_TYPE_AAC, {ID_CONVERT_AAC_WAV, ID_CONVERT_AAC_AAC}},
    {FILE_TYPE_ALAC, {ID_CONVERT_ALAC_WAV}},
};

// Commands without a rule: always enabled.
const unsigned kAlways[] = {ID_ENCODER_PROPERTIES, ID_ALWAYS_ON_TOP, ID_BEEP_WHEN_FINISHED, ID_SHOW_PERCENT, ID_SHOW_DB,
                            ID_APP_ABOUT, ID_HELP_PLENVO, ID_OPEN_HOMEPAGE, ID_LANGUAGE_ENGLISH,
                            ID_THEME_GREY, ID_DEFAULT_FOR_WAV};

class CommandRules : public ShellTest, public ::testing::WithParamInterface<UiState> {
protected:
    CPlenvov10Dlg& built()
    {
        CPlenvov10Dlg& dlg = makeDialog();
        dlg.m_bDatabaseReady = 1;
        GetParam().apply(dlg);
        dlg.UpdateCommandUi();
        return dlg;
    }
    void TearDown() override
    {
        if (m_dialog) {
            m_dialog->g_bWorkerBusy.store(0);
            m_dialog->g_pszWorkingPath = QString();
        }
        ShellTest::TearDown();
    }
};

} // namespace

TEST_P(CommandRules, MenuItemsFollowTheirRules)
{
    CPlenvov10Dlg& dlg = built();
    const std::string expected = kEnabled.at(GetParam().name);
    for (const auto& [letter, ids] : kLetters) {
        const bool on = expected.find(letter) != std::string::npos;
        for (unsigned id : ids) {
            ASSERT_NE(dlg.FindCommandAction(id), nullptr) << id;
            EXPECT_EQ(dlg.FindCommandAction(id)->isEnabled(), on) << "command " << id << " (" << letter << ")";
            EXPECT_EQ(dlg.IsCommandEnabled(id), on) << id;
        }
    }
    for (unsigned id : kAlways)
        EXPECT_TRUE(dlg.FindCommandAction(id)->isEnabled()) << id;
    // A Convert item only for the open file's own type, never while busy.
    const bool busy = dlg.m_bOperationBusy || dlg.m_bConvertBusy;
    const bool open = !dlg.g_pszWorkingPath.isNull();
    for (const auto& [type, ids] : kConvertItems) {
        for (unsigned id : ids) {
            ASSERT_NE(dlg.FindCommandAction(id), nullptr) << id;
            EXPECT_EQ(dlg.FindCommandAction(id)->isEnabled(), open && !busy && dlg.m_nFileType == type)
                << GetParam().name << " command " << id;
        }
    }
}

// Every source type: exactly its own Convert items, so an ALAC file never gets the
// AAC items and a WAV never the MP3 ones.
TEST_F(ShellTest, ConvertItemsFollowTheOpenFilesType)
{
    CPlenvov10Dlg& dlg = makeDialog();
    for (const auto& [type, own] : kConvertItems) {
        fileLoaded(dlg, type);
        dlg.UpdateCommandUi();
        for (const auto& [other, ids] : kConvertItems) {
            for (unsigned id : ids)
                EXPECT_EQ(dlg.FindCommandAction(id)->isEnabled(), other == type) << "type " << type << " command " << id;
        }
    }
    dlg.g_pszWorkingPath = QString();
}

TEST_P(CommandRules, ToolbarButtonsFollowTheStateTimer)
{
    CPlenvov10Dlg& dlg = built();
    dlg.OnTimer(TIMER_UI_STATE);
    const std::string name = GetParam().name;
    const bool working = dlg.g_bWorkerBusy.load() || dlg.m_bLoadingFile;
    const bool busy = dlg.m_bOperationBusy || dlg.m_bConvertBusy;
    // Open and Exit are switched by the timer while nothing runs; a job keeps what
    // it switched itself (nothing here).
    if (working) {
        EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_OPEN)) << name;
        EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_EXIT)) << name;
    } else if (!busy) {
        EXPECT_EQ(dlg.IsToolbarButtonEnabled(ID_TB_OPEN), dlg.m_bOpenEnabled != 0) << name;
        EXPECT_TRUE(dlg.IsToolbarButtonEnabled(ID_TB_EXIT)) << name;
    }
    // Save, Undo and Redo are switched by the operations only: off after start.
    for (unsigned id : {ID_TB_SAVE, ID_TB_UNDO, ID_TB_REDO})
        EXPECT_FALSE(dlg.IsToolbarButtonEnabled(id)) << name << " " << id;
    // The Converter needs an open file and nothing running; the Batch Processor
    // only waits for any work.
    if (working) {
        EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_CONVERTER)) << name;
    } else if (!busy) {
        EXPECT_EQ(dlg.IsToolbarButtonEnabled(ID_TB_CONVERTER), !dlg.g_pszWorkingPath.isNull()) << name;
    }
    EXPECT_EQ(dlg.IsToolbarButtonEnabled(ID_TB_PROCESSOR), !working && !busy) << name;
}

TEST_P(CommandRules, ACommandRunsOnlyWhileItsRuleAllowsIt)
{
    CPlenvov10Dlg& dlg = built();
    const std::string name = GetParam().name;
    // Close and Exit show whether their handlers ran: the open path moves to the
    // previous one, the window starts closing.
    const bool closeAllowed = dlg.IsCommandEnabled(ID_FILE_CLOSE);
    const bool exitAllowed = dlg.IsCommandEnabled(ID_APP_EXIT);
    dlg.m_strPrevOpenPath = QStringLiteral("before");
    if (dlg.m_bModified)
        QueueMessageBoxAnswer(IDNO); // drop the changes
    dlg.OnCommand(ID_FILE_CLOSE);
    ClearMessageBoxAnswers();
    EXPECT_EQ(dlg.m_strPrevOpenPath != QStringLiteral("before"), closeAllowed) << name;
    dlg.OnCommand(ID_APP_EXIT);
    EXPECT_EQ(dlg.IsClosing(), exitAllowed) << name;
}

// Previous and Next follow their buttons, which the state timer enables only with
// a file loaded and nothing copying or loading.
TEST_P(CommandRules, PreviousAndNextFollowTheirButtons)
{
    CPlenvov10Dlg& dlg = built();
    dlg.OnTimer(TIMER_UI_STATE);
    const std::string name = GetParam().name;
    EXPECT_EQ(dlg.FindCommandAction(ID_PLAY_PREVIOUS)->isEnabled(), dlg.m_btnPrevious->isEnabled()) << name;
    EXPECT_EQ(dlg.FindCommandAction(ID_PLAY_NEXT)->isEnabled(), dlg.m_btnNext->isEnabled()) << name;
    if (name == "NoFile" || name == "WorkerBusy" || name == "LoadingFile") {
        EXPECT_FALSE(dlg.FindCommandAction(ID_PLAY_PREVIOUS)->isEnabled()) << name;
        EXPECT_FALSE(dlg.FindCommandAction(ID_PLAY_NEXT)->isEnabled()) << name;
    }
    // A key does nothing while its item is greyed.
    if (!dlg.IsCommandEnabled(ID_PLAY_NEXT)) {
        const int index = dlg.m_comboFile->currentIndex();
        dlg.OnCommand(ID_PLAY_NEXT);
        EXPECT_EQ(dlg.m_comboFile->currentIndex(), index) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(States, CommandRules, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

class CommandKeys : public ShellTest {
protected:
    // The window shown and active, so that its keys are live.
    CPlenvov10Dlg& shown()
    {
        CPlenvov10Dlg& dlg = makeDialog();
        dlg.m_bDatabaseReady = 1;
        dlg.show();
        dlg.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
        dlg.UpdateCommandUi();
        return dlg;
    }
    static void press(CPlenvov10Dlg& dlg, const QKeySequence& key)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &dlg;
        const QKeyCombination k = key[0];
        QTest::keyClick(target, k.key(), k.keyboardModifiers());
    }
};

} // namespace

TEST_F(CommandKeys, EveryKeyOfTheTableNamesItsCommand)
{
    CPlenvov10Dlg& dlg = makeDialog();
    const std::pair<const char*, unsigned> keys[] = {
        {"Ctrl+O", ID_FILE_OPEN},         {"Ctrl+W", ID_FILE_CLOSE},       {"Ctrl+S", ID_FILE_SAVE},
        {"Ctrl+Shift+S", ID_FILE_SAVE_AS}, {"Ctrl+X", ID_APP_EXIT},         {"Ctrl+Z", ID_EDIT_UNDO},
        {"Alt+Backspace", ID_EDIT_UNDO},  {"Ctrl+Y", ID_EDIT_REDO},        {"Ctrl+E", ID_TAG_EDITOR},
        {"Ctrl+L", ID_ACTION_TEST},       {"Ctrl+R", ID_ACTION_NORMALIZE}, {"Ctrl+P", ID_BATCH_PROCESSOR},
        {"Ctrl+U", ID_PLAY_PAUSE},        {"Ctrl+T", ID_PLAY_STOP},        {"F10", ID_VOLUME_UP},
        {"F9", ID_VOLUME_DOWN},           {"F8", ID_VOLUME_MUTE},          {"P", ID_PLAY_PREVIOUS},
        {"N", ID_PLAY_NEXT},              {"S", ID_PLAY_SHUFFLE},          {"R", ID_PLAY_REPEAT},
        {"L", ID_PLAY_REPEAT_ALL},        {"Alt+A", ID_ALWAYS_ON_TOP},     {"Alt+P", ID_BEEP_WHEN_FINISHED},
        {"Alt+U", ID_USE_DATABASE},       {"Alt+C", ID_CLEAR_DATABASE},    {"Alt+D", ID_DATABASE},
        {"Ctrl+N", ID_ENCODER_PROPERTIES}, {"Alt+K", ID_CONVERT_WAV_MP3},   {"Shift+X", ID_CONVERT_ALAC_WAV},
    };
    for (const auto& [text, id] : keys) {
        const QKeySequence key(QString::fromLatin1(text));
        int owners = 0;
        for (unsigned other : {ID_FILE_OPEN, ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_APP_EXIT,
                               ID_EDIT_UNDO, ID_EDIT_REDO, ID_TAG_EDITOR, ID_ACTION_TEST,
                               ID_ACTION_NORMALIZE, ID_BATCH_PROCESSOR, ID_PLAY_PAUSE, ID_PLAY_STOP,
                               ID_ALWAYS_ON_TOP, ID_BEEP_WHEN_FINISHED, ID_USE_DATABASE,
                               ID_CLEAR_DATABASE, ID_DATABASE, ID_ENCODER_PROPERTIES}) {
            if (dlg.FindCommandAction(other)->shortcuts().contains(key))
                ++owners;
        }
        ASSERT_NE(dlg.FindCommandAction(id), nullptr) << text;
        EXPECT_TRUE(dlg.FindCommandAction(id)->shortcuts().contains(key)) << text;
        EXPECT_LE(owners, 1) << text << " is bound twice";
    }
}

TEST_F(CommandKeys, KeysReachTheirHandlers)
{
    CPlenvov10Dlg& dlg = shown();
    // Options keys, also where the menu bar has the same letter (Alt+P, Alt+A).
    press(dlg, QKeySequence("Alt+P"));
    EXPECT_EQ(dlg.m_bBeep, 1);
    press(dlg, QKeySequence("Alt+U"));
    EXPECT_EQ(dlg.m_bUseDatabase, 0);

    // Ctrl+W closes the open file.
    dlg.m_comboFile->addItem(QStringLiteral("song.wav"));
    dlg.m_comboFile->setCurrentIndex(0);
    dlg.g_pszWorkingPath = m_dir.path() + QStringLiteral("/song.tmp");
    dlg.m_strOpenPath = m_dir.path() + QStringLiteral("/song.wav");
    dlg.UpdateCommandUi();
    press(dlg, QKeySequence("Ctrl+W"));
    EXPECT_TRUE(dlg.m_strOpenPath.isEmpty());
    EXPECT_EQ(dlg.m_strPrevOpenPath, m_dir.path() + QStringLiteral("/song.wav"));

    // A disabled command's key does nothing: Ctrl+X while a test runs.
    dlg.m_bOperationBusy = 1;
    dlg.UpdateCommandUi();
    press(dlg, QKeySequence("Ctrl+X"));
    EXPECT_FALSE(dlg.IsClosing());
    dlg.m_bOperationBusy = 0;
    dlg.UpdateCommandUi();

    // Esc does nothing: the window ends only through Exit.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.IsClosing());
    EXPECT_TRUE(dlg.isVisible());

    // Enter in the file box: a typed name of the list chooses its entry (and loads
    // it); the window stays.
    dlg.m_comboFile->clear();
    dlg.m_comboFile->addItems({QStringLiteral("a.wav"), QStringLiteral("b.wav")});
    dlg.m_comboFile->setCurrentIndex(-1);
    dlg.m_comboFile->setFocus();
    dlg.m_comboFile->setEditText(QStringLiteral("b.wav"));
    ClearShownMessageBoxes();
    QTest::keyClick(dlg.m_comboFile, Qt::Key_Return);
    // The entry names no file here: the load says so.
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_TRUE(ShownMessageBoxes().first().text.contains(QStringLiteral("b.wav cannot be found.")))
        << ShownMessageBoxes().first().text.toStdString();
    // A name the list does not hold chooses nothing.
    dlg.m_comboFile->clear();
    dlg.m_comboFile->addItems({QStringLiteral("a.wav"), QStringLiteral("b.wav")});
    dlg.m_comboFile->setCurrentIndex(-1);
    ClearShownMessageBoxes();
    dlg.m_comboFile->setEditText(QStringLiteral("c.wav"));
    QTest::keyClick(dlg.m_comboFile, Qt::Key_Return);
    EXPECT_EQ(dlg.m_comboFile->currentIndex(), -1);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_FALSE(dlg.IsClosing());
    EXPECT_TRUE(dlg.isVisible());

    // In the file name's edit field Ctrl+X is still Exit, not Cut.
    dlg.m_comboFile->setFocus();
    dlg.m_comboFile->setEditText(QStringLiteral("typed"));
    dlg.m_comboFile->lineEdit()->selectAll();
    ASSERT_EQ(QApplication::focusWidget(), dlg.m_comboFile);
    press(dlg, QKeySequence("Ctrl+X"));
    EXPECT_TRUE(dlg.IsClosing());
    EXPECT_EQ(dlg.m_comboFile->currentText(), QStringLiteral("typed"));
}

TEST_F(CommandKeys, AlwaysOnTopKeyTogglesTheWindowsPlace)
{
    CPlenvov10Dlg& dlg = shown();
    press(dlg, QKeySequence("Alt+A"));
    EXPECT_EQ(dlg.m_bAlwaysOnTop, 1);
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(dlg.isVisible());
    dlg.UpdateCommandUi();
    EXPECT_TRUE(dlg.FindCommandAction(ID_ALWAYS_ON_TOP)->isChecked());
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    press(dlg, QKeySequence("Alt+A"));
    EXPECT_EQ(dlg.m_bAlwaysOnTop, 0);
    EXPECT_FALSE(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// Greyed items and controls must look greyed in every theme: the disabled text
// differs from the enabled text.
TEST_F(CommandKeys, EveryThemeDrawsDisabledTextGreyed)
{
    CPlenvov10Dlg& dlg = makeDialog();
    for (unsigned id : {ID_THEME_WINDOWS_XP, ID_THEME_OFFICE_XP, ID_THEME_OFFICE_2000, ID_THEME_OFFICE_2003,
                        ID_THEME_GREY}) {
        dlg.OnCommand(id);
        const QPalette p = QApplication::palette();
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            EXPECT_NE(p.color(QPalette::Disabled, role), p.color(QPalette::Active, role)) << id << " " << role;
            EXPECT_NE(p.color(QPalette::Disabled, role), p.color(QPalette::Disabled, QPalette::Window)) << id;
        }
    }
}

// The status pane shows each of the program's status texts whole.
TEST_F(CommandKeys, StatusTextsFitTheirPane)
{
    CPlenvov10Dlg& dlg = shown();
    for (int id : {sid::kNormalizationRunning, sid::kTestRunning, sid::kCopyingFile, sid::kChangesUndoing}) {
        const QString text = LoadString(id);
        dlg.SetStatusText(1, text);
        QApplication::processEvents();
        QLabel* pane = dlg.m_statusPart1;
        EXPECT_GE(pane->contentsRect().width(), pane->fontMetrics().horizontalAdvance(text))
            << text.toStdString();
    }
    // A longer text (another language's) widens the pane.
    const QString longer = LoadString(sid::kNormalizationRunning).repeated(2);
    dlg.SetStatusText(1, longer);
    QApplication::processEvents();
    EXPECT_GE(dlg.m_statusPart1->contentsRect().width(), dlg.m_statusPart1->fontMetrics().horizontalAdvance(longer));
}

TEST_F(CommandKeys, TestAndNormalizeButtonsAreSwitchedByTheOperations)
{
    CPlenvov10Dlg& dlg = makeDialog();
    EXPECT_TRUE(dlg.m_btnTest->isEnabled());
    EXPECT_TRUE(dlg.m_btnNormalize->isEnabled());
    // While a test runs, the menu item is greyed but the button (then "Cancel")
    // stays as the operation left it, so that it can stop the test.
    dlg.m_bOperationBusy = 1;
    dlg.OnTimer(TIMER_UI_STATE);
    EXPECT_FALSE(dlg.FindCommandAction(ID_ACTION_TEST)->isEnabled());
    EXPECT_TRUE(dlg.m_btnTest->isEnabled());
    dlg.m_bOperationBusy = 0;
}

TEST_F(CommandKeys, TestAndNormalizeKeysStopTheirRunningOperationLikeTheButton)
{
    CPlenvov10Dlg& dlg = shown();
    struct Case {
        const char* key;
        unsigned item;
        int& (*busy)(CPlenvov10Dlg&);
        QPushButton* (*button)(CPlenvov10Dlg&);
    };
    const Case cases[] = {
        {"Ctrl+L", ID_ACTION_TEST, [](CPlenvov10Dlg& d) -> int& { return d.m_bOperationBusy; },
         [](CPlenvov10Dlg& d) { return d.m_btnTest; }},
        {"Ctrl+R", ID_ACTION_NORMALIZE, [](CPlenvov10Dlg& d) -> int& { return d.m_bConvertBusy; },
         [](CPlenvov10Dlg& d) { return d.m_btnNormalize; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        dlg.m_bStopRequested = 0;
        c.busy(dlg) = 1;
        c.button(dlg)->setText(QStringLiteral("Cancel"));
        // At once, before the state timer greyed the item, and after it did.
        press(dlg, QKeySequence(c.key));
        EXPECT_EQ(dlg.m_bStopRequested, 1);
        dlg.m_bStopRequested = 0;
        dlg.UpdateCommandUi();
        EXPECT_FALSE(dlg.FindCommandAction(c.item)->isEnabled());
        press(dlg, QKeySequence(c.key));
        EXPECT_EQ(dlg.m_bStopRequested, 1);
        c.busy(dlg) = 0;
        dlg.m_bStopRequested = 0;
        dlg.UpdateCommandUi();
    }
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}
