#include "converter/conversion_runner.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "codecs/common/acm_convert.h"
#include "codecs/common/flac_ogg_codec.h"
#include "codecs/decoders/aac_decoder.h"
#include "codecs/decoders/ape_decoder.h"
#include "codecs/decoders/flac_decoder.h"
#include "codecs/decoders/mp3_decoder.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/encoders/aac_encoder.h"
#include "codecs/encoders/ape_encoder.h"
#include "codecs/encoders/flac_encoder.h"
#include "codecs/encoders/ogg_encoder.h"
#include "codecs/info/aac_file.h"
#include "codecs/info/file_judgement.h"
#include "codecs/mp4/aac_tag_carry.h"
#include "codecs/mp4/alac_m4a.h"
#include "converter/conversion_tags.h"
#include "engine/wav16_copy.h"
#include "engine/wav_file.h"
#include "platform/aac/faac_encoder.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/file_replacement.h"
#include "platform/system/leftover_record.h"
#include "settings/encoder_tables.h"
#include "tags/riff_info.h"
#include "tags/tag_store.h"

#include <QFileInfo>

#include <thread>
#include <vector>

namespace plenvo::converter {

namespace {

using codecs::CodecOutcome;

// Files this run made; removed on every exit but success's hand-over.
class Scratch {
public:
    ~Scratch()
    {
        for (const QString& p : m_paths)
            RemoveFile(p);
    }
    // An exclusive new file at wanted (or a free variant of it), recorded.
    QString make(const QString& wanted)
    {
        const QString p = CreateUniqueSibling(wanted);
        if (!p.isEmpty()) {
            m_paths.push_back(p);
        }
        return p;
    }
    // A file made (and recorded) elsewhere for this run.
    void adopt(const QString& path) { m_paths.push_back(path); }
    bool holds(const QString& path) const
    {
        return std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end();
    }
    void keep(const QString& path)
    {
        m_paths.erase(std::remove(m_paths.begin(), m_paths.end(), path), m_paths.end());
    }

private:
    std::vector<QString> m_paths;
};

enum class Stage { Ok, Stopped, Failed };

struct StageResult {
    Stage stage = Stage::Ok;
    UserMessage message;
};

StageResult Ok()
{
    return {};
}
StageResult Stopped()
{
    return {Stage::Stopped, {}};
}
StageResult Failed(const UserMessage& m)
{
    return {Stage::Failed, m};
}
StageResult FromOutcome(CodecOutcome o, const UserMessage& m)
{
    switch (o) {
    case CodecOutcome::Done: return Ok();
    case CodecOutcome::Stopped: return Stopped();
    case CodecOutcome::Failed: break;
    }
    return Failed(m);
}
// The decoders' and encoders' 0 done, 1 failed, 2 stopped.
StageResult FromCode(int code, const UserMessage& m)
{
    return code == 0 ? Ok() : code == 2 ? Stopped() : Failed(m);
}

codecs::CodecProgress ConverterProgress(int stepsSent, bool encoderFollows)
{
    codecs::CodecProgress p;
    p.target = ProgressTarget::Converter;
    p.encoderFollows = encoderFollows;
    p.convertStepsSent = stepsSent;
    return p;
}

// The source decoded to a PCM WAV at path (an exclusive file of ours).
StageResult Decode(const ConversionRoute& route, const ConversionRequest& req, const QString& path,
                   bool encoderFollows, JobHost* host)
{
    const QString& src = req.source.path;
    switch (route.decoder) {
    case Decoder::WorkingCopy:
        return Ok();
    case Decoder::Mp3: {
        codecs::Mp3DecodeRequest d;
        d.sourcePath = src;
        d.wavPath = path;
        const codecs::Mp3DecodeResult r = codecs::DecodeMp3FileToWav(d, host);
        if (r.outcome == codecs::Mp3DecodeOutcome::Done)
            return Ok();
        return r.outcome == codecs::Mp3DecodeOutcome::Stopped ? Stopped() : Failed(r.message);
    }
    case Decoder::Flac:
    case Decoder::Ogg: {
        ScopedFile out(OpenReadWrite(path));
        if (!out.isValid())
            return Failed(codecs::FileTextMessage(sid::kCannotBeCreated, path, GetLastError()));
        if (route.decoder == Decoder::Flac) {
            codecs::FlacDecodeRequest d;
            d.sourcePath = src;
            d.output = out.get();
            d.outputPath = path;
            d.progress = ConverterProgress(0, encoderFollows);
            const codecs::FlacDecodeResult r = codecs::DecodeFlacStream(d, host);
            return FromOutcome(r.outcome, r.message);
        }
        codecs::OggDecodeRequest d;
        d.sourcePath = src;
        d.output = out.get();
        d.outputPath = path;
        d.progress = ConverterProgress(0, encoderFollows);
        const codecs::OggDecodeResult r = codecs::DecodeOggStream(d, host);
        return FromOutcome(r.outcome, r.message);
    }
    case Decoder::Ape: {
        codecs::ApeConverterDecodeInput d;
        d.sourcePath = src;
        d.outputPath = path;
        d.encoderFollows = encoderFollows;
        const codecs::ApeConverterDecodeResult r = codecs::DecodeApeForConverter(d, host);
        return FromCode(r.code, r.message);
    }
    case Decoder::Aac: {
        const codecs::AacConvertResult r = codecs::DecodeAacMp4ToWavForConverter(
            src, req.source.aacInMp4, path, host, false, encoderFollows);
        return FromCode(r.code, r.message);
    }
    case Decoder::Alac: {
        const codecs::AlacCodeResult r = codecs::DecodeAlacToWavForConverter(src, path, host, false);
        return FromCode(r.code, r.message);
    }
    }
    return Failed({});
}

// A WAV read from its own file whose samples are compressed (ADPCM, A-law, GSM
// ...): decoded through the ACM into a PCM temporary beside it, which *pcm then
// names. Other WAVs are left as they are; the encoders refuse what is no WAV.
StageResult DecodeCompressedWav(const QString& src, Scratch& scratch, JobHost* host, QString* pcm,
                                qint64* durationMs)
{
    engine::WavOpenInfo info;
    {
        ScopedFile f(OpenRead(src));
        if (!f.isValid())
            return Ok();
        info = engine::AnalyzeWavFile(f.get(), src);
    }
    const bool compressed = info.status == engine::WavOpenStatus::Compressed
        || (info.status == engine::WavOpenStatus::MpegLayer3 && info.dataFound);
    if (!compressed)
        return Ok();
    codecs::AcmDecodeToTempRequest a;
    a.sourcePath = src;
    a.sourceFormat = info.fmtBody;
    a.dataOffset = info.dataOffset;
    a.dataSize = info.dataSize;
    a.batchProgress = false;
    const codecs::AcmDecodeToTempResult r = codecs::AcmDecodeWavToTemp(a, host);
    if (r.result != codecs::kAcmTempDone)
        return Failed(r.message); // none when no codec takes the format
    scratch.adopt(r.tempPath);
    *pcm = r.tempPath;
    *durationMs = r.durationMs;
    return Ok();
}

bool IsRawAacName(const QString& path)
{
    return QFileInfo(path).suffix().compare(u"aac", Qt::CaseInsensitive) == 0;
}

// The layout of a PCM WAV; status other than Ok when it is none.
engine::WavOpenInfo PcmLayoutOf(const QString& path)
{
    ScopedFile f(OpenRead(path));
    return f.isValid() ? engine::AnalyzeWavFile(f.get(), path) : engine::WavOpenInfo{};
}

bool IsWide(const engine::WavOpenInfo& info)
{
    return info.status == engine::WavOpenStatus::Ok && (info.bitsPerSample == 24 || info.bitsPerSample == 32);
}

// Where the 16-bit copy of the PCM at pcm goes (a free variant when taken);
// the copy is made exclusively, recorded, and removed after the encode.
QString SixteenBitCopyWanted(const QString& pcm)
{
    return QFileInfo(pcm).absolutePath() + QStringLiteral("/32_24.wav");
}

// The 16-bit copy ("32_24.wav" beside the PCM) of 24/32-bit or float data, for
// the rows that take 16-bit samples; *copy stays empty for narrower data.
StageResult MakeSixteenBitCopy(const QString& pcm, Scratch& scratch, JobHost* host, QString* copy)
{
    const engine::WavOpenInfo info = PcmLayoutOf(pcm);
    if (!IsWide(info))
        return Ok(); // narrow enough, or the encoder refuses it with its own message
    ScopedFile f(OpenRead(pcm));
    if (!f.isValid())
        return Failed(FileErrorMessage(sid::kCannotBeOpened, pcm, 0, GetLastError(), 1));
    engine::Wav16CopyInput in;
    in.source = f.get();
    in.sourcePath = pcm;
    in.format = {info.channels, info.bitsPerSample, info.formatTag};
    in.sampleRate = info.sampleRate;
    in.wantedPath = SixteenBitCopyWanted(pcm);
    const engine::Wav16CopyResult c = engine::ConvertWavTo16Bit(in, host);
    if (!c.outputPath.isEmpty())
        scratch.adopt(c.outputPath);
    if (c.code != 0) {
        if (c.outcome == engine::CopyOutcome::Stopped)
            return Stopped();
        return Failed(c.message.isNone() ? FileErrorMessage(sid::kCannotContinueWithFile, pcm, 0, 0, 3)
                                         : c.message);
    }
    *copy = c.outputPath;
    return Ok();
}

// The 16-bit copy of 8-bit data, widened through the ACM as the 8-bit routes
// widen it, for an encoder that takes no 8 bits; *copy stays empty otherwise.
// A 16-bit PCM copy of pcm at rate, made through the ACM beside it (exclusive,
// recorded, removed after the encode).
StageResult MakeConvertedCopy(const QString& pcm, const engine::WavOpenInfo& info, quint32 rate,
                              Scratch& scratch, JobHost* host, QString* copy)
{
    const QString wanted = SixteenBitCopyWanted(pcm);
    const QString made = scratch.make(wanted);
    if (made.isEmpty())
        return Failed(codecs::FileTextMessage(sid::kCannotBeCreated, wanted, GetLastError()));
    codecs::AcmConvertFileRequest a;
    a.sourcePath = pcm;
    a.destinationPath = made;
    a.intoWorkFile = true;
    a.useChosenFormat = true;
    a.chosenFormat = acm::pcmFormat(uint16_t(info.channels), rate, 16);
    const codecs::AcmConvertFileResult r = codecs::AcmConvertWavFile(a, host);
    if (r.result == codecs::kAcmConvertDoneAfterStop)
        return Stopped();
    if (r.result != codecs::kAcmConvertDone)
        return Failed(r.message);
    *copy = made;
    return Ok();
}

StageResult MakeWidenedCopy(const QString& pcm, Scratch& scratch, JobHost* host, QString* copy)
{
    const engine::WavOpenInfo info = PcmLayoutOf(pcm);
    if (info.status != engine::WavOpenStatus::Ok || info.bitsPerSample != 8)
        return Ok();
    return MakeConvertedCopy(pcm, info, info.sampleRate, scratch, host, copy);
}

// AAC takes rates from 8 to 96 kHz, and only some between: data at any other
// rate is encoded from a copy at the AAC rate the encoder takes for it (192 kHz
// as 96 kHz). Data the encoder refuses anyway (more than two channels) is left
// for it to say so; so is a copy that *copy already names.
StageResult MakeAacRateCopy(const QString& pcm, Scratch& scratch, JobHost* host, QString* copy)
{
    const engine::WavOpenInfo info = PcmLayoutOf(pcm);
    if (info.status != engine::WavOpenStatus::Ok || info.channels < 1 || info.channels > 2)
        return Ok();
    const quint32 rate = quint32(aac::faacEncUsableSampleRate(info.sampleRate));
    if (rate == 0 || rate == info.sampleRate)
        return Ok();
    return MakeConvertedCopy(pcm, info, rate, scratch, host, copy);
}

// PCM of more channels than the target takes is refused before any output
// exists, naming the user's file, its channels and what the target takes. AAC
// says so itself; the WAV page's conversion is left to its own rules.
StageResult RefuseChannels(const ConversionRoute& route, const QString& pcm, const QString& reported)
{
    QString target;
    switch (route.encoder) {
    case Encoder::Mp3: target = QStringLiteral("MP3"); break;
    case Encoder::Flac: target = QStringLiteral("FLAC"); break;
    case Encoder::Ogg: target = QStringLiteral("Ogg Vorbis"); break;
    case Encoder::Ape: target = QStringLiteral("APE"); break;
    case Encoder::Alac: target = QStringLiteral("ALAC"); break;
    case Encoder::Wav:
    case Encoder::AacMp4:
        return Ok();
    }
    const engine::WavOpenInfo info = PcmLayoutOf(pcm);
    if (info.status != engine::WavOpenStatus::UnsupportedPcm || info.channels <= 2)
        return Ok();
    return Failed(TextMessage(LoadString(sid::kChannelsRefused)
                                  .arg(reported, target, QString::number(info.channels)),
                              UserMessage::Icon::Error));
}

// The WAV page (or the chosen format) asks for nothing the data does not have.
bool WavSettingsKeep(const ConversionRequest& req, const engine::WavOpenInfo& info)
{
    const EncoderSettings& s = req.settings.encoder;
    auto keeps = [](long wanted, long has) { return wanted == 0 || wanted == has; };
    return !req.settings.chosenWavFormat && keeps(s.m_nWaveChannels, info.channels)
        && keeps(s.m_nWaveBits, info.bitsPerSample) && keeps(s.m_nWaveSampleRate, long(info.sampleRate));
}

// The data itself as the result, when nothing is to change: copied into the
// result's own file (target, in the encode's WorkFileScope).
StageResult CopyAsResult(const QString& from, const QString& target)
{
    if (from == target)
        return Ok();
    ScopedFile in(OpenRead(from));
    const qint64 size = in.isValid() ? GetFileSize64(in.get()) : -1;
    if (size < 0)
        return Failed(FileErrorMessage(sid::kCannotContinueWithFile, from, 0, GetLastError(), 3));
    FileReplacement out;
    if (!out.begin(target) || !out.append(in.get(), 0, size, {}) || !out.commit()) {
        const uint32_t code = GetLastError();
        out.discard();
        // What could not be written is the output (a full disk), not the data.
        return Failed(WriteErrorMessage(target, code));
    }
    return Ok();
}

// The "OGG" page's choices for an encode into target.
codecs::OggEncodeRequest OggRequest(const ConversionRequest& req, const QString& target, int stepsSent)
{
    const OggSettings& ogg = req.settings.encoder.m_ogg;
    codecs::OggEncodeRequest e;
    e.targetPath = target;
    e.bitrates = OggBitrateChoiceOf(ogg);
    e.channels = ogg.m_nChannels;
    e.sampleRate = quint32(std::max(0, ogg.m_nSampleRate));
    e.progress = ConverterProgress(stepsSent, false);
    return e;
}

// The MP3 page's record for an encode into target.
Mp3EncodeRequest Mp3Request(const ConversionRequest& req, const QString& target)
{
    Mp3EncodeRequest e;
    e.targetPath = target;
    e.config = req.settings.encoder.m_beConfig;
    e.profileSampleRate = req.settings.lameProfileSampleRate;
    e.batch = req.batchRunning;
    return e;
}

// Rows whose decoder feeds the encoder directly: no preparation needs the whole
// decoded file first (the MP3 encoder makes its 16-bit, mono and rate changes
// on the fly).
bool IsStreamed(const ConversionRoute& route)
{
    return route.decoder == Decoder::Flac && (route.encoder == Encoder::Ogg || route.encoder == Encoder::Mp3);
}

// The decoder on a thread of its own (it neither pumps nor steps), the encoder
// here under the host, joined by a bounded pipe: the two work at once. A stop
// or an encoder failure abandons the pipe, which ends the decoder.
StageResult StreamIntoEncoder(const ConversionRoute& route, const ConversionRequest& req, const QString& target,
                              int stepsSent, const EncoderTags& tags, JobHost* host)
{
    codecs::PcmPipe pipe;
    codecs::FlacDecodeRequest d;
    d.sourcePath = req.source.path;
    d.outputPath = req.source.path;
    d.pipe = &pipe;
    codecs::FlacDecodeResult decoded;
    std::thread decoder([&] { decoded = codecs::DecodeFlacStream(d, nullptr); });
    StageResult encoded;
    if (route.encoder == Encoder::Ogg) {
        codecs::OggEncodeRequest e = OggRequest(req, target, stepsSent);
        e.pipe = &pipe;
        e.comments = tags.comments;
        const codecs::OggEncodeResult r = codecs::EncodeWavToOggFile(e, host);
        encoded = FromOutcome(r.outcome, r.message);
    } else {
        Mp3EncodeRequest e = Mp3Request(req, target);
        e.pipe = &pipe;
        e.id3Front = tags.id3Front;
        e.id3Back = tags.id3Back;
        const Mp3EncodeResult r = EncodeWavFileToMp3(e, host);
        encoded = r.ok ? Ok() : r.stopped ? Stopped() : Failed(r.message);
    }
    pipe.abandon();
    decoder.join();
    // The encoder only saw the stream end early; the decoder knows why.
    if (encoded.stage == Stage::Failed && encoded.message.id == sid::kDecodingStreamError
        && decoded.outcome == CodecOutcome::Failed)
        return Failed(decoded.message);
    return encoded;
}

// The PCM at pcm encoded into target (an exclusive file of ours, replaced whole).
StageResult Encode(const ConversionRoute& route, const ConversionRequest& req, const QString& pcm,
                   const QString& target, tags::TagStore& store, const EncoderTags& tags,
                   int stepsSent, Scratch& scratch, JobHost* host)
{
    const EncoderSettings& s = req.settings.encoder;
    switch (route.encoder) {
    case Encoder::Mp3: {
        Mp3EncodeRequest e = Mp3Request(req, target);
        e.wavPath = pcm;
        e.id3Front = tags.id3Front;
        e.id3Back = tags.id3Back;
        const Mp3EncodeResult r = EncodeWavFileToMp3(e, host);
        return r.ok ? Ok() : r.stopped ? Stopped() : Failed(r.message);
    }
    case Encoder::Flac: {
        codecs::FlacEncodeRequest e;
        e.sourcePath = pcm;
        e.targetPath = target;
        e.level = s.m_flac.m_nLevel;
        e.verify = s.m_flac.m_bVerify != 0;
        e.sixteenBitCopyPath = SixteenBitCopyWanted(pcm);
        e.comments = tags.comments;
        e.progress = ConverterProgress(stepsSent, false);
        const codecs::FlacEncodeResult r = codecs::EncodeWavToFlacFile(e, host);
        return FromOutcome(r.outcome, r.message);
    }
    case Encoder::Ogg: {
        codecs::OggEncodeRequest e = OggRequest(req, target, stepsSent);
        e.sourcePath = pcm;
        e.sixteenBitCopyPath = SixteenBitCopyWanted(pcm);
        e.comments = tags.comments;
        const codecs::OggEncodeResult r = codecs::EncodeWavToOggFile(e, host);
        return FromOutcome(r.outcome, r.message);
    }
    case Encoder::Ape: {
        // 32-bit data (integer or float) is encoded from its 16-bit copy; 24 bits stay.
        QString copy;
        if (PcmLayoutOf(pcm).bitsPerSample == 32) {
            const StageResult made = MakeSixteenBitCopy(pcm, scratch, host, &copy);
            if (made.stage != Stage::Ok)
                return made;
        }
        codecs::ApeEncodeInput e;
        e.inputPath = copy.isEmpty() ? pcm : copy;
        e.outputPath = target;
        e.reportedPath = req.destination;
        e.id3Front = tags.id3Front;
        e.id3Back = tags.id3Back;
        e.compressionLevel = s.m_nApeLevel ? s.m_nApeLevel : 3000;
        e.progress = ProgressTarget::Converter;
        e.convertStepsSent = stepsSent;
        const codecs::ApeEncodeResult r = codecs::EncodeWavFileToApe(e, host);
        if (r.ok())
            return Ok();
        return r.outcome == codecs::ApeEncodeOutcome::Stopped ? Stopped() : Failed(r.message);
    }
    case Encoder::AacMp4: {
        QString copy;
        if (route.preparations & kPrep16BitCopy) {
            const StageResult made = MakeSixteenBitCopy(pcm, scratch, host, &copy);
            if (made.stage != Stage::Ok)
                return made;
        }
        QString atRate;
        const StageResult resampled =
            MakeAacRateCopy(copy.isEmpty() ? pcm : copy, scratch, host, &atRate);
        if (resampled.stage != Stage::Ok)
            return resampled;
        codecs::AacEncodeJob e;
        e.wavPath = !atRate.isEmpty() ? atRate : copy.isEmpty() ? pcm : copy;
        e.reportedPath = req.source.path;
        e.outPath = target;
        e.container = IsRawAacName(req.destination) ? codecs::AacContainer::Raw
                                                    : codecs::AacContainer::Mp4;
        e.bitRatePerChannel = s.m_aac.m_nAacBitrate > 0 ? s.m_aac.m_nAacBitrate : 64000;
        e.objectType = AacObjectTypeForProfile(s.m_nAacProfileForEncoder);
        // An M4A (AAC or ALAC) gives the new M4A every item and picture it holds.
        codecs::CarryTagsIntoMp4(req.source.path,
                                 route.tagReader == TagReader::Mp4ElseId3 && req.source.aacInMp4, &store,
                                 &e);
        // An M4A's chapters go along into M4A output (over the source, too).
        if (e.container == codecs::AacContainer::Mp4
            && !mp4::ReadChapterCarry(req.source.path, &e.chapters))
            return Failed(FileSystemErrorMessage(req.source.path, GetLastError()));
        e.id3Front = tags.id3Front;
        e.id3Back = tags.id3Back;
        e.progress.target = ProgressTarget::Converter;
        const codecs::AacEncodeResult r = codecs::EncodeWavToAac(e, host);
        return FromCode(r.code, r.message);
    }
    case Encoder::Alac: {
        // ALAC holds integers of 16 bits or more: float data goes in as its
        // 16-bit copy, 8-bit data widened.
        QString copy;
        const StageResult made = PcmLayoutOf(pcm).formatTag == 3
            ? MakeSixteenBitCopy(pcm, scratch, host, &copy)
            : MakeWidenedCopy(pcm, scratch, host, &copy);
        if (made.stage != Stage::Ok)
            return made;
        codecs::AlacEncodeOptions o;
        o.fastMode = s.m_bAlacFastMode != 0;
        o.progress.target = ProgressTarget::Converter;
        const codecs::AlacEncodeResult r =
            codecs::EncodeWavToAlacM4a(copy.isEmpty() ? pcm : copy, target, host, o);
        return FromCode(r.code, r.message);
    }
    case Encoder::Wav: {
        // The WAV page's format, or the chosen ACM format; nothing to do when the
        // data already has it.
        // 24/32-bit data is converted from its 16-bit copy, unless nothing is to
        // change: then the data itself is the result.
        QString from = pcm;
        if (route.preparations & kPrep16BitCopy) {
            const engine::WavOpenInfo info = PcmLayoutOf(pcm);
            if (IsWide(info) && WavSettingsKeep(req, info))
                return CopyAsResult(pcm, target);
            if (IsWide(info)) {
                QString copy;
                const StageResult made = MakeSixteenBitCopy(pcm, scratch, host, &copy);
                if (made.stage != Stage::Ok)
                    return made;
                from = copy;
            }
        }
        // Decoded into the result's own file already: it stays as it is where
        // the settings keep its PCM format; else it is converted into another.
        if (from == target) {
            const engine::WavOpenInfo info = PcmLayoutOf(from);
            if (info.status == engine::WavOpenStatus::Ok && info.formatTag == 1 && WavSettingsKeep(req, info))
                return Ok();
        }
        codecs::AcmConvertFileRequest a;
        a.sourcePath = from;
        const QString converted = from == target ? scratch.make(target + QStringLiteral("_tmp")) : target;
        if (converted.isEmpty())
            return Failed(codecs::FileTextMessage(sid::kCannotBeCreated, target, GetLastError()));
        a.destinationPath = converted;
        a.intoWorkFile = true;
        a.useChosenFormat = req.settings.chosenWavFormat.has_value();
        a.chosenFormat = req.settings.chosenWavFormat;
        a.waveChannels = s.m_nWaveChannels;
        a.waveBits = s.m_nWaveBits;
        a.waveSampleRate = s.m_nWaveSampleRate;
        a.progress = ProgressTarget::Converter;
        const codecs::AcmConvertFileResult r = codecs::AcmConvertWavFile(a, host);
        if (r.result == codecs::kAcmConvertNothing) {
            if (!r.formatUnchanged && !r.message.isNone())
                return Failed(r.message);
            // Unchanged: the PCM itself is the result.
            return CopyAsResult(from, target);
        }
        if (converted != target) {
            if (!MoveFileReplace(converted, target))
                return Failed(WriteErrorMessage(target, GetLastError()));
            scratch.keep(converted);
        }
        // A stop during the conversion does not cut it short; it still ends the
        // run, except where the finished result stands and the stop is answered.
        if (r.result == codecs::kAcmConvertDoneAfterStop) {
            if (!route.keepsResultAfterAcmStop)
                return Stopped();
            if (host)
                host->ClearJobRequests();
        }
        return Ok();
    }
    }
    return Failed({});
}

QString FolderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QString StemOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

Finishing FinishingOf(const ConversionRoute& route, const ConversionRequest& req,
                      const QString& output)
{
    Finishing f;
    f.topUp = !req.batchRunning || route.topUpDuringBatch;
    f.doneBeforeTopUp = route.doneBeforeTopUp;
    f.exploreBeforeDone = route.exploreBeforeDone;
    f.notify = req.beep;
    // The destination's folder, not the source's: that is where the result is.
    if (req.exploreWhenDone)
        f.exploreFolder = FolderOf(output);
    f.reopen = req.openWhenDone;
    f.reopenKind = route.reopen;
    f.reopenPath = output;
    f.closeSource = route.closesSource;
    return f;
}

} // namespace

UserMessage OverwriteQuestion(const QString& path)
{
    UserMessage m = FileTextMessage(sid::kExistsOverwrite, path);
    m.icon = UserMessage::Icon::Warning;
    m.yesNo = true;
    m.defaultNo = true;
    return m;
}

UserMessage ReplaceSourceQuestion(const QString& path)
{
    UserMessage m = FileTextMessage(sid::kReplaceSourceItself, path);
    m.icon = UserMessage::Icon::Warning;
    m.yesNo = true;
    m.defaultNo = true;
    return m;
}

WorkingCopyWait WaitForWorkingCopy(const ConversionRequest& request, JobHost* host)
{
    WorkingCopyWait w;
    if (!request.workerBusy) {
        w.ready = true;
        return w;
    }
    int delay = 500;
    qint64 total = 0;
    while (request.workerBusy()) {
        if (!Check(host)) {
            w.stopped = true;
            return w;
        }
        if (w.steps < 30) {
            Step(host, ProgressTarget::Converter);
            ++w.steps;
        }
        if (host)
            host->WaitForEvents(delay);
        total += delay;
        if (total <= request.waitCapMs) {
            if (delay > 50)
                delay -= 3;
            continue;
        }
        if (!request.workerQueryable || request.workerQueryable()) {
            w.message = TextPathTailMessage(sid::kTempCopyNotCreated, request.source.path,
                                            sid::kTempCopyNotCreatedTail);
        } else {
            w.message = FileErrorMessage(sid::kCopyTheFile, request.source.path,
                                         sid::kConversionWillBeStopped, 0, 1);
        }
        w.message.icon = UserMessage::Icon::Error;
        return w;
    }
    w.ready = true;
    return w;
}

ConversionResult RunConversion(const ConversionRequest& req, JobHost* host)
{
    ConversionResult result;
    const ConversionRoute* route =
        req.route ? req.route : RouteOfType(req.conversionType, req.source.type);
    if (!route || route->source != req.source.type) {
        result.message = FileTextMessage(sid::kUnsupportedFormat, req.source.path);
        return result;
    }
    const QString dest = QFileInfo(req.destination).absoluteFilePath();
    const QString folder = FolderOf(dest);
    tags::TagStore localStore;
    tags::TagStore& store = req.tags ? *req.tags : localStore;

    // Writing over the open file is refused, but where the row replaces its
    // source, and then only once the result is complete.
    const bool sameAsSource = FileExists(dest) && IsSameFile(dest, req.source.path);
    if (sameAsSource && !route->mayReplaceSource) {
        result.message = FileTextMessage(sid::kDestinationIsSource, dest);
        return result;
    }
    result.sourceReplaced = sameAsSource;
    // A source its owner marked read-only is left as it is, as every writer leaves one.
    if (sameAsSource && IsReadOnlyFile(dest)) {
        result.message = FileTextMessage(sid::kReadOnlyLeftAsItIs, dest);
        return result;
    }
    // The result holds one track: over its source it would lose the others.
    if (sameAsSource && route->source == SourceType::Aac
        && codecs::AACFile(req.source.path, false).HasOtherTracks()) {
        result.message = FileTextMessage(sid::kMp4OtherTracks, dest);
        return result;
    }
    // A tag of the source that cannot be read would not reach the result.
    const codecs::FileJudgement carried = codecs::JudgeCarriedTags(req.source.path, int(route->source));
    if (!carried.ok()) {
        result.message = codecs::JudgementMessage(carried, req.source.path, codecs::JudgedPlace::Convert);
        return result;
    }

    auto ask = [&]() {
        if (!FileExists(dest))
            return true;
        if (!req.replaceWithoutAsking) {
            // Over the source itself the question says so.
            const int answer = host ? host->ShowMessage(sameAsSource ? ReplaceSourceQuestion(dest)
                                                                     : OverwriteQuestion(dest))
                                    : kIdNo;
            if (answer != kIdYes)
                return false;
        }
        if (route->tagReader == TagReader::DestinationRiff) {
            EmptyTagStore(store);
            store.m_bHasRiffInfo = tags::ReadRiffInfoTags(dest, store).ok ? 1 : 0;
        }
        return true;
    };
    auto end = [&](ConversionOutcome o, const UserMessage& m = {}) {
        result.outcome = o;
        result.message = m;
        return result;
    };
    // The destination's folder went while the run lasted: that, not what a
    // stage met afterwards, is what the user is told.
    auto folderGone = [&]() -> std::optional<UserMessage> {
        if (FolderExists(folder))
            return std::nullopt;
        return codecs::FileTextMessage(sid::kCannotBeCreated, dest, FolderDenialOf(dest, ERROR_PATH_NOT_FOUND));
    };

    if (route->overwrite != OverwriteAt::AfterWait && !ask())
        return end(ConversionOutcome::Declined);
    if (route->overwrite != OverwriteAt::NoWait) {
        const WorkingCopyWait w = WaitForWorkingCopy(req, host);
        result.waitSteps = w.steps;
        if (w.stopped)
            return end(ConversionOutcome::Cancelled);
        if (!w.ready)
            return end(ConversionOutcome::Failed, w.message);
    }
    if (route->overwrite == OverwriteAt::AfterWait && !ask())
        return end(ConversionOutcome::Declined);

    Scratch scratch;
    // Only the end result is flushed, by the finisher, before it takes its name.
    std::optional<DeferredFlushScope> deferredFlush;
    if (req.finisher)
        deferredFlush.emplace();
    // The result's exclusive temporary beside the destination.
    const QString out = scratch.make(dest + QStringLiteral(".part"));
    if (out.isEmpty())
        return end(ConversionOutcome::Failed,
                   codecs::FileTextMessage(sid::kCannotBeCreated, dest, FolderDenialOf(dest, GetLastError())));

    // Tags of the source, taken before the body so a failure leaves nothing half-read.
    const bool wavTarget = route->encoder == Encoder::Wav;
    const bool tagsWanted = route->tagRule != TagCarryRule::RiffInfoSwitch
        || req.settings.encoder.m_bWaveRiffInfo != 0;
    if (route->tagReader != TagReader::DestinationRiff) {
        EmptyTagStore(store);
        if (tagsWanted || route->tagReader == TagReader::Id3)
            ReadSourceTags(*route, req.source, store);
    }

    // PCM for the encoder: the WAV source itself, or the decoded intermediate.
    const bool streamed = IsStreamed(*route);
    QString pcm;
    if (streamed) {
        // No intermediate: the decoder feeds the encoder.
    } else if (route->decoder == Decoder::WorkingCopy) {
        pcm = req.source.workingCopyPath.isEmpty() ? req.source.path : req.source.workingCopyPath;
    } else if (wavTarget) {
        pcm = out; // decoded straight into the result's temporary
    } else {
        // Beside the source, but for the rows that decode into the destination's
        // folder; a source folder that takes no new file falls back to that one.
        const QString suffix = QString::fromLatin1(route->intermediateSuffix);
        const QString name = suffix.startsWith(u'.')
            ? StemOf(req.source.path) + suffix
            : StemOf(req.source.path) + QStringLiteral(".wav") + suffix;
        const QString wanted =
            (route->intermediateInDestination ? folder : FolderOf(req.source.path)) + u'/' + name;
        pcm = scratch.make(wanted);
        if (pcm.isEmpty() && !route->intermediateInDestination)
            pcm = scratch.make(folder + u'/' + name);
        if (pcm.isEmpty())
            return end(ConversionOutcome::Failed,
                       codecs::FileTextMessage(sid::kCannotBeCreated, wanted, GetLastError()));
    }
    StageResult stage = Ok();
    EncoderTags encoderTags;
    if (!streamed && !wavTarget && route->decoder == Decoder::WorkingCopy
        && req.source.workingCopyPath.isEmpty())
        stage = DecodeCompressedWav(req.source.path, scratch, host, &pcm, &result.decodedDurationMs);
    if (stage.stage == Stage::Ok && !streamed) {
        // The decoder fills the file made for it, making none of its own.
        const WorkFileScope intoPcm(pcm);
        stage = Decode(*route, req, pcm, !wavTarget, host);
    }
    if (stage.stage == Stage::Ok && !Check(host))
        stage = Stopped();
    if (stage.stage == Stage::Ok && !streamed)
        stage = RefuseChannels(*route, pcm, req.source.path);
    if (stage.stage == Stage::Ok) {
        const int stepsSent = host ? host->ConvertPercent() : 0;
        if (route->decoder != Decoder::WorkingCopy && !streamed && host)
            host->ConverterSavePosition();
        if (route->tagWriter != TagWriter::None && tagsWanted) {
            PrepareTagsForWriter(*route, req.settings.encoder, store);
            encoderTags = TagsForEncoder(*route, req.source, req.destination, store, host);
        }
        // The result's one work file is the encoder's: it makes none of its own.
        const WorkFileScope intoOut(out);
        stage = streamed ? StreamIntoEncoder(*route, req, out, stepsSent, encoderTags, host)
                         : Encode(*route, req, pcm, out, store, encoderTags, stepsSent, scratch, host);
        result.failedInEncoder = stage.stage == Stage::Failed;
    }
    if (stage.stage == Stage::Stopped)
        return end(ConversionOutcome::Cancelled);
    if (stage.stage == Stage::Failed) {
        if (const auto gone = folderGone())
            return end(ConversionOutcome::Failed, *gone);
        // The user knows the source and the destination, not our working copy,
        // intermediates, 16-bit copies or the result's temporary: ours in the
        // destination's folder stand for the destination, the others for the source.
        UserMessage m = stage.message;
        if (m.form != UserMessage::Form::TextDetail && !m.path.isEmpty()) {
            const bool ours =
                scratch.holds(m.path) || (m.path == pcm && route->decoder != Decoder::WorkingCopy);
            if (m.path.startsWith(out) || (ours && FolderOf(m.path) == folder))
                m.path = dest;
            else if (m.path == req.source.workingCopyPath || ours)
                m.path = req.source.path;
        }
        return end(ConversionOutcome::Failed, m);
    }

    // Tags the encoder did not write go into the finished result (in place where
    // the format lets them); a tag failure leaves the result without them. The
    // writing runs without check points, so that a stop meanwhile is not
    // swallowed by the writer but taken here.
    if (route->tagWriter != TagWriter::None && tagsWanted && !encoderTags.taken)
        WriteTargetTags(*route, req.destination, out, store, nullptr);
    if (!Check(host))
        return end(ConversionOutcome::Cancelled);
    if (const auto gone = folderGone())
        return end(ConversionOutcome::Failed, *gone);

    // The only step that touches the destination.
    if (req.finisher) {
        result.outputBytes = quint64(std::max<qint64>(0, FileSizeAt(out)));
        scratch.keep(out);
        req.finisher->Finish(out, dest);
        result.output = dest;
        result.finishing = FinishingOf(*route, req, dest);
        return end(ConversionOutcome::Done);
    }
    if (!MoveFileReplace(out, dest, !req.deferFolderFlush)) {
        const uint32_t code = GetLastError();
        if (const auto gone = folderGone())
            return end(ConversionOutcome::Failed, *gone);
        scratch.keep(out);
        ForgetLeftover(out);
        UserMessage m;
        m.form = UserMessage::Form::TextDetail;
        m.id = sid::kResultNotMoved;
        m.path = out;
        m.errorCode = code;
        result.output = out;
        return end(ConversionOutcome::Failed, m);
    }
    scratch.keep(out);
    result.output = dest;
    result.outputBytes = quint64(std::max<qint64>(0, FileSizeAt(dest)));
    result.finishing = FinishingOf(*route, req, dest);
    return end(ConversionOutcome::Done);
}

} // namespace plenvo::converter
