#pragma once
// The application profile: what the Windows program kept under its registry key
// lives in one INI file ($XDG_CONFIG_HOME/Tarq Software/Plenvo 8.8.ini). Sections
// are INI groups; integers and strings keep the names and sentinels callers use.
#include <QSettings>
#include <QString>
#include <memory>

namespace plenvo {

class Profile {
public:
    // The program's own profile (organisation "Tarq Software", application "Plenvo 8.8").
    static Profile& app();

    // A profile kept in the given INI file (tests, benchmarks).
    explicit Profile(const QString& iniPath);
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    // Like the class library's profile calls: the default comes back when the value
    // is absent or is not a whole number.
    int GetProfileInt(const QString& section, const QString& entry, int defaultValue) const;
    QString GetProfileString(const QString& section, const QString& entry,
                             const QString& defaultValue = QString()) const;
    bool WriteProfileInt(const QString& section, const QString& entry, int value);
    bool WriteProfileString(const QString& section, const QString& entry, const QString& value);

    bool Contains(const QString& section, const QString& entry) const;
    void Remove(const QString& section, const QString& entry);

    // Writes pending changes to disk; false when the file cannot be written.
    bool Sync();
    QString FilePath() const;

private:
    explicit Profile(std::unique_ptr<QSettings> settings);
    std::unique_ptr<QSettings> m_settings;
};

} // namespace plenvo
