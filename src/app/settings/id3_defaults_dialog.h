/*
 * Declares the modal tag editor, which works on the encoder settings reached through the main
 * dialog. OK and Cancel override the base dialog's handlers and end it, while the others react to
 * single controls and leave it open.
 */
#pragma once
// The ID3 defaults dialog of the MP3 page: the tag a WAV to MP3 conversion adds,
// whether it is added, and its ID3 version.
#include "app/settings/settings_page.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CTagEditor : public CSettingsModalDialog {
    Q_OBJECT
public:
    explicit CTagEditor(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);

    void OnOkButton() override;
    void OnCancelButton() override;
    void OnDefault();
    void OnAddTags();
    void OnSelChangeGenre(int index);
    void OnId3Version(int version);
    // Code that sets the check box must call this itself, since setChecked does not emit clicked.
    void EnableFields();

    QRadioButton* m_radioVersion1 = nullptr; // 1275
    QRadioButton* m_radioVersion2 = nullptr; // 1276
    QLineEdit* m_editTitle = nullptr;        // 1249
    QLineEdit* m_editArtist = nullptr;       // 1251
    QLineEdit* m_editAlbum = nullptr;        // 1250
    QLineEdit* m_editYear = nullptr;         // 1252
    QComboBox* m_comboGenre = nullptr;       // 1247
    QLineEdit* m_editTrack = nullptr;        // 1253
    QLineEdit* m_editComment = nullptr;      // 1254
    QCheckBox* m_checkAddTag = nullptr;      // 1248
    QPushButton* m_btnOK = nullptr;          // 32834
    QPushButton* m_btnDefault = nullptr;     // 160
    QPushButton* m_btnCancel = nullptr;      // 32833

private:
    void ShowTexts();

    // Held by reference and not owned, so the main dialog must outlive this one.
    CPlenvov10Dlg& m_dlg;
    // The genre Cancel writes back: the one found at opening, or the one Default restored.
    int m_rememberedGenre;
};
