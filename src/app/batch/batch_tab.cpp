/*
 * Builds the four pages of a batch window's tab control (test, normalize, convert, player) and
 * holds the options that its controls stand for. The constructor creates the controls under
 * numeric ids, by which the later methods find them, and the batch type decides which presets
 * exist. InitPages has to follow: it loads the saved settings, sets the level scale and connects
 * the controls after their start values are in place. From then on a moved slider or spin box, a
 * new test mode or a new preset ends in SetChannel, which brings both controls, the label and the
 * options to one value and reports it through onTargetLevel. The start buttons and a new output
 * format go to the batch window as messages.
 */
#include "app/batch/batch_tab.h"

#include "app/batch/batch_ids.h"
#include "app/batch/batch_position_bar.h"
#include "platform/system/profile.h"
#include "ui/file_dialogs.h"
#include "ui/tooltip_html.h"
#include "ui/url_opener.h"

#include "base/string_ids.h"
#include "base/string_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

using namespace plenvo;

namespace {

// Joins number, word and level: 24 and 137 give "24 ", the word, " (137", string 728 and ")".
// Russian nouns take another form after 24 and 32 than after 8 and 16, which is why the caller
// sets russianBit from 24 bits up.
QString PresetText(int bits, int db, bool russianBit)
{
    return QStringLiteral("%1 ").arg(bits) + LoadString(russianBit ? sid::kBitWord : sid::kBitsWord)
           + QStringLiteral(" (%1").arg(db) + LoadString(728) + QStringLiteral(")");
}

// Each page's controls in the order Up and Down walk them.
const std::vector<int> kPageOrder[4] = {
    {200, 208, 542, 293, 294, 616, 618, 617, 619, 620, 147},
    {1287, 1288, 1289, 1290, 836, 837, 824, 823, 183, 184, 181, 182, 185, 186, 211, 243, 244, 245, 246,
     247, 553, 1031, 1032, 831, 187, 839, 621},
    {198, 189, 191, 190, 194, 192, 195, 196, 197},
    {597, 593, 592, 594, 595, 599, 598, 596, 601, 602, 603, 604, 606, 605},
};

} // namespace

// Names the control, files it under its id and hands it back with its own type, so one expression
// can create it, register it and put it in a layout. An id must be unique over all four pages,
// because the lookups ask by id without naming a page.
template <typename T>
T* CBatchTabCtrlEx::Keep(int id, T* control)
{
    control->setObjectName(QStringLiteral("ctl%1").arg(id));
    m_controls.insert(id, control);
    return control;
}

// Returns the texts in the order minimum, middle, reference, maximum, which is also the order of
// the mark ids. dB decides before the other arguments. In percent, batch type 1 gives "30", "",
// "100", "120", while type 2 with test level 0 gives "0", "50", "", "100". An empty text still
// gets its label, which ApplyScale can fill later.
QStringList CBatchTabCtrlEx::ScaleMarks(bool showDb, int batchType, int testLevel)
{
    if (showDb)
        return {QStringLiteral("30"), QStringLiteral("80"), QStringLiteral("89"), QStringLiteral("120")};
    if (batchType == 1 || testLevel != 0)
        return {QStringLiteral("30"), QString(), QStringLiteral("100"), QStringLiteral("120")};
    return {QStringLiteral("0"), QStringLiteral("50"), QString(), QStringLiteral("100")};
}

CBatchTabCtrlEx::CBatchTabCtrlEx(int batchType, bool showDb, int testLevel, const QString& language,
                                 QWidget* parent)
    : PageTabWidget(parent), m_bShowDb(showDb), m_nBuiltType(batchType)
{
    setObjectName(QStringLiteral("ctl188"));
    // The pages must be added in the order of kPageOrder, because a tab's index is used as the row
    // of that table.
    addTab(BuildTestPage(batchType, language), LoadString(sid::kTabBatchTest));
    addTab(BuildNormalizePage(batchType, showDb, testLevel), LoadString(sid::kTabBatchNormalizing));
    addTab(BuildConvertPage(batchType), LoadString(sid::kTabBatchConverting));
    addTab(BuildPlayerPage(), LoadString(sid::kTabPlayer));
    RegisterPages();
    SetUpTips();
    // Connected last: the first addTab already makes its page current and raises currentChanged,
    // which would run SelectTab while the other pages are still unbuilt.
    connect(this, &QTabWidget::currentChanged, this, [this](int page) { SelectTab(page); });
}

// Hands the controls to the base class page by page in walking order. It runs after the four Build
// methods because it passes on what Control finds for each id.
void CBatchTabCtrlEx::RegisterPages()
{
    for (int page = 0; page < 4; ++page)
        for (int id : kPageOrder[page])
            RegisterPageControl(Control(id), page);
}

void CBatchTabCtrlEx::SetUpTips()
{
    // The level sliders and the player's controls: a short look; the presets and
    // Synchronize: long enough to read.
    const struct { int id; int text; int ms; } tips[] = {
        {1287, 310, 800}, {1288, 310, 800}, {592, 325, 800}, {596, 19, 800}, {598, 225, 800},
        {599, 224, 800}, {617, sid::kTipOnly8Bit, 8000}, {618, sid::kTipOnly16Bit, 8000},
        {620, sid::kTipOnly32Bit, 8000}, {619, sid::kTipOnly24Bit, 8000}, {553, sid::kTipSynchronize, 8000}};
    for (const auto& t : tips) {
        // Some batches lack a control named in the table, for instance preset 617 at batch types 5
        // and 6, so such an entry is passed over.
        if (QWidget* w = Control(t.id)) {
            w->setToolTip(TooltipHtml(unsigned(t.text)));
            w->setToolTipDuration(t.ms);
        }
    }
}

// Answers whether a preset may be seen, not whether it exists: batch types 1 and 3 build no
// presets at all, so callers still have to test the control.
bool CBatchTabCtrlEx::PresetShown(int id) const
{
    // No presets in percent unit; FLAC and APE batches have no 32-bit preset.
    if (!m_bShowDb)
        return false;
    return id != 620 || (BatchType() != 2 && BatchType() != 4);
}

// Switches to a page and sets the visibility of its controls. It is run by the tab bar's signal as
// well as by code. The current page and numbers outside 0 to 3 change nothing but the focus index.
void CBatchTabCtrlEx::SelectTab(int page)
{
    m_nFocusIndex = -1;
    if (page == m_nCurTab || page < 0 || page > 3)
        return;
    // Stored before setCurrentIndex, whose currentChanged signal comes back into this method: the
    // nested call then finds the page already current and returns, and the visibility is set once.
    m_nCurTab = page;
    if (currentIndex() != page)
        setCurrentIndex(page);
    for (int id : kPageOrder[page]) {
        QWidget* w = Control(id);
        if (!w)
            continue;
        // Controls are shown unless a rule hides them, so the recommended level and the presets
        // need their rules applied again here, or a return to the Test page would reveal them.
        bool shown = true;
        if (id == 200 || id == 208)
            shown = m_bRecommendedShown != 0;
        else if (id >= 616 && id <= 620)
            shown = PresetShown(id);
        w->setVisible(shown);
    }
    update();
}

QWidget* CBatchTabCtrlEx::BuildTestPage(int batchType, const QString& language)
{
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    auto* test = Keep(147, new QPushButton(LoadString(sid::kTestCaption), page));
    test->setMinimumSize(150, 40);
    row->addWidget(test, 0, Qt::AlignTop);

    auto* levelBox = Keep(542, new QGroupBox(page));
    auto* levelLayout = new QVBoxLayout(levelBox);
    auto* peak = Keep(293, new QRadioButton(LoadString(sid::kTestPeakLevel), levelBox));
    auto* average = Keep(294, new QRadioButton(LoadString(sid::kTestAverageLevel), levelBox));
    // A start value; InitPages sets both radio buttons from the saved test mode.
    peak->setChecked(true);
    levelLayout->addWidget(peak);
    levelLayout->addWidget(average);
    row->addWidget(levelBox, 0, Qt::AlignTop);

    // MP3 and Ogg Vorbis files have no bit depth to normalize to.
    if (batchType != 1 && batchType != 3) {
        auto* presets = Keep(616, new QGroupBox(LoadString(sid::kSettingsNormalizationLevel), page));
        auto* presetLayout = new QVBoxLayout(presets);
        const bool russian = language == QLatin1String("ru");
        struct Preset { int id, bits, db; };
        const Preset all[] = {{617, 8, 41}, {618, 16, 89}, {619, 24, 137}, {620, 32, 185}};
        for (const Preset& p : all) {
            // Batch types 5 and 6 get no 8-bit preset, so a lookup of 617 can find nothing there.
            if (p.id == 617 && (batchType == 5 || batchType == 6))
                continue;
            auto* radio = Keep(p.id, new QRadioButton(PresetText(p.bits, p.db, russian && p.bits >= 24), presets));
            // 16 bits is checked until CheckPreset moves the mark to the bit scale the window
            // starts with.
            radio->setChecked(p.id == 618);
            presetLayout->addWidget(radio);
        }
        row->addWidget(presets, 0, Qt::AlignTop);
    }

    auto* recommended = new QVBoxLayout;
    recommended->addStretch();
    auto* text = new QHBoxLayout;
    text->addWidget(Keep(208, new QLabel(LoadString(sid::kBatchRecommendedLevel), page)));
    // Stays empty until ShowRecommendedLevel writes a level into it.
    text->addWidget(Keep(200, new QLabel(page)));
    text->addStretch();
    recommended->addLayout(text);
    row->addLayout(recommended, 1);
    return page;
}

QWidget* CBatchTabCtrlEx::BuildNormalizePage(int batchType, bool showDb, int testLevel)
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    auto* normalize = Keep(831, new QPushButton(LoadString(sid::kNormalize), page));
    normalize->setMinimumSize(150, 40);
    grid->addWidget(normalize, 0, 0, 2, 1, Qt::AlignTop);
    auto* options = new QVBoxLayout;
    options->addWidget(Keep(839, new QCheckBox(LoadString(sid::kClippingProtection), page)));
    options->addWidget(Keep(621, new QCheckBox(LoadString(sid::kSaveChannelRatio), page)));
    options->addWidget(Keep(211, new QCheckBox(LoadString(sid::kNormalizeToZeroDb), page)));
    options->addWidget(Keep(243, new QCheckBox(LoadString(sid::kNormalizeDestination), page)));
    auto* dest = new QHBoxLayout;
    dest->addWidget(Keep(244, new QLineEdit(page)), 1);
    options->addLayout(dest);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Keep(245, new QPushButton(LoadString(sid::kBrowseButton).trimmed(), page)));
    buttons->addWidget(Keep(246, new QPushButton(LoadString(sid::kOpenDialogTitle).trimmed(), page)));
    buttons->addStretch();
    options->addLayout(buttons);
    options->addWidget(Keep(247, new QCheckBox(LoadString(sid::kOpenNormalizedInBatch), page)));
    grid->addLayout(options, 0, 1, 2, 1);

    // The target level: a slider per channel with its scale, value and spin.
    auto* levels = new QGridLayout;
    levels->addWidget(Keep(187, new QLabel(LoadString(sid::kNormalizationLevel) + QLatin1Char(' ')
                                               + LoadString(sid::kPeakLevel), page)),
                      0, 0, 1, 4);
    // These texts hold until ApplyScale writes the marks of the scale in force.
    const QStringList marks = ScaleMarks(showDb, batchType, testLevel);
    // One row per channel, left first, with the columns in the order of ScaleMarks. The same ids
    // stand in kMarkIds, kSliderIds, kValueIds and kSpinIds further down, so a changed id has to
    // be changed in both places.
    const int markIds[2][4] = {{824, 183, 181, 185}, {823, 184, 182, 186}};
    const int sliderIds[2] = {1287, 1288};
    const int valueIds[2] = {1289, 836};
    const int spinIds[2] = {1290, 837};
    const int labelIds[2] = {1031, 1032};
    for (int ch = 0; ch < 2; ++ch) {
        auto* scale = new QHBoxLayout;
        for (int m = 0; m < 4; ++m) {
            scale->addWidget(Keep(markIds[ch][m], new QLabel(marks[m], page)));
            if (m < 3)
                scale->addStretch();
        }
        // Each channel takes two grid rows, the scale above its slider: the left one rows 1 and 2,
        // the right one rows 3 and 4. Row 0 holds the caption and row 5 Synchronize.
        levels->addLayout(scale, 1 + ch * 2, 1);
        levels->addWidget(Keep(labelIds[ch], new QLabel(LoadString(ch ? sid::kRightChannel : sid::kLeftChannel), page)),
                          2 + ch * 2, 0);
        auto* slider = Keep(sliderIds[ch], new QSlider(Qt::Horizontal, page));
        // Range and value are placeholders, replaced when InitPages applies the scale of the
        // batch.
        slider->setRange(0, 120);
        slider->setValue(89);
        slider->setMinimumWidth(220);
        levels->addWidget(slider, 2 + ch * 2, 1);
        levels->addWidget(Keep(valueIds[ch], new QLabel(page)), 2 + ch * 2, 2);
        levels->addWidget(Keep(spinIds[ch], new QSpinBox(page)), 2 + ch * 2, 3);
    }
    // Synchronize sits under the sliders it links (so the page fits 1280 pixels).
    levels->addWidget(Keep(553, new QCheckBox(LoadString(sid::kSynchronize), page)), 5, 1);
    grid->addLayout(levels, 0, 2, 2, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

QWidget* CBatchTabCtrlEx::BuildConvertPage(int batchType)
{
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    auto* convert = Keep(189, new QPushButton(LoadString(sid::kConvertButton), page));
    convert->setMinimumSize(150, 40);
    row->addWidget(convert, 0, Qt::AlignTop);
    auto* options = new QVBoxLayout;
    auto* format = new QHBoxLayout;
    format->addWidget(Keep(191, new QLabel(LoadString(sid::kOutputFormat), page)));
    auto* combo = Keep(190, new QComboBox(page));
    // The entries depend on the batch type, so an index names a format only together with that
    // type. GetOutputType therefore passes both on, while saving and the encoder settings go by
    // the entry's text.
    combo->addItems(OutputTypeEntries(batchType));
    format->addWidget(combo);
    format->addWidget(Keep(198, new QPushButton(LoadString(sid::kSettingsButton), page)));
    format->addStretch();
    options->addLayout(format);
    options->addWidget(Keep(194, new QCheckBox(LoadString(sid::kConvertDestination), page)));
    options->addWidget(Keep(192, new QLineEdit(page)));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Keep(195, new QPushButton(LoadString(sid::kBrowseButton).trimmed(), page)));
    buttons->addWidget(Keep(196, new QPushButton(LoadString(sid::kOpenDialogTitle).trimmed(), page)));
    buttons->addStretch();
    options->addLayout(buttons);
    options->addWidget(Keep(197, new QCheckBox(LoadString(sid::kOpenConvertedInBatch), page)));
    options->addStretch();
    row->addLayout(options, 1);
    return page;
}

QWidget* CBatchTabCtrlEx::BuildPlayerPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* file = Keep(597, new QLineEdit(page));
    file->setReadOnly(true);
    layout->addWidget(file);
    layout->addWidget(Keep(592, new CBatchXScrollBar(page)));
    auto* controls = new QHBoxLayout;
    const struct { int id; QStyle::StandardPixmap icon; } buttons[] = {
        {594, QStyle::SP_MediaPlay}, {595, QStyle::SP_MediaStop},
        {599, QStyle::SP_MediaSkipBackward}, {598, QStyle::SP_MediaSkipForward}};
    for (const auto& b : buttons) {
        auto* button = Keep(b.id, new QPushButton(page));
        button->setIcon(style()->standardIcon(b.icon));
        button->setEnabled(false);
        controls->addWidget(button);
    }
    // The volume with its scale above it, as wide as the slider.
    auto* volumeArea = new QWidget(page);
    volumeArea->setFixedWidth(170);
    auto* volumeBox = new QVBoxLayout(volumeArea);
    volumeBox->setContentsMargins(0, 0, 0, 0);
    volumeBox->setSpacing(0);
    auto* volumeScale = new QHBoxLayout;
    const char* const volumeMarks[] = {"0", "50", "100"};
    for (int i = 0; i < 3; ++i) {
        // The ids run on from 601, so i = 1 gives label 602 with "50".
        auto* mark = Keep(601 + i, new QLabel(QString::fromLatin1(volumeMarks[i]), volumeArea));
        mark->setAlignment(Qt::AlignCenter);
        volumeScale->addWidget(mark);
        // A stretch between the marks, but none after the last, keeps "0" at the left end of the
        // slider and "100" at the right.
        if (i < 2)
            volumeScale->addStretch();
    }
    volumeBox->addLayout(volumeScale);
    auto* volume = Keep(596, new QSlider(Qt::Horizontal, volumeArea));
    volume->setRange(0, 100);
    volume->setValue(10);
    volumeBox->addWidget(volume);
    controls->addWidget(volumeArea);
    // The time reads as one text: minutes, ":" and seconds side by side.
    auto* time = new QHBoxLayout;
    time->setSpacing(0);
    // The ids are not in reading order: 606 is the middle part. kPageOrder walks them in this same
    // sequence.
    for (int id : {604, 606, 605})
        time->addWidget(Keep(id, new QLabel(page)));
    controls->addSpacing(8);
    controls->addLayout(time);
    controls->addStretch();
    layout->addLayout(controls);
    layout->addStretch();
    return page;
}

// Fills the edits of both destinations. Once Connect has run, their textChanged signals carry the
// folder into the two members; before that, the Get methods pick it up by reading the edits.
void CBatchTabCtrlEx::SetDestinationFolder(const QString& folder)
{
    if (auto* e = ControlAs<QLineEdit>(244))
        e->setText(folder);
    if (auto* e = ControlAs<QLineEdit>(192))
        e->setText(folder);
}

// ---- options and run starts ------------------------------------------------------

namespace {

// Indexed by channel, 0 for left and 1 for right, as are m_level and the channel arguments below.
const int kSliderIds[2] = {1287, 1288};
const int kSpinIds[2] = {1290, 837};
const int kValueIds[2] = {1289, 836};
const int kMarkIds[2][4] = {{824, 183, 181, 185}, {823, 184, 182, 186}};

} // namespace

// Does nothing without a profile, which is the case before InitPages and when InitPages was given
// null.
void CBatchTabCtrlEx::SaveSetting(const char* name, int value)
{
    if (m_settings)
        m_settings->WriteProfileInt(QStringLiteral("Settings"), QString::fromLatin1(name), value);
}

void CBatchTabCtrlEx::SendToBatch(unsigned message, WPARAM wParam)
{
    plenvo::SendAppMessage(m_hBatchWnd, message, wParam);
}

// Brings the built pages to their start state. It is meant to run once per control, because
// Connect would add a second set of handlers on another run. Without settings the reads give 0 and
// later changes are not saved. The pointer is kept, so the profile has to outlive this control.
void CBatchTabCtrlEx::InitPages(Profile* settings, int bitScale)
{
    m_settings = settings;
    m_nBitScale = bitScale;
    m_options.showDb = m_bShowDb;
    m_options.bitScale = bitScale;
    auto read = [&](const char* name) {
        return settings ? settings->GetProfileInt(QStringLiteral("Settings"), QString::fromLatin1(name), 0) : 0;
    };
    const int testLevel = read("Test Level");
    const BatchLevelStart st = InitialLevelState(BatchType(), m_bShowDb, bitScale, testLevel);
    if (auto* peak = ControlAs<QRadioButton>(293)) {
        peak->setEnabled(st.peakRadioEnabled);
        peak->setChecked(!st.averageMode);
    }
    if (auto* average = ControlAs<QRadioButton>(294))
        average->setChecked(st.averageMode);
    m_options.averageMode = st.averageMode;
    ShowModeCaption(st.averageMode);
    // The preset of the bit scale the window starts with.
    CheckPreset(bitScale);
    // Kept as a member because SelectTab and the mode handlers need it again after this method is
    // done.
    m_bRecommendedShown = st.recommendedShown ? 1 : 0;
    for (int id : {200, 208}) {
        if (QWidget* w = Control(id)) {
            w->setVisible(st.recommendedShown);
            w->setEnabled(st.recommendedShown);
        }
    }
    // This already reports both channels through onTargetLevel, so an owner that wants the start
    // levels has to set the callback before it calls InitPages.
    ApplyScale(st.scale);
    // The row the targets now belong to. FollowListing stays idle while it is 0 and later compares
    // new listings with it.
    m_nLevelRow = AverageRowScale(BatchType(), m_bShowDb, bitScale, st.averageMode);
    if (BatchType() == 1 && !m_bShowDb) {
        // An MP3 batch in percent unit starts at "100" and " %".
        m_strLevelText = QString::number(st.scale.reset) + LoadString(sid::kPercentUnit);
        // Right before left, as in ApplyScale, so the last report is that of the left channel.
        for (int ch = 1; ch >= 0; --ch) {
            if (auto* l = ControlAs<QLabel>(kValueIds[ch]))
                l->setText(m_strLevelText);
            if (onTargetLevel)
                onTargetLevel(m_strLevelText, st.scale.reset, ch);
        }
    }

    BatchSavedOptions saved;
    saved.testLevel = testLevel;
    saved.clipping = read("Clipping Protection") != 0;
    saved.synch = read("Synch") != 0;
    saved.ratio = read("Ratio") != 0;
    const BatchOptionFlags flags = InitialOptionFlags(saved);
    if (auto* c = ControlAs<QCheckBox>(839)) {
        c->setChecked(flags.clippingChecked);
        c->setEnabled(st.clippingEnabled);
    }
    m_options.clippingProtection = flags.clippingChecked;
    if (auto* c = ControlAs<QCheckBox>(553)) {
        c->setChecked(flags.synchChecked);
        c->setEnabled(flags.synchEnabled);
    }
    // Kept apart from the check mark, because OnRatio can force the link on while the Synchronize
    // box stays unticked.
    m_bSynchronize = flags.synchronize ? 1 : 0;
    if (auto* c = ControlAs<QCheckBox>(621))
        c->setChecked(flags.ratioChecked);
    m_options.keepChannelRatio = flags.ratioChecked;
    // The destination boxes and the "open in batch" boxes start unticked in every run; they are
    // not read from the settings. The edits and buttons that depend on them are greyed to match.
    for (int id : {243, 247, 194, 197}) {
        if (auto* c = ControlAs<QCheckBox>(id))
            c->setChecked(false);
    }
    SetDestEnabled(243, false);
    SetDestEnabled(194, false);
    if (auto* combo = ControlAs<QComboBox>(190)) {
        // A missing entry reads as 10 here, not as 0 like the other settings, so it cannot be
        // taken for a stored 0.
        const int stored = settings ? settings->GetProfileInt(QStringLiteral("Settings"), QStringLiteral("BatchConvType"), 10) : 10;
        combo->setCurrentIndex(PreselectedOutputEntry(BatchType(), stored));
        // Remembered so that OnOutputTypeChange can tell a real change from the same format being
        // chosen again.
        m_strOutputType = combo->currentText();
    }
    // Connected only now; otherwise the combo box's preselection above would count as a choice of
    // the user, be saved and be sent to the batch window.
    Connect();
    // The first page with its rules, even though it is the current one.
    m_nCurTab = -1;
    // The -1 set just before lets page 0 past SelectTab's test for the current page, so its
    // visibility rules are applied at the start too.
    SelectTab(0);
}

void CBatchTabCtrlEx::Connect()
{
    // Slider and spin box of a channel share one handler. SetChannel sets the other of the two,
    // and m_bMoving keeps that echo from counting as a second move.
    for (int ch = 0; ch < 2; ++ch) {
        if (auto* s = ControlAs<QSlider>(kSliderIds[ch]))
            connect(s, &QSlider::valueChanged, this, [this, ch](int v) { MoveChannel(ch, v); });
        if (auto* s = ControlAs<QSpinBox>(kSpinIds[ch]))
            connect(s, &QSpinBox::valueChanged, this, [this, ch](int v) { MoveChannel(ch, v); });
    }
    // Uses clicked rather than toggled, so a setChecked from code runs no handler. Ids without a
    // button in this batch are skipped.
    auto click = [this](int id, auto fn) {
        if (auto* b = qobject_cast<QAbstractButton*>(Control(id)))
            connect(b, &QAbstractButton::clicked, this, fn);
    };
    click(553, [this] { OnSynchronize(); });
    click(621, [this] { OnRatio(); });
    click(839, [this] { OnClippingProtection(); });
    click(211, [this] { OnNormalizeToMaxLevel(); });
    click(293, [this] { OnTestPeakLevel(); });
    click(294, [this] { OnTestAverageLevel(); });
    click(617, [this] { OnLevelScale(8); });
    click(618, [this] { OnLevelScale(16); });
    click(619, [this] { OnLevelScale(24); });
    click(620, [this] { OnLevelScale(32); });
    click(243, [this] { SetDestEnabled(243, ControlAs<QCheckBox>(243)->isChecked()); });
    click(194, [this] { SetDestEnabled(194, ControlAs<QCheckBox>(194)->isChecked()); });
    click(245, [this] { OnBrowseNormalizeDest(); });
    click(195, [this] {
        const QString dir = GetExistingDirectory(this, LoadString(sid::kSelectYourFolder), m_strConvertFolder);
        if (!dir.isEmpty())
            SetConvertDestFolder(dir);
    });
    click(246, [this] { OnExploreNormalizeDest(); });
    click(196, [this] { OnExploreConvertDest(); });
    click(831, [this] { SendToBatch(batchwnd::WM_BATCHWND_START_NORMALIZE); });
    click(147, [this] { SendToBatch(batchwnd::WM_BATCHWND_START_TEST); });
    click(189, [this] { SendToBatch(batchwnd::WM_BATCHWND_START_CONVERT); });
    click(198, [this] { OnEncoderSettings(); });
    // Typed text reaches the member at once, so the folder dialog opens at what the edit shows.
    if (auto* e = ControlAs<QLineEdit>(244))
        connect(e, &QLineEdit::textChanged, this, [this](const QString& t) { m_strNormalizeFolder = t; });
    if (auto* e = ControlAs<QLineEdit>(192))
        connect(e, &QLineEdit::textChanged, this, [this](const QString& t) { m_strConvertFolder = t; });
    if (auto* combo = ControlAs<QComboBox>(190))
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { OnOutputTypeChange(); });
}

// Gives both channels a new range, new marks and the scale's reset value. The targets set before
// are lost, so callers use it only when the old ones no longer fit the scale.
void CBatchTabCtrlEx::ApplyScale(const BatchLevelScale& scale)
{
    // A new range can clamp the old value and raise valueChanged. Without the flag MoveChannel
    // would take that for a move by the user and pass it on to the other channel.
    m_bMoving = true;
    for (int ch = 0; ch < 2; ++ch) {
        if (auto* s = ControlAs<QSlider>(kSliderIds[ch])) {
            s->setRange(scale.minimum, scale.maximum);
            s->setTickInterval(10);
            s->setValue(scale.reset);
        }
        if (auto* s = ControlAs<QSpinBox>(kSpinIds[ch])) {
            s->setRange(scale.minimum, scale.maximum);
            s->setValue(scale.reset);
        }
        const QString marks[4] = {scale.minLabel, scale.middleMark, scale.referenceMark, scale.maxLabel};
        for (int m = 0; m < 4; ++m) {
            if (auto* l = ControlAs<QLabel>(kMarkIds[ch][m]))
                l->setText(marks[m]);
        }
    }
    m_bMoving = false;
    m_strLevelText = LevelText(scale.reset, m_bShowDb);
    // Runs after the flag is cleared, because SetChannel sets and clears it itself. This is the
    // step that brings m_level, the options and the value labels to the reset value.
    for (int ch = 1; ch >= 0; --ch)
        SetChannel(ch, scale.reset, true);
}

// The one place that changes a channel's target, so that m_level, the options, slider, spin box
// and label agree. The value should lie within the current range: the two controls clamp what they
// are given, while m_level and the options take it unchanged.
void CBatchTabCtrlEx::SetChannel(int channel, int value, bool report)
{
    m_level[channel] = value;
    (channel == 0 ? m_options.targetLeft : m_options.targetRight) = value;
    m_bMoving = true;
    if (auto* s = ControlAs<QSlider>(kSliderIds[channel]))
        s->setValue(value);
    if (auto* s = ControlAs<QSpinBox>(kSpinIds[channel]))
        s->setValue(value);
    m_bMoving = false;
    const QString text = LevelText(value, m_bShowDb);
    if (auto* l = ControlAs<QLabel>(kValueIds[channel]); l && l->text() != text)
        l->setText(text);
    m_strLevelText = text;
    if (report && onTargetLevel)
        onTargetLevel(text, value, channel);
}

// Takes the targets from the sliders, which hold values within the present range, and reports both
// channels again. A channel without a slider keeps its m_level.
void CBatchTabCtrlEx::ReadBackChannels()
{
    for (int ch = 0; ch < 2; ++ch) {
        const auto* s = ControlAs<QSlider>(kSliderIds[ch]);
        SetChannel(ch, s ? s->value() : m_level[ch], true);
    }
}

// Sets both channels to one level, past the Synchronize link, which has nothing to even out when
// both get the same value. The value labels show LevelText of the value, while the given text goes
// to the Test page as it is.
void CBatchTabCtrlEx::SetNormalizationLevel(const QString& text, int value)
{
    m_strLevelText = text;
    for (int ch = 0; ch < 2; ++ch)
        SetChannel(ch, value, true);
    // The Test page shows the level it recommends beside its label.
    ShowRecommendedLevel(text);
}

void CBatchTabCtrlEx::ShowRecommendedLevel(const QString& text)
{
    if (auto* shown = ControlAs<QLabel>(200))
        shown->setText(text);
}

// Handles a move of a slider or spin box by the user and, with the link on, takes the other
// channel along. Changes made by SetChannel and ApplyScale raise the same signals and are turned
// away by m_bMoving.
void CBatchTabCtrlEx::MoveChannel(int channel, int value)
{
    if (m_bMoving)
        return;
    // Has to be read before SetChannel overwrites it: the linked channel is worked out from the
    // old and the new value of the moved one.
    const int before = m_level[channel];
    SetChannel(channel, value, true);
    if (!m_bSynchronize)
        return;
    int lo = 0, hi = 0;
    // The limits depend on unit, bit scale and test mode, so they are asked for at each move and
    // not stored.
    SyncRange(BatchType(), m_bShowDb, m_nBitScale, m_options.averageMode, lo, hi);
    const int other = 1 - channel;
    SetChannel(other, SynchronizedLevel(m_level[other], before, value, lo, hi), true);
}

// Turning the link on does not level the channels; a difference between them stays until one is
// moved or set.
void CBatchTabCtrlEx::OnSynchronize()
{
    const bool on = ControlAs<QCheckBox>(553)->isChecked();
    m_bSynchronize = on ? 1 : 0;
    SaveSetting("Synch", on ? 1 : 0);
}

// Keeping the ratio forces the link: the right channel takes the left one's level and Synchronize
// is greyed with its tick untouched. Switching it off falls back to that tick, so an unticked box
// ends the link and a ticked one leaves it on.
void CBatchTabCtrlEx::OnRatio()
{
    auto* synch = ControlAs<QCheckBox>(553);
    const bool on = ControlAs<QCheckBox>(621)->isChecked();
    if (on) {
        SetChannel(1, m_level[0], true);
        m_bSynchronize = 1;
        synch->setEnabled(false);
    } else {
        if (!synch->isChecked())
            m_bSynchronize = 0;
        // Synchronize is usable only while neither 621 nor 211 is checked; OnNormalizeToMaxLevel
        // applies the same rule from its side.
        synch->setEnabled(ControlAs<QCheckBox>(211) == nullptr || !ControlAs<QCheckBox>(211)->isChecked());
    }
    m_options.keepChannelRatio = on;
    SaveSetting("Ratio", on ? 1 : 0);
}

void CBatchTabCtrlEx::OnClippingProtection()
{
    const bool on = ControlAs<QCheckBox>(839)->isChecked();
    m_options.clippingProtection = on;
    SaveSetting("Clipping Protection", on ? 1 : 0);
}

// Greys the level controls but leaves m_level and the targets in the options alone, so unticking
// the box brings back the same levels.
void CBatchTabCtrlEx::OnNormalizeToMaxLevel()
{
    const bool on = ControlAs<QCheckBox>(211)->isChecked();
    m_options.normalizeToMax = on;
    for (int id : {1287, 1288, 1289, 836, 1290, 837, 183, 184, 824, 823, 186, 185, 1031, 1032, 187, 839})
        if (QWidget* w = Control(id))
            w->setEnabled(!on);
    if (QWidget* synch = Control(553))
        synch->setEnabled(!on && !ControlAs<QCheckBox>(621)->isChecked());
    // The reference marks grey with the rest only where the batch has no bit depth.
    if (BatchType() == 1 || BatchType() == 3 || BatchType() >= 5)
        for (int id : {181, 182})
            if (QWidget* w = Control(id))
                w->setEnabled(!on);
}

// The shared end of both mode switches. The new mode's scale must be applied before, because the
// targets are read back from the sliders. The mode is saved as 0 or 1, the value InitPages reads
// at the next start.
void CBatchTabCtrlEx::ModeEnd(bool average)
{
    m_options.averageMode = average;
    ReadBackChannels();
    ShowModeCaption(average);
    SaveSetting("Test Level", average ? 1 : 0);
    if (onLevelRow)
        onLevelRow();
}

void CBatchTabCtrlEx::ShowModeCaption(bool average)
{
    if (auto* l = ControlAs<QLabel>(187))
        l->setText(LoadString(sid::kNormalizationLevel) + QLatin1Char(' ')
                   + LoadString(average ? sid::kAverageLevel : sid::kPeakLevel));
}

void CBatchTabCtrlEx::OnTestPeakLevel()
{
    // In peak mode a recommended level is shown in dB but not in percent; average mode shows it in
    // both units.
    m_bRecommendedShown = m_bShowDb ? 1 : 0;
    for (int id : {200, 208})
        if (QWidget* w = Control(id))
            w->setVisible(m_bShowDb);
    ApplyLevelRow(false);
    ModeEnd(false);
}

void CBatchTabCtrlEx::OnTestAverageLevel()
{
    ApplyLevelRow(true);
    // Goes through PresetShown, so switching the mode in percent unit does not bring the presets
    // up.
    for (int id : {616, 617, 618, 619, 620})
        if (QWidget* w = Control(id))
            w->setVisible(PresetShown(id));
    m_bRecommendedShown = 1;
    for (int id : {200, 208})
        if (QWidget* w = Control(id))
            w->setVisible(true);
    ModeEnd(true);
}

// A bit count other than 8, 24 or 32 selects the 16-bit preset. Where the preset does not exist
// the check marks stay as they are. setChecked raises no clicked signal, so this does not count as
// a choice of the user and m_bPresetChosen is unchanged.
void CBatchTabCtrlEx::CheckPreset(int bits)
{
    if (auto* preset = ControlAs<QRadioButton>(bits == 8 ? 617 : bits == 24 ? 619 : bits == 32 ? 620 : 618))
        preset->setChecked(true);
}

void CBatchTabCtrlEx::OnLevelScale(int bits)
{
    // The user's choice: later listings leave the bit scale to it.
    m_bPresetChosen = true;
    // Both copies are set before ApplyLevelRow, which reads m_nBitScale to find the new scale.
    // Both targets then go to that scale's reset value.
    m_nBitScale = bits;
    m_options.bitScale = bits;
    // In dB the row of the bit scale, whose reset value is its reference level
    // (MP3 and Ogg batches keep the 16-bit row their average targets are read on); in
    // percent unit the percent range of the mode at 100, so a preset never asks
    // for more than full scale (the dB range with "%" texts would target 137 %).
    ApplyLevelRow(m_options.averageMode);
    if (onLevelRow)
        onLevelRow();
}

// Changes the scale and the remembered row together, since FollowListing would otherwise compare a
// listing with a row no longer in use. The mode comes as an argument because the mode handlers
// call this before ModeEnd stores it in the options.
void CBatchTabCtrlEx::ApplyLevelRow(bool average)
{
    ApplyScale(ModeScaleFor(BatchType(), m_bShowDb, m_nBitScale, average));
    m_nLevelRow = AverageRowScale(BatchType(), m_bShowDb, m_nBitScale, average);
}

// Adapts the levels when the listed files have another bit scale. If the window started at 16 and
// the listing says 24, the scale becomes 24 and preset 619 is checked; after a click on a preset
// the chosen scale stays instead.
void CBatchTabCtrlEx::FollowListing(int listedBitScale)
{
    // The opening listing's scale is the one InitPages starts with.
    if (m_nLevelRow == 0)
        return;
    if (!m_bPresetChosen && listedBitScale != m_nBitScale) {
        m_nBitScale = listedBitScale;
        m_options.bitScale = listedBitScale;
        CheckPreset(listedBitScale);
    }
    // The bit scale can change while the row stays the same. Then the targets are kept and
    // onLevelRow is not called.
    const int row = AverageRowScale(BatchType(), m_bShowDb, m_nBitScale, m_options.averageMode);
    if (row == m_nLevelRow)
        return;
    // Targets set on the old dB row would mean another loudness on the new one;
    // a percent target is of each file's own reference, whatever the row.
    if (m_bShowDb)
        ApplyLevelRow(m_options.averageMode);
    else
        m_nLevelRow = row;
    if (onLevelRow)
        onLevelRow();
}

// Returns a copy, so a run that has fetched its options is not touched by later changes on the
// pages. The batch type is filled in at the time of the call.
BatchNormalizeOptions CBatchTabCtrlEx::Options() const
{
    BatchNormalizeOptions o = m_options;
    o.batchType = BatchType();
    return o;
}

// Any id other than 243 means the Convert page's group. The check box itself is not in either
// list, so it stays usable to switch the group on again.
void CBatchTabCtrlEx::SetDestEnabled(int checkId, bool on)
{
    const QList<int> ids = checkId == 243 ? QList<int>{244, 245, 246, 247} : QList<int>{192, 195, 196, 197};
    for (int id : ids)
        if (QWidget* w = Control(id))
            w->setEnabled(on);
}

void CBatchTabCtrlEx::OnBrowseNormalizeDest()
{
    const QString dir = GetExistingDirectory(this, LoadString(sid::kSelectYourFolder), m_strNormalizeFolder);
    if (!dir.isEmpty())
        SetNormalizeDestFolder(dir);
}

void CBatchTabCtrlEx::Explore(const QString& folder)
{
    UserMessage message;
    if (const std::optional<QString> dir = FolderToOpen(folder, &message)) {
        // Two failures have two messages: the callback reports that the folder could not be
        // opened, while the path below shows why FolderToOpen gave no folder.
        OpenAddress(QUrl::fromLocalFile(*dir), this, [this] {
            if (showMessage)
                showMessage(OpenFailedMessage(kOpenNoProgram));
        });
        return;
    }
    if (showMessage)
        showMessage(message);
}

void CBatchTabCtrlEx::OnExploreNormalizeDest() { Explore(GetNormalizeDestFolder()); }
void CBatchTabCtrlEx::OnExploreConvertDest() { Explore(GetConvertDestFolder()); }

// A missing check box counts as unticked and a missing edit as empty. The message is shown here
// for result 2, so a caller need only act on the returned code.
int CBatchTabCtrlEx::CheckFolder(int checkId, int editId)
{
    const auto* check = ControlAs<QCheckBox>(checkId);
    const auto* edit = ControlAs<QLineEdit>(editId);
    const DestinationCheck c = CheckDestinationFolder(check && check->isChecked(), edit ? edit->text() : QString());
    if (c.result == 2 && showMessage)
        showMessage(c.message);
    return c.result;
}

int CBatchTabCtrlEx::CheckNormalizeDestFolder() { return CheckFolder(243, 244); }
int CBatchTabCtrlEx::CheckConvertDestFolder() { return CheckFolder(194, 192); }

// Reads the edit first, so text set before Connect was run is found too; the member serves when
// there is no edit.
QString CBatchTabCtrlEx::GetNormalizeDestFolder()
{
    if (auto* e = ControlAs<QLineEdit>(244))
        m_strNormalizeFolder = e->text();
    return m_strNormalizeFolder;
}

QString CBatchTabCtrlEx::GetConvertDestFolder()
{
    if (auto* e = ControlAs<QLineEdit>(192))
        m_strConvertFolder = e->text();
    return m_strConvertFolder;
}

// The member is set first, so the folder is kept even without the edit. With it, textChanged
// writes the same value once more.
void CBatchTabCtrlEx::SetNormalizeDestFolder(const QString& folder)
{
    m_strNormalizeFolder = folder;
    if (auto* e = ControlAs<QLineEdit>(244))
        e->setText(folder);
}

void CBatchTabCtrlEx::SetConvertDestFolder(const QString& folder)
{
    m_strConvertFolder = folder;
    if (auto* e = ControlAs<QLineEdit>(192))
        e->setText(folder);
}

int CBatchTabCtrlEx::IsOpenNormalizeDestWhenDone() const
{
    const auto* c = ControlAs<QCheckBox>(247);
    return c && c->isChecked() ? 1 : 0;
}

int CBatchTabCtrlEx::IsOpenConvertDestWhenDone() const
{
    const auto* c = ControlAs<QCheckBox>(197);
    return c && c->isChecked() ? 1 : 0;
}

int CBatchTabCtrlEx::IsNormalizeToMaxLevel() const
{
    const auto* c = ControlAs<QCheckBox>(211);
    return c && c->isChecked() ? 1 : 0;
}

int CBatchTabCtrlEx::GetOutputType() const
{
    const auto* combo = ControlAs<QComboBox>(190);
    // Without a combo box, or with nothing selected, the index passed on is -1.
    return OutputTypeOfSelection(BatchType(), combo ? combo->currentIndex() : -1);
}

// Passes on a change of format. An empty selection and a text equal to the remembered one are
// dropped, so a choice is saved and announced once.
void CBatchTabCtrlEx::OnOutputTypeChange()
{
    const auto* combo = ControlAs<QComboBox>(190);
    if (!combo || combo->currentIndex() < 0 || combo->currentText() == m_strOutputType)
        return;
    m_strOutputType = combo->currentText();
    // The code comes from the text and not from the index, since the saved value has to mean the
    // same format in batches whose lists differ.
    const int code = OutputTypeCodeOfText(m_strOutputType);
    SaveSetting("BatchConvType", code);
    if (onOutputType)
        onOutputType(code);
    SendToBatch(batchwnd::WM_BATCHWND_UPDATE_ESTIMATED_SIZES, WPARAM(code));
}

void CBatchTabCtrlEx::OnEncoderSettings()
{
    // The page of the chosen output format; MP3 when none is chosen.
    const auto* combo = ControlAs<QComboBox>(190);
    const QString text = combo && combo->currentIndex() >= 0 ? combo->currentText() : QString();
    static const char* const kPages[] = {"WAV", "MP3", "FLAC", "OGG", "APE", "AAC/MP4"};
    // The index in kPages is the code, so "FLAC" gives 2. No selection, or a text not in the
    // table, leaves 1.
    int code = 1;
    for (int i = 0; i < 6; ++i)
        if (text == QLatin1String(kPages[i]))
            code = i;
    if (runEncoderSettings)
        runEncoderSettings(code);
    // Whatever the sheet returned, the estimates follow the settings.
    SendToBatch(batchwnd::WM_BATCHWND_UPDATE_ESTIMATED_SIZES, WPARAM(code));
}
