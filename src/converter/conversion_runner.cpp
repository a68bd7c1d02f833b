#include "converter/conversion_runner.h"

#include "base/string_ids.h"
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
#include "codecs/mp4/alac_m4a.h"
#include "converter/conversion_tags.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/leftover_record.h"
#include "settings/encoder_tables.h"
#include "tags/riff_info.h"
#include "tags/tag_store.h"

#include <QFileInfo>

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
            RecordLeftover(p);
            m_paths.push_back(p);
        }
        return p;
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

bool IsRawAacName(const QString& path)
{
    return QFileInfo(path).suffix().compare(u"aac", Qt::CaseInsensitive) == 0;
}

// The PCM at pcm encoded into target (an exclusive file of ours, replaced whole).
StageResult Encode(const ConversionRoute& route, const ConversionRequest& req, const QString& pcm,
                   const QString& target, const QString& folder, tags::TagStore& store,
                   int stepsSent, Scratch& scratch, JobHost* host)
{
    const EncoderSettings& s = req.settings.encoder;
    switch (route.encoder) {
    case Encoder::Mp3: {
        Mp3EncodeRequest e;
        e.wavPath = pcm;
        e.targetPath = target;
        e.config = s.m_beConfig;
        e.profileSampleRate = req.settings.lameProfileSampleRate;
        e.batch = req.batchRunning;
        const Mp3EncodeResult r = EncodeWavFileToMp3(e, host);
        return r.ok ? Ok() : r.stopped ? Stopped() : Failed(r.message);
    }
    case Encoder::Flac: {
        codecs::FlacEncodeRequest e;
        e.sourcePath = pcm;
        e.targetPath = target;
        e.level = s.m_flac.m_nLevel;
        e.verify = s.m_flac.m_bVerify != 0;
        e.sixteenBitCopyPath = scratch.make(folder + QStringLiteral("/32_24.wav"));
        e.progress = ConverterProgress(stepsSent, false);
        const codecs::FlacEncodeResult r = codecs::EncodeWavToFlacFile(e, host);
        return FromOutcome(r.outcome, r.message);
    }
    case Encoder::Ogg: {
        codecs::OggEncodeRequest e;
        e.sourcePath = pcm;
        e.targetPath = target;
        e.bitrates = OggBitrateChoiceOf(s.m_ogg);
        e.sixteenBitCopyPath = scratch.make(folder + QStringLiteral("/32_24.wav"));
        e.progress = ConverterProgress(stepsSent, false);
        const codecs::OggEncodeResult r = codecs::EncodeWavToOggFile(e, host);
        return FromOutcome(r.outcome, r.message);
    }
    case Encoder::Ape: {
        codecs::ApeEncodeInput e;
        e.inputPath = pcm;
        e.outputPath = target;
        e.reportedPath = req.destination;
        e.compressionLevel = s.m_nApeLevel ? s.m_nApeLevel : 3000;
        e.progress = ProgressTarget::Converter;
        e.convertStepsSent = stepsSent;
        const codecs::ApeEncodeResult r = codecs::EncodeWavFileToApe(e, host);
        if (r.ok())
            return Ok();
        return r.outcome == codecs::ApeEncodeOutcome::Stopped ? Stopped() : Failed(r.message);
    }
    case Encoder::AacMp4: {
        codecs::AacEncodeJob e;
        e.wavPath = pcm;
        e.outPath = target;
        e.container = IsRawAacName(req.destination) ? codecs::AacContainer::Raw
                                                    : codecs::AacContainer::Mp4;
        e.bitRatePerChannel = s.m_aac.m_nAacBitrate > 0 ? s.m_aac.m_nAacBitrate : 64000;
        e.objectType = AacObjectTypeForProfile(s.m_nAacProfileForEncoder);
        e.tags = e.container == codecs::AacContainer::Mp4 ? &store : nullptr;
        e.progress.target = ProgressTarget::Converter;
        const codecs::AacEncodeResult r = codecs::EncodeWavToAac(e, host);
        return FromCode(r.code, r.message);
    }
    case Encoder::Alac: {
        codecs::AlacEncodeOptions o;
        o.fastMode = s.m_bAlacFastMode != 0;
        o.progress.target = ProgressTarget::Converter;
        const codecs::AlacEncodeResult r = codecs::EncodeWavToAlacM4a(pcm, target, host, o);
        return FromCode(r.code, r.message);
    }
    case Encoder::Wav: {
        // The WAV page's format, or the chosen ACM format; nothing to do when the
        // data already has it.
        codecs::AcmConvertFileRequest a;
        a.sourcePath = pcm;
        const QString converted = scratch.make(target + QStringLiteral("_tmp"));
        if (converted.isEmpty())
            return Failed(codecs::FileTextMessage(sid::kCannotBeCreated, target, GetLastError()));
        a.destinationPath = converted;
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
            if (pcm == target)
                return Ok();
            return CopyFileReplace(pcm, target, false)
                ? Ok()
                : Failed(FileErrorMessage(sid::kCannotContinueWithFile, pcm, 0, GetLastError(), 3));
        }
        if (!MoveFileReplace(converted, target))
            return Failed(WriteErrorMessage(target, GetLastError()));
        scratch.keep(converted);
        // A stop during the conversion does not cut it short; it still ends the run.
        return r.result == codecs::kAcmConvertDoneAfterStop ? Stopped() : Ok();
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
    f.topUp = route.topUp && (!req.batchRunning || route.topUpDuringBatch);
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

    auto ask = [&]() {
        if (!FileExists(dest))
            return true;
        if (!req.replaceWithoutAsking) {
            const int answer = host ? host->ShowMessage(OverwriteQuestion(dest)) : kIdNo;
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
    // The result's exclusive temporary beside the destination.
    const QString out = scratch.make(dest + QStringLiteral(".part"));
    if (out.isEmpty())
        return end(ConversionOutcome::Failed,
                   codecs::FileTextMessage(sid::kCannotBeCreated, dest, GetLastError()));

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
    QString pcm;
    if (route->decoder == Decoder::WorkingCopy) {
        pcm = req.source.workingCopyPath.isEmpty() ? req.source.path : req.source.workingCopyPath;
    } else if (wavTarget) {
        pcm = out; // decoded straight into the result's temporary
    } else {
        const QString suffix = QString::fromLatin1(route->intermediateSuffix);
        const QString wanted = suffix.startsWith(u'.')
            ? folder + u'/' + StemOf(req.source.path) + suffix
            : folder + u'/' + StemOf(req.source.path) + QStringLiteral(".wav") + suffix;
        pcm = scratch.make(wanted);
        if (pcm.isEmpty())
            return end(ConversionOutcome::Failed,
                       codecs::FileTextMessage(sid::kCannotBeCreated, wanted, GetLastError()));
    }
    StageResult stage = Decode(*route, req, pcm, !wavTarget, host);
    if (stage.stage == Stage::Ok && !Check(host))
        stage = Stopped();
    if (stage.stage == Stage::Ok) {
        const int stepsSent = host ? host->ConvertPercent() : 0;
        if (route->decoder != Decoder::WorkingCopy && host)
            host->ConverterSavePosition();
        if (route->tagWriter != TagWriter::None && tagsWanted)
            PrepareTagsForWriter(*route, req.settings.encoder, store);
        stage = Encode(*route, req, pcm, out, folder, store, stepsSent, scratch, host);
        result.failedInEncoder = stage.stage == Stage::Failed;
    }
    if (stage.stage == Stage::Stopped)
        return end(ConversionOutcome::Cancelled);
    if (stage.stage == Stage::Failed)
        return end(ConversionOutcome::Failed, stage.message);

    // Tags into the finished result; a tag failure leaves the result without them.
    // The rewrite of a few seconds of file runs without check points, so that a
    // stop meanwhile is not swallowed by the writer but taken here.
    if (route->tagWriter != TagWriter::None && tagsWanted)
        WriteTargetTags(*route, req.destination, out, store, nullptr);
    if (!Check(host))
        return end(ConversionOutcome::Cancelled);

    // The only step that touches the destination.
    if (!MoveFileReplace(out, dest)) {
        const uint32_t code = GetLastError();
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
    result.outputBytes = quint64(std::max<qint64>(0, QFileInfo(dest).size()));
    result.finishing = FinishingOf(*route, req, dest);
    return end(ConversionOutcome::Done);
}

} // namespace plenvo::converter
