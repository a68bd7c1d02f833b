// What the main dialog reads from the profile at start: program options, the
// interface language and the results database check (the encoder settings are
// the settings model's own read).
#include "app/main_dialog.h"

#include "batch/test_database.h"
#include "platform/system/paths.h"
#include "platform/system/profile.h"
#include "base/string_table.h"

using namespace plenvo;

namespace {

const QString kSettings = QStringLiteral("Settings");

// The interface languages that come as files of their own. Only these fixed names
// are ever loaded; the stored code only selects among them.
struct LanguageFile {
    const char* code;
    const char* name;
};
constexpr LanguageFile kLanguageFiles[] = {
    {"ru", "russian"},  {"de", "german"},  {"es", "spanish"},    {"fr", "french"},
    {"it", "italian"},  {"nl", "netherlands"}, {"pt", "portuguese"}, {"no", "norwegian"},
    {"da", "danish"},   {"tr", "turkish"}, {"pl", "polish"},     {"cs", "czech"},
    {"sl", "slovenian"}, {"cn", "chinese"}, {"cr", "croatian"},
};

} // namespace

void CPlenvov10Dlg::ReadLanguage()
{
    m_strLanguage = m_pApp->GetProfileString(kSettings, QStringLiteral("Language"));
    for (const LanguageFile& lf : kLanguageFiles) {
        if (m_strLanguage == QLatin1String(lf.code)) {
            LoadLanguageFile(QString::fromLatin1(lf.name));
            break;
        }
    }
    if (m_strLanguage == QLatin1String("ko"))
        LoadLanguageFile(QStringLiteral("korean"));
}

void CPlenvov10Dlg::ReadStartupSettings(const QString& dataFolder)
{
    // The installation folder is the program's resource folder; it is recorded at
    // the first start so that other parts (help, associations) find it.
    if (m_pApp->GetProfileString(kSettings, QStringLiteral("InstallPath")).isEmpty())
        m_pApp->WriteProfileString(kSettings, QStringLiteral("InstallPath"), InstallFolder());

    // Results database: "PatchLog" defaulted, the file created with its header when
    // missing, emptied to the header when larger than "DataBaseSize" megabytes.
    const QString folder = dataFolder.isEmpty() ? UserDataFolder() : dataFolder;
    m_strDataFolder = folder;
    m_bDatabaseReady = TestDatabase::StartupCheck(*m_pApp, folder) ? 1 : 0;

    int size = m_pApp->GetProfileInt(kSettings, QStringLiteral("DataBaseSize"), 0);
    if (size == 0) {
        m_pApp->WriteProfileInt(kSettings, QStringLiteral("DataBaseSize"), 1);
        size = 1;
    }
    m_nDatabaseSize = size;

    const int volume = m_pApp->GetProfileInt(kSettings, QStringLiteral("LevelVolume"), 1000);
    if (volume == 1000) {
        m_pApp->WriteProfileInt(kSettings, QStringLiteral("LevelVolume"), -1);
        m_nLevelVolume = -1;
    } else {
        m_nLevelVolume = static_cast<short>(volume);
    }

    m_bShowDb = m_pApp->GetProfileInt(kSettings, QStringLiteral("ShowDb"), 0) != 0 ? 1 : 0;
    const int convType = m_pApp->GetProfileInt(kSettings, QStringLiteral("BatchConvType"), 10);
    m_nBatchConvType = convType == 10 ? 0 : convType;
    const int looping = m_pApp->GetProfileInt(kSettings, QStringLiteral("Looping"), 10);
    m_bRepeatAll = looping == 10 ? 1 : looping;
    const int beep = m_pApp->GetProfileInt(kSettings, QStringLiteral("Beep"), 10);
    m_bBeep = beep == 10 ? 0 : beep;
    m_strPatchFolder = m_pApp->GetProfileString(kSettings, QStringLiteral("PatchFolder"));
    m_pApp->Sync();
}

void CPlenvov10Dlg::ReadTestLevel()
{
    m_nTestLevelMode = m_pApp->GetProfileInt(kSettings, QStringLiteral("Test Level"), 0) != 0 ? 1 : 0;
}

bool CPlenvov10Dlg::DatabaseForRun(bool wanted, UserMessage* whyNot)
{
    if (!wanted)
        return false;
    if (!m_bDatabaseReady) {
        // Made ready now if it can be (the size limit stays a start-up matter).
        QString why;
        m_bDatabaseReady = TestDatabase::StartupCheck(*m_pApp, m_strDataFolder,
                                                      TestDatabase::SizeLimit::Keep, &why)
            ? 1
            : 0;
        if (!m_bDatabaseReady) {
            if (whyNot)
                *whyNot = DatabaseUnusableMessage(TestDatabase::PathFromProfile(*m_pApp), why,
                                                  DatabaseLoss::Unusable);
            return false;
        }
    }
    return true;
}
