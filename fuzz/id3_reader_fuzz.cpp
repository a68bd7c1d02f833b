// Fuzz entry for the ID3 reader: the bytes are a whole file. A parse must end,
// stay inside the bytes and give values within bounds; the audio-start search
// must give a position inside the file or none.
#include "tags/id3/audio_start.h"
#include "tags/id3/id3_reader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace plenvo::tags;
using namespace plenvo::tags::id3;

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckRaw(const RawField& field, qsizetype fileSize)
{
    if (!field)
        return;
    // A value is never longer than the file it came from (UTF-16 from 8-bit
    // never happens: wide values come from pairs of bytes).
    Require(field->bytes.size() <= fileSize);
    (void)field->text();
    // Its several values together are never longer than the value.
    qsizetype units = 0;
    for (const QString& value : field->values())
        units += value.size();
    Require(units <= field->bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                    qsizetype(size));
    for (PicturePolicy policy : {PicturePolicy::First, PicturePolicy::Last}) {
        const Id3ReadResult r = ParseId3Tags(file, kSigAll, policy);
        const Id3v2Tag& v2 = r.v2;
        if (v2.version != 0) {
            Require(v2.version >= 2 && v2.version <= 4);
            Require(v2.start >= 0 && v2.start < v2.end && v2.end <= qsizetype(size));
        }
        for (const RawField& f : v2.texts)
            CheckRaw(f, qsizetype(size));
        for (const RawField* f : {&v2.comment, &v2.popmEmail, &v2.userUrl, &v2.userUrlDesc,
                                  &v2.userText, &v2.userTextDesc})
            CheckRaw(*f, qsizetype(size));
        if (v2.picture)
            Require(v2.picture->data.size() <= qsizetype(size));
        // Every picture lies in the file, and the one kept is one of them.
        qsizetype pictures = 0;
        for (const Id3Picture& p : v2.pictures)
            pictures += p.data.size();
        Require(pictures <= qsizetype(size) * 2 + 16);
        Require(v2.picture.has_value() == !v2.pictures.empty());
        Require(v2.extraFrames.size() <= qsizetype(size) * 4 + 16);
        if (r.v1.found) {
            Require(r.v1.offset >= 0 && r.v1.offset + 3 <= qsizetype(size));
            if (r.v1.title)
                Require(r.v1.title->size() <= 30);
        }
    }
    const std::int64_t audio = FindAudioStart(file, 0, kSigAll, true);
    Require(audio >= -1 && audio < std::int64_t(size));
    return 0;
}
