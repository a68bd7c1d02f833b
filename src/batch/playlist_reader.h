#pragma once
// M3U and M3U8 playlists: the paths they name, resolved against the playlist's
// folder. Lines with a URL scheme are dropped, never fetched.
#include "base/user_message.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace plenvo {

struct PlaylistRead {
    bool opened = false;
    UserMessage error;     // the playlist could not be opened or read
    QStringList paths;     // in playlist order, absolute, '/' separated
};

// The text of a playlist's bytes: .m3u8 as UTF-8, .m3u as UTF-8 when valid, else
// Windows-1252; a UTF-8 byte-order mark is skipped only when present.
QString DecodePlaylistText(const QByteArray& bytes, bool m3u8);
// The paths of decoded playlist text: comment ("#") and URL lines dropped, CR LF
// or LF, "\" read as "/", relative lines against folder.
QStringList PlaylistPaths(const QString& text, const QString& folder);
// The one message for the files a playlist names that do not exist: one file
// is named as "Sorry, but the file ... cannot be found."; more are counted, with
// the first few named.
UserMessage MissingPlaylistEntriesMessage(const QString& playlistPath, const QStringList& missing);
// Reads the playlist file (a .m3u or .m3u8 path; anything else is not read and
// gives its error).
PlaylistRead ReadPlaylist(const QString& playlistPath);

} // namespace plenvo
