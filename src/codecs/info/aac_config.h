#pragma once
// Channel counts that AAC streams declare: the channel configuration of an
// AudioSpecificConfig or an ADTS header, or, when that is 0, the program config
// element (PCE) that lays the channels out. Every read stays inside the bytes
// given, whatever they hold.
#include <QByteArray>
#include <QtGlobal>

namespace plenvo::codecs {

// Channels of a channel configuration 1 to 7 (7 is 7.1, eight channels); 0 for
// 0 (a PCE tells) and for the reserved values.
int ChannelConfigurationChannels(int configuration);

// The channels an AudioSpecificConfig declares; 0 when its bytes do not say.
int AudioSpecificConfigChannels(const QByteArray& config);

// Whether the decoder library takes the AudioSpecificConfig: a track it refuses
// has no sound anyone can read, whatever its other bytes say.
bool AudioSpecificConfigAccepted(const QByteArray& config);

// An ADTS frame header starts at p (two bytes readable): the sync word and
// layer 0.
inline bool IsAdtsSync(const uchar* p) { return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }

// The length in bytes, header included, that the ADTS frame header at `frame`
// gives (six bytes readable).
inline qint64 AdtsFrameLength(const uchar* frame)
{
    return ((frame[3] & 3) << 11) | (frame[4] << 3) | (frame[5] >> 5);
}

// The channels of the ADTS frame whose header starts at `frame`, `size` bytes
// readable from there: its channel configuration, or the PCE that opens the
// frame's first raw data block; 0 when neither says.
int AdtsFrameChannels(const uchar* frame, qint64 size);

} // namespace plenvo::codecs
