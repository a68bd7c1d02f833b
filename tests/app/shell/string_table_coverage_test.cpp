// The English table holds a text for every string id the program's sources show.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

namespace {

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(StringTable, EnglishHasEveryIdTheProgramShows)
{
    const QString root = QStringLiteral(PLENVO_SOURCE_DIR);
    QSet<int> english;
    const QString table = ReadText(QStringLiteral(PLENVO_RES_DIR) + "/strings/en.txt");
    ASSERT_FALSE(table.isEmpty());
    static const QRegularExpression line(QStringLiteral("^(\\d+)\\t"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(table); it.hasNext();)
        english.insert(it.next().captured(1).toInt());

    // Named ids: the constants of every header that adds to namespace sid.
    QMap<QString, int> named;
    static const QRegularExpression constant(QStringLiteral("inline constexpr int (k\\w+) = (\\d+);"));
    QDirIterator headers(root + "/src", {"*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (headers.hasNext()) {
        const QString text = ReadText(headers.next());
        if (!text.contains(QStringLiteral("namespace sid")) && !text.contains(QStringLiteral("plenvo::sid")))
            continue;
        for (auto it = constant.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            named.insert(m.captured(1), m.captured(2).toInt());
        }
    }
    ASSERT_TRUE(named.contains("kRestartForLanguage"));

    // Literal ids given to the table or to the message builders, and named ids.
    static const QRegularExpression literal(
        QStringLiteral("\\b(?:LoadString|PlainMessage|SorryMessage|FileTextMessage)\\(\\s*(\\d+)\\s*[,)]"));
    static const QRegularExpression byName(QStringLiteral("\\bsid::(k\\w+)"));
    QMap<int, QString> shown; // id -> a file that shows it
    QDirIterator files(root + "/src", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    int scanned = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        const QString text = ReadText(path);
        ++scanned;
        for (auto it = literal.globalMatch(text); it.hasNext();)
            shown.insert(it.next().captured(1).toInt(), path);
        for (auto it = byName.globalMatch(text); it.hasNext();) {
            const QString name = it.next().captured(1);
            ASSERT_TRUE(named.contains(name)) << name.toStdString() << " in " << path.toStdString();
            shown.insert(named.value(name), path);
        }
    }
    ASSERT_GT(scanned, 50);
    // The desktop's open failures are looked up by code.
    for (int id = 9357; id <= 9370; ++id)
        shown.insert(id, QStringLiteral("shell_commands.cpp"));

    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        EXPECT_TRUE(english.contains(it.key())) << "id " << it.key() << " (" << it.value().toStdString() << ")";
}
