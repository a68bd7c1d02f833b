#include "platform/system/profile.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace plenvo {

namespace {
QString key(const QString& section, const QString& entry)
{
    return section + QLatin1Char('/') + entry;
}
} // namespace

Profile& Profile::app()
{
    static Profile profile(std::make_unique<QSettings>(
        QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Tarq Software"), QStringLiteral("Plenvo 8.8")));
    return profile;
}

Profile::Profile(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

Profile::Profile(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}

Profile::~Profile() = default;

int Profile::GetProfileInt(const QString& section, const QString& entry, int defaultValue) const
{
    const QVariant v = m_settings->value(key(section, entry));
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    if (!ok)
        return defaultValue;
    // A stored DWORD above 2^31 reads back as the negative int, as the registry did.
    return static_cast<int>(static_cast<quint32>(n));
}

QString Profile::GetProfileString(const QString& section, const QString& entry,
                                  const QString& defaultValue) const
{
    const QVariant v = m_settings->value(key(section, entry));
    return v.isValid() ? v.toString() : defaultValue;
}

bool Profile::WriteProfileInt(const QString& section, const QString& entry, int value)
{
    m_settings->setValue(key(section, entry), value);
    return m_settings->status() == QSettings::NoError;
}

bool Profile::WriteProfileString(const QString& section, const QString& entry, const QString& value)
{
    m_settings->setValue(key(section, entry), value);
    return m_settings->status() == QSettings::NoError;
}

bool Profile::Contains(const QString& section, const QString& entry) const
{
    return m_settings->contains(key(section, entry));
}

void Profile::Remove(const QString& section, const QString& entry)
{
    m_settings->remove(key(section, entry));
}

bool Profile::Sync()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

QString Profile::FilePath() const
{
    return m_settings->fileName();
}

} // namespace plenvo
