// The tag-block reader, on any bytes as a whole file. Rules: every block it
// gives is the file's own bytes at its place (an ID3v2 tag in front, an ID3v1
// record last, an APEv2 tag in front of that), of its kind's form, and the
// blocks never overlap.
#include "fuzz_support.h"

#include "platform/system/file_io.h"
#include "tags/tag_blocks.h"

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "tag_blocks";
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("song.ape"), data, size);
    ScopedFile file(OpenRead(in.path));
    FUZZ_ORACLE(kTarget, file.isValid());
    const tags::TagBlocks t = tags::ReadTagBlocks(file.get());
    const QByteArray& bytes = in.bytes;
    const qsizetype total = t.front.size() + t.apeV2.size() + t.id3v1.size();
    FUZZ_ORACLE(kTarget, total <= bytes.size(), QStringLiteral("%1 of %2 bytes").arg(total).arg(bytes.size()));
    if (!t.front.isEmpty()) {
        FUZZ_ORACLE(kTarget, t.front.size() >= 10 && t.front.startsWith("ID3"));
        FUZZ_ORACLE(kTarget, bytes.startsWith(t.front));
    }
    if (!t.id3v1.isEmpty()) {
        FUZZ_ORACLE(kTarget, t.id3v1.size() == 128 && t.id3v1.startsWith("TAG"));
        FUZZ_ORACLE(kTarget, bytes.endsWith(t.id3v1));
    }
    if (!t.apeV2.isEmpty()) {
        FUZZ_ORACLE(kTarget, t.apeV2.size() >= 32 && t.apeV2.right(32).startsWith("APETAGEX"));
        const qsizetype at = bytes.size() - t.id3v1.size() - t.apeV2.size();
        FUZZ_ORACLE(kTarget, bytes.mid(at, t.apeV2.size()) == t.apeV2);
    }
    return 0;
}
