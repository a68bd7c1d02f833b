#include "app/services/file_types.h"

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

} // namespace plenvo
