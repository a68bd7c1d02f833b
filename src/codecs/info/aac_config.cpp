#include "codecs/info/aac_config.h"

#include <neaacdec.h>

namespace plenvo::codecs {

namespace {

// MSB-first bits of a byte range; a read past the end fails this and every
// later read.
class Bits {
public:
    Bits(const uchar* data, qint64 size) : m_data(data), m_bits(size > 0 ? size * 8 : 0) {}

    // The next n bits (n <= 24), or -1.
    int read(int n)
    {
        if (m_pos < 0 || m_pos + n > m_bits) {
            m_pos = -1;
            return -1;
        }
        int v = 0;
        for (int i = 0; i < n; ++i, ++m_pos)
            v = (v << 1) | ((m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1);
        return v;
    }
    bool ok() const { return m_pos >= 0; }

private:
    const uchar* m_data;
    qint64 m_bits;
    qint64 m_pos = 0;
};

// The channels a program config element lays out: one per single channel or
// LFE element, two per channel pair, over the front, side and back groups.
// Coupling channels and data elements carry no output channel.
int PceChannels(Bits& b)
{
    b.read(4); // element instance tag
    b.read(2); // object type
    b.read(4); // sampling frequency index
    const int groups = b.read(4) + b.read(4) + b.read(4); // front, side, back
    const int lfe = b.read(2);
    b.read(3); // associated data elements
    b.read(4); // coupling channel elements
    for (int mixdown : {4, 4, 3}) // mono, stereo and matrix mixdown
        if (b.read(1) == 1)
            b.read(mixdown);
    if (!b.ok())
        return 0;
    int channels = 0;
    for (int i = 0; i < groups; ++i) {
        channels += b.read(1) == 1 ? 2 : 1;
        b.read(4); // element tag
    }
    for (int i = 0; i < lfe; ++i)
        b.read(4);
    channels += lfe;
    return b.ok() ? channels : 0;
}

int ObjectType(Bits& b)
{
    const int type = b.read(5);
    return type == 31 ? 32 + b.read(6) : type;
}

void SkipSamplingFrequency(Bits& b)
{
    if (b.read(4) == 15)
        b.read(24);
}

// The object types whose configuration is a GASpecificConfig, the one that
// carries a PCE.
bool IsGeneralAudio(int type)
{
    switch (type) {
    case 1: case 2: case 3: case 4: case 6: case 7:
    case 17: case 19: case 20: case 21: case 22: case 23:
        return true;
    default:
        return false;
    }
}

constexpr int kPceElement = 5; // id_syn_ele of a program config element

} // namespace

int ChannelConfigurationChannels(int configuration)
{
    if (configuration >= 1 && configuration <= 6)
        return configuration;
    return configuration == 7 ? 8 : 0;
}

int AudioSpecificConfigChannels(const QByteArray& config)
{
    Bits b(reinterpret_cast<const uchar*>(config.constData()), config.size());
    int type = ObjectType(b);
    SkipSamplingFrequency(b);
    const int configuration = b.read(4);
    if (!b.ok())
        return 0;
    if (configuration != 0)
        return ChannelConfigurationChannels(configuration);
    // Explicit SBR or parametric stereo: the core's type follows.
    if (type == 5 || type == 29) {
        SkipSamplingFrequency(b);
        type = ObjectType(b);
        if (type == 22)
            b.read(4);
    }
    if (!b.ok() || !IsGeneralAudio(type))
        return 0;
    b.read(1); // frame length flag
    if (b.read(1) == 1) // depends on a core coder
        b.read(14);
    b.read(1); // extension flag
    return b.ok() ? PceChannels(b) : 0;
}

bool AudioSpecificConfigAccepted(const QByteArray& config)
{
    if (config.isEmpty())
        return false;
    mp4AudioSpecificConfig asc{};
    QByteArray bytes = config; // the library takes a writable pointer
    return NeAACDecAudioSpecificConfig(reinterpret_cast<unsigned char*>(bytes.data()),
                                       (unsigned long)bytes.size(), &asc)
        >= 0;
}

int AdtsFrameChannels(const uchar* frame, qint64 size)
{
    if (size < 7 || frame[0] != 0xFF || (frame[1] & 0xF6) != 0xF0)
        return 0;
    const int configuration = ((frame[2] & 1) << 2) | (frame[3] >> 6);
    if (configuration != 0)
        return ChannelConfigurationChannels(configuration);
    // With a CRC the header is followed by the raw data block positions and the
    // check word.
    const bool crc = (frame[1] & 1) == 0;
    const qint64 header = 7 + (crc ? 2 + 2 * (frame[6] & 3) : 0);
    const qint64 length = AdtsFrameLength(frame);
    const qint64 end = qMin(size, length);
    if (end <= header)
        return 0;
    Bits b(frame + header, end - header);
    return b.read(3) == kPceElement ? PceChannels(b) : 0;
}

} // namespace plenvo::codecs
