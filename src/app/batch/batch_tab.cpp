#include "app/batch/batch_tab.h"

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
#include <QVBoxLayout>

using namespace plenvo;

namespace {

// Output types offered by a batch window of each type, as the combo lists them.
QStringList OutputTypeNames(int batchType)
{
    switch (batchType) {
    case 1:
    case 3:
        return {QStringLiteral("WAV"), QStringLiteral("MP3")};
    case 2:
    case 4:
        return {QStringLiteral("WAV"), QStringLiteral("MP3"), QStringLiteral("OGG"), QStringLiteral("AAC/MP4")};
    case 5:
    case 6:
        return {QStringLiteral("WAV"), QStringLiteral("AAC/MP4")};
    default:
        return {QStringLiteral("WAV"), QStringLiteral("MP3"), QStringLiteral("FLAC"), QStringLiteral("OGG"),
                QStringLiteral("APE"), QStringLiteral("AAC/MP4")};
    }
}

QString PresetText(int bits, int db, bool russianBit)
{
    return QStringLiteral("%1 ").arg(bits) + LoadString(russianBit ? sid::kBitWord : sid::kBitsWord)
           + QStringLiteral(" (%1").arg(db) + LoadString(728) + QStringLiteral(")");
}

} // namespace

template <typename T>
T* CBatchTabCtrlEx::Keep(int id, T* control)
{
    control->setObjectName(QStringLiteral("ctl%1").arg(id));
    m_controls.insert(id, control);
    return control;
}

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
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("ctl188"));
    addTab(BuildTestPage(batchType, language), LoadString(sid::kTabBatchTest));
    addTab(BuildNormalizePage(batchType, showDb, testLevel), LoadString(sid::kTabBatchNormalizing));
    addTab(BuildConvertPage(batchType), LoadString(sid::kTabBatchConverting));
    addTab(BuildPlayerPage(), LoadString(sid::kTabPlayer));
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
            if (p.id == 617 && (batchType == 5 || batchType == 6))
                continue;
            auto* radio = Keep(p.id, new QRadioButton(PresetText(p.bits, p.db, russian && p.bits >= 24), presets));
            radio->setChecked(p.id == 618);
            presetLayout->addWidget(radio);
        }
        row->addWidget(presets, 0, Qt::AlignTop);
    }

    auto* recommended = new QVBoxLayout;
    recommended->addStretch();
    auto* text = new QHBoxLayout;
    text->addWidget(Keep(208, new QLabel(LoadString(sid::kBatchRecommendedLevel), page)));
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
    auto* open = new QHBoxLayout;
    open->addWidget(Keep(247, new QCheckBox(LoadString(sid::kOpenNormalizedInBatch), page)));
    open->addWidget(Keep(553, new QCheckBox(LoadString(sid::kSynchronize), page)));
    open->addStretch();
    options->addLayout(open);
    grid->addLayout(options, 0, 1, 2, 1);

    // The target level: a slider per channel with its scale, value and spin.
    auto* levels = new QGridLayout;
    levels->addWidget(Keep(187, new QLabel(LoadString(sid::kNormalizationLevel) + QLatin1Char(' ')
                                               + LoadString(sid::kPeakLevel), page)),
                      0, 0, 1, 4);
    const QStringList marks = ScaleMarks(showDb, batchType, testLevel);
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
        levels->addLayout(scale, 1 + ch * 2, 1);
        levels->addWidget(Keep(labelIds[ch], new QLabel(LoadString(ch ? sid::kRightChannel : sid::kLeftChannel), page)),
                          2 + ch * 2, 0);
        auto* slider = Keep(sliderIds[ch], new QSlider(Qt::Horizontal, page));
        slider->setRange(0, 120);
        slider->setValue(89);
        slider->setMinimumWidth(220);
        levels->addWidget(slider, 2 + ch * 2, 1);
        levels->addWidget(Keep(valueIds[ch], new QLabel(page)), 2 + ch * 2, 2);
        levels->addWidget(Keep(spinIds[ch], new QSpinBox(page)), 2 + ch * 2, 3);
    }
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
    combo->addItems(OutputTypeNames(batchType));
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
    auto* position = Keep(593, new QSlider(Qt::Horizontal, page));
    position->setEnabled(false);
    layout->addWidget(position);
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
    auto* volume = Keep(596, new QSlider(Qt::Horizontal, page));
    volume->setRange(0, 100);
    volume->setValue(100);
    volume->setMaximumWidth(170);
    controls->addWidget(volume);
    for (int id : {601, 602, 603, 604, 606, 605})
        controls->addWidget(Keep(id, new QLabel(page)));
    controls->addStretch();
    layout->addLayout(controls);
    layout->addStretch();
    return page;
}

void CBatchTabCtrlEx::SetDestinationFolder(const QString& folder)
{
    if (auto* e = ControlAs<QLineEdit>(244))
        e->setText(folder);
    if (auto* e = ControlAs<QLineEdit>(192))
        e->setText(folder);
}
