/*
 * Turns one audio file into a finished row for the batch list. ReadStreamProbe picks a reader by
 * the list's type, and the reader fills a StreamProbe with size, rate, length and ready cell
 * texts, or marks it unsupported. ProbeFile looks for an empty file and a bad header before it
 * runs a reader, then builds the entry, estimate, cells and tip from the probe. An unsupported
 * file still gets a row, unticked and with a message, while a stopped probe gives none. Measured
 * levels come from BatchDatabaseReader, which finds nothing until Open has succeeded.
 * StampListedFile records size and time so that StillAsListed can later tell whether the file
 * changed.
 */
#include "batch/batch_probe.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_texts.h"
#include "batch/file_type_tests.h"
#include "batch/jobs/batch_options.h"
#include "codecs/decoders/flac_decoder.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/info/aac_file.h"
#include "codecs/info/mp3_stream_summary.h"
#include "engine/wav_file.h"
#include "platform/acm/acm.h"
#include "platform/ape/ape_format.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/mapped_file.h"
#include "tags/tag_file.h"
#include "tags/vorbis/vorbis_comment.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace plenvo {

namespace {

// Opens the file to learn its size. Every reader opens through OpenRead, which
// refuses a FIFO or device at the path rather than wait on it.
bool OpenForSize(const QString& path, StreamProbe& p, bool withMessages)
{
    QFile file;
    if (!OpenReadQFile(file, path)) {
        // Only the flag and perhaps a message are set here. The caller must still run ClearStream
        // to bring the other fields to their defaults.
        p.unsupported = true;
        if (withMessages) {
            p.message = FileTextMessage(sid::kCannotBeOpened, path);
            p.message.icon = UserMessage::Icon::Information;
        }
        return false;
    }
    p.fileSize = file.size();
    return true;
}

// Whole kbit/s: 127.5 kbit/s gives 128.
qint64 WholeKbps(double bitsPerSecond)
{
    const double k = bitsPerSecond / 1000.0;
    return qint64(std::floor(k + 0.5));
}

QString Num(qint64 v) { return QString::number(v); }

// Both helpers read byte by byte order, so p needs no alignment. The caller must have made sure
// that two or four bytes are there.
quint16 Le16(const uchar* p) { return qFromLittleEndian<quint16>(p); }
quint32 Le32(const uchar* p) { return qFromLittleEndian<quint32>(p); }

// The sub-format of WAVE_FORMAT_EXTENSIBLE: its first two bytes are the tag of
// the format it extends (PCM 1, IEEE float 3, ...).
constexpr quint16 kWaveFormatExtensible = 0xFFFE;

// Brings a failed probe back to defaults so that no half-read figure reaches the row. Type,
// message and judgement are carried over, which lets a reader set them first and clear afterwards.
// The file size is dropped too; ProbeFile asks the file system for it again when the probe is
// unsupported.
void ClearStream(StreamProbe& p, bool keepRateText)
{
    const QString rate = p.rateText;
    const UserMessage message = p.message;
    const codecs::FileJudgement judgement = p.judgement;
    const QString coding = p.codingText;
    const bool mp3 = p.fileType == kBatchMp3;
    const int type = p.fileType;
    p = StreamProbe{};
    p.unsupported = true;
    p.fileType = type;
    p.message = message;
    p.judgement = judgement;
    if (keepRateText)
        p.rateText = rate;
    // An MP3 reader may have learned "VBR" before it failed, and the Coding Method cell still
    // shows that.
    if (mp3)
        p.codingText = coding;
}

// The reader found the file wrong in a way every place says alike.
void Judge(StreamProbe& p, const QString& path, const codecs::FileJudgement& j)
{
    // Judgement and message are set as a pair: ProbeFile passes the first on as data and the
    // second as the text to show, so they must speak of the same fault.
    p.judgement = j;
    p.message = codecs::JudgementMessage(j, path, codecs::JudgedPlace::Listing);
}

codecs::FileJudgement Fault(codecs::FileFault fault, int fileType)
{
    codecs::FileJudgement j;
    j.fault = fault;
    j.fileType = fileType;
    return j;
}

} // namespace

// Loads a growing prefix of the file, looks for the data and fmt chunks in it and works out the
// length from the header fields. Chunk ids are sought at each byte offset rather than by stepping
// from chunk to chunk, and the two searches are independent, so fmt may stand before or after
// data.
StreamProbe ReadWavProbe(const QString& path)
{
    StreamProbe p;
    p.fileType = kBatchWav;
    // A later call replaces an earlier message, so the probe carries one at most.
    auto say = [&](UserMessage m) {
        m.icon = UserMessage::Icon::Information;
        p.message = m;
    };
    QFile file;
    if (!OpenReadQFile(file, path)) {
        say(FileTextMessage(sid::kCannotBeOpened, path));
        ClearStream(p, false);
        return p;
    }
    const qint64 size = file.size();
    // The chunks must lie in the first ten allocation granularities; the bytes
    // are read only as far as the searches need them.
    const qint64 viewLen = qMin(size, 10 * AllocationGranularity());
    QByteArray view;
    bool readFailed = false;
    // Makes the first n bytes available, at least doubling the buffer when it must grow (4096,
    // 8192, 16384), so a search that advances by one byte causes few reads. n is cut to viewLen
    // first: a true result does not prove that n bytes exist when n lies beyond the view, and a
    // caller near the end must compare with viewLen itself.
    auto have = [&](qint64 n) {
        n = qMin(n, viewLen);
        if (view.size() < n) {
            const qint64 want = qMin(viewLen, qMax<qint64>(n, 2 * view.size()));
            const QByteArray more = file.read(want - view.size());
            view += more;
            // This flag is tested once, after the first read. When a later read falls short of
            // what was asked for, have returns false and the search ends as if the chunk were not
            // there.
            if (view.size() < want)
                readFailed = true;
        }
        return view.size() >= n;
    };
    have(4096);
    // A read error gets its own message here, before the header test could call the file invalid.
    if (readFailed) {
        say(FileTextMessage(sid::kHasErrors, path));
        ClearStream(p, false);
        return p;
    }
    // The pointer is worked out afresh at each call because have may reallocate the buffer. Do not
    // keep one across a call of have or find.
    auto at = [&](qint64 i) { return reinterpret_cast<const uchar*>(view.constData()) + i; };
    auto find = [&](const char* id, qint64 from, qint64 last) -> qint64 {
        for (qint64 i = from; i <= last; ++i) {
            if (!have(i + 4))
                return -1;
            if (memcmp(at(i), id, 4) == 0)
                return i;
        }
        return -1;
    };
    // The length test must come first, as it guards the reads at offsets 0 and 8. Of the first
    // four bytes just the first is looked at, and it must not be zero; "WAVE" at offset 8 decides.
    if (viewLen < 12 || *at(0) == 0 || memcmp(at(8), "WAVE", 4) != 0) {
        // Named for what it is: listing a file is no normalization.
        Judge(p, path, Fault(size == 0 ? codecs::FileFault::Empty : codecs::FileFault::NotValid, kBatchWav));
        ClearStream(p, false);
        return p;
    }
    // A chunk past the file's end, no data chunk, fields that describe no
    // sound: judged before the reader ran (codecs::JudgeFileHeader).
    // A RIFF size too small for even one chunk header after "WAVE" is a writer's
    // slip, not the end of the chunks: they are sought in the whole file, as
    // the open walks them.
    const qint64 riffSize = Le32(at(4));
    // The search ends at the smallest of the RIFF size, the file size and the view. A RIFF size of
    // 4 in a file of 5000 bytes is below 12, so the file size stands in for it and the limit is
    // 5000.
    const qint64 limit = qMin<qint64>(qMin<qint64>(riffSize < 12 ? size : riffSize, size), viewLen);

    qint64 dataSize = 0;
    // The last start is limit - 4, so the four id bytes stay inside the limit.
    const qint64 data = find("data", 16, limit - 4);
    // The extra test against viewLen is needed because have cuts its argument. Example: a header
    // of 44 bytes in a file of 1000 that claims 4294967295 data bytes gives 1000 - 44 = 956.
    // Without a data chunk dataSize stays 0 and the reader goes on.
    if (data >= 0 && have(data + 8) && data + 8 <= viewLen) {
        // A data chunk cut short by the file's end holds only what is there.
        dataSize = qMin<qint64>(Le32(at(data + 4)), qMax<qint64>(0, size - (data + 8)));
    }
    const qint64 fmt = find("fmt ", 12, limit - 5);
    if (fmt < 0 || !have(fmt + 8) || Le32(at(fmt + 4)) == 0) {
        // No message is set on this path or the next. ProbeFile sees an unsupported probe without
        // rate or channels and words it as a file that is not valid.
        ClearStream(p, false);
        return p;
    }
    const qint64 fmtSize = qMin<qint64>(Le32(at(fmt + 4)), viewLen - (fmt + 8));
    // The fields up to the bits per sample end at byte 16, so a shorter fmt body cannot be read
    // below.
    if (fmtSize < 16 || !have(fmt + 8 + fmtSize)) {
        ClearStream(p, false);
        return p;
    }
    // A copy: later searches may read on and move the buffer.
    const QByteArray fmtBody = view.mid(fmt + 8, fmtSize);
    const auto* f = reinterpret_cast<const uchar*>(fmtBody.constData());
    quint16 tag = Le16(f);
    const quint16 channels = Le16(f + 2);
    const quint32 rate = Le32(f + 4);
    const quint32 avg = Le32(f + 8);
    const quint16 blockAlign = Le16(f + 12);
    const quint16 bits = Le16(f + 14);
    if (tag == 85) {
        // A batch of MP3 files takes it; here it is named, never left out unsaid.
        say(FileTextMessage(sid::kWavHoldsMp3, path));
        ClearStream(p, false);
        return p;
    }
    // These are set before the format is checked so that an unsupported format can still show its
    // sample rate: ClearStream is then told to keep rateText.
    p.channels = channels;
    p.sampleRate = rate;
    p.rateText = Num(rate);
    p.wavFormatTag = tag;
    p.wavBits = bits;
    p.wavAvgBytesPerSec = avg;
    quint16 effectiveTag = tag;
    // The sub-format is a 16-byte GUID at offset 24 of the fmt body, hence the need for 40 bytes.
    // A shorter body keeps the extensible tag itself. wavFormatTag holds the tag as written in
    // either case.
    if (tag == kWaveFormatExtensible && fmtSize >= 40)
        effectiveTag = Le16(f + 24);
    // Frames of the data: whole blocks for PCM-like data, and for ADPCM the
    // fact chunk's count or the blocks times their samples.
    qint64 frames = -1;
    switch (effectiveTag) {
    case 1: case 3:
        // Frames of the size the channels and bits give, as the open takes them.
        if (const qint64 frame = qint64(channels) * ((bits + 7) / 8); frame > 0 && blockAlign) {
            frames = dataSize / frame;
            break;
        }
        // Reached when channels or bits are zero or the block size is. A nonzero block size then
        // serves as the frame size; with zero the frame count stays unknown.
        [[fallthrough]];
    case 0: case 6: case 7:
        if (blockAlign)
            frames = dataSize / blockAlign;
        break;
    // The fact count is preferred, as it is exact where the last block is only partly used.
    // Otherwise blocks are counted first and multiplied after: 10300 bytes in blocks of 1024 with
    // 1000 samples give 10 * 1000, and the incomplete block adds nothing. The samples per block
    // sit at offset 18, which takes an fmt body of at least 20 bytes.
    case 2: case 17: {
        qint64 fact = -1;
        const qint64 factAt = find("fact", 12, limit - 12);
        if (factAt >= 0 && have(factAt + 12))
            fact = Le32(at(factAt + 8));
        const quint16 perBlock = fmtSize >= 20 ? Le16(f + 18) : 0;
        if (fact >= 0)
            frames = fact;
        else if (blockAlign && perBlock)
            frames = dataSize / blockAlign * perBlock;
        else
            frames = 0;
        break;
    }
    default:
        break;
    }
    // For other tags frames is still -1, and bits and length stay 0. ProbeFile then leaves the
    // Bits and Duration cells empty and makes no estimate. With a known count, 441000 frames at
    // 44100 Hz give 10000 ms.
    if (frames >= 0) {
        p.bits = bits;
        p.durationMs = rate ? qint64(double(frames) * 1000.0 / rate) : 0;
    }
    // An extensible format is judged by the format it extends.
    if (effectiveTag != 3 && bits != 32) {
        acm::ACMFORMATTAGDETAILS details;
        details.dwFormatTag = effectiveTag;
        if (acm::acmFormatTagDetails(details, acm::ACM_FORMATTAGDETAILSF_FORMATTAG)
            != acm::MMSYSERR_NOERROR) {
            say(FileTextMessage(sid::kUnsupportedFormat, path));
            ClearStream(p, true);
            return p;
        }
        p.formatText = details.szFormatTag;
    } else if (effectiveTag == 3 && bits == 32) {
        p.formatText = LoadString(sid::kFormatPcmFloat);
    } else if (effectiveTag == 1 && bits == 32) {
        p.formatText = LoadString(sid::kFormatPcm);
    }
    // Set only on success, since ClearStream would have wiped it on the other paths.
    p.fileSize = size;
    return p;
}

// Takes its facts from one scan of the stream, which the host can stop. The bit rate goes to
// firstText and the channel mode to secondText, which is how ProbeFile reads them for this type.
StreamProbe ReadMp3Probe(const QString& path, JobHost* host)
{
    StreamProbe p;
    p.fileType = kBatchMp3;
    p.bits = 16;
    const codecs::Mp3StreamSummary s = codecs::SummarizeMp3Stream(path, host, true);
    // Checked before the other statuses: a stopped scan says nothing about the file, so it must
    // not be judged or listed as faulty.
    if (s.status == codecs::Mp3StreamSummary::Status::Stopped) {
        p.abandon = true;
        p.stopped = true;
        return p;
    }
    // Set before the status test so that ClearStream can carry it over for a faulty file. "CBR" is
    // written only after a complete scan.
    if (s.vbr)
        p.codingText = QStringLiteral("VBR");
    if (s.status != codecs::Mp3StreamSummary::Status::Ok) {
        Judge(p, path, codecs::JudgeMp3Summary(s));
        ClearStream(p, false);
        // ClearStream has just set the depth to 0, so the fixed value is given back.
        p.bits = 16;
        return p;
    }
    if (!s.vbr)
        p.codingText = QStringLiteral("CBR");
    // Both tables are indexed by the two-bit codes, and the mask keeps the index within four
    // entries. Version 3 and layer 2 give "MPEG 1.0 Layer III".
    static const char* const kVersion[] = {"MPEG 2.5", "", "MPEG 2.0", "MPEG 1.0"};
    static const char* const kLayer[] = {" Layer I", " Layer II", " Layer III", ""};
    p.formatText = QString::fromLatin1(kVersion[s.versionCode & 3])
        + QString::fromLatin1(kLayer[s.layerCode & 3]);
    static const int kStandard[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160,
                                    176, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    // A rate of 0 counts as standard. 128000 matches the table entry 128 and is shown as " 128"
    // with the unit.
    bool standard = s.bitRate == 0;
    for (int k : kStandard)
        standard = standard || s.bitRate == k * 1000;
    p.firstText = QStringLiteral(" ") + Num(standard ? s.bitRate / 1000 : s.bitRate)
        + LoadString(sid::kKbps);
    static const int kModeText[] = {sid::kModeStereo, sid::kModeJointStereo,
                                    sid::kModeDualChannels, sid::kModeMono};
    p.secondText = LoadString(kModeText[s.channelMode & 3]);
    // Mode 3 is mono and the other three are two-channel modes. mp3Mono is later passed on when
    // stored levels are turned into cell values.
    p.channels = (s.channelMode & 3) == 3 ? 1 : 2;
    p.mp3Mono = p.channels == 1;
    static const quint32 kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    // A rate outside this table leaves sampleRate at 0 and the cell empty; size and length are
    // still filled in.
    for (quint32 r : kRates) {
        if (s.sampleRate == r) {
            p.sampleRate = r;
            p.rateText = Num(r) + LoadString(sid::kHz);
        }
    }
    p.fileSize = s.sizeWithTags;
    p.durationMs = s.durationMs;
    return p;
}

StreamProbe ReadFlacProbe(const QString& path, JobHost* host)
{
    StreamProbe p;
    p.fileType = kBatchFlac;
    // One open serves the size and STREAMINFO: the first metadata block, behind
    // "fLaC" and any ID3v2 tag, read without a decoder.
    const ScopedFile file(OpenRead(path));
    const qint64 size = file.isValid() ? GetFileSize64(file.get()) : -1;
    // Size is -1 both when the open failed and when no size could be had, so one test covers both.
    if (size < 0) {
        p.message = FileTextMessage(sid::kCannotBeOpened, path);
        p.message.icon = UserMessage::Icon::Information;
        ClearStream(p, false);
        return p;
    }
    p.fileSize = size;
    // The block headers of a usual file lie in its first few kilobytes: one read.
    const QByteArray head = tags::ReadRange(file.get(), size, 0, 8192);
    // Answers from the 8192 bytes already read when the range lies wholly in them, otherwise with
    // a read of its own. A large block ahead of the one wanted therefore costs an extra read, not
    // a failure.
    const auto read = [&](quint64 at, quint64 n) {
        if (at + n <= quint64(head.size()))
            return head.mid(qsizetype(at), qsizetype(n));
        return tags::ReadRange(file.get(), size, qint64(at), qint64(n));
    };
    const std::optional<FlacLayout> layout = WalkFlacBlocks(quint64(size), read, true);
    constexpr int kStreamInfoLength = 34;
    // The walk's offset points at the four-byte block header, so the body starts at offset + 4.
    // This relies on a layout that was returned holding at least one block.
    const QByteArray info = layout && layout->blocks.front().length >= kStreamInfoLength
        ? read(layout->blocks.front().offset + 4, kStreamInfoLength) : QByteArray();
    // Covers a failed walk, a first block that is too short and a read that brought fewer bytes
    // than asked for.
    if (info.size() != kStreamInfoLength) {
        // No stream information: the message names the file, a list holds many.
        Judge(p, path, Fault(codecs::FileFault::NotValid, kBatchFlac));
        ClearStream(p, false);
        return p;
    }
    // Bytes 10 to 17: rate (20 bits), channels - 1 (3), bits - 1 (5), total samples (36).
    const quint64 packed = qFromBigEndian<quint64>(info.constData() + 10);
    const quint32 rate = quint32(packed >> 44);
    // Gets the header's low 36 bits and gives the count to use. An empty result is taken as a stop
    // by the host, so the file is left out instead of being listed with a false length.
    const std::optional<quint64> totalSamples = codecs::FlacSampleCount(
        path, packed & 0xFFFFFFFFFull, host, CheckPolicy{.honourPause = false});
    if (!totalSamples) {
        p.abandon = true;
        p.stopped = true;
        return p;
    }
    p.channels = quint16(((packed >> 41) & 7) + 1);
    p.sampleRate = rate;
    p.rateText = Num(rate);
    p.bits = quint16(((packed >> 36) & 31) + 1);
    p.durationMs = rate ? qint64(double(*totalSamples) * 1000.0 / rate) : 0;
    return p;
}

// Sets no message when it fails; ProbeFile then supplies one from the missing rate and channels.
StreamProbe ReadOggProbe(const QString& path)
{
    StreamProbe p;
    p.fileType = kBatchOgg;
    // The size and the stream facts through one open.
    const ScopedFile file(OpenRead(path));
    const qint64 size = file.isValid() ? GetFileSize64(file.get()) : -1;
    codecs::OggStreamFacts f;
    if (size < 0 || !codecs::ReadOggStreamFacts(file.get(), &f)) {
        ClearStream(p, false);
        return p;
    }
    p.fileSize = size;
    // A negative average is raised to 0 so that the cell never shows a minus sign.
    p.firstText = Num(WholeKbps(double(qMax(0L, f.averageBitrate)))) + LoadString(sid::kKbps);
    p.bits = 16;
    // Without a channel count the rate, channel and coding cells stay empty, and only size, bit
    // rate and length are shown.
    if (f.channels > 0) {
        p.channels = quint16(f.channels);
        p.secondText = Num(f.channels);
        p.sampleRate = quint32(f.sampleRate);
        p.rateText = Num(f.sampleRate);
        // The order of the tests matters: three zeros are also three equal values but must read
        // "VBR", and three times -1 must read "ABR". Only then do equal values mean "CBR": 128000
        // for all three does, while 128000 with limits of 160000 and 96000 falls through to "ABR".
        if (f.bitrateUpper == 0 && f.bitrateLower == 0)
            p.codingText = QStringLiteral("VBR");
        else if (f.bitrateUpper == -1 && f.bitrateLower == -1)
            p.codingText = QStringLiteral("ABR");
        else if (f.bitrateNominal == f.bitrateUpper && f.bitrateUpper == f.bitrateLower)
            p.codingText = QStringLiteral("CBR");
        else
            p.codingText = QStringLiteral("ABR");
    }
    // A length that is zero or negative counts as unknown and becomes 0, for which ProbeFile makes
    // no estimate.
    p.durationMs = f.totalSeconds > 0 ? qint64(f.totalSeconds * 1000.0) : 0;
    return p;
}

StreamProbe ReadApeProbe(const QString& path)
{
    StreamProbe p;
    p.fileType = kBatchApe;
    QFile file;
    ape::FileInfo info;
    // One open file serves both the header and the size. A header that cannot be read gives the
    // same message as a file that cannot be opened.
    if (!OpenReadQFile(file, path) || !ape::readFileInfo(file, info)) {
        p.message = FileTextMessage(sid::kCannotBeOpened, path);
        p.message.icon = UserMessage::Icon::Information;
        ClearStream(p, false);
        return p;
    }
    p.fileSize = file.size();
    p.bits = info.bitsPerSample;
    p.channels = info.channels;
    p.sampleRate = info.sampleRate;
    p.rateText = Num(info.sampleRate);
    // totalBlocks counts sample frames: 26460000 at 44100 Hz give 600000 ms. The test for a zero
    // rate avoids the division.
    p.durationMs = info.sampleRate ? qint64(double(info.totalBlocks()) * 1000.0 / info.sampleRate) : 0;
    return p;
}

// Serves the AAC and the ALAC list and reports through fileType which of the two the file really
// is. Unlike the other readers, it keeps the facts it found when it marks a file unsupported after
// the open, so the row can still show them.
StreamProbe ReadAacProbe(const QString& path)
{
    StreamProbe p;
    p.fileType = kBatchAac;
    if (!OpenForSize(path, p, true)) {
        ClearStream(p, false);
        return p;
    }
    // OpenForSize has already told a file that cannot be opened from the rest, so an exception
    // here concerns the contents.
    try {
        const codecs::AACFile aac(path, false);
        const qint64 kbps = WholeKbps(double(aac.GetBitrate()));
        p.aacBitRateText = Num(kbps) + LoadString(sid::kKbps);
        p.bits = aac.GetBitsPerSample();
        // Raw ADTS/ADIF streams carry no sample size: they decode to 16 bits.
        if (!p.bits && !aac.IsMp4() && aac.GetCodecKind() == codecs::kAacKindAac)
            p.bits = 16;
        // firstText is the sample size here, not the bit rate as for MP3 and Ogg; the bit rate has
        // aacBitRateText to itself.
        p.firstText = Num(p.bits);
        p.channels = aac.GetChannels();
        p.secondText = Num(p.channels);
        p.sampleRate = aac.GetSampleRate();
        p.rateText = Num(p.sampleRate);
        p.durationMs = qMax(0, aac.GetDurationMs());
        switch (aac.GetCodecKind()) {
        case codecs::kAacKindAac:
            p.formatText = LoadString(aac.IsMpeg2() ? sid::kFormatMpeg2Aac : sid::kFormatMpeg4Aac);
            p.mpeg2Aac = aac.IsMpeg2() != 0;
            p.fileType = kBatchAac;
            break;
        case codecs::kAacKindAlac:
            p.formatText = LoadString(sid::kFormatAlac);
            p.fileType = kBatchAlac;
            // No step can write it back, so none takes it.
            if (aac.IsFragmented()) {
                p.unsupported = true;
                p.message = FileTextMessage(sid::kMp4FragmentedAlac, path);
                p.message.icon = UserMessage::Icon::Information;
            }
            break;
        default:
            p.formatText = LoadString(sid::kFormatUndefined);
            // With -1 ProbeFile keeps the type of the list, so an unknown codec cannot switch it.
            p.fileType = -1;
            p.unsupported = true;
            // Beside another track the true reason is that track (an M4V brand
            // would else be called no AAC at all).
            if (aac.HasOtherTracks()) {
                p.message = FileTextMessage(sid::kMp4OtherTracks, path);
                p.message.icon = UserMessage::Icon::Information;
            } else {
                // A cut-off file is named as such before the general judgement, which would hide
                // the reason.
                if (aac.IsCutShort())
                    p.message = CutShortMessage(path);
                else
                    Judge(p, path, NotValidAacFamily(path, aac));
            }
            break;
        }
        // ADTS channel configuration 0 leaves the channels to the stream's
        // elements: the decode tells them, as it does for the main window.
        const bool channelsByDecode = !p.channels && !aac.IsMp4() && aac.GetCodecKind() == codecs::kAacKindAac;
        // A movie whose tables list no sound (an empty movie box without its
        // fragments) is no sound file, as the open finds.
        const bool noSound = aac.IsMp4() && aac.GetDurationMs() == 0;
        // These facts are needed by later steps, so a gap in one makes the file unsupported. No
        // message is set here: if none came from above, ProbeFile picks one by whether a rate and
        // channels were found.
        if (!p.bits || (!p.channels && !channelsByDecode) || !p.sampleRate || !aac.GetBitrate() || noSound)
            p.unsupported = true;
        // A message set in the switch is more exact and must not be replaced.
        if (noSound && p.message.isNone())
            Judge(p, path, NotValidAacFamily(path, aac));
        p.mp4Container = aac.IsMp4() != 0;
        // Channels count only in a stream the reader made sense of.
        if (p.channels > 2 && !p.unsupported) {
            p.message = FileTextMessage(sid::kUnsupportedFormat, path);
            p.message.tailId = sid::kMoreThanTwoChannels;
            p.message.icon = UserMessage::Icon::Information;
            p.unsupported = true;
        }
    } catch (...) {
        // Fields filled before the exception stay as they are, and ProbeFile adds a message if
        // there is none.
        p.unsupported = true;
    }
    return p;
}

// Only the MP3 and FLAC readers take the host, so a stop can come from those two alone. An unknown
// type is read as WAV.
StreamProbe ReadStreamProbe(int batchType, const QString& path, JobHost* host)
{
    switch (batchType) {
    case kBatchMp3: return ReadMp3Probe(path, host);
    case kBatchFlac: return ReadFlacProbe(path, host);
    case kBatchOgg: return ReadOggProbe(path);
    case kBatchApe: return ReadApeProbe(path);
    case kBatchAac:
    case kBatchAlac: return ReadAacProbe(path);
    default: return ReadWavProbe(path);
    }
}

// Here an unknown type gets no group, although ReadStreamProbe would read it as WAV.
ProbeMessageGroup ProbeMessageGroupOf(int batchType)
{
    switch (batchType) {
    case kBatchWav: return ProbeMessageGroup::Wav;
    case kBatchFlac: return ProbeMessageGroup::Flac;
    case kBatchApe: return ProbeMessageGroup::Ape;
    case kBatchMp3: return ProbeMessageGroup::Mp3;
    case kBatchOgg: return ProbeMessageGroup::Ogg;
    case kBatchAac:
    case kBatchAlac: return ProbeMessageGroup::AacAlac;
    default: return ProbeMessageGroup::None;
    }
}

// --- results database ---------------------------------------------------------

BatchDatabaseReader::BatchDatabaseReader() = default;
BatchDatabaseReader::~BatchDatabaseReader() = default;

// Can be called again: the old database and message are dropped first, so a switched-off or failed
// open leaves no earlier results in use.
void BatchDatabaseReader::Open(const QString& databasePath, bool useDatabase)
{
    m_db.reset();
    m_headerMessage = UserMessage{};
    if (!useDatabase || databasePath.isEmpty())
        return;
    // Opened in a local object and handed to m_db only on success. After a failure the reader is
    // therefore closed and Find returns nothing.
    auto db = std::make_unique<TestDatabase>();
    const TestDatabase::Error e = db->Open(databasePath, true, TestDatabase::Damaged::SetAside);
    // Tested apart from the result code, because a damaged file may have been moved away even when
    // the open then succeeds.
    if (!db->SetAsidePath().isEmpty())
        m_headerMessage = DamagedDatabaseMessage(databasePath, db->SetAsidePath());
    if (e == TestDatabase::Error::None) {
        m_db = std::move(db);
        return;
    }
    // A file that is there but cannot be read: one message, then no lookups.
    if (m_headerMessage.isNone()
        && (e == TestDatabase::Error::BadHeader || e == TestDatabase::Error::ReadFailed)) {
        m_headerMessage = PlainMessage(sid::kDatabaseOpenError);
        m_headerMessage.icon = UserMessage::Icon::Warning;
    }
}

bool BatchDatabaseReader::IsOpen() const { return m_db && m_db->IsOpen(); }

// Returns a record only if the database marks it as current for the file's present write time. A
// missing time, a lookup error or an outdated entry all give an empty result, which the row shows
// as not tested.
std::optional<TestDatabaseRecord> BatchDatabaseReader::Find(const QString& audioPath)
{
    if (!IsOpen())
        return std::nullopt;
    const std::optional<FileTimeFields> now = FileLastWriteTime(audioPath);
    TestDatabaseLookup found;
    // A damaged file: every file counts as not tested.
    if (!now || m_db->Lookup(audioPath, *now, found) != TestDatabase::Error::None
        || found.State != TestDatabaseState::Current)
        return std::nullopt;
    return found.Record;
}

// --- the probe ------------------------------------------------------------------

bool StillAsListed(const BatchFileInfo& entry)
{
    // Compares with what StampListedFile stored. Size and time are both needed: a rewrite can keep
    // the length, and the time alone may be restored.
    const QFileInfo f(entry.path);
    return f.exists() && f.size() == entry.listedBytes
        && f.lastModified().toMSecsSinceEpoch() == entry.listedModifiedMs;
}

void StampListedFile(BatchFileInfo& entry)
{
    const QFileInfo f(entry.path);
    // A missing file is stored with size -1, which no real file has, so one that appears later at
    // this path does not pass as unchanged.
    entry.listedBytes = f.exists() ? f.size() : -1;
    entry.listedModifiedMs = f.exists() ? f.lastModified().toMSecsSinceEpoch() : 0;
    entry.listedAsLink = IsSymbolicLink(entry.path);
}

// gateOpen permits the size estimate, db may be null to skip stored levels, and host lets a long
// read be stopped. Changes that concern the whole list are returned in the result (batchTypeAfter,
// outputTypeAfter) for the caller to apply.
ProbeResult ProbeFile(const QString& path, int batchType, const ProbeSettings& settings,
                      bool gateOpen, BatchDatabaseReader* db, JobHost* host)
{
    ProbeResult result;
    // An empty file is said to be so in every list, whatever its name claims.
    StreamProbe s;
    if (FileExists(path) && FileSizeAt(path) == 0) {
        s.fileType = batchType == kBatchAlac ? kBatchAac : batchType;
        s.unsupported = true;
        s.message = FileTextMessage(sid::kEmptyFile, path);
        s.message.icon = UserMessage::Icon::Information;
    } else if (const codecs::FileJudgement j =
                   codecs::JudgeFileHeader(path, batchType, codecs::JudgedPlace::Listing);
               !j.ok()) {
        // Refused for what the header alone tells, as every place refuses it.
        s.fileType = batchType;
        s.unsupported = true;
        s.message = codecs::JudgementMessage(j, path, codecs::JudgedPlace::Listing);
        result.judgement = j;
    } else {
        s = ReadStreamProbe(batchType, path, host);
    }
    // result.add keeps its initial value here and no row is filled in, so the caller must look at
    // add before it uses the row.
    if (s.abandon) {
        result.stopped = s.stopped;
        // Why it is left out of the list (the adder names it).
        result.message = s.message;
        return result;
    }
    // A judgement from the header check stands; the reader's is taken only where that check found
    // nothing.
    if (result.judgement.ok())
        result.judgement = s.judgement;
    result.add = true;
    result.message = s.message;
    result.group = ProbeMessageGroupOf(batchType);
    // A file listed as unsupported is named once, whatever its reader said.
    if (s.unsupported && result.message.isNone()) {
        if (s.sampleRate > 0 && s.channels > 0) {
            // A stream was found, of a kind no batch step takes (raw AAC).
            result.message = FileTextMessage(sid::kUnsupportedFormat, path);
            result.message.icon = UserMessage::Icon::Information;
        } else {
            result.judgement.fault = codecs::FileFault::NotValid;
            result.judgement.fileType = s.fileType >= 0 ? s.fileType : batchType;
            result.message = codecs::JudgementMessage(result.judgement, path, codecs::JudgedPlace::Listing);
        }
    }
    // Only the AAC and ALAC lists can change type. An ALAC file probed for an AAC list sets
    // batchTypeAfter to kBatchAlac; a reader's -1 keeps the list's own type.
    const int fileType = (batchType == kBatchAac || batchType == kBatchAlac) && s.fileType >= 0
        ? s.fileType : batchType;
    if (fileType != batchType)
        result.batchTypeAfter = fileType;

    BatchRow& row = result.row;
    BatchFileInfo& e = row.info;
    using C = BatchColumn;
    const bool pcmLike = batchType == kBatchWav || batchType == kBatchFlac || batchType == kBatchApe;
    if (pcmLike) {
        // The readers for these three types leave the two texts empty, so they are made here. An
        // unknown depth gives an empty cell instead of "0".
        s.firstText = s.bits ? Num(s.bits) : QString();
        s.secondText = Num(s.channels);
    }
    // A file no step can use still counts with its bytes, as the row shows them.
    if (s.unsupported)
        s.fileSize = qMax<qint64>(0, QFileInfo(path).size());
    row.text(C::Size) = BatchSizeText(double(s.fileSize));

    int outputType = settings.outputType;
    double seconds = 0;
    if (s.durationMs != 0) {
        seconds = s.durationMs / 1000.0;
        row.text(C::Duration) = BatchDurationText(quint64(s.durationMs));
    }
    // Without a length or with the gate closed, pending is not set, and the model's allPending
    // counts the entry as still lacking its estimate.
    if (s.durationMs != 0 && gateOpen) {
        // Only the local copy changes, so this estimate is already made for WAV; outputTypeAfter
        // tells the caller to switch the output for the rest.
        if (settings.aacOutputFallsBackToWav && outputType == kBatchAac
            && (batchType == kBatchAac || batchType == kBatchAlac)) {
            outputType = kBatchWav;
            result.outputTypeAfter = kBatchWav;
        }
        EstimateInput in;
        in.seconds = seconds;
        in.sampleRate = s.sampleRate;
        in.channels = s.channels;
        in.bits = s.bits;
        in.wavBits = s.wavBits;
        in.wavAvgBytesPerSec = s.wavAvgBytesPerSec;
        in.wavFormatTag = s.wavFormatTag;
        in.fileSize = s.fileSize;
        in.unsupported = s.unsupported;
        e.estimatedSize = ProbeEstimate(outputType, in, settings.estimate);
        e.pending = true;
        row.text(C::Estimate) = EstimateCellText(e.estimatedSize, outputType, s.unsupported,
                                                 settings.estimate.aacExtensionCode);
    }

    e.durationSeconds = seconds;
    e.durationMs = s.durationMs;
    e.path = path;
    e.channels = s.channels;
    e.sampleRate = s.sampleRate;
    // The readers report 16 for MP3 and Ogg, but the entry holds 0 for these two compressed types.
    e.bitsPerSample = (batchType == kBatchMp3 || batchType == kBatchOgg) ? 0 : s.bits;
    e.fileSize = s.fileSize;
    if (batchType == kBatchWav) {
        e.wavBitsPerSample = s.wavBits;
        e.wavAvgBytesPerSec = s.wavAvgBytesPerSec;
        e.wavFormatTag = s.wavFormatTag;
    }
    if (batchType == kBatchAac || batchType == kBatchAlac) {
        e.mp4Container = s.mp4Container;
        e.mpeg2Aac = s.mpeg2Aac;
    }
    e.unsupported = s.unsupported;
    e.fileType = fileType;
    // Needs entry.path, so it has to follow the assignments above.
    StampListedFile(e);

    // A hit takes three steps: a current record, levels that suit this type and channel count, and
    // texts that can be formatted. If one of them fails the cells stay untouched and the row reads
    // as not tested.
    if (db) {
        if (const auto rec = db->Find(path)) {
            if (const auto levels = LevelsFromDatabaseRow(*rec, batchType, settings.showDb,
                                                          s.channels, s.mp3Mono)) {
                if (const auto texts = FormatLevelTexts(*levels, settings.showDb)) {
                    result.hit = true;
                    row.text(C::VolumeLevel) = texts->volume;
                    row.text(C::Gain) = texts->gain;
                    if (batchType == kBatchMp3)
                        row.text(C::Clipping) = texts->clipping;
                }
            }
        }
    }

    // An unsupported file starts unticked and with "yes" under Errors.
    row.checked = !s.unsupported;
    row.text(C::Status) = LoadString(sid::kNotNormalized);
    if (!result.hit)
        row.text(C::VolumeLevel) = LoadString(sid::kNotTested);
    row.text(C::Errors) = LoadString(s.unsupported ? sid::kYes : sid::kNo);
    row.text(C::SampleRate) = s.rateText;
    // firstText and secondText change their meaning with the type: bit rate and mode for MP3, bit
    // rate and channels for Ogg, bits and channels for the others. A new type must match its
    // reader's use of them.
    switch (batchType) {
    case kBatchMp3:
        row.text(C::BitRate) = s.firstText;
        row.text(C::Mode) = s.secondText;
        row.text(C::CodingMethod) = s.codingText;
        break;
    case kBatchOgg:
        row.text(C::BitRate) = s.firstText;
        row.text(C::Channels) = s.secondText;
        row.text(C::CodingMethod) = s.codingText;
        break;
    case kBatchAac:
    case kBatchAlac:
        row.text(C::BitRate) = s.aacBitRateText;
        row.text(C::Bits) = s.firstText;
        row.text(C::Channels) = s.secondText;
        break;
    default:
        row.text(C::Bits) = s.firstText;
        row.text(C::Channels) = s.secondText;
        break;
    }
    QString format = s.formatText;
    // The FLAC, Ogg and APE readers set no format text, so a fixed name is used, even for an
    // unsupported file. MP3 and AAC keep what the reader found.
    switch (batchType) {
    case kBatchFlac: format = LoadString(sid::kFormatFlacLong); break;
    case kBatchOgg: format = LoadString(sid::kFormatOggVorbis); break;
    case kBatchApe: format = LoadString(sid::kFormatApe); break;
    case kBatchWav:
        if (s.unsupported)
            format.clear();
        break;
    default: break;
    }
    row.text(C::AudioFormat) = format;

    const QString nl = QStringLiteral("\n");
    // The tip is joined from finished cells, so Size and Duration must be set before this point.
    // The MP3 tip has no duration.
    const QString size = LoadString(sid::kTipSize) + row.text(C::Size);
    const QString rate = LoadString(sid::kTipSampleRate) + s.rateText;
    const QString duration = LoadString(sid::kTipDuration) + row.text(C::Duration);
    if (batchType == kBatchMp3) {
        row.tip = size + nl + rate + nl + LoadString(sid::kTipBitRate) + s.firstText + nl
            + LoadString(sid::kTipMode) + s.secondText;
    } else if (batchType == kBatchOgg) {
        row.tip = size + nl + rate + nl + LoadString(sid::kTipBitRate) + s.firstText + nl
            + LoadString(sid::kTipChannels) + s.secondText + nl + duration;
    } else {
        row.tip = size + nl + rate + nl + LoadString(sid::kTipBits) + s.firstText + nl
            + LoadString(sid::kTipChannels) + s.secondText + nl + duration;
    }
    return result;
}

ProbeResult ProbeFileAgain(const QString& path, int batchType, ProbeSettings settings)
{
    // settings is a copy, so the caller's stay unchanged. With the fallback off, probing a listed
    // file again cannot switch the output type. The null database makes the level cells read as
    // not tested, and the open gate gives an estimate whenever a length is found.
    settings.aacOutputFallsBackToWav = false;
    return ProbeFile(path, batchType, settings, true, nullptr, nullptr);
}

} // namespace plenvo
