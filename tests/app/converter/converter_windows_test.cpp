// The converter window, its tab and the converting progress window: what each
// offers and shows, the checks before a conversion starts, and the keys.
#include "../shell_fixture.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>

#include <cctype>

#include "app/converter/converter_dialog.h"
#include "app/converter/converter_tab.h"
#include "app/converter/converter_targets.h"
#include "app/converter/progress_converting_dialog.h"
#include "app/settings/settings_page.h"
#include "app/settings/settings_sheet.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "codecs/common/acm_state.h"
#include "platform/acm/acm.h"
#include "support/tools.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/file_dialogs.h"
#include "ui/url_opener.h"

using namespace plenvo;

namespace {

// The converter window without its progress window: Convert records the run.
class ConverterUnderTest : public CConverterDlg {
public:
    using CConverterDlg::CConverterDlg;
    // Counts the runs that got past OnConvert's checks. A count of 0 after OnConvert shows that a
    // check stopped it before the progress window.
    int runs = 0;

protected:
    // The base version is not called, so no conversion starts and nothing is written. OnConvert
    // goes on as if the run had returned, which is why an accepted name still ends with the result
    // Accepted.
    void RunProgressDialog() override { ++runs; }
};

// The main window recording the start messages the converting window posts.
class StartRecordingDialog : public CPlenvov10Dlg {
public:
    using CPlenvov10Dlg::CPlenvov10Dlg;
    // The messages kept back, in order of arrival; a test reads both how many came and which was
    // first.
    std::vector<unsigned> started;

    // Keeps back a message that has a handler in the main window and answers 0, so the conversion
    // behind it does not run. WM_CLOSE_FILE goes on to the real window and keeps its effect, as do
    // messages without a handler.
    LRESULT OnAppMessage(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (FindAppMessageHandler(message) && message != WM_CLOSE_FILE) {
            started.push_back(message);
            return 0;
        }
        return CPlenvov10Dlg::OnAppMessage(message, wParam, lParam);
    }
};

// Indexed by the FILE_TYPE_ value itself, so the order must follow those values and a type of 7 or
// more would read past the end. The last two entries are the same because AAC and ALAC sources are
// both .m4a files.
const char* kSourceExt[] = {"wav", "mp3", "flac", "ogg", "ape", "m4a", "m4a"};

// Shared ground for the converter tests: a main window that holds an open file, and the remembered
// target, read and written straight in the profile. Tests take the converter's effects from these
// two and from the message boxes recorded.
class ConverterWindows : public ShellTest {
protected:
    // A main window with `song.<ext>` of the type open (the file itself exists,
    // `bytes` long).
    template <typename Dialog = CPlenvov10Dlg>
    Dialog& withOpenFile(int type, int bytes = 1000)
    {
        Dialog& d = makeDialog<Dialog>();
        m_source = m_dir.path() + "/song." + kSourceExt[type];
        QFile f(m_source);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Zeros, not real sound: enough for names, sizes and window states. A test that needs a
        // readable file writes one over it afterwards, as ConverterUnsavedNo does.
        f.write(QByteArray(bytes, '\0'));
        // Closed before the file is adopted, so that all its bytes are on disk when a size is
        // taken from it.
        f.close();
        AdoptOpenFile(d, m_source, type);
        return d;
    }

    // Has to run before the converter's OnInitDialog, which picks the first target and then stores
    // its own choice in the same entry.
    void setRemembered(int target)
    {
        m_profile->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("SingleConvType"), target);
    }
    int remembered() const
    {
        // The default of -99 is no target code, so a missing entry cannot pass for a stored one in
        // a comparison.
        return m_profile->GetProfileInt(QStringLiteral("Settings"), QStringLiteral("SingleConvType"), -99);
    }

    void TearDown() override
    {
        // The window is missing when a test ended before making one. The working path is emptied
        // before the base class takes its turn, so that what runs there finds no working copy
        // named.
        if (m_dialog)
            m_dialog->g_pszWorkingPath = QString();
        // An answer that a test queued but did not use up would otherwise be given to a question
        // in a later test.
        ClearMessageBoxAnswers();
        ShellTest::TearDown();
    }

    QString m_source;
};

// The items in the order the box shows them, so that a test which joins them with commas checks
// their order along with their presence.
QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Gives an empty string when no box was shown, which lets failure output use it without a check.
// It cannot tell that from a box with an empty text, so tests that care also look at the list
// itself.
QString lastMessage()
{
    const auto shown = ShownMessageBoxes();
    return shown.isEmpty() ? QString() : shown.last().text;
}

} // namespace

// ---- the target box and the first target ----

struct StartCase {
    const char* name;
    // A FILE_TYPE_ value; withOpenFile also takes the file's extension by it.
    int source;
    int targetArg;   // -1: the toolbar
    int rememberedTarget; // -1: nothing stored
    // The whole list, joined with commas in the order of the box.
    const char* items;
    const char* selected;
    // The conversion type, which has a meaning only together with the source: 0 is to MP3 for a
    // WAV source but to WAV for an MP3 source.
    int type;
    // The target code in the profile after the window was set up. It is another numbering than the
    // type: FLAC to WAV is type 5 but stores 1, the code of WAV.
    int storedAfter;
    const char* defaultName; // never the open file's own name in its folder
};

class ConverterStart : public ConverterWindows, public ::testing::WithParamInterface<StartCase> {};

// Sets up the window once and compares what follows from the first target: the list, the
// selection, the type, the stored code and the default name. A target from the menu goes before
// the remembered one: WavMenuMp3KeepsTheMp3Code has 3 stored but starts on MP3 and stores 0.
TEST_P(ConverterStart, OffersTheSourcesTargetsAndStartsFromTheRightOne)
{
    const StartCase& c = GetParam();
    CPlenvov10Dlg& d = withOpenFile(c.source);
    // With -1 the profile is left without an entry, which is a different start from an entry
    // holding an unusable code.
    if (c.rememberedTarget >= 0)
        setRemembered(c.rememberedTarget);
    ConverterUnderTest conv(d, c.targetArg);
    conv.OnInitDialog();
    EXPECT_EQ(comboItems(conv.m_tab->m_pTargetCombo).join(','), QString::fromLatin1(c.items));
    EXPECT_EQ(conv.m_tab->m_pTargetCombo->currentText(), QString::fromLatin1(c.selected));
    EXPECT_EQ(conv.ConversionType(), c.type);
    // The main window holds the type as well, and the two have to agree from the moment the
    // converter opens.
    EXPECT_EQ(d.m_nConversionType, c.type);
    EXPECT_EQ(remembered(), c.storedAfter);
    EXPECT_EQ(conv.m_editName->text(), QString::fromLatin1(c.defaultName));
    EXPECT_EQ(conv.m_editFolder->text(), m_dir.path());
}

// A remembered target that the source does not offer falls back to WAV: FLAC for a FLAC file, MP3
// for an ALAC file, and 8, which is no target at all. The fallback is stored, so the 8 becomes 1.
// The name gets " (2)" just where source and target share an ending, as from song.m4a to AAC/MP4.
const StartCase kStartCases[] = {
    {"WavToolbarNothingRemembered", FILE_TYPE_WAV, -1, -1, "MP3,WAV,FLAC,OGG,APE,AAC/MP4,ALAC/MP4", "WAV", 2, 1, "song (2).wav"},
    {"WavMenuMp3KeepsTheMp3Code", FILE_TYPE_WAV, FILE_TYPE_MP3, 3, "MP3,WAV,FLAC,OGG,APE,AAC/MP4,ALAC/MP4", "MP3", 0, 0, "song.mp3"},
    {"WavMenuAlac", FILE_TYPE_WAV, FILE_TYPE_ALAC, -1, "MP3,WAV,FLAC,OGG,APE,AAC/MP4,ALAC/MP4", "ALAC/MP4", 20, 6, "song.m4a"},
    {"FlacRememberedFlacIsNotOffered", FILE_TYPE_FLAC, -1, TargetCode(converter::ConverterTarget::Flac), "MP3,WAV,OGG,AAC/MP4", "WAV", 5, 1, "song.wav"},
    {"FlacMenuMp3", FILE_TYPE_FLAC, FILE_TYPE_MP3, -1, "MP3,WAV,OGG,AAC/MP4", "MP3", 4, 0, "song.mp3"},
    {"AlacRememberedMp3", FILE_TYPE_ALAC, -1, TargetCode(converter::ConverterTarget::Mp3), "WAV", "WAV", 19, 1, "song.wav"},
    {"AacMenuAac", FILE_TYPE_AAC, FILE_TYPE_AAC, -1, "WAV,AAC/MP4", "AAC/MP4", 18, 5, "song (2).m4a"},
    {"AacMenuWav", FILE_TYPE_AAC, FILE_TYPE_WAV, -1, "WAV,AAC/MP4", "WAV", 14, 1, "song.wav"},
    {"Mp3RememberedMp3", FILE_TYPE_MP3, -1, TargetCode(converter::ConverterTarget::Mp3), "MP3,WAV", "MP3", 1, 0, "song (2).mp3"},
    {"Mp3MenuWav", FILE_TYPE_MP3, FILE_TYPE_WAV, -1, "MP3,WAV", "WAV", 0, 1, "song.wav"},
    {"OggMenuMp3", FILE_TYPE_OGG, FILE_TYPE_MP3, -1, "MP3,WAV", "MP3", 7, 0, "song.mp3"},
    {"ApeRememberedOgg", FILE_TYPE_APE, -1, TargetCode(converter::ConverterTarget::Ogg), "MP3,WAV,OGG,AAC/MP4", "OGG", 13, 3, "song.ogg"},
    {"ApeRememberedOutOfRange", FILE_TYPE_APE, -1, 8, "MP3,WAV,OGG,AAC/MP4", "WAV", 11, 1, "song.wav"},
};

// The row's name becomes part of the test's name, so within one table it must be unique and hold
// nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ConverterStart, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A new target: type, remembered target and default name follow; the folder field
// shows what the window last held, dropping what was typed since.
TEST_F(ConverterWindows, ATargetChangeRenamesAndRemembers)
{
    CPlenvov10Dlg& d = withOpenFile(FILE_TYPE_APE);
    ConverterUnderTest conv(d, FILE_TYPE_WAV);
    conv.OnInitDialog();
    // Text put into the field without a Browse; the change of target below must replace it with
    // the folder the window holds.
    conv.m_editFolder->setText(QStringLiteral("/typed/meanwhile"));
    QComboBox* combo = conv.m_tab->m_pTargetCombo;
    combo->setCurrentIndex(combo->findText(QStringLiteral("AAC/MP4")));
    // Qt sends activated for a user's choice, not for setCurrentIndex, so the test sends it
    // itself; without it the window would not hear of the new target.
    emit combo->activated(combo->currentIndex());
    EXPECT_EQ(conv.ConversionType(), 17);
    EXPECT_EQ(d.m_nConversionType, 17);
    EXPECT_EQ(remembered(), TargetCode(converter::ConverterTarget::AacMp4));
    EXPECT_EQ(conv.m_editName->text(), QStringLiteral("song.m4a"));
    EXPECT_EQ(conv.m_editFolder->text(), m_dir.path());

    // New AAC settings: the extension of the page reaches the name.
    d.m_encoder.m_aac.m_nAacExtensionCode = 1;
    // Changing the encoder's field alone does not touch the window; this message makes it build
    // the name again, here from song.m4a to song.mp4.
    conv.SendAppMessage(WM_ENCODER_SETTINGS_CHANGED);
    EXPECT_EQ(conv.m_editName->text(), QStringLiteral("song.mp4"));
}

// ---- Convert: the name's ending and the folder ----

struct NameCase {
    const char* name;
    int source;
    int target;
    // Put into the name field as it stands, blanks included.
    const char* fileName;
    // Otherwise the string id of the reason, whose text follows the file name in the message.
    int causeId; // 0: accepted
};

class ConverterNames : public ConverterWindows, public ::testing::WithParamInterface<NameCase> {};

// The two outcomes exclude each other: an accepted name runs once and closes the window as
// Accepted without a message, and a refused one shows exactly one message and never reaches
// RunProgressDialog.
TEST_P(ConverterNames, TheNameMustCarryTheTargetsEnding)
{
    const NameCase& c = GetParam();
    CPlenvov10Dlg& d = withOpenFile(c.source);
    ConverterUnderTest conv(d, c.target);
    conv.OnInitDialog();
    conv.m_editName->setText(QString::fromLatin1(c.fileName));
    // Boxes from the set-up must not count, because the test compares the number of boxes that
    // OnConvert shows.
    ClearShownMessageBoxes();
    conv.OnConvert();
    if (c.causeId == 0) {
        EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << lastMessage().toStdString();
        EXPECT_EQ(conv.runs, 1);
        EXPECT_EQ(conv.result(), QDialog::Accepted);
    } else {
        ASSERT_EQ(ShownMessageBoxes().size(), 1);
        // The name is quoted just as typed: for "a.mp3 " the blank stays between the name and the
        // reason.
        EXPECT_EQ(lastMessage(), QStringLiteral("Sorry, but the file ") + QString::fromLatin1(c.fileName)
                                     + LoadString(c.causeId));
        // The mask 0xF0 leaves the icon bits of a message box style, so the buttons do not matter
        // here.
        EXPECT_EQ(ShownMessageBoxes().last().style & 0xF0, MB_ICONERROR);
        EXPECT_EQ(conv.runs, 0);
    }
}

const NameCase kNameCases[] = {
    {"Mp3UpperCase", FILE_TYPE_WAV, FILE_TYPE_MP3, "a.MP3", 0},
    {"Mp3Mpga", FILE_TYPE_WAV, FILE_TYPE_MP3, "a.mpga", 0},
    {"Mp3BlankBehind", FILE_TYPE_WAV, FILE_TYPE_MP3, "a.mp3 ", sid::kNameNotMp3},
    {"WavFromMp3Wave", FILE_TYPE_MP3, FILE_TYPE_WAV, "a.wave", 0},
    {"WavFromMp3Mp3", FILE_TYPE_MP3, FILE_TYPE_WAV, "a.mp3", sid::kNameNotWav},
    {"FlacFla", FILE_TYPE_WAV, FILE_TYPE_FLAC, "a.Fla", 0},
    {"FlacOgg", FILE_TYPE_WAV, FILE_TYPE_FLAC, "a.ogg", sid::kNameNotFlac},
    {"OggOga", FILE_TYPE_FLAC, FILE_TYPE_OGG, "a.oga", sid::kNameNotOgg},
    {"ApeMac", FILE_TYPE_WAV, FILE_TYPE_APE, "a.mac", sid::kNameNotApe},
    {"AlacAac", FILE_TYPE_WAV, FILE_TYPE_ALAC, "a.aac", 0},
    {"AlacM4r", FILE_TYPE_WAV, FILE_TYPE_ALAC, "a.m4r", 0},
    {"AacAlac", FILE_TYPE_FLAC, FILE_TYPE_AAC, "a.alac", sid::kNameNotMp4},
    {"NoName", FILE_TYPE_WAV, FILE_TYPE_MP3, "", sid::kNameNotMp3},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConverterNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Missing levels are made one by one; the destination (and, for a route that
// decodes first, its WAV beside it) goes to the main window.
TEST_F(ConverterWindows, ConvertMakesTheMissingFoldersAndStoresTheDestination)
{
    // FLAC to MP3 is a route that decodes to WAV first, so one run shows both the result's path
    // and the path of the WAV in between.
    CPlenvov10Dlg& d = withOpenFile(FILE_TYPE_FLAC);
    ConverterUnderTest conv(d, FILE_TYPE_MP3);
    conv.OnInitDialog();
    const QString folder = m_dir.path() + "/new/deeper";
    conv.m_editFolder->setText(folder);
    conv.OnConvert();
    EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << lastMessage().toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(conv.runs, 1);
    EXPECT_EQ(d.m_strOutMp3, folder + "/song.mp3");
    // The WAV in between takes the folder and base name of the result, with its own ending.
    EXPECT_EQ(d.m_strOutWav, folder + "/song.wav");
}

struct FolderCase {
    const char* name;
    const char* folder;   // "@" stands for the test's folder
    // It need not be the whole folder asked for: the levels are made from the top down, and the
    // first one that fails is named.
    const char* failing;  // the level the message names
};

class ConverterFolders : public ConverterWindows, public ::testing::WithParamInterface<FolderCase> {};

// A folder that cannot be made must stop Convert before the run, leave the window open for another
// try, and hold the failing level in m_strFolder.
TEST_P(ConverterFolders, AFolderThatCannotBeMadeKeepsTheWindowOpen)
{
    const FolderCase& c = GetParam();
    CPlenvov10Dlg& d = withOpenFile(FILE_TYPE_WAV);
    // A plain file where a folder level should be: no one, not even root, makes
    // a folder inside it.
    QFile blocker(m_dir.path() + "/plain");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ConverterUnderTest conv(d, FILE_TYPE_MP3);
    conv.OnInitDialog();
    conv.show();
    // The test's folder is known only at run time, so the table carries "@" in its place. The
    // expected level below is filled in the same way.
    conv.m_editFolder->setText(QString::fromLatin1(c.folder).replace('@', m_dir.path()));
    conv.OnConvert();
    const QString failing = QString::fromLatin1(c.failing).replace('@', m_dir.path());
    EXPECT_EQ(lastMessage(), QStringLiteral("Sorry, but the folder \"") + failing + QStringLiteral("\" opens impossible."));
    EXPECT_EQ(conv.m_strFolder, failing);
    EXPECT_EQ(conv.runs, 0);
    EXPECT_TRUE(conv.isVisible());
    // The walk ended at the plain file; no deeper level was tried with success.
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + "/plain/sub"));
}

// A relative folder is refused and not made below the current directory. It is named with a slash
// behind it, "music/", whereas the failing level of an absolute path has none.
const FolderCase kFolderCases[] = {
    {"Empty", "", ""},
    {"Relative", "music", "music/"},
    {"InsideAPlainFile", "@/plain/sub/deeper", "@/plain"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConverterFolders, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the other buttons, the options and the keys ----

TEST_F(ConverterWindows, BrowseOpenAndTheOptions)
{
    CPlenvov10Dlg& d = withOpenFile(FILE_TYPE_WAV);
    ConverterUnderTest conv(d, FILE_TYPE_MP3);
    conv.OnInitDialog();

    ClearAskedFileDialogs();
    ASSERT_TRUE(QDir().mkpath(m_dir.path() + "/chosen"));
    // Queued before OnBrowse, which asks for the folder and takes this answer within the call.
    QueueFileDialogAnswer({m_dir.path() + "/chosen"});
    conv.OnBrowse();
    ASSERT_EQ(AskedFileDialogs().size(), 1);
    EXPECT_EQ(AskedFileDialogs().first().kind, AskedFileDialog::Folder);
    EXPECT_EQ(AskedFileDialogs().first().caption, QStringLiteral("Select Your Folder"));
    // The dialog starts in the folder the converter holds, here that of the source file.
    EXPECT_EQ(AskedFileDialogs().first().dir, m_dir.path());
    EXPECT_EQ(conv.m_editFolder->text(), m_dir.path() + "/chosen");

    // Open shows the folder the window holds, as a local address.
    SetUrlOpenerScripted(true, true);
    ClearOpenedUrls();
    conv.OnOpenFolder();
    ASSERT_EQ(OpenedUrls().size(), 1);
    EXPECT_EQ(OpenedUrls().first(), QUrl::fromLocalFile(m_dir.path() + "/chosen"));
    // Switched back at once, as the setting belongs to the whole program and not to this window.
    SetUrlOpenerScripted(false);

    // Explore lasts for the run only; open-in-the-program is kept in the profile.
    conv.m_checkExplore->click();
    EXPECT_EQ(d.GetOpenFolderWhenDone(), 1);
    conv.m_checkOpenResult->click();
    EXPECT_EQ(d.m_bOpenWhenDone, 1);
    EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("Settings"), QStringLiteral("OpenInPlenvo"), 0), 1);
    // A second window on the same main window: its boxes can be checked only if the options were
    // kept outside the first one.
    ConverterUnderTest again(d, FILE_TYPE_MP3);
    again.OnInitDialog();
    EXPECT_TRUE(again.m_checkExplore->isChecked());
    EXPECT_TRUE(again.m_checkOpenResult->isChecked());
}

// Esc closes the window from every control, the tab's included; Enter closes it
// from none (the window has no default button).
TEST_F(ConverterWindows, EscClosesFromEveryControlAndEnterFromNone)
{
    CPlenvov10Dlg& d = withOpenFile(FILE_TYPE_WAV);
    // Functions instead of pointers to the controls, because a new converter is made for each row
    // and its controls do not exist before that.
    const struct {
        const char* what;
        QWidget* (*control)(CConverterDlg&);
    } controls[] = {
        {"target box", [](CConverterDlg& c) -> QWidget* { return c.m_tab->m_pTargetCombo; }},
        {"Settings...", [](CConverterDlg& c) -> QWidget* { return c.m_tab->m_pSettingsButton; }},
        {"tab bar", [](CConverterDlg& c) -> QWidget* { return c.m_tab->tabBar(); }},
        {"folder", [](CConverterDlg& c) -> QWidget* { return c.m_editFolder; }},
        {"Browse", [](CConverterDlg& c) -> QWidget* { return c.m_btnBrowse; }},
        {"Open", [](CConverterDlg& c) -> QWidget* { return c.m_btnOpen; }},
        {"open the folder", [](CConverterDlg& c) -> QWidget* { return c.m_checkExplore; }},
        {"name", [](CConverterDlg& c) -> QWidget* { return c.m_editName; }},
        {"open the result", [](CConverterDlg& c) -> QWidget* { return c.m_checkOpenResult; }},
        {"Convert", [](CConverterDlg& c) -> QWidget* { return c.m_btnConvert; }},
        {"Cancel", [](CConverterDlg& c) -> QWidget* { return c.m_btnCancel; }},
    };
    for (const auto& c : controls) {
        // A new window each time, since Esc closes it at the end of the pass.
        ConverterUnderTest conv(d, FILE_TYPE_MP3);
        conv.OnInitDialog();
        conv.show();
        // As the window opens (from the menu or Ctrl+K), the target box has the focus.
        EXPECT_EQ(conv.focusWidget(), conv.m_tab->m_pTargetCombo);
        QWidget* control = c.control(conv);
        control->setFocus(Qt::TabFocusReason);
        // Enter comes first, while the window is still open. On Convert itself it must not press
        // the button either, which the count of runs at the end of the pass shows.
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_TRUE(conv.isVisible()) << c.what;
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_FALSE(conv.isVisible()) << c.what;
        // Rejected is also the result a dialog starts with, so it is the check of isVisible above
        // that proves the window closed.
        EXPECT_EQ(conv.result(), QDialog::Rejected) << c.what;
        EXPECT_EQ(conv.runs, 0) << c.what;
    }
}

// Up and Down in the target box choose the next target, and the window follows as
// for a choice with the mouse; the tab's walk from Settings... passes the box by.
TEST_F(ConverterWindows, UpAndDownChooseInTheTargetBoxAndTheWalkPassesItBy)
{
    CPlenvov10Dlg& d = withOpenFile(FILE_TYPE_WAV);
    ConverterUnderTest conv(d, FILE_TYPE_MP3);
    conv.OnInitDialog();
    conv.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&conv));
    QComboBox* combo = conv.m_tab->m_pTargetCombo;
    ASSERT_EQ(QApplication::focusWidget(), combo);
    ASSERT_EQ(combo->currentText(), QStringLiteral("MP3"));
    // The codes follow the order of the box: from MP3 (0) Down gives WAV (1), Down again FLAC (2),
    // and Up returns to WAV (1). The remembered code and the name's ending must change at each
    // step, not just the text in the box.
    const struct { Qt::Key key; const char* target; int stored; const char* ending; } steps[] = {
        {Qt::Key_Down, "WAV", 1, ".wav"}, {Qt::Key_Down, "FLAC", 2, ".flac"}, {Qt::Key_Up, "WAV", 1, ".wav"}};
    for (const auto& s : steps) {
        QTest::keyClick(combo, s.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(combo->currentText(), QString::fromLatin1(s.target));
        EXPECT_EQ(remembered(), s.stored) << s.target;
        EXPECT_TRUE(conv.m_editName->text().endsWith(QLatin1String(s.ending))) << conv.m_editName->text().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), combo);
    }

    // [Settings..., target box]: Down from the button finds nothing after it.
    QPushButton* settings = conv.m_tab->m_pSettingsButton;
    settings->setFocus();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
        QTest::keyClick(settings, key);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), settings);
    }
    // Settings... is at index 0 of the walk and the target box at 1. Two Downs and an Up leave the
    // index at 0, so the box was neither entered nor changed; Left then sets -1, which stands for
    // no place in the walk.
    EXPECT_EQ(conv.m_tab->m_nFocusIndex, 0);
    EXPECT_EQ(combo->currentText(), QStringLiteral("WAV"));
    QTest::keyClick(settings, Qt::Key_Left);
    EXPECT_EQ(conv.m_tab->m_nFocusIndex, -1);
}

// Every source's target box shows its longest item whole, beside Settings....
TEST_F(ConverterWindows, TheTargetBoxShowsItsLongestItemWhole)
{
    for (int source : {FILE_TYPE_WAV, FILE_TYPE_MP3, FILE_TYPE_FLAC, FILE_TYPE_OGG, FILE_TYPE_APE, FILE_TYPE_AAC,
                       FILE_TYPE_ALAC}) {
        CPlenvov10Dlg& d = withOpenFile(source);
        ConverterUnderTest conv(d, -1);
        conv.OnInitDialog();
        conv.show();
        QCoreApplication::processEvents();
        QComboBox* combo = conv.m_tab->m_pTargetCombo;
        // The option is filled by hand to ask the style for the edit field alone, the part left
        // for text once frame and arrow are taken off. The full width of the box would let a
        // cut-off item pass.
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.frame = combo->hasFrame();
        opt.subControls = QStyle::SC_All;
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_GE(field.width(), combo->fontMetrics().horizontalAdvance(combo->itemText(i)))
                << source << " " << combo->itemText(i).toStdString();
        // A widget's geometry is relative to its parent, so this comparison and the next hold
        // while the box and the button lie directly on the tab's page.
        EXPECT_LT(combo->geometry().right(), conv.m_tab->m_pSettingsButton->geometry().left()) << source;
        EXPECT_TRUE(conv.m_tab->currentWidget()->rect().contains(combo->geometry())) << source;
    }
}

// ---- Settings... by target and source ----

struct SettingsCase {
    const char* name;
    int source;
    int target;
    // For a page, the class name as Qt's meta object gives it, so renaming a page class means
    // changing this table too.
    const char* opens; // a page class, or "chooser"
    const char* caption;
};

class ConverterSettings : public ConverterWindows, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ConverterSettings, OpensThePageOfTheTargetOrTheFormatChooser)
{
    const SettingsCase& c = GetParam();
    CPlenvov10Dlg& d = withOpenFile(c.source);
    // The channels and rate set here differ on purpose from the wave format below, so that the
    // chooser's starting format tells which of the two it was built from.
    d.m_nChannels = 1;
    d.m_nSourceSampleRate = 22050;
    d.m_pWaveFormat = QByteArray::fromHex("0100020044ac000010b102000400100000000000"); // PCM 44100 stereo 16
    ConverterUnderTest conv(d, c.target);
    conv.OnInitDialog();

    QString opened;
    QString caption;
    std::optional<WAVEFORMATEX> from;
    // Stands in for the chooser: it records that it was asked and from which format, then returns
    // -1, a cancel.
    acm::setAcmFormatChooserUi([&](const acm::ACMFORMATCHOOSE& choose, const std::vector<acm::AcmFormatChoice>&) {
        opened = QStringLiteral("chooser");
        from = choose.pwfxEnum;
        return -1;
    });
    // A format left from an earlier choice; cancelling the chooser has to clear it and not bring
    // it back.
    codecs::AcmState().chosenFormat = pcmFormat(1, 8000, 8);
    // Set before the click, because a modal sheet keeps click() from returning and the timer fires
    // inside the sheet's own loop. With the chooser there is no sheet to find. Tying the timer to
    // conv ends it with the window.
    QTimer::singleShot(0, &conv, [&] {
        if (auto* sheet = qobject_cast<CDlgSheet*>(QApplication::activeModalWidget())) {
            opened = QString::fromLatin1(sheet->Page(0)->metaObject()->className());
            caption = sheet->windowTitle();
            EXPECT_EQ(sheet->PageCount(), 1);
            sheet->OnCancel();
        }
    });
    conv.m_tab->m_pSettingsButton->click();
    // The chooser's function is shared by the whole program and refers to locals of this test, so
    // it must not outlive them.
    acm::setAcmFormatChooserUi({});
    EXPECT_EQ(opened, QString::fromLatin1(c.opens));
    if (opened == QLatin1String("chooser")) {
        ASSERT_TRUE(from.has_value());
        // An MP3 source starts the chooser from the window's channels and rate with 16 bits, thus
        // mono 22050; a WAV source starts it from its wave format, thus stereo 44100.
        if (c.source == FILE_TYPE_MP3)
            EXPECT_EQ(*from, pcmFormat(1, 22050, 16));
        else
            EXPECT_EQ(*from, pcmFormat(2, 44100, 16));
        // Cancelled: no format chosen, also not the one chosen before.
        EXPECT_FALSE(codecs::AcmState().chosenFormat.has_value());
    } else {
        EXPECT_EQ(caption, QString::fromLatin1(c.caption));
    }
    // The ACM state outlives the test, and the rows that open a page leave the 8000 Hz format in
    // it.
    codecs::AcmState().chosenFormat.reset();
}

// A WAV target has two kinds of settings: the format chooser for WAV and MP3 sources, and a page
// of its own for FLAC and ALAC. The LAME version stands in the caption, so a change of version
// changes these rows.
const SettingsCase kSettingsCases[] = {
    {"Mp3FromWav", FILE_TYPE_WAV, FILE_TYPE_MP3, "CMP3PageDlg", "Settings LAME 3.100"},
    {"Mp3FromApe", FILE_TYPE_APE, FILE_TYPE_MP3, "CMP3PageDlg", "Settings LAME 3.100"},
    {"WavFromWav", FILE_TYPE_WAV, FILE_TYPE_WAV, "chooser", ""},
    {"WavFromMp3", FILE_TYPE_MP3, FILE_TYPE_WAV, "chooser", ""},
    {"WavFromFlac", FILE_TYPE_FLAC, FILE_TYPE_WAV, "CWavPageDlg", "Settings"},
    {"WavFromAlac", FILE_TYPE_ALAC, FILE_TYPE_WAV, "CWavPageDlg", "Settings"},
    {"Flac", FILE_TYPE_WAV, FILE_TYPE_FLAC, "CFlacPageDlg", "Settings"},
    {"Ogg", FILE_TYPE_FLAC, FILE_TYPE_OGG, "COggPageDlg", "Settings"},
    {"Ape", FILE_TYPE_WAV, FILE_TYPE_APE, "CAPEPageDlg", "Settings"},
    {"Aac", FILE_TYPE_AAC, FILE_TYPE_AAC, "CAACPageDlg", "Settings"},
    {"Alac", FILE_TYPE_WAV, FILE_TYPE_ALAC, "CAlacPageDlg", "Settings"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConverterSettings, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the converting progress window ----

class ConvertingWindow : public ConverterWindows {};

TEST_F(ConvertingWindow, ShowsNamesEstimateAndStepsInTheCaption)
{
    CPlenvov10Dlg& d = withOpenFile(FILE_TYPE_WAV, 100000);
    d.m_encoder.m_flac.m_nLevel = 5;
    d.m_strOutFlac = m_dir.path() + "/out/song.flac";
    CProgressConvertingDlg w(d);
    // The type is set before OnInitDialog, which uses it to choose the output path, the names and
    // the estimate. For a WAV source, 3 is to FLAC, so m_strOutFlac is the path shown.
    w.SetConversionType(3);
    w.OnInitDialog();
    EXPECT_EQ(d.GetConvertProgressWnd(), &w);
    EXPECT_EQ(w.m_lblFromTo->text(), QStringLiteral("From  \"song.wav\"  to  \"song.flac\""));
    // 100000 bytes x 0.63 = 63000 bytes = 61.52 kB.
    EXPECT_EQ(w.m_lblSize->text(), QStringLiteral("Estimated size of the file: 61.52 kB"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Converting..."));
    EXPECT_FALSE(w.m_btnOk->isEnabled());
    EXPECT_TRUE(w.m_btnCancel->isEnabled());

    w.SendAppMessage(WM_CONV_STEP);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("1% Converting..."));
    // One step is one percent: 1 from the message above and 36 from this loop make 37.
    for (int i = 1; i < 37; ++i)
        w.SendAppMessage(WM_CONV_STEP);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("37% Converting..."));
    EXPECT_EQ(w.m_progress->text(), QStringLiteral("37% Completed"));
    w.SendAppMessage(WM_CONV_SAVE_POS);
    // The percentage reaches the main window with this message; the steps alone are not checked to
    // put it there.
    EXPECT_EQ(d.m_nConvertPercent, 37);
    // 37 and 80 more would make 117; the caption must stop at 100.
    for (int i = 0; i < 80; ++i)
        w.SendAppMessage(WM_CONV_STEP);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("100% Converting..."));
}

TEST_F(ConvertingWindow, ShowsTheWrittenSizeOnlyWhenThereIsAFile)
{
    CPlenvov10Dlg& d = withOpenFile(FILE_TYPE_FLAC, 5000);
    d.m_strOutWav = m_dir.path() + "/song.wav";
    CProgressConvertingDlg w(d);
    w.SetConversionType(5);
    w.OnInitDialog();
    const QString estimate = w.m_lblSize->text();
    EXPECT_TRUE(estimate.startsWith(QStringLiteral("Estimated size of the file: ")));
    // Nothing written: the estimate stays, and the window still lets the user close.
    EXPECT_EQ(w.SendAppMessage(WM_CONV_DONE), 1);
    EXPECT_EQ(w.m_lblSize->text(), estimate);
    EXPECT_TRUE(w.m_btnOk->isEnabled());

    QFile out(d.m_strOutWav);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(1536, 'x'));
    out.close();
    EXPECT_EQ(w.SendAppMessage(WM_CONV_DONE), 0);
    // 1536 bytes / 1024 = 1.50 kB, so the size is taken from the file and replaces the estimate.
    EXPECT_EQ(w.m_lblSize->text(), QStringLiteral("Size of the file: 1.50 kB"));
    EXPECT_TRUE(w.m_btnOk->isEnabled());
    EXPECT_FALSE(w.m_btnCancel->isEnabled());
}

// Enter and Esc by state: Enter is OK while OK is enabled and Cancel while Cancel
// is; Esc is only Cancel.
struct KeyCase {
    const char* name;
    // The state is reached through the window itself: 1 by a click on Cancel, 2 by WM_CONV_DONE.
    int state; // 0 running, 1 stop requested, 2 finished
    Qt::Key key;
    bool ends;
    // Whether the key itself asks the conversion to stop, apart from any stop asked for before it.
    bool stopRequested;
};

class ConvertingKeys : public ConvertingWindow, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ConvertingKeys, EnterAndEscFollowTheButtons)
{
    const KeyCase& c = GetParam();
    CPlenvov10Dlg& d = withOpenFile(FILE_TYPE_WAV);
    d.m_strOutMp3 = m_dir.path() + "/song.mp3";
    CProgressConvertingDlg w(d);
    w.SetConversionType(0);
    w.OnInitDialog();
    w.show();
    if (c.state == 1)
        w.m_btnCancel->click();
    else if (c.state == 2)
        w.SendAppMessage(WM_CONV_DONE);
    // The click on Cancel has already set this flag in state 1; cleared here, it shows the effect
    // of the key alone.
    d.m_bStopRequested = 0;
    QTest::keyClick(&w, c.key);
    EXPECT_EQ(!w.isVisible(), c.ends);
    if (c.ends) {
        // Accepted because the window ended through OK; ended by WM_CONV_CLOSE or by the user's
        // close it is Rejected.
        EXPECT_EQ(w.result(), QDialog::Accepted);
    }
    EXPECT_EQ(d.m_bStopRequested != 0, c.stopRequested);
}

// After a stop request both buttons are enabled, so Enter closes the window and asks for the stop
// once more, while Esc just asks again. Once finished, Cancel is disabled, so Esc does nothing and
// Enter is left as the key that closes.
const KeyCase kKeyCases[] = {
    {"RunningEnter", 0, Qt::Key_Return, false, true},
    {"RunningEsc", 0, Qt::Key_Escape, false, true},
    {"StopRequestedEnter", 1, Qt::Key_Return, true, true},
    {"StopRequestedEsc", 1, Qt::Key_Escape, false, true},
    {"FinishedEnter", 2, Qt::Key_Return, true, false},
    {"FinishedEsc", 2, Qt::Key_Escape, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConvertingKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConvertingWindow, CancelAsksToStopAndCloseEndsAsCancelled)
{
    CPlenvov10Dlg& d = withOpenFile(FILE_TYPE_WAV);
    d.m_strOutMp3 = m_dir.path() + "/song.mp3";
    CProgressConvertingDlg w(d);
    w.SetConversionType(0);
    w.OnInitDialog();
    w.show();
    w.m_btnCancel->click();
    EXPECT_EQ(d.m_bStopRequested, 1);
    // Cancel does not close the window by itself. It sets the flag in the main window and enables
    // OK, and the window stays until WM_CONV_CLOSE comes or the user presses OK.
    EXPECT_TRUE(w.m_btnOk->isEnabled());
    EXPECT_TRUE(w.m_btnCancel->isEnabled());
    w.SendAppMessage(WM_CONV_CLOSE);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
}

// The start message by type and source; a Close in the start delay ends the
// window before anything starts.
struct StartMessageCase {
    const char* name;
    int source;
    // To be read together with the source: type 0 sends WM_CONV_WAV_TO_MP3 for a WAV file and
    // WM_CONV_MP3_TO_WAV for an MP3 file.
    int type;
    unsigned message;
};

class ConvertingStart : public ConvertingWindow, public ::testing::WithParamInterface<StartMessageCase> {};

TEST_P(ConvertingStart, TheTimerPostsTheTypesStartMessageOnce)
{
    const StartMessageCase& c = GetParam();
    auto& d = withOpenFile<StartRecordingDialog>(c.source);
    CProgressConvertingDlg w(d);
    w.SetConversionType(c.type);
    w.OnInitDialog();
    EXPECT_TRUE(w.IsCloseEnabled());
    EXPECT_TRUE(w.IsTimerActive(TIMER_CONVERT_START));
    // Called by hand, so the test does not wait for the delay. The timer has to end itself here,
    // or a later tick would start the conversion again, and closing is off from now on.
    w.OnTimer(TIMER_CONVERT_START);
    EXPECT_FALSE(w.IsTimerActive(TIMER_CONVERT_START));
    EXPECT_FALSE(w.IsCloseEnabled());
    // The start message is posted, not sent, so it reaches the main window only when events are
    // processed.
    processEvents();
    ASSERT_EQ(d.started.size(), 1u);
    EXPECT_EQ(d.started.front(), c.message);
}

const StartMessageCase kStartMessages[] = {
    {"WavToMp3", FILE_TYPE_WAV, 0, WM_CONV_WAV_TO_MP3},
    {"Mp3ToWav", FILE_TYPE_MP3, 0, WM_CONV_MP3_TO_WAV},
    {"Mp3ToMp3", FILE_TYPE_MP3, 1, WM_CONV_MP3_TO_MP3},
    {"FlacToMp3", FILE_TYPE_FLAC, 4, WM_CONV_FLAC_TO_MP3},
    {"WavToAlac", FILE_TYPE_WAV, 20, WM_CONV_WAV_TO_ALAC},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConvertingStart, ::testing::ValuesIn(kStartMessages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConvertingWindow, CloseInTheStartDelayStartsNothing)
{
    auto& d = withOpenFile<StartRecordingDialog>(FILE_TYPE_WAV);
    CProgressConvertingDlg w(d);
    w.SetConversionType(3);
    w.OnInitDialog();
    w.show();
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_FALSE(w.IsTimerActive(TIMER_CONVERT_START));
    // Gives a message that was posted in spite of the close its chance to arrive; without this the
    // empty list would prove nothing.
    processEvents();
    EXPECT_TRUE(d.started.empty());
}

// ---- the main window's Converter button ----

struct UnsavedNoCase {
    const char* name;
    bool fileGone; // removed by another program after the open
};

class ConverterUnsavedNo : public ConverterWindows, public ::testing::WithParamInterface<UnsavedNoCase> {};

// Unsaved changes and No: the converter still opens, the changes are dropped and
// Save is off; the working copy is the file again. When the file can no longer
// be read, the changes are kept, still unsaved, and nothing converts. Ctrl+K is
// the button's key.
TEST_P(ConverterUnsavedNo, TheToolbarConverterAsksAboutUnsavedChangesFirst)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const UnsavedNoCase& c = GetParam();
    CPlenvov10Dlg& d = withOpenFile(FILE_TYPE_WAV);
    d.m_wFormatTag = 1;
    // Replaces the zeros of withOpenFile with a real WAV, since the answer No reads the file
    // again.
    ASSERT_TRUE(test::MakeSoxSweepWav(m_source, 8000, 2, 0.5));
    const QByteArray file = test::ReadAll(m_source);
    // The first 44 bytes, the usual length of a PCM WAV header, stay, and the sound behind them is
    // overwritten at the same length. The copy thus remains a WAV of the same size that differs
    // from the file in its sound alone.
    const QByteArray changes = file.left(44) + QByteArray(file.size() - 44, '\x11');
    ASSERT_TRUE(test::WriteAll(d.g_pszWorkingPath, changes));
    // Removed after its bytes were read and the window adopted it, so just the reading again
    // fails.
    if (c.fileGone)
        ASSERT_TRUE(QFile::remove(m_source));
    QAction* button = d.FindToolbarControl(ID_TB_CONVERTER);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+K"))));
    d.m_bModified = 1;
    d.EnableToolbarButton(ID_TB_SAVE, true);
    d.EnableToolbarButton(ID_TB_CONVERTER, true);
    QueueMessageBoxAnswer(IDNO);
    bool opened = false;
    // Fires inside the converter's modal loop, which OnCommand does not leave until the window
    // closes, so it must be set first. If no converter opens, the flag stays false.
    QTimer::singleShot(0, &d, [&opened] {
        if (auto* conv = qobject_cast<CConverterDlg*>(QApplication::activeModalWidget())) {
            opened = true;
            conv->OnCancelButton();
        }
    });
    d.OnCommand(ID_TB_CONVERTER);
    // The second box, when the file is gone, is the message that the changes were kept.
    ASSERT_EQ(ShownMessageBoxes().size(), c.fileGone ? 2 : 1);
    // 0xFF keeps the buttons and the icon of the style and drops the choice of default button.
    EXPECT_EQ(ShownMessageBoxes().first().style & 0xFF, MB_YESNO | MB_ICONWARNING);
    EXPECT_EQ(opened, !c.fileGone);
    if (c.fileGone) {
        const QString said = ShownMessageBoxes().last().text;
        EXPECT_TRUE(said.startsWith(QStringLiteral("Sorry, but the file ") + m_source
                                    + QStringLiteral(" cannot be read again as it is, so its changes were not "
                                                     "dropped and are still not saved.")))
            << said.toStdString();
        // The message must speak of the user's file and not show the name of a working or
        // temporary copy.
        EXPECT_FALSE(said.contains(QStringLiteral(".tmp"))) << said.toStdString();
        EXPECT_EQ(d.m_bModified, 1);
        EXPECT_TRUE(d.IsToolbarButtonEnabled(ID_TB_SAVE));
        EXPECT_EQ(test::ReadAll(d.g_pszWorkingPath), changes);
    } else {
        EXPECT_EQ(d.m_bModified, 0);
        EXPECT_FALSE(d.IsToolbarButtonEnabled(ID_TB_SAVE));
        EXPECT_EQ(test::ReadAll(d.g_pszWorkingPath), file);
    }
    // Nothing of the program's is left beside the file but the working copy.
    QStringList left = QDir(m_dir.path()).entryList({QStringLiteral("song.*")}, QDir::Files | QDir::Hidden);
    // Does nothing when the file was removed, so one check serves both rows: song.tmp, the working
    // copy, is all that may be left.
    left.removeAll(QStringLiteral("song.wav"));
    EXPECT_EQ(left, QStringList{QStringLiteral("song.tmp")});
}

const UnsavedNoCase kUnsavedNo[] = {{"FileAsItIs", false}, {"FileGone", true}};

INSTANTIATE_TEST_SUITE_P(Cases, ConverterUnsavedNo, ::testing::ValuesIn(kUnsavedNo),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the main window's conversion keys ----

struct ShiftKeyCase {
    const char* name;
    char key;
    unsigned command;
    int source;
    const char* target;
    // Taken from another row of the table, so it is a real key of the program whose command is
    // just not available for this source.
    char otherKey; // the key of a conversion of another source: disabled here
};

const ShiftKeyCase kShiftKeys[] = {
    {"ShiftZ_WavToAlac", 'Z', ID_CONVERT_WAV_ALAC, FILE_TYPE_WAV, "ALAC/MP4", 'X'},
    {"ShiftA_FlacToAac", 'A', ID_CONVERT_FLAC_AAC, FILE_TYPE_FLAC, "AAC/MP4", 'Z'},
    {"ShiftB_AacToAac", 'B', ID_CONVERT_AAC_AAC, FILE_TYPE_AAC, "AAC/MP4", 'A'},
    {"ShiftC_ApeToAac", 'C', ID_CONVERT_APE_AAC, FILE_TYPE_APE, "AAC/MP4", 'B'},
    {"ShiftX_AlacToWav", 'X', ID_CONVERT_ALAC_WAV, FILE_TYPE_ALAC, "WAV", 'C'},
};

class ConverterShiftKeys : public ConverterWindows, public ::testing::WithParamInterface<ShiftKeyCase> {};

// With the focus in the File Name box, a Shift+letter conversion key opens the
// converter on its target and types nothing, also when its conversion is not
// for the open file; letters outside the key table and other capitals still go
// into the box.
TEST_P(ConverterShiftKeys, WinOverTheFileNameBox)
{
    const ShiftKeyCase& c = GetParam();
    CPlenvov10Dlg& d = withOpenFile(c.source);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // Sets the enabled states for the open file now; the check below and the keys depend on them.
    d.UpdateCommandUi();
    ASSERT_TRUE(d.FindCommandAction(c.command)->isEnabled());
    QComboBox* box = d.m_comboFile;
    box->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), box);
    const QString before = box->currentText();

    QStringList opened;
    // Has to be called before the key is pressed, as the converter's modal loop runs within the
    // key press. It notes the target shown and cancels, so that the key press can return. It
    // serves for one press and is set again for the next.
    const auto watchForConverter = [&d, &opened] {
        QTimer::singleShot(0, &d, [&opened] {
            if (auto* conv = qobject_cast<CConverterDlg*>(QApplication::activeModalWidget())) {
                opened << conv->m_tab->m_pTargetCombo->currentText();
                conv->OnCancelButton();
            }
        });
    };
    watchForConverter();
    QTest::keyClick(box, c.key, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, QStringList{QString::fromLatin1(c.target)});
    EXPECT_EQ(box->currentText(), before);

    watchForConverter();
    QTest::keyClick(box, c.otherKey, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    // Still the one entry of the first key: the disabled key opened nothing, and the unchanged
    // text shows that it was not passed on to the box as a letter either.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(box->currentText(), before);

    box->lineEdit()->clear();
    // The conversion key without Shift is an ordinary letter: for Z the box must end up with
    // "qzQ", with the capital Q going in because it is not in the key table.
    const char lower = char(std::tolower(c.key));
    QTest::keyClick(box, 'q');
    QTest::keyClick(box, lower);
    QTest::keyClick(box, 'Q', Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(box->currentText(), QStringLiteral("q") + QChar::fromLatin1(lower) + QStringLiteral("Q"));
    EXPECT_EQ(opened.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConverterShiftKeys, ::testing::ValuesIn(kShiftKeys),
                         [](const auto& info) { return std::string(info.param.name); });
