/*
 * Makes the program the default for a group of audio types on a freedesktop system by writing a
 * desktop entry and editing the user's mimeapps.list. One static table of types feeds both: the
 * entry lists the MIME types of the whole table, while mimeapps.list changes only for the type
 * being registered. RegisterFileAssociation does the disk work in that order, and the functions
 * that build the two texts work purely in memory.
 */
#include "platform/system/file_associations.h"

#include "platform/system/file_ops.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <functional>

namespace plenvo {

namespace {
const QString kAudioFormats = QStringLiteral("AAC\\ALAC Audio Formats");

// A missing file counts as success with empty contents. Only a file that exists but cannot be
// opened clears ok, which keeps the caller from replacing it with a text built from nothing.
QByteArray ReadIfExists(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = true;
    if (!f.exists())
        return QByteArray();
    if (!f.open(QIODevice::ReadOnly)) {
        *ok = false;
        return QByteArray();
    }
    return f.readAll();
}

// A mimeapps.list value ("a.desktop;b.desktop;") without `id`.
QByteArray IdsWithout(const QByteArray& list, const QByteArray& id)
{
    QByteArray kept;
    // Blank items are dropped and each kept id gets its own semicolon, so "a.desktop; b.desktop"
    // without a.desktop becomes "b.desktop;".
    for (const QByteArray& other : list.split(';')) {
        if (!other.trimmed().isEmpty() && other.trimmed() != id)
            kept += other.trimmed() + ";";
    }
    return kept;
}
} // namespace

const std::vector<AssociationType>& AssociationTypes()
{
    static const std::vector<AssociationType> types{
        {32995, {"wav"}, {"audio/x-wav", "audio/wav", "audio/vnd.wave"}, "WAV Format Sound", 565},
        {32994, {"mp3"}, {"audio/mpeg"}, "MP3 Format Sound", 564},
        {32799, {"flac"}, {"audio/flac", "audio/x-flac"}, "FLAC Format Sound", 623},
        {32798, {"ogg"}, {"audio/ogg", "audio/x-vorbis+ogg"}, "Ogg Format Sound", 86},
        {32812, {"ape"}, {"audio/x-ape"}, "APE Format Sound", 311},
        // The program opens any .mp4 it is given, but claims no video: a film is
        // an .mp4 too, and it holds a track beside the sound.
        {32819,
         {"aac", "mp4", "m4a", "m4b", "m4p", "m4r"},
         {"audio/aac", "audio/x-aac", "audio/aacp", "audio/mp4", "audio/x-m4a", "audio/x-m4b", "audio/x-m4p",
          "audio/x-m4r"},
         kAudioFormats,
         659,
         {"video/mp4"}},
    };
    return types;
}

// The result points into the static table, so it stays valid between calls and the caller must not
// delete it. Null means that no type has this id.
const AssociationType* FindAssociationType(unsigned commandId)
{
    for (const AssociationType& t : AssociationTypes()) {
        if (t.commandId == commandId)
            return &t;
    }
    return nullptr;
}

// Turns a path into a single argument for the Exec key. An empty result means the path cannot be
// written there, and RegisterFileAssociation then stops before it touches the disk.
QString DesktopExecArgument(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // A line break in the path would end the Exec line, so control characters are refused rather
    // than escaped.
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QString();
    }
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (const QChar c : path)
        quote = quote || reserved.contains(c);
    QString arg;
    if (quote) {
        arg += QLatin1Char('"');
        for (const QChar c : path) {
            // These four keep a special meaning inside double quotes, so each needs a backslash;
            // the other reserved characters need only the quotes.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                arg += QLatin1Char('\\');
            arg += c;
        }
        arg += QLatin1Char('"');
    } else {
        arg = path;
    }
    // A percent sign starts a field code in Exec, so a literal one is doubled.
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The Exec value is a string value first: its backslashes are escaped once more.
    arg.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // This pass comes last because it must also double the backslashes added by the quoting:
    // /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b".
    return arg;
}

QByteArray DesktopEntryText(const QString& executable)
{
    QStringList mimeTypes;
    for (const AssociationType& t : AssociationTypes())
        mimeTypes += t.mimeTypes;
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Plenvo 8.8\n");
    text += QStringLiteral("Comment=Measure and change the loudness of audio files\n");
    // The %f is added after the escaping, so it remains a field code, which the launcher replaces
    // with the file to open.
    text += QStringLiteral("Exec=") + DesktopExecArgument(executable) + QStringLiteral(" %f\n");
    text += QStringLiteral("Icon=audio-x-generic\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=AudioVideo;Audio;\n");
    text += QStringLiteral("MimeType=") + mimeTypes.join(QLatin1Char(';')) + QStringLiteral(";\n");
    return text.toUtf8();
}

QByteArray SetDefaultsInMimeApps(const QByteArray& text, const QStringList& mimeTypes,
                                 const QString& desktopId, const QStringList& givenBack)
{
    // Lines are kept as they are; only the keys of our types in the two groups change.
    QList<QByteArray> lines = text.split('\n');
    // Text that ends in a line break splits into one extra empty piece. Left in, it would add a
    // blank line on each run, because the final join appends a line break again.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QByteArray id = desktopId.toUtf8();

    // Sets the key of each type within one group, adding the group at the end of the file if it is
    // absent. The callback gets the key's old value, empty when there is none, and returns the new
    // one.
    auto setInGroup = [&](const QByteArray& group, const std::function<QByteArray(const QByteArray&)>& value) {
        qsizetype start = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].trimmed() == "[" + group + "]") {
                start = i;
                break;
            }
        }
        if (start < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QByteArray());
            lines.append("[" + group + "]");
            start = lines.size() - 1;
        }
        // The end is exclusive: the next group's header or the end of the file. Keys of the same
        // name in other groups are thus left alone.
        qsizetype end = start + 1;
        while (end < lines.size() && !lines[end].trimmed().startsWith('['))
            ++end;
        for (const QString& type : mimeTypes) {
            const QByteArray key = type.toUtf8();
            bool found = false;
            for (qsizetype i = start + 1; i < end; ++i) {
                const qsizetype eq = lines[i].indexOf('=');
                if (eq > 0 && lines[i].left(eq).trimmed() == key) {
                    lines[i] = key + "=" + value(lines[i].mid(eq + 1).trimmed());
                    found = true;
                    break;
                }
            }
            if (!found) {
                // Before the blank lines that end the group.
                qsizetype at = end;
                // With the header at 0, a key at 1, a blank line at 2 and the next header at 3,
                // the new key goes in at 2 and the end moves to 4.
                while (at > start + 1 && lines[at - 1].trimmed().isEmpty())
                    --at;
                lines.insert(at, key + "=" + value(QByteArray()));
                // The insertion pushed the next header down, and the following types search up to
                // this bound.
                ++end;
            }
        }
    };
    // Our id out of a given-back type's lists, in the two groups that name programs.
    bool naming = false;
    // The index advances only at the bottom of the loop, since after a removal the next line
    // already sits at i.
    for (qsizetype i = 0; i < lines.size();) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype eq = lines[i].indexOf('=');
        if (line.startsWith('[')) {
            // Decided anew at each header, so a group such as [Removed Associations] is not
            // edited.
            naming = line == "[Default Applications]" || line == "[Added Associations]";
        } else if (naming && eq > 0 && givenBack.contains(QString::fromUtf8(lines[i].left(eq).trimmed()))) {
            const QByteArray value = lines[i].mid(eq + 1);
            const QByteArray kept = IdsWithout(value, id);
            // Compared with the same list in tidied form, so that a line differing only in spacing
            // or a final semicolon is not rewritten.
            if (kept != IdsWithout(value, QByteArray())) {
                if (kept.isEmpty()) {
                    lines.removeAt(i);
                    continue;
                }
                lines[i] = lines[i].left(eq).trimmed() + "=" + kept;
            }
        }
        ++i;
    }
    // The former default is replaced outright, whereas the added associations below keep the other
    // programs behind ours: "a.desktop;" becomes our id followed by "a.desktop;".
    setInGroup("Default Applications", [&](const QByteArray&) { return id + ";"; });
    setInGroup("Added Associations", [&](const QByteArray& old) { return id + ";" + IdsWithout(old, id); });
    return lines.join('\n') + "\n";
}

// Each failing step returns at once with the path it concerned in failedPath. Earlier steps are
// not undone, so the desktop entry may remain when mimeapps.list could not be written.
AssociationResult RegisterFileAssociation(const AssociationType& type, const QString& executable,
                                          const QString& dataHome, const QString& configHome)
{
    AssociationResult result;
    const QString data = dataHome.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        : dataHome;
    const QString config = configHome.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        : configHome;
    const QString applications = data + QStringLiteral("/applications");
    if (DesktopExecArgument(executable).isEmpty() || data.isEmpty() || config.isEmpty()) {
        result.failedPath = executable;
        return result;
    }
    if (!QDir().mkpath(applications)) {
        result.failedPath = applications;
        return result;
    }
    const QString entry = applications + QLatin1Char('/') + QLatin1String(kDesktopEntryName);
    // Written before mimeapps.list, so that the list does not name an entry that could not be
    // created.
    if (!WriteFileAtomically(entry, DesktopEntryText(executable))) {
        result.failedPath = entry;
        return result;
    }
    const QString mimeApps = config + QStringLiteral("/mimeapps.list");
    bool readable = false;
    const QByteArray old = ReadIfExists(mimeApps, &readable);
    // The order of the tests matters: an unreadable list ends the chain before anything is written
    // over it.
    if (!readable || !QDir().mkpath(config)
        || !WriteFileAtomically(mimeApps, SetDefaultsInMimeApps(old, type.mimeTypes,
                                                                QLatin1String(kDesktopEntryName),
                                                                type.givenBack))) {
        result.failedPath = mimeApps;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace plenvo
