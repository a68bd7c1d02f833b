#pragma once
// The tag editor: the tags of one file, one tag kind at a time, with its cover.
// Text fields reach the file through Save; the cover commands change the file at
// once. The editor keeps its own copy of every tag and reads the file again on
// every change of kind.
#include "base/user_message.h"
#include "tags/mp4_item_edit.h"
#include "tags/riff_info.h"
#include "tags/tag_field_edit.h"
#include "tags/tag_editor_rules.h"
#include "tags/tag_store.h"
#include "tags/vorbis/vorbis_tags.h"

#include <QDialog>
#include <QString>

#include <array>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace plenvo {

// What the editor takes from its caller.
struct TagEditorInputs {
    QString path;            // the edited file
    int fileType = 0;        // FileTypeCode
    bool aacInMp4 = false;
    int rememberedKind = -1; // the kind the last editor closed with
    QString addCoverFolder;  // first folder of the Add dialog
    QString tagYear;         // Year after Reset
    QString language;        // interface language code
};

class CBarTagEditor : public QDialog {
public:
    explicit CBarTagEditor(const TagEditorInputs& inputs, QWidget* parent = nullptr);
    ~CBarTagEditor() override;

    // The kind the editor closed with (for the next editor).
    int ClosedKind() const { return m_nTagKind; }
    // The kinds of tag (bit 1 << TagKind) the editor has written into the file.
    unsigned WrittenKinds() const { return m_writtenKinds; }

    // Handlers (the buttons call them; tests may too).
    void OnSave();
    void OnReset();
    void OnCloseButton();
    void OnAddCover();
    void OnRemoveCover();
    void OnSaveCoverToFile();
    void OnCopyFromId3v1();
    void OnTagTypeId3v1();
    void OnTagTypeId3v2();
    void OnTagTypeFlac();
    void OnTagTypeOgg();
    void OnTagTypeMp4();
    void OnTagTypeRiffInfo();

    // For tests: the controls by their role.
    enum Field { Title, Artist, Album, Year, Track, TotalTracks, Composer, FieldCount };
    QLineEdit* edit(Field f) const { return m_edits[size_t(f)]; }
    QPlainTextEdit* commentEdit() const { return m_editComment; }
    QComboBox* genreCombo() const { return m_comboGenre; }
    QRadioButton* kindRadio(int kind) const { return m_radios[size_t(kind)]; }
    QPushButton* saveButton() const { return m_btnSave; }
    QPushButton* addCoverButton() const { return m_btnAdd; }
    QPushButton* removeCoverButton() const { return m_btnRemove; }
    QPushButton* saveCoverButton() const { return m_btnSaveCover; }
    QPushButton* copyFromId3v1Button() const { return m_btnCopyV1; }
    QLabel* coverBox() const { return m_picCover; }
    QLabel* coverCaption() const { return m_lblCoverInfo; }
    int tagKind() const { return m_nTagKind; }

protected:
    void reject() override { OnCloseButton(); }
    void accept() override {} // Enter never closes the editor
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void InitControls();
    void ConnectControls();

    // Readers into the editor's own members.
    void ReadId3Tags();
    void ReadVorbisComments();
    void ExtractFlacPicture();
    void ReadRiffInfoTags();
    void ReadMp4Tags();
    bool ReadApeIntoId3();
    // Writers; true when the file was replaced (their messages shown).
    bool WriteId3Tags();
    // The fields changed and the picture edit into the ID3 and APEv2 tags the
    // file holds, every other frame, item and record byte kept; nullopt when its
    // ID3v2 tag cannot be edited frame by frame (the whole tag is then rebuilt).
    // fromV1: the ID3v1 record's fields copied into the ID3v2 tag, the record kept.
    std::optional<bool> WriteId3Edits(const tags::FieldEdits& edits, const tags::PictureEdit& picture,
                                      bool fromV1 = false);
    bool WriteFlacTags(bool removePicture);
    bool WriteOggVorbisComments(bool removePicture);
    bool WriteMp4Items(const tags::Mp4ItemSet& items);

    void ShowTagFields();
    void ShowId3v1Fields();
    void ShowId3v2Fields();
    void ShowVorbisFields();
    void ShowRiffFields();
    void ShowMp4Fields();
    void SelectGenreByName(const QString& genre, bool numbers);
    void ClearFieldsForKind();
    void SetTrackFields(const QString& trackText, const QString& totalWhenNoSlash);

    // Cover box.
    bool ShowCover(const QString& file);
    void ClearCover();
    void SetCoverButtons(bool shown);
    void SetCoverButtonsOff();
    void UpdateCoverButtons();
    enum class CoverRoute { Id3, Flac, Ogg, Mp4, None, NoCover };
    CoverRoute Route() const;
    QString CurrentCoverMime() const;

    // What the user typed, kept across a cover command that reads the file again.
    struct TypedFields {
        std::array<QString, FieldCount> edits;
        QString comment;
        int genre = -1;
        bool unsaved = false;
    };
    TypedFields TakeTyped() const;
    void PutTyped(const TypedFields& typed);
    // The fields the user changed since the file's values were shown (m_shown):
    // Save writes only those, in every kind.
    tags::FieldEdits ChangedFields() const;
    TypedFields m_shown;

    void DeletePreviews();
    void TakeFieldsToVorbis(bool withTotal);
    void ReportSaved(bool saved);
    // Shows a writer's message; notes one that said the file was left as it is.
    void ShowMessage(const plenvo::UserMessage& m);
    bool m_bLeftAsItIsSaid = false;
    void EnableSave();
    QString GenreText(int index) const;
    bool ReadOnly() const { return m_nFileType == 6; }

    // Inputs.
    QString m_strFilePath;
    int m_nFileType = 0;
    bool m_bAacInMp4 = false;
    QString m_strAddCoverFolder;
    QString m_strTagYear;
    QString m_strLanguage;

    int m_nTagKind = -1;
    int m_nGenreIndex = -1;

    // ID3: the ID3v2 and ID3v1 fields, the picture, the tag flags.
    tags::TagStore m_id3;
    qint64 m_nId3v2End = 0;
    bool m_bId3v1 = false, m_bId3v2 = false;
    bool m_bWriteId3v1 = false, m_bWriteId3v2 = false;
    bool m_bHasCover = false; // ID3v2 or MP4 cover in m_strCoverFile
    QString m_strCoverFile;
    QByteArray m_strCoverMime;

    // Vorbis comments (FLAC, Ogg) and their pictures.
    VorbisTags m_vorbis;
    bool m_bVorbisComment = false;
    bool m_bHasFlacPicture = false;
    bool m_bHasOggPicture = false;

    bool m_bApeCover = false; // the cover shown is the APEv2 tag's

    tags::RiffTexts m_riff;
    bool m_bRiffFromId3 = false;          // the fields shown are the id3 chunk's
    std::optional<QByteArray> m_wavId3;   // the WAV file's id3 chunk
    tags::Mp4ItemSet m_mp4;

    QString m_strSavedCoverName; // the last "Save to File..." target
    QString m_strPicturePath;    // the last picture path chosen

    // Controls.
    std::array<QRadioButton*, tags::kTagKindCount> m_radios{};
    QButtonGroup* m_kindGroup = nullptr;
    std::array<QLineEdit*, FieldCount> m_edits{};
    QPlainTextEdit* m_editComment = nullptr;
    QLabel* m_lblComposer = nullptr;
    QComboBox* m_comboGenre = nullptr;
    QLabel* m_picCover = nullptr;
    QLabel* m_lblCoverInfo = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnSaveCover = nullptr;
    QPushButton* m_btnRemove = nullptr;
    QPushButton* m_btnCopyV1 = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnReset = nullptr;
    QPushButton* m_btnClose = nullptr;
    // Whether the user changed field f since the file's values were shown.
    bool Changed(Field f) const;
    void KeepVorbisFields();

    unsigned m_writtenKinds = 0;
    bool m_filling = false; // the editor itself is filling the controls
    bool m_closed = false;
};

} // namespace plenvo
