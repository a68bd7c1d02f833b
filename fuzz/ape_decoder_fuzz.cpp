// The Monkey's Audio decoder, on any bytes. Rule: a decode in which every call
// succeeded delivers exactly the blocks the header declares.
#include "fuzz_support.h"

#include "platform/ape/ape_library.h"

#include <vector>

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "ape_decoder";
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("input.ape"), data, size);
    const QString& path = in.path;
    int error = 0;
    APE_DECOMPRESS_HANDLE h = c_APEDecompress_CreateW(path.toUtf8().constData(), &error);
    if (!h)
        return 0;
    const int64_t align = c_APEDecompress_GetInfo(h, APE_INFO_BLOCK_ALIGN, 0, 0);
    const int64_t bytes = c_APEDecompress_GetInfo(h, APE_INFO_WAV_DATA_BYTES, 0, 0);
    // The header's block size sets the buffer size, so it is bounded first: at 64 the buffer takes
    // 4096 * 64 = 262144 bytes. Any other value skips the decode and goes straight to the destroy
    // call.
    if (align > 0 && align <= 64) {
        constexpr int64_t kBlocks = 4096;
        std::vector<char> buffer(size_t(kBlocks * align));
        int64_t total = 0;
        int rc = 0;
        for (;;) {
            int64_t got = 0;
            rc = c_APEDecompress_GetData(h, buffer.data(), kBlocks, &got);
            // Checked before rc, so a failing call must keep its count in range too.
            FUZZ_ORACLE(kTarget, got >= 0 && got <= kBlocks, QStringLiteral("%1 blocks delivered").arg(got));
            if (rc != 0 || got == 0)
                break;
            total += got;
        }
        // A decode that stopped on an error may be short. With 4-byte blocks, chunks of 4096 and
        // 904 make 5000 blocks, which must match 20000 declared bytes.
        if (rc == 0)
            FUZZ_ORACLE(kTarget, total * align == bytes,
                        QStringLiteral("%1 blocks decoded, %2 bytes declared").arg(total).arg(bytes));
    }
    c_APEDecompress_Destroy(h);
    return 0;
}
