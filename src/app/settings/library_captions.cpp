#include "app/settings/library_captions.h"

#include <FLAC/format.h>
#include <lame/lame.h>
#include <vorbis/codec.h>
extern "C" {
#include <libavcodec/avcodec.h>
}

namespace plenvo::settings_ui {

QString Mp3PageCaption()
{
    return QStringLiteral("MP3 - LAME ") + QString::fromLatin1(get_lame_short_version());
}

QString FlacPageCaption()
{
    return QStringLiteral("FLAC ") + QString::fromLatin1(FLAC__VERSION_STRING);
}

QString OggPageCaption()
{
    // "Xiph.Org libVorbis I 20200704 (Reducing Environment)" -> "libVorbis I 20200704"
    QString v = QString::fromLatin1(vorbis_version_string());
    v.remove(QStringLiteral("Xiph.Org "));
    if (const int paren = v.indexOf(u'('); paren > 0)
        v = v.left(paren);
    return QStringLiteral("Ogg Vorbis - ") + v.trimmed();
}

QString ApePageCaption()
{
    // The encoder is the program's own (libavcodec reads the files back).
    return QStringLiteral("APE - Monkey's Audio");
}

namespace {
// "libavcodec 59.37": the library's own version, not the package's.
QString LibavcodecName()
{
    const unsigned v = avcodec_version();
    return QStringLiteral("libavcodec %1.%2").arg(v >> 16).arg((v >> 8) & 0xFF);
}
} // namespace

QString AacPageCaption()
{
    return QStringLiteral("AAC/MP4 - ") + LibavcodecName();
}

QString AlacPageCaption()
{
    return QStringLiteral("ALAC/MP4 - ") + LibavcodecName();
}

QString WavPageCaption()
{
    return QStringLiteral("Wave (Waveform Audio File Format)");
}

} // namespace plenvo::settings_ui
