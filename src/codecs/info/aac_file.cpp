#include "codecs/info/aac_file.h"

#include "codecs/info/aac_config.h"
#include "codecs/mp4/mp4_messages.h"
#include "platform/alac/alac_codec.h"
#include "platform/mp4/mp4_file.h"
#include "platform/system/mapped_file.h"
#include "tags/tag_blocks.h"
#include "base/win_error.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plenvo::codecs {

namespace {

constexpr quint32 kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                24000, 22050, 16000, 12000, 11025, 8000};

} // namespace

quint32 AacSampleRateFromIndex(int index)
{
    return index >= 0 && index < 12 ? kRates[index] : 0;
}

AACFile::AACFile(const QString& path, bool showErrors)
    : m_pszPath(path), m_bShowErrors(showErrors)
{
    ScopedFile file(OpenRead(path));
    if (!file.isValid())
        return;
    const qint64 size = GetFileSize64(file.get());
    if (size <= 0)
        return;
    FileMapping mapping;
    if (!mapping.Create(file.get(), false))
        return;
    const MappedView view = mapping.MapView(0);
    if (!view.isValid() || view.size() != size)
        return;
    // A raw stream ends where a tagger's APEv2 tag or ID3v1 record begins.
    const tags::TagBlocks behind = tags::ReadTagBlocks(file.get());
    m_streamEnd = size - behind.apeV2.size() - behind.id3v1.size();
    Parse(view.data(), size);
}

void AACFile::Parse(const uchar* data, qint64 size)
{
    qint64 cur = 0;
    if (size >= 10 && std::memcmp(data, "ID3", 3) == 0) {
        // Synchsafe size: 7 bits of each byte.
        m_nTagSize = ((data[9] & 0x7F) | (data[8] & 0x7F) << 7 | (data[7] & 0x7F) << 14
                      | (data[6] & 0x7F) << 21)
            + 10;
        cur = m_nTagSize;
        if (cur >= size)
            return; // no audio behind the tag
    }
    const qint64 left = size - cur;
    const qint64 ftypAt = cur == 0 ? 4 : cur;
    if (ftypAt + 4 <= size && std::memcmp(data + ftypAt, "ftyp", 4) == 0) {
        m_bMp4 = 1;
        ParseMp4(ftypAt - 4);
        return;
    }
    if (left >= 2 && IsAdtsSync(data + cur)) {
        ParseAdts(data, cur, std::max(cur, m_streamEnd));
        return;
    }
    if (left >= 2 && data[cur] == 'A' && data[cur + 1] == 'D') {
        if (left >= 4 && data[cur + 2] == 'I' && data[cur + 3] == 'F')
            ParseAdif(data, cur + 4, size);
        return;
    }
    for (qint64 i = 0; i + 3 < size; ++i) {
        if (std::memcmp(data + i, "ftyp", 4) == 0 && i >= 4) {
            m_bMp4 = 1;
            ParseMp4(i - 4);
            return;
        }
        if (IsAdtsSync(data + i)) {
            ParseAdts(data, i, std::max(i, m_streamEnd));
            return;
        }
        if (std::memcmp(data + i, "ADIF", 4) == 0) {
            ParseAdif(data, i + 4, size);
            return;
        }
    }
}

void AACFile::ParseAdts(const uchar* data, qint64 pos, qint64 size)
{
    quint64 frames = 0;
    quint64 bytes = 0;
    int rateIndex = -1;
    float framesPerSecond = 0;
    // The end of the last frame taken: a frame starting there continues the
    // stream; one found by resyncing must show that the next frame follows it.
    qint64 lastEnd = -1;
    while (size - pos >= 30) {
        const uchar* p = data + pos;
        if (!IsAdtsSync(p)) {
            ++pos;
            continue;
        }
        const quint32 length = quint32(AdtsFrameLength(p));
        // The stream starts at a frame header whose frame the next one follows
        // (or the file's end): two sync bits in bytes of anything else are no
        // stream, whatever channels they would name.
        if (pos != lastEnd) {
            const qint64 next = pos + length;
            const bool chained =
                length >= 7 && (next == size || (next + 2 <= size && IsAdtsSync(data + next)));
            if (!chained) {
                ++pos;
                continue;
            }
        }
        if (frames == 0) {
            m_bMpeg2 = (p[1] >> 3) & 1;
            rateIndex = (p[2] >> 2) & 0x0F;
            framesPerSecond = float(AacSampleRateFromIndex(rateIndex) / 1024.0);
        }
        // Channel configuration 0 leaves the layout to a program config element,
        // which may open a later frame; a stream where no frame names its
        // channels has none that a reader can lay out.
        if (!m_nChannels)
            m_nChannels = quint16(AdtsFrameChannels(p, size - pos));
        ++frames;
        bytes += length;
        lastEnd = pos + length;
        pos += length ? length : 1;
    }
    // The stream is cut short when its last frame runs past the end, or when
    // the bytes after it, too few for the scan, begin a frame they cannot hold.
    bool cut = lastEnd > size;
    while (!cut && pos == lastEnd && pos < size) {
        const qint64 left = size - pos;
        if (data[pos] != 0xFF || (left >= 2 && !IsAdtsSync(data + pos)))
            break;
        const qint64 length = left >= 6 ? AdtsFrameLength(data + pos) : 0;
        cut = left < 7 || length > left;
        if (length < 7)
            break;
        pos += length;
        lastEnd = pos;
    }
    m_nSampleRate = AacSampleRateFromIndex(rateIndex);
    if (frames > 0) {
        const quint64 mean = bytes / frames;
        m_nBitrate = quint32(quint64(double(mean) * (m_nSampleRate / 1024.0) + 0.5) * 8);
    }
    if (framesPerSecond > 0) {
        const float seconds = float(double(frames) / framesPerSecond);
        m_nDurationMs = int(std::trunc(seconds)) * 1000;
        // Under a second the whole seconds say 0, which would stand for no
        // sound: such a stream is given its own milliseconds.
        if (m_nDurationMs == 0 && frames > 0)
            m_nDurationMs = std::max(1, int(double(frames) * 1024.0 * 1000.0 / AacSampleRateFromIndex(rateIndex)));
    }
    // A rate index without a rate (12 to 15) is a stream we cannot describe.
    m_nCodecKind = frames > 0 && m_nSampleRate != 0 && m_nChannels != 0 ? kAacKindAac : kAacKindUnknown;
    m_nNamedKind = m_nCodecKind;
    if (m_nCodecKind == kAacKindAac && cut) {
        m_bCutShort = true;
        m_nCodecKind = kAacKindUnknown;
        if (m_bShowErrors)
            m_message = m4::FileText(sid::kCutShort, m_pszPath, UserMessage::Icon::Error);
    }
}

void AACFile::ParseAdif(const uchar* data, qint64 pos, qint64 size)
{
    m_bMpeg2 = 1;
    if (pos < size && (data[pos] & 0x80))
        pos += 9;
    if (size - pos < 8) {
        m_nCodecKind = kAacKindAac;
        return;
    }
    const uchar* b = data + pos;
    const bool variable = (b[0] >> 4) & 1;
    m_nBitrate = ((b[0] & 0x0F) << 19) | (b[1] << 11) | (b[2] << 3) | (b[3] >> 5);
    int rateIndex = 0;
    if (!variable) {
        rateIndex = (b[7] >> 3) & 0x0F;
        if (m_nBitrate)
            m_nDurationMs =
                int(std::trunc(double(size - m_nTagSize) / (m_nBitrate / 8.0) * 1000.0));
    } else {
        rateIndex = ((b[4] & 7) << 1) | (b[5] >> 7);
    }
    m_nSampleRate = AacSampleRateFromIndex(rateIndex);
    m_nChannels = 0;
    m_nCodecKind = m_nSampleRate ? kAacKindAac : kAacKindUnknown;
    m_nNamedKind = m_nCodecKind;
}

void AACFile::ParseMp4(qint64 start)
{
    ScopedFile file(OpenRead(m_pszPath));
    if (!file.isValid()) {
        m_nCodecKind = kAacKindMp4Unreadable;
        m_message = m4::FileText(sid::kCannotBeOpened, m_pszPath, UserMessage::Icon::Information);
        return;
    }
    mp4::Mp4Movie movie;
    const mp4::Mp4ReadResult read = mp4::ReadMp4Movie(file.get(), &movie, start);
    if (read.status == mp4::Mp4Status::ReadFailed) {
        m_nCodecKind = kAacKindMp4Unreadable;
        m_message = m4::FileSystemError(m_pszPath, GetLastError());
        return;
    }
    m_bOtherTracks = read.ok() && mp4::HasTracksBesideSound(movie);
    m_bFragmented = read.ok() && movie.fragmented();
    for (const mp4::Mp4Track& t : movie.tracks) {
        // Named by its sample description even where that is damaged.
        if (m_nNamedKind == kAacKindUnknown) {
            if (t.namedFormat == mp4::FourCC("alac"))
                m_nNamedKind = kAacKindAlac;
            else if (t.namedFormat == mp4::FourCC("mp4a"))
                m_nNamedKind = kAacKindAac;
        }
    }
    // A track whose decoder configuration is damaged has no counts of its own
    // to show: its channels, depth and rate would be read from those bytes.
    const auto configured = [](const mp4::Mp4Track& t) {
        if (t.entry.format == mp4::FourCC("alac")) {
            alac::AlacConfig config;
            return alac::AlacConfig::parse(t.entry.alacConfig, &config) && t.entry.alacConfig.size() == 24
                && config.valid();
        }
        const bool aac = t.entry.objectType == 0x40 || t.entry.objectType == 0x67;
        return t.entry.format == mp4::FourCC("mp4a")
            && (!aac || AudioSpecificConfigAccepted(t.entry.decoderConfig));
    };
    int track = -1;
    if (read.ok() && mp4::IsAcceptedStreamInfoBrand(movie.majorBrand)) {
        for (size_t i = 0; i < movie.tracks.size() && track < 0; ++i) {
            if (movie.tracks[i].usable() && configured(movie.tracks[i]))
                track = int(i);
        }
    }
    if (track < 0) {
        m_nCodecKind = kAacKindMp4Incomplete;
        m_bCutShort = read.cutShort;
        if (m_bShowErrors)
            m_message = m_bCutShort ? m4::FileText(sid::kCutShort, m_pszPath, UserMessage::Icon::Error)
                                    : m4::Plain(sid::kMp4OpeningStopped, UserMessage::Icon::Error);
        return;
    }
    const mp4::Mp4Track& t = movie.tracks[size_t(track)];
    quint64 payload = 0;
    for (uint32_t s : t.sampleSizes)
        payload += s;
    if (t.entry.format == mp4::FourCC("alac")) {
        const auto* c = reinterpret_cast<const uchar*>(t.entry.alacConfig.constData());
        m_nChannels = c[9];
        m_nBitsPerSample = c[5];
        m_nSampleRate = mp4::Be32(c + 20);
        // The cookie's average rate is whatever its writer put there (some put
        // the PCM rate): the rate of the samples themselves is taken below.
        m_nObjectType = 60;
        m_nCodecKind = kAacKindAlac;
    } else {
        m_nChannels = quint16(t.entry.channels);
        // MP4 writers put 2 in the sample entry whatever the stream holds; the
        // AudioSpecificConfig names the real layout.
        if (const int configured = AudioSpecificConfigChannels(t.entry.decoderConfig))
            m_nChannels = quint16(configured);
        m_nBitsPerSample = quint16(t.entry.sampleSize);
        m_nSampleRate = t.entry.rateField >> 16;
        if (!m_nSampleRate)
            m_nSampleRate = t.timescale;
        m_nBitrate = t.entry.avgBitrate;
        m_nObjectType = t.entry.objectType;
        if (m_nObjectType == 0x40 || m_nObjectType == 0x67) {
            m_bMpeg2 = m_nObjectType == 0x67;
            m_nCodecKind = kAacKindAac;
        }
    }
    m_nMediaDuration = quint32(t.duration);
    const double scale = t.timescale ? t.timescale : m_nSampleRate;
    m_dDurationSec = scale > 0 ? double(t.duration) / scale : 0;
    // An edit list names the sound without the encoder's delay and padding (a
    // fragmented movie may leave its length open: 0).
    if (t.hasEdit && t.editMediaTime >= 0 && t.editDuration && movie.movieTimescale)
        m_dDurationSec = double(t.editDuration) / movie.movieTimescale;
    // Tables and durations are the file's word: a rate or length beyond the
    // fields' range is cut to it. A fragmented file's esds was written before
    // its sound, so it names the rate asked for, not the one its samples have.
    if ((!m_nBitrate || t.fragmented) && m_dDurationSec > 0)
        m_nBitrate = quint32(std::min(double(payload) * 8.0 / m_dDurationSec, double(UINT32_MAX)));
    m_nDurationMs = int(std::trunc(std::clamp(m_dDurationSec * 1000.0, 0.0, double(INT_MAX))));
}

} // namespace plenvo::codecs
