/*
 * Runs the modal editor for the default ID3 tag, working on the encoder settings of the main
 * dialog. The texts and the add flag stay in the widgets until OK hands them to StoreId3Defaults,
 * while genre and ID3 version are written as soon as they are picked. Default works the other way
 * round: it restores the settings first and then reloads the widgets from them.
 */
#include "app/settings/id3_defaults_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/main_dialog.h"
#include "app/shell/themes.h"
#include "settings/encoder_settings.h"
#include "tags/genres.h"

using namespace plenvo;

CTagEditor::CTagEditor(CPlenvov10Dlg& dlg, QWidget* parent)
    : CSettingsModalDialog(parent), m_dlg(dlg), m_rememberedGenre(dlg.m_encoder.m_beConfig.id3Genre)
{
    setWindowTitle(QStringLiteral("Tag Editor"));
    auto* version = new QGroupBox(QStringLiteral("Version of ID3 Tags"), this);
    m_radioVersion1 = new QRadioButton(QStringLiteral("ID3 Tags Version &1"), version);
    m_radioVersion2 = new QRadioButton(QStringLiteral("ID3 Tags Version &2"), version);
    auto* v = new QHBoxLayout(version);
    v->addWidget(m_radioVersion1);
    v->addWidget(m_radioVersion2);

    m_editTitle = new QLineEdit(this);
    m_editArtist = new QLineEdit(this);
    m_editAlbum = new QLineEdit(this);
    m_editYear = new QLineEdit(this);
    m_comboGenre = new QComboBox(this);
    // The list index is the genre number itself: OnSelChangeGenre stores the index and ShowTexts
    // selects by the stored number. Sorting or filtering this list would store wrong genres.
    for (const char* name : tags::GenreNameTable)
        m_comboGenre->addItem(QString::fromLatin1(name));
    m_editTrack = new QLineEdit(this);
    // The limit also cuts text set by code, so a longer stored track shows just its first three
    // characters.
    m_editTrack->setMaxLength(3);
    m_editComment = new QLineEdit(this);
    m_checkAddTag = new QCheckBox(QStringLiteral("&Add ID3 Tags when converting Wav to Mp3"), this);
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnDefault = new QPushButton(QStringLiteral("Default"), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Title:"), m_editTitle);
    form->addRow(QStringLiteral("A&rtist:"), m_editArtist);
    form->addRow(QStringLiteral("Al&bum:"), m_editAlbum);
    form->addRow(QStringLiteral("&Year:"), m_editYear);
    form->addRow(QStringLiteral("&Genre:"), m_comboGenre);
    form->addRow(QStringLiteral("Trac&k:"), m_editTrack);
    form->addRow(QStringLiteral("C&omment:"), m_editComment);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {m_btnOK, m_btnDefault, m_btnCancel}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a text
        // field would then press one of them.
        b->setAutoDefault(false);
        b->setFont(shell::DialogButtonFont());
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(version);
    layout->addLayout(form);
    layout->addWidget(m_checkAddTag);
    layout->addLayout(buttons);

    const BE_CONFIG& be = dlg.m_encoder.m_beConfig;
    (dlg.m_encoder.m_nId3TagVersion == 0 ? m_radioVersion1 : m_radioVersion2)->setChecked(true);
    ShowTexts();
    m_checkAddTag->setChecked(be.addId3Tag != 0);
    // Must follow the setChecked above, because the enabled state is read from the check box.
    EnableFields();
    shell::ApplyButtonTheme({m_btnDefault, m_btnCancel, m_btnOK}, dlg.GetThemeCode());

    // The stored number is one less than the version: 0 stands for ID3 version 1 and 1 for version
    // 2.
    connect(m_radioVersion1, &QRadioButton::clicked, this, [this] { OnId3Version(0); });
    connect(m_radioVersion2, &QRadioButton::clicked, this, [this] { OnId3Version(1); });
    connect(m_comboGenre, &QComboBox::activated, this, &CTagEditor::OnSelChangeGenre);
    connect(m_checkAddTag, &QCheckBox::clicked, this, &CTagEditor::OnAddTags);
    connect(m_btnOK, &QPushButton::clicked, this, &CTagEditor::OnOkButton);
    connect(m_btnDefault, &QPushButton::clicked, this, &CTagEditor::OnDefault);
    connect(m_btnCancel, &QPushButton::clicked, this, &CTagEditor::OnCancelButton);
}

void CTagEditor::ShowTexts()
{
    const BE_CONFIG& be = m_dlg.m_encoder.m_beConfig;
    m_editTitle->setText(be.id3Title);
    m_editArtist->setText(be.id3Artist);
    m_editAlbum->setText(be.id3Album);
    m_editYear->setText(be.id3Year);
    m_editTrack->setText(be.id3Track);
    m_editComment->setText(be.id3Comment);
    // A stored number past the genre table shows the default genre instead. This affects the
    // display; the record itself is not changed here.
    m_comboGenre->setCurrentIndex(be.id3Genre < tags::kGenreCount ? be.id3Genre : tags::kDefaultGenreIndex);
}

void CTagEditor::EnableFields()
{
    const bool on = m_checkAddTag->isChecked();
    // Disabled fields keep their text, and OnOkButton reads them just the same.
    for (QWidget* w : std::initializer_list<QWidget*>{m_editTitle, m_editArtist, m_editAlbum, m_editYear,
                                                      m_editTrack, m_editComment, m_comboGenre})
        w->setEnabled(on);
}

void CTagEditor::OnAddTags()
{
    EnableFields();
}

void CTagEditor::OnSelChangeGenre(int index)
{
    // activated is emitted for a user's pick and not for setCurrentIndex, so filling the list in
    // ShowTexts writes nothing back.
    if (index >= 0)
        m_dlg.m_encoder.m_beConfig.id3Genre = std::uint16_t(index);
}

void CTagEditor::OnId3Version(int version)
{
    m_dlg.m_encoder.m_nId3TagVersion = version;
}

void CTagEditor::OnOkButton()
{
    Id3DefaultTexts t;
    t.title = m_editTitle->text();
    t.artist = m_editArtist->text();
    t.album = m_editAlbum->text();
    t.year = m_editYear->text();
    t.comment = m_editComment->text();
    t.track = m_editTrack->text();
    // Genre and version are missing from t because their handlers have already put them into the
    // settings.
    StoreId3Defaults(m_dlg.m_encoder, *m_dlg.GetApp(), t, m_checkAddTag->isChecked());
    EndOk();
}

void CTagEditor::OnCancelButton()
{
    // Needed because a pick in the list went into the record at once; the edited texts are simply
    // dropped with the widgets.
    m_dlg.m_encoder.m_beConfig.id3Genre = std::uint16_t(m_rememberedGenre);
    EndCancel();
}

void CTagEditor::OnDefault()
{
    RestoreId3Defaults(m_dlg.m_encoder, *m_dlg.GetApp(), m_editYear->text());
    // The restored genre becomes the remembered one, so a Cancel after Default keeps it instead of
    // returning to the genre found at opening.
    m_rememberedGenre = m_dlg.m_encoder.m_beConfig.id3Genre;
    ShowTexts();
    m_checkAddTag->setChecked(m_dlg.m_encoder.m_beConfig.addId3Tag != 0);
    EnableFields();
}
