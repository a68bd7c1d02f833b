#pragma once
// Writing a new MP4 file with one AAC track and the chapter tracks carried over (what the program asked of mp4v2:
// create, time scale, audio track, ES configuration, samples, metadata items,
// optimize). The samples go to a temporary beside the target; Finish writes the
// movie box ahead of the media data into another temporary, flushes it and
// renames it over the target. Nothing appears under the target's name before.
#include "platform/mp4/mp4_chapters.h"
#include "platform/system/file_io.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace plenvo::mp4 {

class Mp4AacWriter {
public:
    Mp4AacWriter() = default;
    ~Mp4AacWriter();
    Mp4AacWriter(const Mp4AacWriter&) = delete;
    Mp4AacWriter& operator=(const Mp4AacWriter&) = delete;

    // False with the last error set.
    bool Create(const QString& target);
    void SetTimeScale(uint32_t movieTimeScale) { m_movieScale = movieTimeScale; }
    // The track's time scale is the sample rate. avgBitrate: the rate asked of
    // the encoder; the file names the rate its samples really have, as readers
    // compute it, and this one only for a track without sound.
    void SetAudioTrack(uint32_t sampleRate, int channels, const QByteArray& decoderConfig,
                       uint32_t avgBitrate);
    // The movie's user data box (the items), written as given; empty: none.
    void SetUserData(const QByteArray& udta) { m_udta = udta; }
    // Chapter tracks (named by the sound's tref, their samples behind the
    // sound's) and a chpl list in the user data, carried from a source.
    void SetChapters(const ChapterCarry& chapters) { m_chapters = chapters; }
    // The encoder delay to skip and the frames of sound to keep (an edit list).
    void SetEdit(uint64_t delay, uint64_t frames);
    bool WriteSample(const uchar* data, uint32_t size, uint32_t duration);
    // False with the last error set; the target is then untouched.
    bool Finish();
    void Abandon();

    uint64_t payloadBytes() const { return m_payload; }

private:
    QByteArray BuildMoov(uint64_t firstSample, bool co64) const;

    QString m_target;
    QString m_samplesPath;
    FileHandle m_samples = kInvalidFile;
    uint64_t m_payload = 0;
    uint32_t m_movieScale = 90000;
    uint32_t m_rate = 44100;
    int m_channels = 2;
    QByteArray m_config;
    uint32_t m_avgBitrate = 0;
    uint32_t m_maxBitrate = 0;
    uint64_t m_delay = 0;
    uint64_t m_frames = 0;
    bool m_edit = false;
    QByteArray m_udta;
    ChapterCarry m_chapters;
    std::vector<uint32_t> m_sizes;
    std::vector<uint32_t> m_durations;
};

} // namespace plenvo::mp4
