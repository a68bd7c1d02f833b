/*
 * Looks texts up by numeric id in two hash tables that share one read-write lock: the language
 * table first, then the English one. English is parsed once, at the first call that needs it,
 * while a successful language load replaces the whole language table. Files are read into a local
 * table before the write lock is taken, so lookups do not wait for file reading.
 */
#include "base/string_table.h"

#include <QFile>
#include <QHash>
#include <QReadWriteLock>
#include <QStringList>

#include <mutex>

// Resources of a static library must be registered explicitly.
static void initPlenvoResources()
{
    // The macro declares a function in the scope where it stands, so this helper has to stay
    // outside the namespace to link.
    Q_INIT_RESOURCE(plenvo);
}

namespace plenvo {

namespace {

using Table = QHash<unsigned, QString>;

// The lock guards the three members below it; hold it for reading or writing around each access.
struct Tables {
    QReadWriteLock lock;
    Table english;
    Table language;
    QString languageFolder;
};

Tables& tables()
{
    static Tables t;
    return t;
}

// The fixed names of the interface languages; nothing else is ever opened.
const QStringList& languageNames()
{
    static const QStringList names = {
        QStringLiteral("russian"),    QStringLiteral("german"),     QStringLiteral("spanish"),
        QStringLiteral("french"),     QStringLiteral("italian"),    QStringLiteral("netherlands"),
        QStringLiteral("portuguese"), QStringLiteral("norwegian"),  QStringLiteral("danish"),
        QStringLiteral("turkish"),    QStringLiteral("polish"),     QStringLiteral("czech"),
        QStringLiteral("slovenian"),  QStringLiteral("chinese"),    QStringLiteral("croatian"),
        QStringLiteral("korean"),
    };
    return names;
}

QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text[i + 1];
        if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (next == QLatin1Char('"'))
            out += QLatin1Char('"');
        else {
            // Not an escape: the backslash stands for itself.
            out += c;
            // Skips the ++i below, so the next pass takes the following character as usual: \q
            // stays \q. Two backslashes and an n consume the pair and give one backslash and an n,
            // not a line break.
            continue;
        }
        ++i;
    }
    return out;
}

// Leaves `out` untouched when the file cannot be opened. Malformed lines are dropped without
// failing the file, and the last line with a repeated id wins.
bool parseFile(const QString& path, Table& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString content = QString::fromUtf8(file.readAll());
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    Table table;
    // The pieces are views into `content`, which must stay alive and unchanged until the loop
    // ends.
    const QList<QStringView> lines = QStringView(content).split(QLatin1Char('\n'));
    for (QStringView line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Covers both a missing tab (-1) and an empty id (0).
        if (tab <= 0)
            continue;
        bool ok = false;
        const unsigned id = line.left(tab).toUInt(&ok);
        if (!ok)
            continue;
        // The text is kept as it stands: leading and trailing blanks matter.
        table.insert(id, unescape(line.mid(tab + 1)));
    }
    out = std::move(table);
    return true;
}

void ensureEnglish()
{
    // Concurrent first callers wait until the table is in place. The first call takes the write
    // lock, so making it with the lock already held would deadlock.
    static std::once_flag once;
    std::call_once(once, [] {
        initPlenvoResources();
        Table english;
        parseFile(QStringLiteral(":/strings/en.txt"), english);
        Tables& t = tables();
        QWriteLocker locker(&t.lock);
        t.english = std::move(english);
    });
}

} // namespace

QString LoadString(unsigned id)
{
    ensureEnglish();
    Tables& t = tables();
    QReadLocker locker(&t.lock);
    // Presence decides, not content: an empty text in the language table still hides the English
    // one.
    const auto it = t.language.constFind(id);
    if (it != t.language.cend())
        return it.value();
    return t.english.value(id);
}

bool LoadLanguageFile(const QString& fileName)
{
    ensureEnglish();
    if (!languageNames().contains(fileName))
        return false;
    const QString file = fileName + QStringLiteral(".txt");
    QStringList candidates{QStringLiteral(":/lang/") + file};
    {
        // The read lock must end with this block: it cannot be upgraded, and the write lock below
        // would wait on it forever.
        Tables& t = tables();
        QReadLocker locker(&t.lock);
        if (!t.languageFolder.isEmpty())
            candidates << t.languageFolder + QLatin1Char('/') + file;
    }
    for (const QString& path : candidates) {
        Table table;
        if (!parseFile(path, table))
            continue;
        Tables& t = tables();
        QWriteLocker locker(&t.lock);
        t.language = std::move(table);
        return true;
    }
    return false;
}

void UnloadLanguage()
{
    Tables& t = tables();
    QWriteLocker locker(&t.lock);
    t.language.clear();
}

void SetLanguageFolder(const QString& folder)
{
    Tables& t = tables();
    QWriteLocker locker(&t.lock);
    t.languageFolder = folder;
}

bool LoadStringTableFile(const QString& path, bool asLanguage)
{
    // Done first, so that a later first lookup cannot overwrite an English table replaced here.
    ensureEnglish();
    Table table;
    if (!parseFile(path, table))
        return false;
    Tables& t = tables();
    QWriteLocker locker(&t.lock);
    (asLanguage ? t.language : t.english) = std::move(table);
    return true;
}

} // namespace plenvo
