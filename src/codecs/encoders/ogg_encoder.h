#pragma once
// PCM WAV to Ogg Vorbis through libvorbis/vorbisenc and libogg, with the "OGG"
// settings or the bit rates of the stream being re-encoded, and one ENCODER
// comment (the callers write the tags afterwards).
#include "codecs/common/flac_ogg_codec.h"
#include "codecs/common/pcm_pipe.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace plenvo::codecs {

// VbrMethod of the "OGG" settings.
enum OggVbrMethod : int {
    kOggQualityVbr = 0, // "Base Quality"
    kOggConstant = 1,   // nominal = max = min
    kOggManaged = 2,    // max, nominal, min
    // any other value: average (nominal only)
};

struct OggBitrateChoice {
    // Re-encoding a file (batch normalization, Save): the bit rates of its own
    // identification header decide the mode; otherwise the settings do.
    bool useOwnRates = false;
    long ownUpper = 0;
    long ownNominal = 0;
    long ownLower = 0;
    // The stream's average bit rate (its audio bytes over its length); <= 0
    // unknown. It decides where the header names no nominal rate.
    long ownAverage = 0;

    int vbrMethod = kOggQualityVbr;
    float quality = 0.4f;
    long nominal = 128000;
    long maximum = 128000;
    long minimum = 128000;
};

// The libvorbisenc set-up a choice leads to.
struct OggEncoderSetup {
    bool vbr = false;   // vorbis_encode_init_vbr(quality)
    float quality = 0;
    long maximum = -1;  // vorbis_encode_init(max, nominal, min)
    long nominal = -1;
    long minimum = -1;
};
// The average bit rate a quality gives the sound being encoded (a trial encode).
using OggRateOfQuality = std::function<double(float quality)>;

// A stream's own rates in quality mode (upper and lower 0) are met with the
// quality whose nominal bit rate libvorbis states as the stream's for the
// channels and rate given, so that a re-encode keeps the source's quality; with
// no layout (0) the quality comes from the linear rule N x 4.05e-6 - 0.221.
// Where the header names no nominal rate (0 or -1; libvorbis states none above
// 50 kHz), or names one but no upper or lower rate and the stream averages more
// than a tenth away from it (a quality chosen by the rate, not managed to it),
// the quality is the lowest whose trial rate (measure) reaches the stream's
// average, or without a measure the linear rule of the average.
OggEncoderSetup ChooseOggEncoderSetup(const OggBitrateChoice& choice, int channels = 0,
                                      long sampleRate = 0, const OggRateOfQuality& measure = {});
// The lowest quality in -0.1..1.0 whose nominal bit rate is at least `nominal`
// for the layout (the ends where it lies outside their rates).
float OggQualityForNominal(int channels, long sampleRate, long nominal);

struct OggEncodeRequest {
    QString sourcePath;
    QString targetPath; // written beside, renamed over it only when complete
    OggBitrateChoice bitrates;
    // Set: the set-up used as it stands, not chosen again (the sound encoded
    // again, lowered, after it decoded above full scale).
    std::optional<OggEncoderSetup> setup;
    // Stream serial number; negative: a random one.
    long long serial = -1;
    // Batch normalization: a stop does not end the file, which is finished (and
    // the stop reported through stopAccounted).
    bool finishAfterStop = false;
    // A stop already seen for this file (the gain pass of a batch normalization):
    // every check point reports a stop, after pumping and pausing as usual.
    bool stopSeenBefore = false;
    QString sixteenBitCopyPath;
    CodecProgress progress;
    // The stream's layout (the "OGG" page's "Channels" 1 mono / 2 stereo and
    // "SampleRate" in Hz); 0 keeps the source's.
    int channels = 0;
    quint32 sampleRate = 0;
    // Instead of sourcePath: the samples of a decoder running beside the encoder.
    // The output is committed only when the decoder ended well.
    PcmPipe* pipe = nullptr;
    // The comment header's entries ("NAME=value"), the file's tags written with
    // it; none: the encoder's one ENCODER comment.
    std::optional<std::vector<QByteArray>> comments;
};

struct OggEncodeResult {
    CodecOutcome outcome = CodecOutcome::Failed;
    bool stopAccounted = false; // a stop was seen and the file still finished
    UserMessage message;
    QByteArray fmtBody;
    int formatTag = 0;
    int channels = 0;
    quint32 sampleRate = 0;
    long serial = 0;
    OggEncoderSetup setup;
    quint64 frames = 0;
};

OggEncodeResult EncodeWavToOggFile(const OggEncodeRequest& request, JobHost* host);

} // namespace plenvo::codecs
