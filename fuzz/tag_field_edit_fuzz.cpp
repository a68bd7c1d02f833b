// The Tag Editor's field edits, on any bytes as the tag they edit (an ID3v2 tag
// with whatever follows it, the last 128 bytes as an ID3v1 record, the bytes as
// an APEv2 tag). Rules: an edited ID3v2 tag is an ID3v2 tag of the same version
// that the ID3 reader reads the typed title from, the bytes behind the old tag
// stay behind the new one, and the same edit again changes nothing; an ID3v1
// record keeps every byte but those of the field edited; an edited APEv2 tag
// ends in its footer, reads back the typed title, and the same edit again
// changes nothing.
#include "fuzz_support.h"

#include "tags/id3/id3_format.h"
#include "tags/id3/id3_reader.h"
#include "tags/tag_field_edit.h"

using namespace plenvo;
using namespace plenvo::tags;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "tag_field_edit";
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const uint8_t knob = size ? data[size - 1] : 0;
    const QString title = QStringLiteral("Fuzz title \u00e9");
    FieldEdits edits{{EditField::Title, title}};
    if (knob & 1)
        edits.push_back({EditField::Artist, QString()}); // a field removed
    if (knob & 2)
        edits.push_back({EditField::Comment, QStringLiteral("note")});
    if (knob & 4)
        edits.push_back({EditField::Track, QStringLiteral("3/9")});
    PictureEdit picture;
    if (knob & 8)
        picture.kind = PictureEdit::Kind::RemoveShown;
    else if (knob & 16) {
        picture.kind = PictureEdit::Kind::Add;
        picture.mime = "image/png";
        picture.data = QByteArray("\x89PNG\r\n\x1a\n", 8);
    }
    const PictureEdit keep;
    const std::array<char, 3> lang{'e', 'n', 'g'};

    // ID3v2.
    if (const auto edited = EditId3v2Tag(bytes, edits, picture, lang)) {
        FUZZ_ORACLE(kTarget, edited->size() >= 10 && edited->startsWith("ID3") && edited->at(3) == bytes.at(3));
        const id3::Id3ReadResult r = id3::ParseId3Tags(*edited, id3::kSigAll, id3::PicturePolicy::Front);
        FUZZ_ORACLE(kTarget, r.v2.version == bytes.at(3));
        const RawField& t = r.v2.texts[size_t(id3::TextField::Title)];
        FUZZ_ORACLE(kTarget, t && t->text() == title, t ? t->text() : QStringLiteral("no title"));
        const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
        const qsizetype end = 10 + qsizetype(id3::SynchsafeToInt(h + 6));
        if (!(h[5] & 0x10))
            FUZZ_ORACLE(kTarget, edited->endsWith(bytes.mid(end)), QStringLiteral("the bytes behind the tag"));
        const auto again = EditId3v2Tag(*edited, edits, keep, lang);
        FUZZ_ORACLE(kTarget, again && *again == *edited, QStringLiteral("a second edit changed the tag"));
    }

    // ID3v1: the title's 30 bytes change, no other byte does.
    if (bytes.size() >= 128) {
        const QByteArray record = bytes.right(128);
        const QByteArray edited = EditId3v1Record(record, {{EditField::Title, title}});
        FUZZ_ORACLE(kTarget, edited.size() == 128);
        FUZZ_ORACLE(kTarget, edited.left(3) == record.left(3) && edited.mid(33) == record.mid(33));
    }

    // APEv2.
    if (const auto edited = EditApeTag(bytes, edits, picture)) {
        FUZZ_ORACLE(kTarget, edited->size() >= 32 && edited->right(32).startsWith("APETAGEX"));
        const ApeFields read = ReadApeFields(*edited);
        FUZZ_ORACLE(kTarget, read.found);
        const auto& t = read.texts[size_t(EditField::Title)];
        FUZZ_ORACLE(kTarget, t && *t == title, t ? *t : QStringLiteral("no title"));
        const auto again = EditApeTag(*edited, edits, keep);
        FUZZ_ORACLE(kTarget, again && *again == *edited, QStringLiteral("a second edit changed the tag"));
    }
    return 0;
}
