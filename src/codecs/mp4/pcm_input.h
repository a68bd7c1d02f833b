#pragma once
// The PCM WAV the AAC and ALAC encoders read: its format and data chunk, read
// through positional reads (no 32-bit window arithmetic: packets and blocks
// never split at a view boundary).
#include "base/user_message.h"
#include "platform/system/file_io.h"

#include <QByteArray>
#include <QString>

namespace plenvo::codecs {

struct PcmInput {
    ScopedFile file;
    QString path;
    QByteArray fmtBody;
    int formatTag = 0; // 1 PCM, 3 IEEE float (extensible forms folded in)
    int channels = 0;
    int bits = 0;
    int blockAlign = 0;
    quint32 sampleRate = 0;
    qint64 dataOffset = 0;
    qint64 dataSize = 0; // whole frames, bounded by the file
    qint64 frameBytes() const { return qint64(channels) * (bits / 8); }
};

// Opens and checks the WAV; false with the message when it is not one. PCM of
// a layout no encoder takes (more than two channels, odd bits) still fills the
// layout's fields.
bool OpenPcmInput(const QString& path, PcmInput* input, UserMessage* message);

// One sample of 8, 16, 24 or 32-bit integer or 32-bit float data as 16 bits,
// the way every encoder taking 16-bit samples widens or narrows it (8-bit:
// (byte - 128) x 256; wider data as its 16-bit copy holds it).
int16_t SampleTo16At(const uchar* p, int formatTag, int bits);

} // namespace plenvo::codecs
