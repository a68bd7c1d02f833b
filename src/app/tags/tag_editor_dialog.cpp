/*
 * Runs the tag editor for one audio file, showing one kind of tag at a time in a shared set of
 * fields. A reader fills the store of a kind (m_id3, m_vorbis, m_mp4 or m_riff), and ShowTagFields
 * puts it on the controls and takes m_shown, the baseline for finding changes. OnSave picks the
 * writer; for ID3 it tries WriteId3Edits on the existing tag blocks first and falls back to
 * WriteId3Tags, which rebuilds from m_id3. Cover commands write at once, read the file again and
 * put the typed text back for a later Save.
 */
#include "app/tags/tag_editor_dialog.h"

#include "app/tags/gif_writer.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/user_message.h"
#include "base/win_error.h"
#include "platform/system/file_io.h"
#include "tags/cover_preview.h"
#include "tags/flac_picture.h"
#include "tags/genres.h"
#include "tags/id3/id3_reader.h"
#include "tags/id3/id3_writer.h"
#include "tags/mp4_item_edit.h"
#include "tags/tag_blocks.h"
#include "tags/tag_file.h"
#include "tags/tag_messages.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace plenvo {

namespace {

// The numbers are those of FileTypeCode in dialog_state.h. Some tests below use them as a range (2
// to 6 is FLAC to ALAC), so the order counts as well as the values.
constexpr int kWav = 0, kMp3 = 1, kFlac = 2, kOgg = 3, kApe = 4, kAac = 5, kAlac = 6;
// A kind is at once the index of its radio button, the button's id in the group and its bit in
// m_writtenKinds. tag_editor_command.cpp tests the same bits (0 and 1 for ID3, 2 and 3 for Vorbis,
// 4 for MP4, 5 for RIFF), so both places must change together.
constexpr int kKindV1 = 0, kKindV2 = 1, kKindFlac = 2, kKindOgg = 3, kKindMp4 = 4, kKindRiff = 5;

// " " is the editor's mark for an empty field.
QString Shown(const QString& s) { return s == QLatin1String(" ") ? QString() : s; }
// The counterpart of Shown: the ID3 stores hold " " where the form shows nothing. A single space
// typed by the user therefore counts as an empty field as well.
QString Blank(const QString& s) { return s.isEmpty() ? QStringLiteral(" ") : s; }

} // namespace

// Shows a reader's or writer's message, if it has a text. A message saying that the file was left
// as it is also sets m_bLeftAsItIsSaid, so that ReportSaved does not add a second box for the same
// failure.
void CBarTagEditor::ShowMessage(const UserMessage& m)
{
    const std::optional<QString> text = m.isNone() ? std::nullopt : UserMessageText(m);
    if (!text)
        return;
    if (SaysFileLeftAsItIs(m) || tags::SaysDamagedTagLeftAsItWas(m))
        m_bLeftAsItIsSaid = true;
    unsigned icon = MB_ICONERROR;
    switch (m.icon) {
    case UserMessage::Icon::Error: icon = MB_ICONERROR; break;
    case UserMessage::Icon::Warning: icon = MB_ICONWARNING; break;
    case UserMessage::Icon::Information: icon = MB_ICONINFORMATION; break;
    case UserMessage::Icon::Question: icon = MB_ICONQUESTION; break;
    }
    AfxMessageBox(*text, icon);
}

namespace {

QString PictureFilter()
{
    return LoadString(sid::kFilterAll) + QStringLiteral(";;") + LoadString(sid::kJpegFilter) +
           QStringLiteral(";;") + LoadString(sid::kBmpFilter) + QStringLiteral(";;") +
           LoadString(sid::kPngFilter) + QStringLiteral(";;") + LoadString(sid::kGifFilter);
}

QString SorryFile(const QString& path, int tailId)
{
    return LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + path + LoadString(tailId);
}

// The MIME type the program keeps for a picture found by content.
QByteArray MimeByContent(const QByteArray& bytes)
{
    // The format is taken from the bytes and not from a name, since pictures inside tags have
    // none. The JPEG result is spelled "image/jpg", not the registered "image/jpeg". A format
    // other than the four gives an empty array, which callers must be ready for.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format == "jpeg")
        return "image/jpg";
    if (format == "png")
        return "image/png";
    if (format == "gif")
        return "image/gif";
    if (format == "bmp")
        return "image/bmp";
    return {};
}

// The names QImageWriter takes as its format. OnSaveCoverToFile sends GIF to EncodeGif instead and
// does not call this for None, so the null result does not reach the writer there.
const char* QtFormatOf(tags::PictureKind kind)
{
    switch (kind) {
    case tags::PictureKind::Jpeg: return "jpeg";
    case tags::PictureKind::Bmp: return "bmp";
    case tags::PictureKind::Png: return "png";
    case tags::PictureKind::Gif: return "gif";
    case tags::PictureKind::None: break;
    }
    return nullptr;
}

constexpr VorbisField kVorbisOfField[] = {
    VorbisField::Title, VorbisField::Artist, VorbisField::Album, VorbisField::Date,
    VorbisField::TrackNumber, VorbisField::TrackTotal, VorbisField::Composer,
};

} // namespace

CBarTagEditor::CBarTagEditor(const TagEditorInputs& in, QWidget* parent)
    : QDialog(parent),
      m_strFilePath(in.path),
      m_nFileType(in.fileType),
      m_bAacInMp4(in.aacInMp4),
      m_strAddCoverFolder(in.addCoverFolder),
      m_strTagYear(in.tagYear),
      m_strLanguage(in.language)
{
    // Set before the readers run, because ReadId3Tags carries this language over into the store it
    // makes anew. The code needs at least three bytes here.
    m_id3.m_achCommLanguage = [&] {
        const QByteArray code = tags::CommLanguageOf(in.language);
        return std::array<char, 3>{{code[0], code[1], code[2]}};
    }();

    // A WAV file is left out: its ID3 tag sits in a chunk of its own, which ReadRiffInfoTags looks
    // for.
    if (m_nFileType != kWav)
        ReadId3Tags();
    if (m_nFileType == kFlac) {
        ReadVorbisComments();
        ExtractFlacPicture();
    } else if (m_nFileType == kOgg) {
        ReadVorbisComments();
    } else if (m_nFileType == kWav) {
        ReadRiffInfoTags();
    } else if ((m_nFileType == kAac || m_nFileType == kAlac) && m_bAacInMp4) {
        ReadMp4Tags();
    }

    // The readers have set the flags for the tags they found, so the kind can be chosen only now.
    // The choice returns the ID3 flags too, and these replace what was found, since they decide
    // which branch ShowTagFields and OnSave take.
    tags::KindChoiceInput choice;
    choice.fileType = m_nFileType;
    choice.rememberedKind = in.rememberedKind;
    choice.aacInMp4 = m_bAacInMp4;
    choice.id3v1 = m_bId3v1;
    choice.id3v2 = m_bId3v2;
    choice.vorbis = m_bVorbisComment;
    const tags::KindChoice chosen = tags::ChooseTagKind(choice);
    m_nTagKind = chosen.kind;
    m_bId3v1 = chosen.id3v1;
    m_bId3v2 = chosen.id3v2;
    m_bWriteId3v2 = chosen.writeId3v2;

    // The order matters. The fields are filled before the signals are connected, so the first fill
    // cannot enable Save. InitControls limits the track fields to three characters, which cuts a
    // longer text, so the baseline is taken once more at the end; otherwise the cut would look
    // like a change made by the user.
    BuildControls();
    ShowTagFields();
    InitControls();
    ConnectControls();
    m_shown = TakeTyped();
}

// Covers an editor destroyed without going through OnCloseButton, which would otherwise leave its
// preview files behind. m_closed keeps them from being deleted twice.
CBarTagEditor::~CBarTagEditor()
{
    if (!m_closed)
        DeletePreviews();
}

// ---- controls ------------------------------------------------------------------

void CBarTagEditor::BuildControls()
{
    setWindowTitle(QFileInfo(m_strFilePath).fileName() + LoadString(sid::kTagEditorCaption));
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    auto* tagsBox = new QGroupBox(QStringLiteral("Tags"), this);
    outer->addWidget(tagsBox);
    auto* tagsRow = new QHBoxLayout(tagsBox);
    auto* left = new QVBoxLayout;
    tagsRow->addLayout(left, 1);

    auto* kindsBox = new QGroupBox(QStringLiteral("Types of Tags"), tagsBox);
    auto* kindsRow = new QHBoxLayout(kindsBox);
    m_kindGroup = new QButtonGroup(this);
    const char* const kindTexts[] = {"ID3v1", "ID3v2", "FLAC Tags", "OGG Tags", "Mp4 Tags", "RIFF Info Tags"};
    // The button id is the kind number; OnSave reads it back through checkedId() and idClicked
    // passes it on. kindTexts must have an entry for each kind up to kTagKindCount.
    for (int k = 0; k < tags::kTagKindCount; ++k) {
        m_radios[size_t(k)] = new QRadioButton(QString::fromLatin1(kindTexts[k]), kindsBox);
        m_kindGroup->addButton(m_radios[size_t(k)], k);
        kindsRow->addWidget(m_radios[size_t(k)]);
    }
    left->addWidget(kindsBox);

    auto* grid = new QGridLayout;
    left->addLayout(grid);
    auto label = [&](const char* text) { return new QLabel(QString::fromLatin1(text), tagsBox); };
    for (auto& e : m_edits)
        e = new QLineEdit(tagsBox);
    m_editComment = new QPlainTextEdit(tagsBox);
    m_editComment->setTabChangesFocus(true);
    m_editComment->setFixedHeight(m_edits[0]->sizeHint().height() * 2 + 6);
    m_comboGenre = new QComboBox(tagsBox);
    // The first kGenreCount items stand in the order of the genre table, so an item's index is
    // also its table row. The blank item follows at index kGenreCount, and genres unknown to the
    // table are appended behind it by SelectGenreByName. Code that turns an index into a genre has
    // to test for that range.
    for (int i = 0; i < tags::kGenreCount; ++i)
        m_comboGenre->addItem(QString::fromLatin1(tags::GenreNameTable[i]));
    m_comboGenre->addItem(QStringLiteral(" "));
    m_comboGenre->setCurrentIndex(-1);
    m_comboGenre->setMaxVisibleItems(20);

    auto addRow = [&](int row, QLabel* l, QWidget* w, int span = 4) {
        l->setBuddy(w);
        grid->addWidget(l, row, 0);
        grid->addWidget(w, row, 1, 1, span);
    };
    addRow(0, label("Title:"), m_edits[Title]);
    addRow(1, label("Artist:"), m_edits[Artist]);
    addRow(2, label("Album:"), m_edits[Album]);
    addRow(3, label("Year:"), m_edits[Year], 1);
    QLabel* genreLabel = label("Genre:");
    genreLabel->setBuddy(m_comboGenre);
    grid->addWidget(genreLabel, 3, 2, Qt::AlignRight);
    grid->addWidget(m_comboGenre, 3, 3, 1, 2);
    addRow(4, label("Track:"), m_edits[Track], 1);
    QLabel* totalLabel = label("Total Tracks: ");
    totalLabel->setBuddy(m_edits[TotalTracks]);
    grid->addWidget(totalLabel, 4, 2, Qt::AlignRight);
    grid->addWidget(m_edits[TotalTracks], 4, 3);
    addRow(5, label("Comment:"), m_editComment);
    m_lblComposer = label("Composer:");
    addRow(6, m_lblComposer, m_edits[Composer]);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 2);
    grid->setColumnStretch(4, 1);

    auto* coverBox = new QGroupBox(QStringLiteral("Cover"), tagsBox);
    auto* coverCol = new QVBoxLayout(coverBox);
    m_picCover = new QLabel(coverBox);
    m_picCover->setFixedSize(168, 142);
    m_picCover->setAlignment(Qt::AlignCenter);
    m_picCover->setFrameShape(QFrame::StyledPanel);
    m_lblCoverInfo = new QLabel(coverBox);
    m_lblCoverInfo->setAlignment(Qt::AlignCenter);
    m_btnAdd = new QPushButton(QStringLiteral("Add"), coverBox);
    m_btnSaveCover = new QPushButton(QStringLiteral("Save to File..."), coverBox);
    m_btnRemove = new QPushButton(QStringLiteral("Remove"), coverBox);
    coverCol->addWidget(m_picCover, 0, Qt::AlignHCenter);
    coverCol->addWidget(m_lblCoverInfo);
    for (QPushButton* b : {m_btnAdd, m_btnSaveCover, m_btnRemove})
        coverCol->addWidget(b);
    coverCol->addStretch(1);
    tagsRow->addWidget(coverBox);

    auto* buttons = new QHBoxLayout;
    m_btnCopyV1 = new QPushButton(QStringLiteral("Copy from ID3v1 Tag"), this);
    m_btnSave = new QPushButton(QStringLiteral("Save"), this);
    m_btnReset = new QPushButton(QStringLiteral("Reset"), this);
    m_btnClose = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(m_btnCopyV1);
    buttons->addStretch(1);
    buttons->addWidget(m_btnSave);
    buttons->addWidget(m_btnReset);
    buttons->addWidget(m_btnClose);
    outer->addLayout(buttons);

    // Enter runs nothing by itself: no button is the default one.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    QFont editFont(QStringLiteral("Arial"));
    editFont.setPixelSize(16);
    editFont.setWeight(QFont::Weight(550));
    for (QLineEdit* e : m_edits)
        e->setFont(editFont);
    m_editComment->setFont(editFont);
    m_comboGenre->setFont(editFont);

    setTabOrder(m_edits[Title], m_edits[Artist]);
    setTabOrder(m_edits[Artist], m_edits[Album]);
    setTabOrder(m_edits[Album], m_edits[Year]);
    setTabOrder(m_edits[Year], m_comboGenre);
    setTabOrder(m_comboGenre, m_edits[Track]);
    setTabOrder(m_edits[Track], m_edits[TotalTracks]);
    setTabOrder(m_edits[TotalTracks], m_editComment);
    setTabOrder(m_editComment, m_edits[Composer]);
}

void CBarTagEditor::InitControls()
{
    m_edits[Track]->setMaxLength(3);
    m_edits[TotalTracks]->setMaxLength(3);
    m_edits[Track]->setToolTip(LoadString(sid::kTrackTip));
    m_edits[TotalTracks]->setToolTip(LoadString(sid::kTotalTracksTip));

    // Kinds that do not suit the file type are greyed out, not hidden, so the radios keep their
    // places for every file.
    const auto offered = tags::OfferedTagKinds(m_nFileType, m_bAacInMp4);
    for (int k = 0; k < tags::kTagKindCount; ++k)
        m_radios[size_t(k)]->setEnabled(offered[size_t(k)]);
    // The RIFF view has no composer: ShowRiffFields clears the field and OnSave does not read it,
    // so typing there would be lost.
    if (m_nFileType == kWav) {
        m_edits[Composer]->setEnabled(false);
        m_lblComposer->setEnabled(false);
    }
    UpdateCoverButtons();
    m_btnCopyV1->setEnabled(m_bId3v1 && !ReadOnly());
    m_nGenreIndex = m_comboGenre->currentIndex();
    m_btnSave->setEnabled(false);
    // For a read-only file the fields and Reset go off, while the radios and Close stay usable, so
    // its tags can still be looked through.
    if (ReadOnly()) {
        for (QLineEdit* e : m_edits)
            e->setEnabled(false);
        m_editComment->setEnabled(false);
        m_comboGenre->setEnabled(false);
        m_btnReset->setEnabled(false);
    }
    // setChecked does not raise idClicked, which follows clicks alone. The OnTagType methods rely
    // on this too: they check their own radio without being called again.
    if (m_nTagKind >= 0 && m_nTagKind < tags::kTagKindCount)
        m_radios[size_t(m_nTagKind)]->setChecked(true);
}

void CBarTagEditor::ConnectControls()
{
    // textEdited follows the user's typing and not setText, so filling a line edit does not enable
    // Save. QPlainTextEdit offers no such signal; its textChanged also comes from setPlainText,
    // hence the test of m_filling. The genre uses activated for the same reason: it reports a
    // choice made by the user.
    for (QLineEdit* e : m_edits)
        connect(e, &QLineEdit::textEdited, this, [this] { EnableSave(); });
    connect(m_editComment, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            EnableSave();
    });
    connect(m_comboGenre, &QComboBox::activated, this, [this](int index) {
        m_nGenreIndex = index;
        EnableSave();
    });
    connect(m_btnSave, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_btnReset, &QPushButton::clicked, this, [this] { OnReset(); });
    connect(m_btnClose, &QPushButton::clicked, this, [this] { OnCloseButton(); });
    connect(m_btnAdd, &QPushButton::clicked, this, [this] { OnAddCover(); });
    connect(m_btnRemove, &QPushButton::clicked, this, [this] { OnRemoveCover(); });
    connect(m_btnSaveCover, &QPushButton::clicked, this, [this] { OnSaveCoverToFile(); });
    connect(m_btnCopyV1, &QPushButton::clicked, this, [this] { OnCopyFromId3v1(); });
    connect(m_kindGroup, &QButtonGroup::idClicked, this, [this](int kind) {
        switch (kind) {
        case kKindV1: OnTagTypeId3v1(); break;
        case kKindV2: OnTagTypeId3v2(); break;
        case kKindFlac: OnTagTypeFlac(); break;
        case kKindOgg: OnTagTypeOgg(); break;
        case kKindMp4: OnTagTypeMp4(); break;
        case kKindRiff: OnTagTypeRiffInfo(); break;
        }
    });
}

void CBarTagEditor::EnableSave()
{
    if (!m_filling && !ReadOnly())
        m_btnSave->setEnabled(true);
}

void CBarTagEditor::closeEvent(QCloseEvent* event)
{
    // The window's close box takes the same way as the Close button, so the previews are deleted
    // there. The event is ignored because OnCloseButton ends the dialog itself through reject().
    event->ignore();
    OnCloseButton();
}

// ---- readers ---------------------------------------------------------------------

void CBarTagEditor::ReadId3Tags()
{
    // Replaces m_id3 with what the file holds now, dropping unsaved values in the store. The
    // m_bId3v1 and m_bId3v2 flags are set here but not cleared, so a view opened for a tag the
    // file lacks stays open. When the file cannot be opened or is empty, the store stays blank and
    // there is no cover.
    const std::array<char, 3> language = m_id3.m_achCommLanguage;
    tags::TagFile f = tags::OpenTagFile(m_strFilePath, true);
    ShowMessage(f.message);
    tags::TagStore fresh;
    fresh.m_achCommLanguage = language;
    m_id3 = fresh;
    m_nId3v2End = 0;
    if (!f.ok() || f.size == 0) {
        m_bHasCover = false;
        return;
    }
    tags::id3::Id3ReadResult read = tags::id3::ParseId3Tags(
        f.file.get(), f.size, tags::id3::kSigAll, tags::id3::PicturePolicy::Front);
    // The offset just behind a tag at the front, or 0 without one. It is taken before the search
    // behind a FLAC file's frames, so a tag found there leaves it at 0; WriteId3Edits and the
    // rebuild plan depend on that meaning.
    m_nId3v2End = read.v2.version ? read.v2.end : 0;
    // A FLAC file may hold its ID3v2 tag behind its frames (appended there by
    // cat or a tagger): that is the tag shown and edited, where it stands.
    if (m_nFileType == kFlac && !read.v2.version) {
        const QByteArray behind = tags::FindFlacTail(f.file.get()).blocks.back;
        if (!behind.isEmpty())
            read.v2 = tags::id3::ParseId3Tags(behind, tags::id3::kSigAll, tags::id3::PicturePolicy::Front).v2;
    }
    tags::id3::ApplyId3v2(read.v2, m_id3, f.file.get());
    tags::id3::ApplyId3v1(read.v1, m_id3);
    // Put back after both tags are applied, so the store keeps the program's language for comments
    // whatever the two calls did with it.
    m_id3.m_achCommLanguage = language;
    if (m_id3.m_bId3v2)
        m_bId3v2 = true;
    if (m_id3.m_bId3v1)
        m_bId3v1 = true;
    m_bHasCover = m_id3.m_bHasCover != 0;
    m_bApeCover = false;
    if (m_bHasCover) {
        m_strCoverFile = m_id3.m_strCoverFile;
        m_strCoverMime = m_id3.m_strCoverMime.toLatin1();
    }
    // An APEv2 tag that stands in for a missing ID3v2 tag opens the ID3v2 view, though the file
    // has no such tag. This runs last because it needs to know whether ID3v2 fields and a cover
    // were found.
    if (m_nFileType == kApe && ReadApeIntoId3())
        m_bId3v2 = true;
}

// An APE file whose tag is APEv2 shows that tag's fields and front cover in the
// ID3v2 fields, where the file has no ID3v2 tag of its own to show.
bool CBarTagEditor::ReadApeIntoId3()
{
    // Returns true when the ID3v2 view is to show the APEv2 fields. With an ID3v2 tag present its
    // texts win and the result is false, but a cover is still taken from the APEv2 tag if ID3 gave
    // none. The file is open just for the inner block, which copies out the tag blocks.
    tags::TagBlocks blocks;
    {
        tags::TagFile f = tags::OpenTagFile(m_strFilePath, false);
        if (!f.ok() || f.size == 0)
            return false;
        blocks = tags::ReadTagBlocks(f.file.get());
    }
    const tags::ApeFields ape = tags::ReadApeFields(blocks.apeV2);
    if (!ape.found)
        return false;
    if (!m_id3.m_bId3v2) {
        QString* const fields[tags::kEditFieldCount] = {
            &m_id3.m_strId3Title, &m_id3.m_strId3Artist, &m_id3.m_strId3Album, &m_id3.m_strId3Year,
            &m_id3.m_strId3Track, &m_id3.m_strId3Genre, &m_id3.m_strId3Comment, &m_id3.m_strId3Composer};
        // The pointers above follow the order of ape.texts; a new field has to go into the same
        // place in both. A field the APEv2 tag lacks becomes " ", the store's mark for empty.
        for (int i = 0; i < tags::kEditFieldCount; ++i)
            *fields[i] = Blank(ape.texts[size_t(i)].value_or(QString()));
    }
    if (!m_bHasCover && !ape.cover.isEmpty()) {
        const QByteArray mime = MimeByContent(ape.cover);
        const QString name = tags::CoverPreviewName(mime, tags::PreviewOwner::TagEditor);
        const QString preview = name.isEmpty() ? QString() : tags::WriteCoverPreviewFile(name, ape.cover);
        if (!preview.isEmpty()) {
            // m_bApeCover records where the shown picture came from, so that WriteId3Edits removes
            // it from the APEv2 tag and not from an ID3v2 tag. The flags are set after the preview
            // is written: a picture that could not be previewed counts as no cover.
            m_bHasCover = m_bApeCover = true;
            m_strCoverFile = preview;
            m_strCoverMime = mime;
        }
    }
    return !m_id3.m_bId3v2;
}

void CBarTagEditor::ReadVorbisComments()
{
    // The FLAC cover comes from ExtractFlacPicture, not from the comments, so it is carried over
    // the reset. This lets the two readers run in either order: the constructor reads the comments
    // first, OnTagTypeFlac the picture.
    const VorbisCover flacCover = m_vorbis.flacCover;
    m_vorbis = VorbisTags{};
    m_vorbis.flacCover = flacCover;
    if (!ReadVorbisCommentsFromFile(m_strFilePath, VorbisSide::TagEditor, m_vorbis))
        ShowMessage(tags::TagFileError(sid::kCannotBeOpened, m_strFilePath, uint32_t(GetLastError())));
    m_bVorbisComment = m_vorbis.tagsFound;
    // Fields just read are marked to be kept, so a save writes back as they stand those the user
    // did not change.
    KeepVorbisFields();
    // In an Ogg file the picture comes with the comments, so the cover state is set here. For FLAC
    // that is left to ExtractFlacPicture.
    if (m_nFileType == kOgg) {
        m_bHasOggPicture = m_vorbis.cover.present;
        if (m_bHasOggPicture) {
            m_strCoverFile = m_vorbis.cover.file;
            m_strCoverMime = m_vorbis.cover.mime;
        }
    }
}

void CBarTagEditor::ExtractFlacPicture()
{
    const tags::FlacPictureResult r = tags::ExtractFlacPicture(m_strFilePath, tags::PreviewOwner::TagEditor);
    ShowMessage(r.message);
    // The former cover is dropped before the result is looked at, so after a failed read or with
    // no picture the FLAC cover is empty and m_bHasFlacPicture is false. A picture found is also
    // copied to m_strCoverFile and m_strCoverMime, which the cover commands use for whichever kind
    // is shown.
    m_vorbis.flacCover = VorbisCover{};
    m_bHasFlacPicture = r.picture.has_value();
    if (!r.picture)
        return;
    const tags::FlacPicture& p = *r.picture;
    VorbisCover& c = m_vorbis.flacCover;
    c.present = true;
    c.file = p.previewFile;
    c.mime = p.mime;
    c.type = p.type;
    c.description = p.description;
    c.width = int(p.width);
    c.height = int(p.height);
    c.depth = int(p.depth);
    c.colors = int(p.colors);
    c.stored = p.ordinal;
    m_strCoverFile = c.file;
    m_strCoverMime = c.mime;
}

void CBarTagEditor::ReadRiffInfoTags()
{
    tags::TagStore store;
    const tags::RiffResult r = tags::ReadRiffInfoTags(m_strFilePath, store);
    ShowMessage(r.message);
    // This order has to be that of tags::RiffField, because ShowRiffFields and OnSave index m_riff
    // with that enum. The fromId3 list below must match it as well.
    const std::array<const tags::RawField*, tags::kRiffFieldCount> raw = {
        &store.m_pszArtist, &store.m_pszTitle, &store.m_pszAlbum, &store.m_pszGenre,
        &store.m_pszTrackNumber, &store.m_pszDate, &store.m_pszComment};
    // A field missing from the file becomes nullopt, which is not the same as one that is there
    // but empty: a single empty field is enough for the INFO list to count as present below.
    for (int i = 0; i < tags::kRiffFieldCount; ++i)
        m_riff[size_t(i)] = *raw[size_t(i)] ? std::optional<QByteArray>((*raw[size_t(i)])->bytes)
                                            : std::nullopt;
    // A WAV whose tags are an id3 chunk alone shows that chunk's fields.
    m_wavId3 = tags::ReadWavId3Chunk(m_strFilePath);
    m_bRiffFromId3 = false;
    const bool info = std::any_of(m_riff.begin(), m_riff.end(), [](const auto& t) { return t.has_value(); });
    // If the INFO list has a field, it is the one shown. The id3 chunk stays in m_wavId3 all the
    // same, and OnSave edits both.
    if (info || !m_wavId3)
        return;
    using tags::id3::TextField;
    const tags::id3::Id3v2Tag v2 =
        tags::id3::ParseId3Tags(*m_wavId3, tags::id3::kSigAll, tags::id3::PicturePolicy::Front).v2;
    const std::array<const tags::RawField*, tags::kRiffFieldCount> fromId3 = {
        &v2.texts[size_t(TextField::Artist)], &v2.texts[size_t(TextField::Title)],
        &v2.texts[size_t(TextField::Album)],  &v2.texts[size_t(TextField::Genre)],
        &v2.texts[size_t(TextField::Track)],  &v2.texts[size_t(TextField::Year)], &v2.comment};
    for (int i = 0; i < tags::kRiffFieldCount; ++i) {
        const tags::RawField& f = *fromId3[size_t(i)];
        if (f && !f->text().isEmpty())
            m_riff[size_t(i)] = f->text().toUtf8();
    }
    // Tells OnSave that the shown fields came from the id3 chunk, so that it need not add an INFO
    // list to a file that had none.
    m_bRiffFromId3 = true;
}

void CBarTagEditor::ReadMp4Tags()
{
    // A failed read shows no message and leaves empty fields without a cover. The cover flag goes
    // on only once the preview is on disk, because ShowCover draws from that file.
    m_mp4 = tags::Mp4ItemSet{};
    m_bHasCover = false;
    if (!tags::ReadMp4ItemSet(m_strFilePath, &m_mp4))
        return;
    if (m_mp4.cover.isEmpty())
        return;
    const QString preview = tags::WriteCoverPreviewFile(QString::fromLatin1(tags::kMp4CoverPreviewName), m_mp4.cover);
    if (preview.isEmpty())
        return;
    m_bHasCover = true;
    m_strCoverFile = preview;
    const QByteArray mime = MimeByContent(m_mp4.cover);
    // A picture of unknown format leaves the former MIME type in place.
    if (!mime.isEmpty())
        m_strCoverMime = mime;
}

// ---- writers ---------------------------------------------------------------------

bool CBarTagEditor::WriteId3Tags()
{
    using namespace tags::id3;
    // The rebuild: makes whole new tags from m_id3, so the store must hold the values to be
    // written before the call. Callers use it when WriteId3Edits returns no value. The cover flag
    // is copied first because the builder sees the store and not the dialog's own flag;
    // OnRemoveCover clears that flag to leave the picture out.
    m_id3.m_bHasCover = m_bHasCover ? 1 : 0;
    std::optional<Id3v2TagBlock> v2;
    if (m_bWriteId3v2) {
        Id3v2Fields fields = Id3v2FieldsFromStore(m_id3);
        v2 = BuildId3v2Tag(fields);
        // Tags too large to build end the save here, before the file is touched.
        if (!v2) {
            ShowMessage(tags::TagFileText(sid::kTagsTooLarge, m_strFilePath));
            return false;
        }
    }
    std::optional<QByteArray> v1;
    if (m_bWriteId3v1)
        v1 = BuildId3v1Tag(Id3v1FieldsFromStore(m_id3));
    // A null pointer stands for a tag that is not written in this run. The plan gets m_nId3v2End
    // to know where the former front tag ends, so that value has to be current.
    const WriteResult r = RewriteWithTags(m_strFilePath, v2 ? &*v2 : nullptr, v1 ? &*v1 : nullptr,
                                          EditorRewritePlan(m_nFileType, m_nId3v2End, m_bWriteId3v2),
                                          nullptr);
    ShowMessage(r.message);
    if (r.replaced) {
        // Both ID3 bits are set together whichever was written; the caller treats the two as one
        // group when it copies tags to the kept version.
        m_writtenKinds |= 1u << kKindV1 | 1u << kKindV2;
        // The next rewrite starts behind the tag now in the file.
        tags::TagFile f = tags::OpenTagFile(m_strFilePath, false);
        if (f.ok()) {
            const Id3ReadResult now = ParseId3Tags(f.file.get(), f.size, kSigAll, PicturePolicy::First);
            m_nId3v2End = now.v2.version ? now.v2.end : 0;
        }
    }
    return r.replaced;
}

std::optional<bool> CBarTagEditor::WriteId3Edits(const tags::FieldEdits& edits, const tags::PictureEdit& picture,
                                                 bool fromV1)
{
    using tags::PictureEdit;
    // Edits the existing tag blocks instead of building new ones, so frames the editor does not
    // know survive. Returns true when the file holds the result, including when nothing had to
    // change; false when it was refused or the write failed, with the reason shown; and no value
    // when the caller should run WriteId3Tags. A false result must not be followed by the rebuild.
    const tags::TagBlocks was = tags::ReadEditableTagBlocks(m_nFileType, m_strFilePath);
    // An ID3v2 tag found behind other bytes cannot be edited frame by frame, and
    // a rebuild would lose the frames it does not know: the file stays as it is.
    const auto refuse = [this] {
        ShowMessage(tags::TagFileText(sid::kId3TagNotRewritable, m_strFilePath));
        return false;
    };
    // The reader found a tag ending at m_nId3v2End, so the front block has to begin with "ID3" and
    // reach at least that far. With the end at 2048, a block of 1000 bytes or one starting
    // otherwise is refused.
    if (m_nId3v2End > 0 && (was.front.size() < m_nId3v2End || !was.front.startsWith("ID3")))
        return refuse();
    // An ID3v2 tag behind a FLAC file's frames is edited there: the rebuild
    // would put a second one in front, so where this cannot edit it, it refuses.
    const bool behind = !was.back.isEmpty() && !was.front.startsWith("ID3");
    const auto rebuild = [&]() -> std::optional<bool> {
        if (behind)
            return refuse();
        return std::nullopt;
    };
    // One in front of any other stream than MP3 or APE where there is none is
    // left to the rebuild.
    if (m_nFileType != kMp3 && m_nFileType != kApe && !was.front.startsWith("ID3") && !behind)
        return std::nullopt;
    // A copy from ID3v1 starts in the ID3v1 view but changes the ID3v2 tag, so fromV1 turns this
    // off.
    const bool v1View = m_nTagKind == kKindV1 && !fromV1;
    // An ID3v1 record the reader found off the last 128 bytes is left to the rebuild.
    if (v1View && was.id3v1.isEmpty() && m_id3.m_bId3v1)
        return rebuild();
    // True when the file has an APEv2 tag with fields. Text changes made in the ID3v2 view then go
    // into that tag, and into an ID3v2 tag as well if there is one.
    const bool apeHolds = m_nFileType == kApe && tags::ReadApeFields(was.apeV2).found;
    PictureEdit v2Picture = picture, apePicture;
    // A removal goes to the tag the shown cover was read from. A new picture goes into the APEv2
    // tag if that is what the file has and there is no tag in front. The swap then hands the
    // request to apePicture and leaves the ID3v2 side with a default edit, so the picture is
    // handled in one place.
    const bool apeTakesPicture = picture.kind == PictureEdit::Kind::RemoveShown
        ? m_bApeCover
        : picture.kind == PictureEdit::Kind::Add && was.front.isEmpty() && apeHolds;
    if (apeTakesPicture)
        std::swap(v2Picture, apePicture);
    // ID3v1 and ID3v2 are the editor's own kinds, each edited in its own view;
    // an APE file's APEv2 tag takes what its ID3v2 view changes.
    const tags::FieldEdits none;
    // In the ID3v1 view the typed changes belong to the ID3v1 record, and an existing ID3v2 tag
    // stays as it is.
    const tags::FieldEdits& v2Edits = v1View ? none : edits;
    const std::array<char, 3> language = m_id3.m_achCommLanguage;
    tags::TagBlocks now = was;
    const QByteArray& v2Was = behind ? was.back : was.front;
    // Three cases: an existing ID3v2 tag is edited where it stands, front or back; a missing one
    // is made if there is something to put in it; otherwise none is written. An APE file whose
    // APEv2 tag takes the text gets no new ID3v2 tag for it, except when copying from ID3v1, which
    // writes both.
    if (!v2Was.isEmpty() && (!v2Edits.empty() || v2Picture.kind != PictureEdit::Kind::Keep)) {
        const std::optional<QByteArray> v2 = tags::EditId3v2Tag(v2Was, v2Edits, v2Picture, language);
        // A compressed version-2.2 tag: no scheme was ever defined for it, so
        // neither can its frames be read to be rebuilt.
        if (!v2 && v2Was.size() >= 6 && v2Was[3] == 2 && (uchar(v2Was[5]) & 0x40))
            return refuse();
        if (!v2)
            return rebuild();
        (behind ? now.back : now.front) = *v2;
    } else if (v2Was.isEmpty()
               && (((!apeHolds || fromV1) && !v2Edits.empty()) || v2Picture.kind == PictureEdit::Kind::Add
                   || (v1View && m_bWriteId3v2 && !apeHolds && !edits.empty()))) {
        // The ID3v1 view writes the ID3v2 tag beside its own as well, with what
        // it held: here nothing.
        now.front = tags::NewId3v2Tag(v2Edits, v2Picture, language);
    }
    if (apeHolds && (!v2Edits.empty() || apePicture.kind != PictureEdit::Kind::Keep)) {
        const std::optional<QByteArray> ape = tags::EditApeTag(was.apeV2, v2Edits, apePicture);
        if (!ape)
            return rebuild();
        now.apeV2 = *ape;
    }
    // With no ID3v1 record, a full one is made from m_id3, which OnSave has just filled from the
    // form. An existing record takes just the changed fields.
    if (v1View && !edits.empty()) {
        now.id3v1 = was.id3v1.isEmpty() ? tags::id3::BuildId3v1Tag(tags::id3::Id3v1FieldsFromStore(m_id3))
                                        : tags::EditId3v1Record(was.id3v1, edits);
    }
    // Equal blocks need no write: the file keeps its bytes and the call counts as a success. No
    // bit is set in m_writtenKinds then, so the caller has nothing to copy.
    if (now.front == was.front && now.back == was.back && now.apeV2 == was.apeV2 && now.id3v1 == was.id3v1)
        return true;
    const tags::BlocksWrite r = tags::ReplaceTagBlocks(m_strFilePath, m_nFileType, was, now);
    ShowMessage(r.message);
    if (!r.ok)
        return false;
    m_writtenKinds |= 1u << kKindV1 | 1u << kKindV2;
    // Moves the known end of the front tag by the change in its size, which saves reading the file
    // again. An end of 2048 with the block growing from 2048 to 3000 bytes gives 3000; a new tag
    // of 500 bytes where there was none gives 500.
    if (!now.front.isEmpty())
        m_nId3v2End = m_nId3v2End + now.front.size() - was.front.size();
    return true;
}

bool CBarTagEditor::WriteFlacTags(bool removePicture)
{
    // The writer works from m_vorbis, so clearing the flag beforehand is how the picture is left
    // out. The callers read the file again afterwards, which restores the flag if the write
    // failed. The plenvo:: prefix below is needed, for the member function hides the free one of
    // the same name.
    if (removePicture)
        m_vorbis.flacCover.present = false;
    const VorbisWriteResult r =
        plenvo::WriteFlacTags(m_strFilePath, m_strFilePath, VorbisSide::TagEditor, m_vorbis, nullptr);
    ShowMessage(r.message);
    if (r.ok) {
        m_writtenKinds |= 1u << kKindFlac;
        // What was typed is now in the file, so the fields go back to being kept until changed
        // again.
        KeepVorbisFields();
    }
    return r.ok;
}

bool CBarTagEditor::WriteOggVorbisComments(bool removePicture)
{
    // Works as WriteFlacTags does, with the cover that came with the comments. The file is
    // rewritten under its own name.
    if (removePicture)
        m_vorbis.cover.present = false;
    const VorbisWriteResult r =
        plenvo::WriteOggVorbisComments(m_strFilePath, VorbisSide::TagEditor, m_vorbis, nullptr);
    ShowMessage(r.message);
    if (r.ok) {
        m_writtenKinds |= 1u << kKindOgg;
        KeepVorbisFields();
    }
    return r.ok;
}

bool CBarTagEditor::WriteMp4Items(const tags::Mp4ItemSet& items)
{
    // Returns true when the file was replaced. A failed write and damaged items have a message of
    // their own; other results return false without one and leave the telling to the caller.
    const tags::Mp4EditResult r = tags::RewriteMp4Items(m_strFilePath, items);
    if (r == tags::Mp4EditResult::Replaced) {
        m_writtenKinds |= 1u << kKindMp4;
        return true;
    }
    if (r == tags::Mp4EditResult::WriteFailed)
        ShowMessage(tags::TagWriteError(m_strFilePath, uint32_t(GetLastError())));
    else if (r == tags::Mp4EditResult::ItemsDamaged)
        ShowMessage(tags::TagFileText(sid::kMp4ItemsDamaged, m_strFilePath));
    return false;
}

// ---- display -----------------------------------------------------------------------

void CBarTagEditor::ShowTagFields()
{
    // Fills the controls from the store of the current kind, then takes the new baseline. The
    // reader of that kind must have run before. The limit of 32767 is QLineEdit's own default; the
    // track and composer limits are lifted in the non-ID3 branch below, while Total Tracks keeps
    // its three characters.
    m_filling = true;
    for (Field f : {Title, Artist, Album, Year})
        m_edits[f]->setMaxLength(32767);
    // The same test picks the writer in OnSave. If the two differed, fields shown from one store
    // would be written through another. MP3 passes whatever its kind; FLAC to ALAC need an ID3
    // flag and an ID3 kind; WAV does not pass.
    const bool id3Branch = m_nFileType == kMp3 ||
                           (m_nFileType >= 2 && m_nFileType <= 6 && (m_bId3v1 || m_bId3v2) && m_nTagKind <= 1);
    if (id3Branch) {
        if (m_bId3v2 && m_nTagKind == kKindV2)
            ShowId3v2Fields();
        else if (m_bId3v1 && m_nTagKind == kKindV1)
            ShowId3v1Fields();
    } else {
        for (Field f : {Track, Composer})
            m_edits[f]->setMaxLength(32767);
        switch (m_nTagKind) {
        case kKindFlac:
        case kKindOgg: ShowVorbisFields(); break;
        case kKindMp4: ShowMp4Fields(); break;
        case kKindRiff: ShowRiffFields(); break;
        default:
            // Reached when the file has no tag of a kind that can be shown, for instance an AAC
            // stream outside MP4 without ID3 tags. The genre goes to the default entry here, not
            // to an empty choice.
            for (QLineEdit* e : m_edits)
                if (e != m_edits[TotalTracks])
                    e->clear();
            m_editComment->clear();
            m_comboGenre->setCurrentIndex(tags::kDefaultGenreIndex);
            m_nGenreIndex = tags::kDefaultGenreIndex;
            break;
        }
    }
    m_filling = false;
    m_shown = TakeTyped();
}

void CBarTagEditor::SetTrackFields(const QString& trackText, const QString& totalWhenNoSlash)
{
    // A total inside the track text wins over totalWhenNoSlash. The Vorbis view passes its
    // separate total field as that fallback; the ID3 and RIFF views have none and pass an empty
    // text.
    const tags::TrackParts parts = tags::SplitTrack(trackText);
    m_edits[Track]->setText(parts.track);
    m_edits[TotalTracks]->setText(parts.total ? *parts.total : totalWhenNoSlash);
}

void CBarTagEditor::ShowId3v1Fields()
{
    m_edits[Title]->setText(Shown(m_id3.m_strV1Title));
    m_edits[Artist]->setText(Shown(m_id3.m_strV1Artist));
    m_edits[Album]->setText(Shown(m_id3.m_strV1Album));
    m_edits[Year]->setText(Shown(m_id3.m_strV1Year));
    const QString track = Shown(m_id3.m_strV1Track);
    // ID3v1.1 stores the track in one byte where 0 means none, so "0" is shown as an empty field.
    SetTrackFields(track == QLatin1String("0") ? QString() : track, QString());
    m_editComment->setPlainText(Shown(m_id3.m_strV1Comment));
    m_edits[Composer]->clear();
    // ID3v1 keeps the genre as a number, held as text in the store. A result beyond the end of the
    // list selects nothing.
    if (!m_id3.m_strV1Genre.isEmpty()) {
        m_nGenreIndex = tags::GenreIndexOfNumberText(m_id3.m_strV1Genre);
        m_comboGenre->setCurrentIndex(m_nGenreIndex < m_comboGenre->count() ? m_nGenreIndex : -1);
    }
}

void CBarTagEditor::ShowId3v2Fields()
{
    m_edits[Title]->setText(Shown(m_id3.m_strId3Title));
    m_edits[Artist]->setText(Shown(m_id3.m_strId3Artist));
    m_edits[Album]->setText(Shown(m_id3.m_strId3Album));
    m_edits[Year]->setText(Shown(m_id3.m_strId3Year));
    SetTrackFields(Shown(m_id3.m_strId3Track), QString());
    m_editComment->setPlainText(Shown(m_id3.m_strId3Comment));
    m_edits[Composer]->setText(Shown(m_id3.m_strId3Composer));
    // A blank genre leaves the list as ClearFieldsForKind set it, with nothing selected. ID3v2 may
    // give the genre as a number, with or without brackets, hence the true.
    if (!Shown(m_id3.m_strId3Genre).isEmpty())
        SelectGenreByName(m_id3.m_strId3Genre, true);
    if (m_bHasCover)
        ShowCover(m_strCoverFile);
}

void CBarTagEditor::ShowVorbisFields()
{
    auto text = [&](VorbisField f) { return Shown(m_vorbis[f].text); };
    // A genre comment that is there but empty still counts as present and selects the default
    // entry; a missing one leaves the list alone.
    auto present = [&](VorbisField f) { return m_vorbis[f].raw.has_value() || !m_vorbis[f].text.isEmpty(); };
    m_edits[Title]->setText(text(VorbisField::Title));
    m_edits[Artist]->setText(text(VorbisField::Artist));
    m_edits[Album]->setText(text(VorbisField::Album));
    m_edits[Year]->setText(text(VorbisField::Date));
    SetTrackFields(text(VorbisField::TrackNumber), text(VorbisField::TrackTotal));
    m_editComment->setPlainText(text(VorbisField::Comment));
    m_edits[Composer]->setText(text(VorbisField::Composer));
    if (present(VorbisField::Genre))
        SelectGenreByName(text(VorbisField::Genre), false);
    const bool flac = m_nTagKind == kKindFlac;
    const VorbisCover& cover = flac ? m_vorbis.flacCover : m_vorbis.cover;
    // Both flags must agree: the first says the file had a picture, the second that the store
    // still has it. The buttons change to Save and Remove only when the picture could be drawn.
    if ((flac ? m_bHasFlacPicture : m_bHasOggPicture) && cover.present) {
        m_strCoverFile = cover.file;
        m_strCoverMime = cover.mime;
        if (ShowCover(cover.file))
            SetCoverButtons(true);
    }
    m_shown = TakeTyped();
}

void CBarTagEditor::ShowRiffFields()
{
    auto text = [&](tags::RiffField f) {
        const auto& v = m_riff[size_t(f)];
        // INFO texts carry no mark of their encoding, so they are decoded as UTF-8 or, failing
        // that, by code page. OnSave writes them back in the encoding the file had.
        return v ? Shown(tags::RawText::Utf8OrCodePage(*v).text()) : QString();
    };
    m_edits[Title]->setText(text(tags::RiffField::Title));
    m_edits[Artist]->setText(text(tags::RiffField::Artist));
    m_edits[Album]->setText(text(tags::RiffField::Album));
    m_edits[Year]->setText(text(tags::RiffField::Date));
    SetTrackFields(text(tags::RiffField::Track), QString());
    m_editComment->setPlainText(text(tags::RiffField::Comment));
    m_edits[Composer]->clear();
    if (m_riff[size_t(tags::RiffField::Genre)])
        SelectGenreByName(text(tags::RiffField::Genre), false);
}

void CBarTagEditor::ShowMp4Fields()
{
    auto text = [](const QByteArray& b) { return QString::fromUtf8(b); };
    m_edits[Title]->setText(text(m_mp4.name));
    m_edits[Artist]->setText(text(m_mp4.artist));
    m_edits[Album]->setText(text(m_mp4.album));
    m_edits[Year]->setText(text(m_mp4.year));
    // MP4 holds the track and total as numbers with 0 for none, so 0 is shown as an empty field.
    m_edits[Track]->setText(m_mp4.track ? QString::number(m_mp4.track) : QString());
    m_edits[TotalTracks]->setText(m_mp4.totalTracks ? QString::number(m_mp4.totalTracks) : QString());
    m_editComment->setPlainText(text(m_mp4.comment));
    m_edits[Composer]->setText(text(m_mp4.writer));
    // The null test tells a missing genre item from one that is there but empty: the empty one
    // selects the default entry, the missing one selects nothing.
    if (!m_mp4.genre.isNull())
        SelectGenreByName(text(m_mp4.genre), false);
    if (m_bHasCover)
        ShowCover(m_strCoverFile);
    m_shown = TakeTyped();
}

bool CBarTagEditor::Changed(Field f) const
{
    // Compares with the text as last shown or saved, not with the file. Typing something and then
    // taking it back therefore counts as no change.
    return m_edits[size_t(f)]->text() != m_shown.edits[size_t(f)];
}

void CBarTagEditor::SelectGenreByName(const QString& genre, bool numbers)
{
    if (genre.isEmpty()) {
        m_nGenreIndex = tags::kDefaultGenreIndex;
        m_comboGenre->setCurrentIndex(m_nGenreIndex);
        return;
    }
    QStringList items;
    for (int i = 0; i < m_comboGenre->count(); ++i)
        items << m_comboGenre->itemText(i);
    // Tried in this order: a match among the items, including genres appended earlier; then, if
    // numbers are allowed and the text starts with a bracket or digit, the number; otherwise the
    // text is appended as an item of its own. A number that leads beyond the list selects nothing.
    int index = tags::GenreIndexOfPrefix(items, genre);
    if (index < 0 && numbers && (genre.startsWith(QLatin1Char('(')) || genre[0].isDigit())) {
        index = tags::GenreIndexOfNumberText(genre);
        if (index >= m_comboGenre->count())
            index = -1;
    } else if (index < 0) {
        m_comboGenre->addItem(genre + QLatin1Char(' '));
        index = m_comboGenre->count() - 1;
    }
    m_nGenreIndex = index;
    m_comboGenre->setCurrentIndex(index);
}

QString CBarTagEditor::GenreText(int index) const
{
    // The blank item and the appended genres lie at kGenreCount or above and give an empty text,
    // as does -1.
    return index >= 0 && index < tags::kGenreCount ? QString::fromLatin1(tags::GenreNameTable[index]) : QString();
}

// ---- cover box ----------------------------------------------------------------------

bool CBarTagEditor::ShowCover(const QString& file)
{
    // Returns whether the picture could be drawn; callers enable Save and Remove by that. A file
    // that does not load empties the box, so the former picture does not stay beside another tag's
    // fields.
    QImage image(file);
    if (image.isNull()) {
        ClearCover();
        return false;
    }
    // Drawn at the screen's pixel density, fitted into the box keeping its shape.
    const qreal dpr = devicePixelRatioF();
    // The size is in physical pixels: a box 160 wide at a ratio of 2 gives a picture scaled to fit
    // 320, and setDevicePixelRatio then makes it take up 160 again.
    const QSize box = m_picCover->contentsRect().size() * dpr;
    QPixmap pixmap = QPixmap::fromImage(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(dpr);
    m_picCover->setPixmap(pixmap);
    QFile f(file);
    const qint64 size = f.open(QIODevice::ReadOnly) ? f.size() : -1;
    // The picture is already drawn at this point, so a size that cannot be read clears just the
    // caption and still counts as shown.
    if (size < 0) {
        m_lblCoverInfo->clear();
        return true;
    }
    m_lblCoverInfo->setText(LoadString(sid::kPictureCaption) + QString::number(image.width()) +
                            QStringLiteral(" x ") + QString::number(image.height()) + QStringLiteral(", ") +
                            tags::CoverSizeText(size, LoadString(sid::kBytes)));
    return true;
}

void CBarTagEditor::ClearCover()
{
    m_picCover->clear();
    m_lblCoverInfo->clear();
}

void CBarTagEditor::SetCoverButtons(bool shown)
{
    // Add is offered while there is no cover and the other two while there is one, so a cover has
    // to be removed before another can be added.
    m_btnAdd->setEnabled(!shown && !ReadOnly());
    m_btnSaveCover->setEnabled(shown && !ReadOnly());
    m_btnRemove->setEnabled(shown && !ReadOnly());
}

void CBarTagEditor::SetCoverButtonsOff()
{
    m_btnAdd->setEnabled(false);
    m_btnSaveCover->setEnabled(false);
    m_btnRemove->setEnabled(false);
}

// The buttons follow the cover of the kind shown.
void CBarTagEditor::UpdateCoverButtons()
{
    switch (Route()) {
    case CoverRoute::Id3: SetCoverButtons(m_bHasCover); break;
    case CoverRoute::Flac: SetCoverButtons(m_bHasFlacPicture); break;
    case CoverRoute::Ogg: SetCoverButtons(m_bHasOggPicture); break;
    case CoverRoute::Mp4: SetCoverButtons(m_bHasCover); break;
    case CoverRoute::None:
    case CoverRoute::NoCover: SetCoverButtonsOff(); break;
    }
    // For MP3 and APE files Route() gives the ID3 route in either ID3 view, but an ID3v1 record
    // cannot hold a picture, so the buttons go off here after the switch.
    if (m_nTagKind == kKindV1 || m_nTagKind == kKindRiff)
        SetCoverButtonsOff();
}

CBarTagEditor::CoverRoute CBarTagEditor::Route() const
{
    // Decides which tag a cover command writes to. The test for the ID3v2 view comes before the
    // FLAC and Ogg tests, so a FLAC file shown by its ID3v2 tag gets the picture there and not in
    // a FLAC picture block. None and NoCover differ in OnAddCover: the first returns silently, the
    // second says that nothing was saved.
    const int t = m_nFileType;
    if (t == kMp3 || t == kApe || (m_nTagKind == kKindV2 && (t == kFlac || t == kOgg || t == kAac || t == kAlac)))
        return CoverRoute::Id3;
    if (t == kFlac)
        return CoverRoute::Flac;
    if (t == kOgg)
        return CoverRoute::Ogg;
    if ((t == kAac || t == kAlac) && m_nTagKind == kKindMp4)
        return CoverRoute::Mp4;
    if (t == kAac || t == kAlac)
        return CoverRoute::None;
    return CoverRoute::NoCover;
}

QString CBarTagEditor::CurrentCoverMime() const { return QString::fromLatin1(m_strCoverMime); }

// ---- radios -------------------------------------------------------------------------

void CBarTagEditor::ClearFieldsForKind()
{
    // Run before another kind is read, because the Show methods leave some controls alone when a
    // value is missing; without this the genre or cover of the former kind would stay on screen.
    m_filling = true;
    for (QLineEdit* e : m_edits)
        e->clear();
    m_editComment->clear();
    m_comboGenre->setCurrentIndex(-1);
    m_nGenreIndex = -1;
    ClearCover();
    m_filling = false;
}

void CBarTagEditor::OnTagTypeId3v1()
{
    ClearFieldsForKind();
    m_id3.m_strV1Genre = QStringLiteral(" ");
    m_bHasCover = false;
    ReadId3Tags(); // keeps a picture's flag, so a later ID3v2 write keeps the picture
    // Set even if the reader found no ID3v1 tag: the user chose this view, and with the flag
    // ShowTagFields and OnSave take the ID3 branch, so a new tag can be typed and saved.
    m_bId3v1 = true;
    m_nTagKind = kKindV1;
    SetCoverButtonsOff();
    m_radios[kKindV1]->setChecked(true);
    ShowTagFields();
}

void CBarTagEditor::OnTagTypeId3v2()
{
    ClearFieldsForKind();
    m_bHasCover = false;
    ReadId3Tags();
    m_bId3v2 = true;
    // The kind is set before UpdateCoverButtons, which asks Route() for it, and after ReadId3Tags,
    // which supplies the cover flag the buttons follow.
    m_nTagKind = kKindV2;
    UpdateCoverButtons();
    m_radios[kKindV2]->setChecked(true);
    ShowTagFields();
}

void CBarTagEditor::OnTagTypeFlac()
{
    ClearFieldsForKind();
    // Leaving the ID3 views clears both flags. Going back to one of them runs ReadId3Tags, which
    // sets them again for the tags the file has.
    m_bId3v1 = m_bId3v2 = false;
    m_nTagKind = kKindFlac;
    ExtractFlacPicture();
    // Has to follow ExtractFlacPicture, which sets the flag these buttons go by.
    UpdateCoverButtons();
    ReadVorbisComments();
    m_radios[kKindFlac]->setChecked(true);
    ShowTagFields();
}

void CBarTagEditor::OnTagTypeOgg()
{
    ClearFieldsForKind();
    m_bHasCover = false;
    m_bId3v1 = m_bId3v2 = false;
    m_nTagKind = kKindOgg;
    m_bHasOggPicture = false;
    ReadVorbisComments();
    // Starts with Add alone enabled. ShowVorbisFields, called at the end through ShowTagFields,
    // switches to Save and Remove if a picture is there and can be drawn.
    SetCoverButtons(false);
    m_radios[kKindOgg]->setChecked(true);
    ShowTagFields();
}

void CBarTagEditor::OnTagTypeMp4()
{
    ClearFieldsForKind();
    m_bId3v1 = m_bId3v2 = false;
    m_nTagKind = kKindMp4;
    // Clears the cover flag itself before reading, so no reset is needed here as in the other
    // views.
    ReadMp4Tags();
    UpdateCoverButtons();
    m_radios[kKindMp4]->setChecked(true);
    ShowTagFields();
}

void CBarTagEditor::OnTagTypeRiffInfo()
{
    ClearFieldsForKind();
    m_bHasCover = false;
    m_bId3v1 = m_bId3v2 = false;
    m_nTagKind = kKindRiff;
    SetCoverButtonsOff();
    ReadRiffInfoTags();
    m_radios[kKindRiff]->setChecked(true);
    ShowTagFields();
}

// ---- Save, Reset, Close -----------------------------------------------------------------

// The file's comments are written back as they stand until a field is changed.
void CBarTagEditor::KeepVorbisFields()
{
    for (VorbisFieldValue& v : m_vorbis.fields)
        v.keep = true;
}

void CBarTagEditor::TakeFieldsToVorbis(bool withTotal)
{
    // Replaces the stored text and drops both the raw bytes and the keep mark; with either left in
    // place the writer could still take the former value.
    auto put = [&](VorbisField f, const QString& text) {
        m_vorbis[f].text = text;
        m_vorbis[f].raw.reset();
        m_vorbis[f].keep = false;
    };
    const std::pair<Field, VorbisField> edits[] = {{Title, VorbisField::Title},
                                                   {Artist, VorbisField::Artist},
                                                   {Album, VorbisField::Album},
                                                   {Year, VorbisField::Date},
                                                   {Composer, VorbisField::Composer}};
    for (const auto& [edit, field] : edits)
        if (Changed(edit))
            put(field, m_edits[edit]->text());
    if (m_editComment->toPlainText() != m_shown.comment)
        put(VorbisField::Comment, m_editComment->toPlainText());
    m_nGenreIndex = m_comboGenre->currentIndex();
    // Genres outside the table, and a selection left as it was shown, do not touch the stored
    // comment. A genre the program does not know therefore survives a save.
    if (m_nGenreIndex != m_shown.genre && m_nGenreIndex >= 0 && m_nGenreIndex < tags::kGenreCount)
        put(VorbisField::Genre, GenreText(m_nGenreIndex));
    // Track and total are handled as a pair, because the track comment carries both: a change of
    // the total alone has to rewrite the track as well. FLAC also gets the total as a comment of
    // its own; Ogg does not.
    if (Changed(Track) || Changed(TotalTracks)) {
        const QString total = m_edits[TotalTracks]->text();
        if (withTotal)
            put(VorbisField::TrackTotal, total);
        put(VorbisField::TrackNumber, tags::JoinTrack(m_edits[Track]->text(), total));
    }
}

void CBarTagEditor::ReportSaved(bool saved)
{
    // After a failure Save stays enabled, so the user can try again without typing anything more.
    if (saved)
        m_btnSave->setEnabled(false);
    // The writer's box said why the file was left as it is.
    if (!saved && m_bLeftAsItIsSaid)
        return;
    AfxMessageBox(LoadString(saved ? sid::kChangesSaved : sid::kChangesNotSaved) + m_strFilePath +
                      QLatin1Char('.'),
                  MB_ICONINFORMATION);
}

void CBarTagEditor::OnSave()
{
    if (ReadOnly())
        return;
    // Everything below depends on the kind, ChangedFields included, so it is read from the radios
    // first. The flag is reset next to it, since a message from an earlier read must not silence
    // this save's result.
    m_nTagKind = m_kindGroup->checkedId();
    m_bLeftAsItIsSaid = false;
    const bool id3Route = m_nFileType == kMp3 ||
                          (m_nFileType >= 2 && m_nFileType <= 6 && (m_bId3v1 || m_bId3v2) && m_nTagKind <= 1);
    bool saved = false;
    // Collected before a writer runs, while m_shown still holds the values from before the typing.
    const tags::FieldEdits edits = ChangedFields();
    if (id3Route) {
        const int selection = m_comboGenre->currentIndex();
        m_nGenreIndex = selection;
        if (m_bId3v2 && m_nTagKind == kKindV2) {
            tags::TagStore& s = m_id3;
            s.m_strId3Title = Blank(m_edits[Title]->text());
            s.m_strId3Artist = Blank(m_edits[Artist]->text());
            s.m_strId3Album = Blank(m_edits[Album]->text());
            s.m_strId3Year = Blank(m_edits[Year]->text());
            s.m_strId3Comment = Blank(m_editComment->toPlainText());
            s.m_strId3Composer = Blank(m_edits[Composer]->text());
            // A selection outside the table leaves the store's genre as it was read, so an unknown
            // genre is not lost in a rebuild.
            if (selection >= 0 && selection < tags::kGenreCount)
                s.m_strId3Genre = GenreText(selection);
            s.m_strId3Genre = Blank(s.m_strId3Genre);
            s.m_strId3Track = Blank(tags::JoinTrack(m_edits[Track]->text(), m_edits[TotalTracks]->text()));
            // Besides the tag being edited, the rebuild also writes the other ID3 tag if the file
            // has one, from the values read earlier. The branch for ID3v1 below does the same the
            // other way round.
            m_bWriteId3v2 = true;
            if (m_bId3v1)
                m_bWriteId3v1 = true;
        } else {
            tags::TagStore& s = m_id3;
            s.m_strV1Title = Blank(m_edits[Title]->text());
            s.m_strV1Artist = Blank(m_edits[Artist]->text());
            s.m_strV1Album = Blank(m_edits[Album]->text());
            s.m_strV1Year = Blank(m_edits[Year]->text());
            s.m_strV1Comment = Blank(m_editComment->toPlainText());
            s.m_strV1Track = Blank(m_edits[Track]->text());
            // The list's order is not that of the ID3v1 numbers, so the number comes from the
            // second table at the same row.
            if (selection >= 0 && selection < tags::kGenreCount)
                s.m_strV1Genre = QString::number(tags::GenreNumberTable[selection]);
            s.m_strV1Genre = Blank(s.m_strV1Genre);
            m_bWriteId3v1 = true;
            if (m_bId3v2)
                m_bWriteId3v2 = true;
        }
        // The store was filled above in case the rebuild is needed. It runs when the edit gives no
        // value; an edit that gave false was refused or failed, and rebuilding then would
        // overwrite what the refusal protects.
        const std::optional<bool> edited = WriteId3Edits(edits, {});
        saved = edited ? *edited : WriteId3Tags();
    } else if (m_nTagKind == kKindFlac) {
        TakeFieldsToVorbis(true);
        saved = WriteFlacTags(false);
        if (saved)
            m_shown = TakeTyped();
    } else if (m_nTagKind == kKindOgg) {
        TakeFieldsToVorbis(false);
        saved = WriteOggVorbisComments(false);
        if (saved)
            m_shown = TakeTyped();
    } else if (m_nTagKind == kKindMp4) {
        // Only the fields changed since they were shown are taken.
        tags::Mp4ItemSet items;
        // Starts from the items now in the file, so those not on the form, such as the cover, are
        // written back with the changed ones.
        tags::ReadMp4ItemSet(m_strFilePath, &items);
        const std::pair<Field, QByteArray*> edits[] = {{Artist, &items.artist}, {Title, &items.name},
                                                       {Album, &items.album},   {Year, &items.year},
                                                       {Composer, &items.writer}};
        for (const auto& [edit, item] : edits)
            if (Changed(edit))
                *item = m_edits[edit]->text().toUtf8();
        if (m_editComment->toPlainText() != m_shown.comment)
            items.comment = m_editComment->toPlainText().toUtf8();
        m_nGenreIndex = m_comboGenre->currentIndex();
        // Choosing the blank item writes an empty genre. An entry left as it was shown is skipped,
        // so a genre appended from the file stays as it is.
        if (m_nGenreIndex != -1 && m_nGenreIndex != m_shown.genre)
            items.genre = m_nGenreIndex < tags::kGenreCount ? GenreText(m_nGenreIndex).toUtf8() : QByteArray();
        if (Changed(Track) || Changed(TotalTracks)) {
            // The item has 16 bits for the track, so the number is held to 0 to 65535 before the
            // cast: 70000 gives 65535 where a bare cast would give 4464.
            items.track = uint16_t(qBound(0, tags::LeadingNumber(m_edits[Track]->text()), 65535));
            items.totalTracks = uint16_t(tags::Mp4TotalTracks(m_edits[TotalTracks]->text()));
        }
        saved = WriteMp4Items(items);
        if (saved) {
            m_mp4 = items;
            m_shown = TakeTyped();
        }
    } else if (m_nTagKind == kKindRiff) {
        auto typed = [](const QString& s) {
            // An emptied field becomes a missing one, not an empty text.
            return s.isEmpty() ? tags::RawField() : tags::RawText::Utf8(s.toUtf8());
        };
        tags::RiffFields fields = tags::RiffFieldsOf(m_riff);
        fields[size_t(tags::RiffField::Artist)] = typed(m_edits[Artist]->text());
        fields[size_t(tags::RiffField::Title)] = typed(m_edits[Title]->text());
        fields[size_t(tags::RiffField::Album)] = typed(m_edits[Album]->text());
        fields[size_t(tags::RiffField::Date)] = typed(m_edits[Year]->text());
        fields[size_t(tags::RiffField::Comment)] = typed(m_editComment->toPlainText());
        fields[size_t(tags::RiffField::Track)] = typed(m_edits[Track]->text());
        m_nGenreIndex = m_comboGenre->currentIndex();
        if (m_nGenreIndex != -1)
            fields[size_t(tags::RiffField::Genre)] = typed(GenreText(m_nGenreIndex));
        // The file's own encoding is kept (riff_info.h).
        const tags::RiffTexts texts = tags::EncodeRiffTexts(fields, tags::IsUtf8Info(m_riff));
        // The change goes into the tags the file holds: its INFO list, its id3
        // chunk, or both; an INFO list is added only where there is no id3 chunk
        // that takes the change.
        const std::optional<QByteArray> id3 =
            m_wavId3 ? tags::EditId3v2Tag(*m_wavId3, edits, {}, m_id3.m_achCommLanguage) : std::nullopt;
        // The INFO list is written unless the fields came from the id3 chunk and that chunk took
        // the edit. So a file with INFO alone gets INFO, one with both gets both, one with an id3
        // chunk alone keeps to it, and one whose chunk cannot be edited gets a new INFO list.
        const bool info = !m_bRiffFromId3 || !id3;
        const tags::RiffResult r =
            tags::WriteWavTags(m_strFilePath, info ? std::optional(texts) : std::nullopt, id3, nullptr);
        ShowMessage(r.message);
        saved = r.ok;
        if (saved) {
            // The stores take what was written, so the next save starts from the file's present
            // state. Once an INFO list exists, the shown fields no longer count as coming from the
            // id3 chunk.
            m_riff = texts;
            if (id3)
                m_wavId3 = id3;
            m_bRiffFromId3 = !info;
            m_writtenKinds |= 1u << kKindRiff;
        }
    } else {
        // A kind without a writer has nothing to save.
        saved = true;
    }
    // Moves the baseline to what was just saved. After a failure it stays, so the same changes are
    // found again at the next try.
    if (saved)
        m_shown = TakeTyped();
    ReportSaved(saved);
}

tags::FieldEdits CBarTagEditor::ChangedFields() const
{
    using tags::EditField;
    // Lists the fields that differ from m_shown, for the editors that change single frames.
    // m_nTagKind must already be that of the view, because the ID3v1 view leaves out the total and
    // the composer, which its record cannot hold.
    const TypedFields now = TakeTyped();
    tags::FieldEdits edits;
    auto text = [&](Field f, EditField to) {
        if (Changed(f))
            edits.push_back({to, Shown(now.edits[size_t(f)])});
    };
    text(Title, EditField::Title);
    text(Artist, EditField::Artist);
    text(Album, EditField::Album);
    text(Year, EditField::Year);
    // Outside the ID3v1 view one text holds both track and total, so a change in either gives one
    // joined edit.
    if (Changed(Track) || Changed(TotalTracks)) {
        const QString track = Shown(now.edits[Track]);
        edits.push_back({EditField::Track, m_nTagKind == kKindV1
                                                ? track
                                                : tags::JoinTrack(track, Shown(now.edits[TotalTracks]))});
    }
    if (now.genre != m_shown.genre && now.genre >= 0 && now.genre < tags::kGenreCount)
        edits.push_back({EditField::Genre, GenreText(now.genre)});
    if (now.comment != m_shown.comment)
        edits.push_back({EditField::Comment, Shown(now.comment)});
    if (m_nTagKind != kKindV1)
        text(Composer, EditField::Composer);
    return edits;
}

void CBarTagEditor::OnReset()
{
    if (ReadOnly())
        return;
    m_filling = true;
    // Reset fills in starting values and does not go back to the file. A single space is the mark
    // for an empty field; the year comes from the caller. m_shown is left alone, so the fields
    // that now differ from the file count as changed.
    for (Field f : {Title, Artist, Album, TotalTracks, Composer})
        m_edits[f]->setText(QStringLiteral(" "));
    m_editComment->setPlainText(QStringLiteral(" "));
    m_edits[Year]->setText(m_strTagYear);
    m_edits[Track]->setText(QStringLiteral("1"));
    m_nGenreIndex = tags::kDefaultGenreIndex;
    m_comboGenre->setCurrentIndex(tags::kDefaultGenreIndex);
    // Must be off again before EnableSave, which does nothing while the fields are being filled.
    m_filling = false;
    EnableSave();
}

void CBarTagEditor::OnCloseButton()
{
    // The Close button and the window's close box both end here. Calls QDialog's own reject() once
    // the previews are gone; changes not yet saved are dropped without a question.
    if (!m_closed) {
        m_closed = true;
        DeletePreviews();
    }
    QDialog::reject();
}

void CBarTagEditor::DeletePreviews()
{
    // Previews go, except the one the user exported under its own name.
    const QStringList previews = {m_vorbis.flacCover.file, m_vorbis.cover.file, m_strCoverFile,
                                  tags::CoverPreviewPath(QString::fromLatin1(tags::kMp4CoverPreviewName))};
    // The same path can stand in the list twice, because m_strCoverFile usually repeats the cover
    // of the kind shown. The MP4 preview is listed by its fixed name, since m_strCoverFile may
    // have moved on to another kind's picture.
    for (const QString& p : previews)
        if (!p.isEmpty() && p != m_strSavedCoverName)
            tags::DeleteCoverPreviewFile(p);
}

// ---- cover commands -----------------------------------------------------------------

CBarTagEditor::TypedFields CBarTagEditor::TakeTyped() const
{
    // A snapshot with two uses: as m_shown it is the baseline for finding changes, and in the
    // cover commands it carries the user's text over the re-reading of the file. For the second
    // use it also notes whether Save was enabled.
    TypedFields t;
    for (size_t i = 0; i < t.edits.size(); ++i)
        t.edits[i] = m_edits[i]->text();
    t.comment = m_editComment->toPlainText();
    t.genre = m_comboGenre->currentIndex();
    t.unsaved = m_btnSave->isEnabled();
    return t;
}

void CBarTagEditor::PutTyped(const TypedFields& t)
{
    // Texts that are already right are not set again, because setText moves the cursor and clears
    // the undo history. Save's state is restored last, so text typed before a cover command can
    // still be saved after it, while m_shown keeps telling what differs.
    m_filling = true;
    for (size_t i = 0; i < t.edits.size(); ++i)
        if (m_edits[i]->text() != t.edits[i])
            m_edits[i]->setText(t.edits[i]);
    if (m_editComment->toPlainText() != t.comment)
        m_editComment->setPlainText(t.comment);
    m_comboGenre->setCurrentIndex(t.genre);
    m_nGenreIndex = t.genre;
    m_filling = false;
    m_btnSave->setEnabled(t.unsaved);
}

void CBarTagEditor::OnAddCover()
{
    if (ReadOnly())
        return;
    const QString chosen =
        GetOpenFileName(this, LoadString(sid::kAddFilesCaption), m_strAddCoverFolder, PictureFilter());
    if (chosen.isEmpty())
        return;
    m_strPicturePath = chosen;
    // The kind goes by the file name, and the reader below then checks that the file holds a
    // picture Qt can read. Both tests come before the file's tags are touched.
    const tags::PictureKind kind = tags::PictureKindOfName(chosen);
    if (kind == tags::PictureKind::None)
        return;
    const CoverRoute route = Route();
    if (route == CoverRoute::None)
        return;
    if (route == CoverRoute::NoCover) {
        AfxMessageBox(LoadString(sid::kChangesNotSaved) + m_strFilePath + QLatin1Char('.'), MB_ICONINFORMATION);
        return;
    }
    QImageReader reader(chosen);
    const QImage image = reader.read();
    if (image.isNull()) {
        AfxMessageBox(SorryFile(chosen, sid::kNotAPicture), MB_ICONINFORMATION);
        return;
    }
    const QByteArray mime = tags::MimeOfPictureKind(kind);

    // The cover command reads the file again; what was typed stays for Save.
    const TypedFields typed = TakeTyped();
    switch (route) {
    case CoverRoute::Id3: {
        // Reads the file's own values into the store, so that a rebuild writes those and not
        // half-typed text. The picture's values are set after it, because the read replaces the
        // whole store.
        ReadId3Tags();
        // Type 3 is the front cover in ID3v2; FLAC picture blocks use the same numbers, as the
        // Vorbis branch below does.
        m_id3.m_nPictureType = 3;
        m_id3.m_strCoverDescription = QStringLiteral("Album cover");
        m_id3.m_strCoverFile = chosen;
        m_id3.m_strCoverMime = QString::fromLatin1(mime);
        m_strCoverFile = chosen;
        m_bHasCover = true;
        m_bWriteId3v2 = true;
        QFile picture(chosen);
        tags::PictureEdit add;
        add.kind = tags::PictureEdit::Kind::Add;
        add.mime = mime;
        add.description = m_id3.m_strCoverDescription;
        add.data = picture.open(QIODevice::ReadOnly) ? picture.readAll() : QByteArray();
        // The test is whether the edit gave an answer, not which one: an answer of false was
        // already explained to the user, and a rebuild must not follow it. A picture that could
        // not be read as bytes goes straight to the rebuild.
        if (add.data.isEmpty() || !WriteId3Edits({}, add))
            WriteId3Tags();
        // Shows what the file holds after the write, not what was asked for. If the write failed,
        // no new cover appears.
        ReadId3Tags();
        if (m_bHasCover) {
            ShowCover(m_strCoverFile);
            SetCoverButtons(true);
        }
        break;
    }
    case CoverRoute::Flac:
    case CoverRoute::Ogg: {
        const bool flac = route == CoverRoute::Flac;
        VorbisCover& c = flac ? m_vorbis.flacCover : m_vorbis.cover;
        c.present = true;
        c.file = chosen;
        c.mime = mime;
        c.type = 3;
        c.width = image.width();
        c.height = image.height();
        c.depth = image.depth();
        // A FLAC picture block gives the number of palette colours for indexed pictures and 0 for
        // others.
        c.colors = kind == tags::PictureKind::Gif ? image.colorCount() : 0;
        if (flac) {
            WriteFlacTags(false);
            // The picture is read back from the file, so the store names a preview made from the
            // tag and no longer the file the user chose.
            ExtractFlacPicture();
        } else {
            WriteOggVorbisComments(false);
        }
        ReadVorbisComments();
        m_filling = true;
        ShowTagFields();
        m_filling = false;
        break;
    }
    case CoverRoute::Mp4: {
        QFile f(chosen);
        tags::Mp4ItemSet items;
        // If the chosen file or the items cannot be read, nothing is written, and the reading
        // below brings back the former state.
        if (f.open(QIODevice::ReadOnly) && tags::ReadMp4ItemSet(m_strFilePath, &items)) {
            items.cover = f.readAll();
            WriteMp4Items(items);
        }
        ReadMp4Tags();
        ShowTagFields();
        if (m_bHasCover)
            SetCoverButtons(true);
        break;
    }
    default: break;
    }
    PutTyped(typed);
}

void CBarTagEditor::OnRemoveCover()
{
    if (ReadOnly())
        return;
    const TypedFields typed = TakeTyped();
    switch (Route()) {
    case CoverRoute::Id3: {
        // Brings m_strCoverFile and m_bApeCover up to date, since they decide which tag loses its
        // picture. The path is then kept apart, because the second read below may put another one
        // in its place.
        ReadId3Tags();
        const QString was = m_strCoverFile;
        tags::PictureEdit remove;
        remove.kind = tags::PictureEdit::Kind::RemoveShown;
        const std::optional<bool> edited = WriteId3Edits({}, remove);
        // Cleared before the rebuild, which copies this flag into the store and leaves the picture
        // out by it. The edit above does not look at the flag.
        m_bHasCover = false;
        m_bWriteId3v2 = true;
        if (edited ? *edited : WriteId3Tags()) {
            ClearCover();
            SetCoverButtons(false);
            // The old preview goes before the file is read again: the next picture's preview may
            // be written under the same name, and deleting later would remove that one.
            tags::DeleteCoverPreviewFile(was);
        } else {
            ShowCover(m_strCoverFile);
        }
        ReadId3Tags();
        // Another picture of the file shows once the one shown is gone.
        if (m_bHasCover && ShowCover(m_strCoverFile))
            SetCoverButtons(true);
        break;
    }
    case CoverRoute::Flac:
    case CoverRoute::Ogg: {
        const bool flac = Route() == CoverRoute::Flac;
        TakeFieldsToVorbis(flac);
        bool removed;
        if (flac) {
            // Cleared for the time of the write; ExtractFlacPicture below sets it again if the
            // file still has a picture, either another one or, after a failure, the same.
            m_bHasFlacPicture = false;
            removed = WriteFlacTags(true);
        } else {
            m_bHasOggPicture = false;
            removed = WriteOggVorbisComments(true);
        }
        if (removed) {
            ClearCover();
            SetCoverButtons(false);
        }
        // The file's next picture, if it has another, is the one shown now.
        if (flac)
            ExtractFlacPicture();
        else
            ReadVorbisComments();
        const VorbisCover& next = flac ? m_vorbis.flacCover : m_vorbis.cover;
        if (removed && next.present && (flac ? m_bHasFlacPicture : m_bHasOggPicture)) {
            m_strCoverFile = next.file;
            m_strCoverMime = next.mime;
            if (ShowCover(next.file))
                SetCoverButtons(true);
        }
        break;
    }
    case CoverRoute::Mp4: {
        tags::Mp4ItemSet items;
        if (tags::ReadMp4ItemSet(m_strFilePath, &items)) {
            items.cover.clear();
            WriteMp4Items(items);
        }
        // Whether the cover is gone is judged by reading the file again, so after a failed write
        // the picture and its buttons stay.
        ReadMp4Tags();
        ShowTagFields();
        if (!m_bHasCover) {
            ClearCover();
            SetCoverButtons(false);
        }
        break;
    }
    default: break;
    }
    PutTyped(typed);
}

void CBarTagEditor::OnSaveCoverToFile()
{
    const tags::PictureKind source = tags::PictureKindOfMime(m_strCoverMime);
    // Proposes a name that suits the picture's format. If the MIME type is not one of the known
    // ones, the name from the last export is proposed again.
    if (source != tags::PictureKind::None)
        m_strSavedCoverName = tags::DefaultExportName(source);
    const QString folder = QFileInfo(m_strFilePath).absolutePath();
    const QString proposed = QFileInfo(m_strSavedCoverName).isAbsolute()
                                 ? m_strSavedCoverName
                                 : folder + QLatin1Char('/') + m_strSavedCoverName;
    const QString chosen = GetSaveFileName(this, LoadString(sid::kSaveAsTitle), proposed, PictureFilter());
    if (chosen.isEmpty())
        return;
    m_strSavedCoverName = chosen;
    m_strPicturePath = chosen;
    // The user chose the preview file itself, which already holds these bytes. Its name has just
    // been remembered, so DeletePreviews leaves it in place.
    if (chosen == m_strCoverFile)
        return;
    const tags::PictureKind target = tags::PictureKindOfName(chosen);

    QFile in(m_strCoverFile);
    if (!in.open(QIODevice::ReadOnly)) {
        ShowMessage(tags::TagFileError(sid::kCannotBeOpened, m_strCoverFile, uint32_t(GetLastError())));
        return;
    }
    // The bytes as they came from the tag, before the conversion below is considered: when the
    // format stays the same they are written out unchanged, with no loss from encoding the picture
    // again.
    const QByteArray original = in.readAll();
    QByteArray out = original;
    // Another picture format is converted; the same format (GIF above all) and
    // names of no picture format get the picture's own bytes.
    if (target != tags::PictureKind::None && target != source) {
        QImage image;
        image.loadFromData(original);
        if (target == tags::PictureKind::Gif) {
            out = EncodeGif(image);
        } else {
            out.clear();
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, QtFormatOf(target));
            if (target == tags::PictureKind::Jpeg)
                writer.setQuality(100);
            // An empty array means failure for both ways of converting: EncodeGif gives one for a
            // picture that did not load, and here a failed write may have left part of a file,
            // which is thrown away.
            if (image.isNull() || !writer.write(image))
                out.clear();
        }
        if (out.isEmpty()) {
            AfxMessageBox(SorryFile(chosen, sid::kPictureFormatNotWritable), MB_ICONINFORMATION);
            return;
        }
    }
    // The file at that name is replaced only once the new one is whole.
    QSaveFile save(chosen);
    if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size() || !save.commit())
        ShowMessage(tags::TagWriteError(chosen, uint32_t(GetLastError())));
}

void CBarTagEditor::OnCopyFromId3v1()
{
    if (ReadOnly())
        return;
    tags::TagStore& s = m_id3;
    // Missing values get the mark for an empty field first, so that what is copied follows the
    // rule of the ID3v2 fields.
    for (QString* v : {&s.m_strV1Title, &s.m_strV1Artist, &s.m_strV1Album, &s.m_strV1Year, &s.m_strV1Track,
                       &s.m_strV1Comment, &s.m_strV1Genre})
        *v = Blank(*v);
    s.m_strId3Title = s.m_strV1Title;
    s.m_strId3Artist = s.m_strV1Artist;
    s.m_strId3Album = s.m_strV1Album;
    s.m_strId3Year = s.m_strV1Year;
    s.m_strId3Track = s.m_strV1Track;
    s.m_strId3Comment = s.m_strV1Comment;
    s.m_strId3Genre = s.m_strV1Genre;
    // ID3v1 holds the genre as a number, while the ID3v2 field shows and stores a name.
    if (!s.m_strId3Genre.isEmpty() && s.m_strId3Genre != QLatin1String(" "))
        s.m_strId3Genre = tags::GenreNameOfNumberText(s.m_strId3Genre);
    m_bWriteId3v2 = true;
    if (m_bId3v1)
        m_bWriteId3v1 = true;
    using tags::EditField;
    // All seven fields are passed, changed or not, because the ID3v2 tag is to match the ID3v1
    // record. Composer is left out, as ID3v1 has none, so an ID3v2 composer stays.
    const tags::FieldEdits edits = {
        {EditField::Title, Shown(s.m_strId3Title)},     {EditField::Artist, Shown(s.m_strId3Artist)},
        {EditField::Album, Shown(s.m_strId3Album)},     {EditField::Year, Shown(s.m_strId3Year)},
        {EditField::Track, Shown(s.m_strId3Track)},     {EditField::Comment, Shown(s.m_strId3Comment)},
        {EditField::Genre, Shown(s.m_strId3Genre)},
    };
    // The last argument marks a copy, so the edit goes to the ID3v2 tag although the ID3v1 view
    // may be open. As in OnAddCover, the rebuild follows when there is no answer, and not after a
    // refusal.
    if (!WriteId3Edits(edits, {}, true))
        WriteId3Tags();
    // Opens the ID3v2 view, which reads the file again and so shows what was really written.
    OnTagTypeId3v2();
}

} // namespace plenvo
