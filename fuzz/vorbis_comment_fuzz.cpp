// libFuzzer entry point: Vorbis comment bodies, PICTURE bodies and the
// comment reader over arbitrary bytes. Oracle: a parse that succeeds gives values
// bounded by the input and builds back into a body that parses to the same values;
// the input is never changed; nothing crashes or hangs.
#include "tags/vorbis/vorbis_tags.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray before = input;

    if (auto body = ParseVorbisCommentBody(input)) {
        size_t total = size_t(body->vendor.size());
        for (const QByteArray& e : body->entries)
            total += size_t(e.size()) + 4;
        if (total + 8 > size)
            std::abort();
        const QByteArray rebuilt = BuildVorbisCommentBody(*body);
        const auto again = ParseVorbisCommentBody(rebuilt);
        if (!again || again->vendor != body->vendor || again->entries != body->entries)
            std::abort();
    }
    if (auto picture = ParseFlacPictureBody(input)) {
        if (size_t(picture->mime.size() + picture->description.size() + picture->data.size()) + 32
            > size)
            std::abort();
        if (BuildFlacPictureBody(*picture) != input.left(32 + picture->mime.size()
                                                         + picture->description.size()
                                                         + picture->data.size()))
            std::abort();
    }
        // The whole reader (pictures go to the scratch folder's preview files).
    VorbisTags tags;
    ReadVorbisComments(input, VorbisSide::MainWindow, tags);
    ExtractFlacPicture(input, VorbisSide::MainWindow, tags);
    for (const VorbisFieldValue& v : tags.fields)
        if (v.raw && size_t(v.raw->size()) > size && v.raw != QByteArray(kVorbisProductText))
            std::abort();
    // Every entry and picture a conversion carries: each picture's bytes lie in
    // the input (a picture entry's base64 is longer than its bytes).
    const VorbisContent content = ReadVorbisContent(input);
    size_t pictures = 0;
    for (const FlacPictureBody& p : content.pictures)
        pictures += size_t(p.data.size()) + 32;
    if (pictures > size || (content.comments && content.comments->entries.size() > size / 4))
        std::abort();

    if (input != before)
        std::abort();
    return 0;
}
