#include "app/services/file_types.h"

#include "app/state/dialog_state.h"

#include <initializer_list>

namespace plenvo {

namespace {

bool EndsWithAny(const QString& name, std::initializer_list<const char16_t*> extensions)
{
    for (const char16_t* ext : extensions) {
        if (name.endsWith(QStringView(ext), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

bool IsMp3FileName(const QString& name)
{
    return EndsWithAny(name, {u".mp3", u".mpga"});
}

bool IsWavFileName(const QString& name)
{
    return EndsWithAny(name, {u".wav", u".wave"});
}

bool IsAacFileName(const QString& name)
{
    return EndsWithAny(name, {u".aac", u".m4a", u".m4b", u".m4p", u".m4r", u".mp4"});
}

bool IsOggFileName(const QString& name)
{
    return EndsWithAny(name, {u".ogg"});
}

bool IsApeFileName(const QString& name)
{
    return EndsWithAny(name, {u".ape"});
}

bool IsFlacFileName(const QString& name)
{
    return EndsWithAny(name, {u".flac", u".fla"});
}

int FileTypeForOpen(const QString& name)
{
    if (IsMp3FileName(name))
        return 1;
    if (IsWavFileName(name))
        return 0;
    if (IsAacFileName(name))
        return 5;
    if (IsOggFileName(name))
        return 3;
    if (IsApeFileName(name))
        return 4;
    return 2;
}

bool IsListedAudioFile(const QString& name)
{
    return IsMp3FileName(name) || IsWavFileName(name) || IsAacFileName(name)
        || IsFlacFileName(name) || IsApeFileName(name) || IsOggFileName(name);
}

NamedKind KindOfName(const QString& name)
{
    if (IsWavFileName(name))
        return NamedKind::Wav;
    if (IsMp3FileName(name))
        return NamedKind::Mp3;
    if (IsFlacFileName(name))
        return NamedKind::Flac;
    if (IsOggFileName(name))
        return NamedKind::Ogg;
    if (IsApeFileName(name))
        return NamedKind::Ape;
    if (name.endsWith(u".aac", Qt::CaseInsensitive))
        return NamedKind::RawAac;
    if (IsAacFileName(name))
        return NamedKind::Mp4;
    return NamedKind::None;
}

NamedKind DocumentKind(int fileType, bool inMp4)
{
    switch (fileType) {
    case FILE_TYPE_WAV: return NamedKind::Wav;
    case FILE_TYPE_MP3: return NamedKind::Mp3;
    case FILE_TYPE_FLAC: return NamedKind::Flac;
    case FILE_TYPE_OGG: return NamedKind::Ogg;
    case FILE_TYPE_APE: return NamedKind::Ape;
    case FILE_TYPE_AAC: return inMp4 ? NamedKind::Mp4 : NamedKind::RawAac;
    case FILE_TYPE_ALAC: return NamedKind::Mp4;
    default: return NamedKind::None;
    }
}

QString DocumentExtension(NamedKind kind, const QString& sourcePath)
{
    const qsizetype slash = sourcePath.lastIndexOf(u'/');
    const qsizetype dot = sourcePath.lastIndexOf(u'.');
    if (kind != NamedKind::None && dot > slash && KindOfName(sourcePath) == kind)
        return sourcePath.mid(dot + 1);
    switch (kind) {
    case NamedKind::Wav: return QStringLiteral("wav");
    case NamedKind::Mp3: return QStringLiteral("mp3");
    case NamedKind::Flac: return QStringLiteral("flac");
    case NamedKind::Ogg: return QStringLiteral("ogg");
    case NamedKind::Ape: return QStringLiteral("ape");
    case NamedKind::RawAac: return QStringLiteral("aac");
    case NamedKind::Mp4: return QStringLiteral("m4a");
    case NamedKind::None: break;
    }
    return QString();
}

} // namespace plenvo
