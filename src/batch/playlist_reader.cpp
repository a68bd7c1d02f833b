/*
 * Turns an M3U or M3U8 file into a list of cleaned paths. ReadPlaylist runs the chain: extension,
 * open and size checks, one whole read, decoding to text, then splitting into paths against the
 * playlist's own folder. A failed check returns at once with an error and opened still false.
 * Nothing here tests whether the named files exist; MissingPlaylistEntriesMessage words its text
 * from the list it is given.
 */
#include "batch/playlist_reader.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/file_type_tests.h"
#include "platform/system/file_io.h"
#include "tags/code_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace plenvo {

namespace {

bool HasUrlScheme(const QString& line)
{
    // The "//" is required, so a drive path such as C:\Music\a.mp3 is not taken for a URL.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(line).hasMatch();
}

} // namespace

QString DecodePlaylistText(const QByteArray& bytes, bool m3u8)
{
    QByteArrayView view(bytes);
    const bool bom = view.startsWith("\xEF\xBB\xBF");
    if (bom)
        view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily; storing into a QString runs it, so hasError() below has its
    // answer. The stateless flag makes a sequence cut off at the end an error too.
    QString text = utf8.decode(view);
    if (m3u8 || bom || !utf8.hasError())
        return text;
    // No byte-order mark was cut here, so view still spans all the bytes. A lone E9 byte before
    // ".mp3" is invalid UTF-8 and brings an .m3u here.
    return tags::DecodeSystemCodePage(view.data(), view.size());
}

QStringList PlaylistPaths(const QString& text, const QString& folder)
{
    QStringList paths;
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The end of the text after the last line end is no line.
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        if (line.startsWith(QLatin1Char('#')) || HasUrlScheme(line))
            continue;
        // Must precede the slash test, so that "\Music\a.mp3" counts as rooted and gets no base.
        line.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!line.startsWith(QLatin1Char('/')))
            line.prepend(base);
        // With folder "/music/lists", "..\a.mp3" becomes "/music/lists/../a.mp3", then
        // "/music/a.mp3"; the disk is not consulted.
        paths.append(QDir::cleanPath(line));
    }
    return paths;
}

UserMessage MissingPlaylistEntriesMessage(const QString& playlistPath, const QStringList& missing)
{
    if (missing.size() == 1) {
        UserMessage m = FileTextMessage(sid::kCannotBeFound, missing.front());
        m.icon = UserMessage::Icon::Information;
        return m;
    }
    // A box stays readable: a few names, and the rest only counted.
    constexpr qsizetype kNamesShown = 5;
    QString names;
    for (qsizetype i = 0; i < missing.size() && i < kNamesShown; ++i)
        names += QStringLiteral("\n") + missing[i];
    if (missing.size() > kNamesShown)
        names += QStringLiteral("\n") + LoadString(sid::kPlaylistMissingMore);
    // One arg() call fills all three places in a single pass, so a "%2" inside a file name stays
    // as it is.
    const QString text = LoadString(sid::kPlaylistMissingFiles)
                             .arg(QString::number(missing.size()), playlistPath, names);
    UserMessage m = TextMessage(text, UserMessage::Icon::Information);
    return m;
}

PlaylistRead ReadPlaylist(const QString& playlistPath)
{
    PlaylistRead result;
    const bool m3u8 = IsM3u8Extension(playlistPath);
    if (!m3u8 && !IsM3uExtension(playlistPath)) {
        // A list of another kind (.pls, .xspf, or no list at all) is not read:
        // the user is told why nothing came of it.
        result.error = TextMessage(LoadString(sid::kPlaylistNotM3u).arg(playlistPath), UserMessage::Icon::Warning);
        return result;
    }
    QFile file;
    if (!OpenReadQFile(file, playlistPath)) {
        result.error = FileTextMessage(sid::kCannotBeOpened, playlistPath);
        result.error.icon = UserMessage::Icon::Warning;
        return result;
    }
    // Playlists are small; a file beyond this is no playlist and is not read whole.
    constexpr qint64 kMaxPlaylistBytes = 64 * 1024 * 1024;
    if (file.size() > kMaxPlaylistBytes) {
        result.error = FileTextMessage(sid::kHasErrors, playlistPath);
        result.error.icon = UserMessage::Icon::Warning;
        return result;
    }
    const QByteArray bytes = file.readAll();
    // readAll() can return part of the data on failure; without this check a shortened list would
    // pass as complete.
    if (file.error() != QFileDevice::NoError) {
        result.error = FileTextMessage(sid::kHasErrors, playlistPath);
        result.error.icon = UserMessage::Icon::Warning;
        return result;
    }
    result.opened = true;
    result.paths = PlaylistPaths(DecodePlaylistText(bytes, m3u8), FolderPart(QDir::cleanPath(
                                                                      QFileInfo(playlistPath).absoluteFilePath())));
    return result;
}

} // namespace plenvo
