// Encodes with values set through the encoder settings model, beside the outside
// tool given the same switches, on 10-minute stereo 16-bit signals made with sox:
// MP3 CBR 192 kbit/s quality 2 beside `lame -b 192 -q 2`, MP3 VBR new quality 2
// beside `lame -V 2`, Ogg Vorbis quality 0.6 beside `oggenc -q 6`, FLAC level 8
// beside `flac -8`. The model is filled from a private profile and changed by the
// same stores the settings pages call; the encoders take what it holds when they
// start. Prints the time ratios (target: at most 1.2) and the output sizes
// (target: within 5 % of the tool's).
#include "bench_support.h"
#include "codecs/encoders/flac_encoder.h"
#include "codecs/encoders/ogg_encoder.h"
#include "platform/mp3lib/mp3lib.h"
#include "platform/system/profile.h"
#include "settings/encoder_settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <string>
#include <vector>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace benchsupport;

namespace {

constexpr int kRounds = 3;
constexpr double kTimeTarget = 1.2;
constexpr double kSizeTolerance = 0.05;

struct SizeRow {
    std::string what;
    qint64 ours = 0, peer = 0;
};
std::vector<SizeRow>& SizeRows()
{
    static std::vector<SizeRow> rows;
    return rows;
}

// The PCM of a 16-bit WAV: offset and size of its "data" chunk.
bool FindData(QFile& f, qint64& offset, qint64& size)
{
    if (!f.seek(12))
        return false;
    char head[8];
    while (f.read(head, 8) == 8) {
        quint32 n = 0;
        std::memcpy(&n, head + 4, 4);
        if (std::memcmp(head, "data", 4) == 0) {
            offset = f.pos();
            size = std::min<qint64>(n, f.size() - offset);
            return true;
        }
        if (!f.seek(f.pos() + n + (n & 1)))
            return false;
    }
    return false;
}

// A WAV into MP3 through the MP3 library with the model's record, chunk by chunk
// as the program feeds it, the tag frame completed at the end.
bool EncodeMp3(const BE_CONFIG& config, const QString& wav, const QString& mp3)
{
    QFile in(wav);
    qint64 offset = 0, size = 0;
    if (!in.open(QIODevice::ReadOnly) || !FindData(in, offset, size) || !in.seek(offset))
        return false;
    std::uint32_t chunk = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    if (beInitStream(&config, &chunk, &bufferSize, &stream) != BE_ERR_SUCCESSFUL)
        return false;
    std::vector<std::uint8_t> out(bufferSize);
    std::vector<std::int16_t> pcm(chunk * 64);
    QFile file(mp3);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    qint64 left = size / 2;
    while (ok && left > 0) {
        const qint64 want = std::min<qint64>(left, qint64(pcm.size()));
        const qint64 got = in.read(reinterpret_cast<char*>(pcm.data()), want * 2) / 2;
        if (got <= 0)
            break;
        left -= got;
        for (qint64 at = 0; ok && at < got; at += chunk) {
            std::uint32_t bytes = 0;
            const auto n = std::uint32_t(std::min<qint64>(chunk, got - at));
            ok = beEncodeChunk(stream, n, pcm.data() + at, out.data(), &bytes) == BE_ERR_SUCCESSFUL
                && file.write(reinterpret_cast<const char*>(out.data()), bytes) == qint64(bytes);
        }
    }
    std::uint32_t bytes = 0;
    ok = ok && beDeinitStream(stream, out.data(), &bytes) == BE_ERR_SUCCESSFUL
        && file.write(reinterpret_cast<const char*>(out.data()), bytes) == qint64(bytes);
    beCloseStream(stream);
    file.close();
    return ok && beWriteVBRHeader(mp3) == BE_ERR_SUCCESSFUL && Durable(mp3);
}

// The Ogg request as the program builds it from the model for a plain encode.
OggEncodeRequest OggRequest(const OggSettings& s, const QString& wav, const QString& ogg)
{
    OggEncodeRequest req;
    req.sourcePath = wav;
    req.targetPath = ogg;
    req.bitrates.vbrMethod = s.m_nVbrMethod;
    req.bitrates.quality = s.m_fQuality;
    req.bitrates.nominal = s.m_nNominalBitrate;
    req.bitrates.maximum = s.m_nMaxBitrate;
    req.bitrates.minimum = s.m_nMinBitrate;
    return req;
}

bool CompareSizes(const std::string& what, const QString& ours, const QString& peer)
{
    const qint64 a = QFileInfo(ours).size(), b = QFileInfo(peer).size();
    SizeRows().push_back({what, a, b});
    return a > 0 && b > 0;
}

std::string Encodes(bool music)
{
    if (const std::string why = MissingTool({"sox", "lame", "oggenc", "flac"}); !why.empty())
        return why;
    const QString wav = SignalWav(music);
    const QString dir = Scratch().path();
    if (wav.isEmpty())
        return "the input could not be made";

    // The model as the pages leave it: a fresh profile, then each page's store.
    Profile profile(dir + "/settings.ini");
    EncoderSettings settings;
    settings.LoadFromProfile(profile);

    const std::string signal = SignalName(music);
    const QString oursMp3 = dir + "/ours.mp3", toolMp3 = dir + "/tool.mp3";
    const QString oursOgg = dir + "/ours.ogg", toolOgg = dir + "/tool.ogg";
    const QString oursFlac = dir + "/ours.flac", toolFlac = dir + "/tool.flac";

    Mp3PageValues cbr;
    cbr.sampleRate = 44100;
    cbr.mode = kBeModeAuto;
    cbr.bitrate = 192;
    cbr.vbrMethod = -1;
    cbr.qualityPosition = 2;
    StoreMp3Page(settings, profile, cbr);
    bool ok = Compare(signal + ": MP3 CBR 192 q2 / lame -b 192 -q 2", kRounds,
                      [&] { return EncodeMp3(settings.m_beConfig, wav, oursMp3); },
                      [&] { return RunDurable("lame", {"--quiet", "-b", "192", "-q", "2", wav, toolMp3}, toolMp3); },
                      kTimeTarget)
        && CompareSizes(signal + ": MP3 CBR 192 q2", oursMp3, toolMp3);

    // VBR new at quality 2 over the whole bit-rate range, with lame's own default
    // encoder quality (3), which `lame -V 2` uses.
    Mp3PageValues vbr = cbr;
    vbr.vbrMethod = kBeVbrMethodNew;
    vbr.vbrQuality = 2;
    vbr.bitrate = 32;
    vbr.maxBitrate = 320;
    vbr.writeVbrHeader = true;
    vbr.qualityPosition = 3;
    StoreMp3Page(settings, profile, vbr);
    ok = ok
        && Compare(signal + ": MP3 VBR new q2 / lame -V 2", kRounds,
                   [&] { return EncodeMp3(settings.m_beConfig, wav, oursMp3); },
                   [&] { return RunDurable("lame", {"--quiet", "-V", "2", wav, toolMp3}, toolMp3); }, kTimeTarget)
        && CompareSizes(signal + ": MP3 VBR new q2", oursMp3, toolMp3);

    settings.m_ogg.m_fQuality = 0.6f; // the quality slider
    OggPageValues ogg;
    ogg.vbrMethod = kOggQualityVbr;
    StoreOggPage(settings, profile, ogg);
    ok = ok
        && Compare(signal + ": Ogg q 0.6 / oggenc -q 6", kRounds,
                   [&] {
                       JobHost host;
                       return EncodeWavToOggFile(OggRequest(settings.m_ogg, wav, oursOgg), &host).outcome
                           == CodecOutcome::Done;
                   },
                   [&] { return RunDurable("oggenc", {"-Q", "-q", "6", "-o", toolOgg, wav}, toolOgg); }, kTimeTarget)
        && CompareSizes(signal + ": Ogg q 0.6", oursOgg, toolOgg);

    FlacPageValues flac;
    flac.level = 8;
    flac.verify = false; // `flac -8` does not verify either
    StoreFlacPage(settings, profile, flac);
    ok = ok
        && Compare(signal + ": FLAC 8 / flac -8", kRounds,
                   [&] {
                       JobHost host;
                       FlacEncodeRequest req;
                       req.sourcePath = wav;
                       req.targetPath = oursFlac;
                       req.level = settings.m_flac.m_nLevel;
                       req.verify = settings.m_flac.m_bVerify != 0;
                       return EncodeWavToFlacFile(req, &host).outcome == CodecOutcome::Done;
                   },
                   [&] { return RunDurable("flac", {"-s", "-f", "-8", "-o", toolFlac, wav}, toolFlac); }, kTimeTarget)
        && CompareSizes(signal + ": FLAC 8", oursFlac, toolFlac);

    for (const QString& f : {oursMp3, toolMp3, oursOgg, toolOgg, oursFlac, toolFlac})
        QFile::remove(f);
    return ok ? std::string() : "a run failed";
}

void PrintSizes()
{
    std::printf("\nOutput sizes; ratio = ours / tool's (target: within %.0f %%)\n", kSizeTolerance * 100);
    for (const SizeRow& r : SizeRows()) {
        const double ratio = r.peer > 0 ? double(r.ours) / double(r.peer) : 0;
        const bool within = ratio >= 1.0 - kSizeTolerance && ratio <= 1.0 + kSizeTolerance;
        std::printf("  %-40s %12lld %12lld %7.3f  %s\n", r.what.c_str(), static_cast<long long>(r.ours),
                    static_cast<long long>(r.peer), ratio, within ? "ok" : "MISSED");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterPerSignal("BM_EncodesThroughTheSettingsModel", Encodes);
    const int result = RunAndReport(argc, argv);
    PrintSizes();
    return result;
}
