#pragma once
// PCM WAV into AAC: a new MP4 file with one AAC track and the carried tags, or
// a raw AAC stream framed with ADTS headers so that the program (and anyone)
// can read it again. The encoder is drained, so no sound is lost at the end,
// and the encoder delay is named by an edit list, so the MP4's length is the
// source's.
#include "base/job_host.h"
#include "base/user_message.h"
#include "codecs/mp4/m4_progress.h"
#include "platform/mp4/mp4_chapters.h"
#include "tags/tag_blocks.h"

#include <QString>

#include <functional>

namespace plenvo::tags {
struct TagStore;
}

namespace plenvo::codecs {

enum class AacContainer { Mp4, Raw };

// The output container by the source's container, the job mode (-1 none, 0
// batch normalize, 2 batch convert, 3 converter APE/AAC to AAC, 4 batch AAC to
// AAC) and the "Extension" setting (2 = AAC).
AacContainer ChooseAacContainer(bool sourceIsMp4, int modeCode, int extension);

struct AacEncodeJob {
    QString wavPath;
    // The file a refusal of the source names: the user's own, of which wavPath
    // may be a decoded or resampled copy (wavPath when empty).
    QString reportedPath;
    QString outPath;
    AacContainer container = AacContainer::Mp4;
    // As asked; the encode uses aac::faacEncUsableBitRate of it.
    unsigned long bitRatePerChannel = 64000;
    int objectType = 2;
    // The store whose items go into MP4 output (none when null); the tool item
    // is the encoder's own.
    const tags::TagStore* tags = nullptr;
    // MP4 output: the chapter tracks and chapter list carried from the source.
    mp4::ChapterCarry chapters;
    // An MP4 file whose user data the new MP4 file takes whole instead (every
    // item as it stands, ©too the encoder's); its tags when it has none. Set
    // with `tags` by CarryTagsIntoMp4 (aac_tag_carry.h).
    QString itemsFrom;
    M4Progress progress;
    // A stop abandons the output (result 2, nothing left at outPath) or, in a
    // batch normalization, is acknowledged once and the file completed (result
    // 2 all the same); stopCarried: one came before the call.
    bool stopAbandons = true;
    bool stopCarried = false;
    bool honourPause = true;
    // The save of a document pumps only to stay responsive.
    bool ignoreStop = false;
    // Raw output: written around the stream, the file's tags (an ID3v2 tag in
    // front; an APEv2 tag and an ID3v1 record behind).
    QByteArray id3Front;
    QByteArray id3Back;
};

struct AacEncodeResult {
    int code = 1; // 0 done, 1 failed, 2 stopped (see the job)
    UserMessage message;
    quint64 frames = 0;  // source frames encoded
    quint64 units = 0;   // access units written
};

// The encoding core of EncodeWavToAacMp4 and SaveAacMp4File.
AacEncodeResult EncodeWavToAac(const AacEncodeJob& job, JobHost* host);

// The converter's and the batch's encoder (0 done, 1 failed, 2 stopped).
AacEncodeResult EncodeWavToAacMp4(const AacEncodeJob& job, JobHost* host);

// The rate per channel at which a normalized AAC file is encoded again (the
// window's Save and batch Normalize): the file's own bit rate over its own
// channels, so that mono and stereo alike keep their rate; 64,000 when the file
// gives none.
unsigned long AacReencodeBitRatePerChannel(const QString& sourcePath);

// The step of rates per channel nearest `perChannel`: steps of a sixteenth of
// an octave (4.4 %) from 64,000 bit/s.
unsigned long AacRateStep(unsigned long perChannel);

// A re-encode that keeps a file's rate: the encoder does not write the rate it
// is asked for (after the quiet frame it starts with, its model spends more for
// a while, on some sound for the whole file), so asking again for what the last
// output measures would climb pass after pass. The aim is the step of the rate
// read once from the version before the write (AacRateStep), met within less
// than half a step, so that a file normalized again aims at the same step. The
// request is settled on the first encode of the sound and kept for every later
// one (the same sound lowered).
class AacRateAim {
public:
    explicit AacRateAim(unsigned long sourcePerChannel);

    // encode(request) writes `output` and says whether it did (a batch
    // normalization's file finished after a stop is written, and made as a run
    // without the stop makes it). The first call encodes again where the
    // output measures (as AacReencodeBitRatePerChannel) more than 1.5 % off the
    // aim, at the request scaled by the miss (three requests at most), and
    // leaves the output of the nearest. Later calls encode once at the settled
    // request.
    bool Encode(const QString& output, const std::function<bool(unsigned long request)>& encode);
    unsigned long request() const { return m_request; }

private:
    unsigned long m_target;
    unsigned long m_request;
    bool m_settled = false;
};

// Saving a normalized AAC document: the working WAV encoded at
// bitRatePerChannel (the previous version's, AacReencodeBitRatePerChannel,
// read before the first write) into documentPath, with the items (tags and
// cover) and chapters of the previous version when the document is an MP4, a
// raw stream with the tag blocks `around` it. 1 saved, 0 failed. A stop is
// swallowed.
AacEncodeResult SaveAacMp4File(const QString& workingWav, const QString& documentPath,
                               const QString& previousVersion, unsigned long bitRatePerChannel,
                               bool sourceIsMp4, int objectType, JobHost* host,
                               const tags::TagBlocks& around = {});

} // namespace plenvo::codecs
