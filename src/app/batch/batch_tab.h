#pragma once
// The four option pages under the batch list: Batch Test, Batch Normalizing,
// Batch Converting and Player. Each control carries the program's id as its
// object name ("ctl<id>"); the buttons that start jobs and the player controls are
// inert until their work lands.
#include "batch/jobs/batch_options.h"
#include "ui/controls/page_tab_widget.h"
#include "ui/window_base.h"

#include <QHash>
#include <QPointer>

#include <functional>

class QWidget;

namespace plenvo {
class Profile;
}

class CBatchTabCtrlEx : public plenvo::PageTabWidget {
    Q_OBJECT
public:
    // batchType: the window's file type; showDb: levels in dB; testLevel: the
    // "Test Level" setting (percent scales); language: the interface language.
    CBatchTabCtrlEx(int batchType, bool showDb, int testLevel, const QString& language,
                    QWidget* parent = nullptr);

    // The control made with that id, null when this window's type has none.
    QWidget* Control(int id) const { return m_controls.value(id); }
    template <typename T>
    T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }

    // The scale marks above the level sliders for the unit and type.
    static QStringList ScaleMarks(bool showDb, int batchType, int testLevel);

    void SetDestinationFolder(const QString& folder);

    // Shows a page: its controls, except the recommended level while it is not
    // offered, the bit-scale presets in percent unit and the 32-bit preset where
    // the format has no 32-bit files. The page already shown stays as it is.
    void SelectTab(int page);
    int m_nCurTab = 0;

    // Loads the saved options and puts the level controls into their first
    // state; `settings` may be null (nothing read, nothing saved).
    void InitPages(plenvo::Profile* settings, int bitScale);

    // ---- what a run start reads ----
    // 0 not ticked, 1 the folder exists or was made, 2 refused (message shown).
    int CheckNormalizeDestFolder();
    int CheckConvertDestFolder();
    QString GetNormalizeDestFolder();
    QString GetConvertDestFolder();
    void SetNormalizeDestFolder(const QString& folder);
    void SetConvertDestFolder(const QString& folder);
    int IsOpenNormalizeDestWhenDone() const;
    int IsOpenConvertDestWhenDone() const;
    int IsNormalizeToMaxLevel() const;
    int GetOutputType() const;
    // The level options as a normalization reads them, of the batch type now.
    plenvo::BatchNormalizeOptions Options() const;

    // ---- handlers ----
    void MoveChannel(int channel, int value);
    // A test's recommended level: both channels' targets (text as shown).
    void SetNormalizationLevel(const QString& text, int value);
    // The Test page's recommended level (empty: none known).
    void ShowRecommendedLevel(const QString& text);
    void OnSynchronize();
    void OnRatio();
    void OnClippingProtection();
    void OnNormalizeToMaxLevel();
    void OnTestPeakLevel();
    void OnTestAverageLevel();
    void OnLevelScale(int bits);
    void OnBrowseNormalizeDest();
    void OnExploreNormalizeDest();
    void OnExploreConvertDest();
    void OnOutputTypeChange();
    void OnEncoderSettings();

    // Where the run buttons and option changes go.
    QPointer<plenvo::WindowBase> m_hBatchWnd;
    // Every change of a target (text, level, 0 left / 1 right).
    std::function<void(const QString&, int, int)> onTargetLevel;
    // A preset or a mode radio changed the row the levels are on (Options() has it).
    std::function<void()> onLevelRow;
    // A new output type was chosen (its code): the main window takes it.
    std::function<void(int)> onOutputType;
    // Runs the encoder settings sheet of one page (its output code: WAV 0, MP3 1,
    // FLAC 2, Ogg 3, APE 4, AAC 5); the batch window owns the encoder settings.
    std::function<void(int)> runEncoderSettings;
    // Shows a message (the batch window's message seam).
    std::function<void(const plenvo::UserMessage&)> showMessage;

    // The window's batch type where it lives (a listing moves an Mp4 window
    // between AAC and ALAC); unset, the type the tab was built with.
    std::function<int()> readBatchType;
    int BatchType() const { return readBatchType ? readBatchType() : m_nBuiltType; }
    // A listing changed what the list holds: the bit scale follows the one the
    // list's files choose (as the opening listing chose it) unless the user has
    // chosen a preset, and the levels go onto the row the batch type and the
    // scale read their targets on, at once.
    void FollowListing(int listedBitScale);

    bool m_bShowDb = true;
    int m_nBitScale = 16;
    int m_bSynchronize = 0;
    int m_bRecommendedShown = 1;
    QString m_strLevelText;
    QString m_strNormalizeFolder;
    QString m_strConvertFolder;
    QString m_strOutputType;

private:
    void Connect();
    void ApplyScale(const plenvo::BatchLevelScale& scale);
    // The row of the type, unit, bit scale and mode, with its reference level.
    void ApplyLevelRow(bool average);
    void CheckPreset(int bits);
    void SetChannel(int channel, int value, bool report);
    void ReadBackChannels();
    void ModeEnd(bool average);
    // Caption 187: the level group names the measurement mode in effect.
    void ShowModeCaption(bool average);
    void SaveSetting(const char* name, int value);
    void SetDestEnabled(int checkId, bool on);
    void SendToBatch(unsigned message, plenvo::WPARAM wParam = 0);
    int CheckFolder(int checkId, int editId);
    void Explore(const QString& folder);

    plenvo::BatchNormalizeOptions m_options;
    int m_nBuiltType = 0;
    // The bit scale of the dB row the levels stand on (0: not set up yet).
    int m_nLevelRow = 0;
    // The user chose a bit-scale preset; listings no longer move the scale.
    bool m_bPresetChosen = false;
    plenvo::Profile* m_settings = nullptr;
    int m_level[2] = {89, 89};
    bool m_bMoving = false;

private:
    QWidget* BuildTestPage(int batchType, const QString& language);
    QWidget* BuildNormalizePage(int batchType, bool showDb, int testLevel);
    QWidget* BuildConvertPage(int batchType);
    QWidget* BuildPlayerPage();
    template <typename T>
    T* Keep(int id, T* control);
    void RegisterPages();
    void SetUpTips();
    bool PresetShown(int id) const;

    QHash<int, QWidget*> m_controls;
};
