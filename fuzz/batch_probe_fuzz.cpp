// The batch list's probe readers, on any bytes under any batch type. Rules: the
// probe ends; what it lists is consistent (no negative duration, no size beyond
// the file, an unusable file unticked and marked); the file is left as it was.
#include "fuzz_support.h"

#include "batch/batch_probe.h"
#include "batch/file_type_tests.h"

#include <QFile>

#include <cmath>
#include <sys/stat.h>

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "batch_probe";
    static const char* const kNames[] = {"in.wav", "in.mp3", "in.flac", "in.ogg", "in.ape", "in.m4a", "in.aac"};
    static const int kTypes[] = {kBatchWav, kBatchMp3, kBatchFlac, kBatchOgg, kBatchApe, kBatchAac, kBatchAac};
    const uint8_t pick = size ? data[size - 1] % 7 : 0;
    const fuzz::Input in = fuzz::TakeInput(QString::fromLatin1(kNames[pick]), data, size);
    struct stat before {};
    ::stat(QFile::encodeName(in.path).constData(), &before);

    (void)RiffHoldsMpegLayer3(in.path);
    ProbeSettings settings;
    settings.outputType = in.knob % 7;
    fuzz::QuietCodecHost host;
    const ProbeResult r = ProbeFile(in.path, kTypes[pick], settings, true, nullptr, &host);
    if (r.add) {
        const BatchFileInfo& e = r.row.info;
        FUZZ_ORACLE(kTarget, e.durationMs >= 0, QStringLiteral("duration %1").arg(e.durationMs));
        FUZZ_ORACLE(kTarget, e.fileSize >= 0 && e.fileSize <= qint64(size),
                    QStringLiteral("size %1 of %2 bytes").arg(e.fileSize).arg(size));
        FUZZ_ORACLE(kTarget, r.row.checked == !e.unsupported);
        FUZZ_ORACLE(kTarget, std::isfinite(e.estimatedSize) && e.estimatedSize >= 0);
        FUZZ_ORACLE(kTarget, e.path == in.path);
    }
    struct stat after {};
    ::stat(QFile::encodeName(in.path).constData(), &after);
    FUZZ_ORACLE(kTarget, after.st_mode == before.st_mode);
    FUZZ_ORACLE(kTarget, fuzz::ReadWhole(in.path) == in.bytes, QStringLiteral("the file changed"));
    return 0;
}
