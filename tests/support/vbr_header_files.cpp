#include "support/vbr_header_files.h"

#include "support/tools.h"

#include <QDir>
#include <QtEndian>

#include <algorithm>
#include <map>

namespace plenvo::test {

namespace {

QStringList FfprobeLines(const QString& path, const QString& entries, bool countFrames = false)
{
    QStringList args{"-v", "error", "-select_streams", "a:0", "-show_entries", entries,
                     "-of", "csv=p=0", path};
    if (countFrames)
        args.prepend("-count_frames");
    const QString out = QString::fromUtf8(RunToolOutput("ffprobe", args).value_or(QByteArray()));
    QStringList lines;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

// Sizes of the packets ffprobe reads (the header's frame is not one of them).
std::vector<int> PacketSizes(const QString& path)
{
    std::vector<int> sizes;
    // A line may carry a trailing comma (side data of the packet).
    for (const QString& line : FfprobeLines(path, "packet=size")) {
        if (const int size = line.section(QLatin1Char(','), 0, 0).trimmed().toInt(); size > 0)
            sizes.push_back(size);
    }
    return sizes;
}

// Bytes of an MPEG-1 Layer III frame from its header.
int FrameSize(const QByteArray& b, int at)
{
    static const int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kRate[] = {44100, 48000, 32000};
    const quint8 b2 = quint8(b[at + 2]);
    return 144000 * kKbps[(b2 >> 4) % 15] / kRate[(b2 >> 2) % 3] + ((b2 >> 1) & 1);
}

// lame's first frame with its Xing header replaced by a VBRI header of the same
// counts, behind the frame header and 32 bytes of side information.
QByteArray WithVbri(const QByteArray& lame, quint32 frames, quint32 bytes)
{
    QByteArray b = lame;
    const int frameSize = FrameSize(b, 0);
    b.replace(36, frameSize - 36, QByteArray(frameSize - 36, '\0'));
    constexpr quint16 kEntries = 10;
    const quint16 framesPerEntry = quint16((frames / kEntries) + 1);
    QByteArray v("VBRI");
    auto put16 = [&v](quint16 x) { v.append(char(x >> 8)).append(char(x & 0xFF)); };
    auto put32 = [&](quint32 x) { put16(quint16(x >> 16)); put16(quint16(x & 0xFFFF)); };
    put16(1);      // version
    put16(0);      // delay
    put16(75);     // quality
    put32(bytes);
    put32(frames);
    put16(kEntries - 1); // entries, less one
    put16(1);            // scale factor
    put16(2);            // bytes per entry
    put16(framesPerEntry);
    for (int i = 0; i < kEntries; ++i)
        put16(quint16((bytes - frameSize) / kEntries));
    b.replace(36, v.size(), v);
    return b;
}

struct Source {
    const char* name;
    QStringList sox;  // synth arguments
    QStringList lame; // options
    bool mostlyCbr;
};

} // namespace

std::vector<VbrHeaderFile> MakeVbrHeaderFiles(const QString& dir)
{
    // A quiet tone with 128 kbit/s as the least rate: nearly every frame at
    // 128 kbit/s; noise under a tone: rates all over.
    const Source sources[] = {
        {"mostly_cbr", {"synth", "8", "sine", "440", "vol", "0.05"}, {"-V", "2", "-b", "128"}, true},
        {"vbr", {"synth", "2", "whitenoise", "vol", "0.3", "synth", "2", "sine", "mix", "440"},
         {"-V", "4"}, false},
    };
    std::vector<VbrHeaderFile> files;
    for (const Source& src : sources) {
        const QString wav = QDir(dir).filePath(QString::fromLatin1(src.name) + ".wav");
        const QString lame = QDir(dir).filePath(QString::fromLatin1(src.name) + "_lame.mp3");
        if (!RunTool("sox", QStringList{"-R", "-n", "-r", "44100", "-c", "2", wav} + src.sox).ok()
            || !RunTool("lame", QStringList{"--quiet"} + src.lame + QStringList{wav, lame}).ok())
            return {};
        const QByteArray bytes = ReadAll(lame);
        // lame's Xing header of a stereo MPEG-1 stream, frames and bytes given.
        if (bytes.size() < 1000 || bytes.indexOf("Xing") != 36 || (quint8(bytes[43]) & 3) != 3)
            return {};
        const quint32 trueFrames = qFromBigEndian<quint32>(bytes.constData() + 44);
        const quint32 trueBytes = qFromBigEndian<quint32>(bytes.constData() + 48);

        // The stream is what its name says: one rate for at least nine frames in
        // ten, or none that holds so many.
        const std::vector<int> sizes = PacketSizes(lame);
        std::map<int, int> byRate;
        for (int size : sizes)
            ++byRate[(size * 44100 + 72000) / 144000]; // kbit/s, padding rounded off
        int most = 0;
        for (const auto& [rate, n] : byRate)
            most = std::max(most, n);
        if (sizes.empty() || byRate.size() < 2 || (most * 10 >= int(sizes.size()) * 9) != src.mostlyCbr)
            return {};

        for (bool vbri : {false, true}) {
            double trueSeconds = 0;
            for (quint32 count : {trueFrames, 0u, 1u, 0xFFFFFFFFu}) {
                QByteArray b = vbri ? WithVbri(bytes, count, trueBytes) : bytes;
                if (!vbri)
                    qToBigEndian<quint32>(count, b.data() + 44);
                VbrHeaderFile f;
                f.vbri = vbri;
                f.trueCount = count == trueFrames;
                f.headerFrames = count;
                f.name = QString::fromLatin1(vbri ? "vbri_" : "xing_") + QString::fromLatin1(src.name)
                    + (f.trueCount ? QStringLiteral("_true") : QStringLiteral("_%1").arg(count));
                f.path = QDir(dir).filePath(f.name + ".mp3");
                if (!WriteAll(f.path, b))
                    return {};
                const QStringList frames = FfprobeLines(f.path, "stream=nb_read_frames", true);
                f.soundFrames = frames.isEmpty() ? 0 : frames.front().section(QLatin1Char(','), 0, 0).toLongLong();
                for (int size : PacketSizes(f.path))
                    f.soundBytes += size;
                if (f.trueCount) {
                    const QStringList d = FfprobeLines(f.path, "stream=duration");
                    trueSeconds = d.isEmpty() ? 0 : d.front().section(QLatin1Char(','), 0, 0).toDouble();
                }
                f.trueSeconds = trueSeconds;
                if (f.soundFrames <= 0 || f.soundBytes <= 0 || trueSeconds <= 0)
                    return {};
                files.push_back(f);
            }
        }
    }
    return files;
}

} // namespace plenvo::test
