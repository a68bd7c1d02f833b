// Encodes a PCM WAV (8/16/24-bit, 1-2 channels) into a Monkey's Audio file:
// Debian has no encoder of the format, so the APE seeds come from ours.
//   plenvo_fuzz_make_ape <in.wav> <out.ape> <level>
#include "platform/ape/ape_library.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s in.wav out.ape level\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    QFile in(QFile::decodeName(argv[1]));
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray wav = in.readAll();
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return 1;
    // The fmt and data chunks (sox writes an extensible record for 24 bits).
    const auto* bytes = reinterpret_cast<const uchar*>(wav.constData());
    QByteArray fmt, pcm;
    for (qsizetype p = 12; p + 8 <= wav.size();) {
        const quint32 size = qFromLittleEndian<quint32>(bytes + p + 4);
        const QByteArray id = wav.mid(p, 4);
        if (id == "fmt ")
            fmt = wav.mid(p + 8, qsizetype(size));
        else if (id == "data")
            pcm = wav.mid(p + 8, qsizetype(size));
        p += 8 + qsizetype(size) + (size & 1);
    }
    if (fmt.size() < 16 || pcm.isEmpty())
        return 1;
    const auto* f = reinterpret_cast<const uchar*>(fmt.constData());
    plenvo::WAVEFORMATEX format = plenvo::pcmFormat(qFromLittleEndian<quint16>(f + 2),
                                                    qFromLittleEndian<quint32>(f + 4),
                                                    qFromLittleEndian<quint16>(f + 14));
    APE_COMPRESS_HANDLE c = c_APECompress_Create(nullptr);
    int rc = c_APECompress_StartW(c, argv[2], &format, pcm.size(), std::atoi(argv[3]), nullptr,
                                  APE_CREATE_WAV_HEADER_ON_DECOMPRESSION);
    if (rc == 0)
        rc = c_APECompress_AddData(c, reinterpret_cast<const unsigned char*>(pcm.constData()), pcm.size());
    if (rc == 0)
        rc = c_APECompress_Finish(c, nullptr, 0, 0);
    c_APECompress_Destroy(c);
    return rc == 0 ? 0 : 1;
}
