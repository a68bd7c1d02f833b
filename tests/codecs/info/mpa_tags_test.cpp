// Tags at both ends of an MPEG-audio file: what is found, in which order, how
// it bounds the audio, and damaged or hostile tags that must not be taken.
#include "codecs/info/mpa_tags.h"
#include "mpa_test_support.h"

#include <vector>

using namespace mpatest;

namespace {

struct Expected {
    const char* name;
    quint32 offset;
    quint32 size;
    bool appended;
};

struct TagCase {
    const char* what;
    QByteArray bytes;
    std::vector<Expected> tags;
    quint32 begin;
    quint32 end;
};

const QByteArray kAudio(1000, '\0');

QByteArray ApeTagWithSizeField(quint32 sizeField)
{
    // header + items + footer, the footer's size field counting items + footer
    return ApeBlock(2000, sizeField, 1, 0xA0000000u) + QByteArray(int(sizeField) - 32, 'i')
        + ApeBlock(2000, sizeField, 1, 0x80000000u);
}

QByteArray Lyrics3v2(int bodyLength)
{
    QByteArray body = "LYRICSBEGIN" + QByteArray(bodyLength - 11, 'l');
    return body + QByteArray::number(bodyLength).rightJustified(6, '0') + "LYRICS200";
}

std::vector<TagCase> Cases()
{
    std::vector<TagCase> cases;
    const QByteArray id3v2 = Id3v2Block("ID3", 3, 0, 257) + QByteArray(257, 'x');
    const QByteArray ape = ApeTag(QByteArray(100, 'a')); // 164 bytes
    {
        const QByteArray f = id3v2 + kAudio + ape + Id3v1Tag();
        const quint32 n = quint32(f.size());
        cases.push_back({"ID3v2 + audio + APE + ID3v1", f,
                         {{"ID3", n - 128, 128, true}, {"APE", n - 128 - 164, 164, true},
                          {"ID3", 0, 267, false}},
                         267, n - 128 - 164});
    }
    {
        const QByteArray tag = Id3v2Block("ID3", 4, 0x10, 300) + QByteArray(300, 'x')
            + Id3v2Block("3DI", 4, 0x10, 300);
        const QByteArray f = kAudio + tag;
        const quint32 n = quint32(f.size());
        cases.push_back({"ID3v2.4 with footer at the end", f, {{"ID3", n - 320, 320, true}}, 0,
                         n - 320});
    }
    {
        const QByteArray f = kAudio + Lyrics3v2(100) + Id3v1Tag();
        const quint32 n = quint32(f.size());
        cases.push_back({"Lyrics3 v2 length 000100 before ID3v1", f,
                         {{"ID3", n - 128, 128, true}, {"Lyrics3", n - 128 - 115, 115, true}}, 0,
                         n - 128 - 115});
    }
    {
        const QByteArray lyrics = "LYRICSBEGIN" + QByteArray(40, 'w') + "LYRICSEND";
        const QByteArray f = kAudio + lyrics + Id3v1Tag();
        const quint32 n = quint32(f.size());
        cases.push_back({"Lyrics3 v1", f,
                         {{"ID3", n - 128, 128, true}, {"Lyrics3", 1000, 60, true}}, 0, 1000});
    }
    {
        const QByteArray f = kAudio + QByteArray(40, 'w') + "LYRICSEND" + Id3v1Tag();
        const quint32 n = quint32(f.size());
        cases.push_back({"Lyrics3 v1 without LYRICSBEGIN", f, {{"ID3", n - 128, 128, true}}, 0,
                         n - 128});
    }
    {
        const QByteArray f = kAudio + ApeTagWithSizeField(1000);
        const quint32 n = quint32(f.size());
        cases.push_back({"APEv2 with header, size field 1000", f, {{"APE", n - 1032, 1032, true}},
                         0, n - 1032});
    }
    {
        const QByteArray f = kAudio + ApeBlock(1000, 60, 1, 0x80000000u).prepend(QByteArray(28, 'i'));
        const quint32 n = quint32(f.size());
        cases.push_back({"APEv1: the header flag does not count", f, {{"APE", n - 60, 60, true}}, 0,
                         n - 60});
    }
    {
        const QByteArray f = ApeTagWithSizeField(1000) + kAudio;
        cases.push_back({"APEv2 at the start", f, {{"APE", 0, 1032, false}}, 1032,
                         quint32(f.size())});
    }
    {
        const QByteArray f = id3v2 + ApeTagWithSizeField(100) + kAudio;
        cases.push_back({"ID3v2 then APE at the start", f,
                         {{"ID3", 0, 267, false}, {"APE", 267, 132, false}}, 399,
                         quint32(f.size())});
    }
    {
        QByteArray f = kAudio;
        for (int i = 0; i < 5; ++i)
            f += Id3v1Tag();
        cases.push_back({"stacked ID3v1 blocks", f,
                         {{"ID3", 1512, 128, true}, {"ID3", 1384, 128, true},
                          {"ID3", 1256, 128, true}, {"ID3", 1128, 128, true},
                          {"ID3", 1000, 128, true}},
                         0, 1000});
    }
    cases.push_back({"shorter than an ID3v1 tag", Id3v1Tag().left(100), {}, 0, 100});
    cases.push_back({"empty", QByteArray(), {}, 0, 0});

    // Damaged or hostile: none of these may be taken, wrap or repeat.
    cases.push_back({"APE footer with size 0", kAudio + ApeBlock(2000, 0, 0, 0), {}, 0, 1032});
    cases.push_back({"APE footer with size 31", kAudio + ApeBlock(2000, 31, 0, 0), {}, 0, 1032});
    cases.push_back({"APE size past the start", kAudio + ApeBlock(2000, 5000, 0, 0), {}, 0, 1032});
    cases.push_back({"APE size near 4 GiB", kAudio + ApeBlock(2000, 0xFFFFFFF0u, 0, 0x80000000u),
                     {}, 0, 1032});
    cases.push_back({"APE at the start, size 0", ApeBlock(2000, 0, 0, 0) + kAudio, {}, 0, 1032});
    cases.push_back({"ID3v2 size past the end", Id3v2Block("ID3", 3, 0, 5000) + kAudio, {}, 0,
                     1010});
    cases.push_back({"ID3v2 maximal size", Id3v2Block("ID3", 4, 0x10, 0x0FFFFFFF) + kAudio, {}, 0,
                     1010});
    cases.push_back({"only an ID3v2 header", Id3v2Block("ID3", 3, 0, 0), {{"ID3", 0, 10, false}},
                     10, 10});
    cases.push_back({"ID3v2 footer past the start", kAudio + Id3v2Block("3DI", 4, 0x10, 2000), {},
                     0, 1010});
    cases.push_back({"Lyrics3 v2 length not a number", kAudio + QByteArray("LYRICSBEGIN12x456LYRICS200"),
                     {}, 0, 1026});
    cases.push_back({"Lyrics3 v2 length past the start", kAudio + Lyrics3v2(100).right(15)
                     .replace("000100", "999999"), {}, 0, 1015});
    cases.push_back({"a lone LYRICSEND", QByteArray("LYRICSEND"), {}, 0, 9});
    return cases;
}

TEST(MpaTagList, FindsTagsAndBoundsTheAudio)
{
    for (const TagCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        MemoryStream s(c.bytes);
        const CMPATagList list(&s);
        EXPECT_EQ(list.GetBegin(), c.begin);
        EXPECT_EQ(list.GetEnd(), c.end);
        quint32 index = 0;
        for (const Expected& e : c.tags) {
            const CTag* tag = list.GetNextTag(index);
            ASSERT_NE(tag, nullptr) << "tag " << index;
            EXPECT_EQ(tag->m_szName, QString::fromLatin1(e.name));
            EXPECT_EQ(tag->GetOffset(), e.offset);
            EXPECT_EQ(tag->GetSize(), e.size);
            EXPECT_EQ(tag->GetEnd(), e.offset + e.size);
            EXPECT_EQ(tag->m_bAppended, e.appended);
        }
        EXPECT_EQ(list.GetNextTag(index), nullptr);
        EXPECT_EQ(index, quint32(c.tags.size() + 1));
    }
}

TEST(MpaTagList, FindersOnTheirOwn)
{
    // The Lyrics3 v1 scan raises its own error; the list swallows it (above).
    const QByteArray f = kAudio + QByteArray(40, 'w') + "LYRICSEND";
    MemoryStream s(f);
    try {
        CLyrics3Tag::Find(&s, true, 0, quint32(f.size()));
        ADD_FAILURE() << "no error for a corrupt Lyrics3 tag";
    } catch (const CMPAException& e) {
        EXPECT_EQ(e.m_ErrorCode, MPA_CORRUPT_LYRICS3_TAG);
    }
    // Only 5100 bytes before the marker are searched.
    const QByteArray far = "LYRICSBEGIN" + QByteArray(5100, 'w') + "LYRICSEND";
    MemoryStream farStream(far);
    EXPECT_THROW(CLyrics3Tag::Find(&farStream, true, 0, quint32(far.size())), CMPAException);

    MemoryStream id3v1(kAudio + Id3v1Tag());
    EXPECT_EQ(CID3V1Tag::Find(&id3v1, false, 0, 1128), nullptr); // end only
    EXPECT_NE(CID3V1Tag::Find(&id3v1, true, 0, 1128), nullptr);
    EXPECT_EQ(CMusicMatchTag::Find(&id3v1, true, 0, 1128), nullptr);

    // LAME: the 9 bytes must be readable and start with "LAME".
    MemoryStream lame(QByteArray("xxLAME3.100"));
    auto tag = CLAMETag::Find(&lame, true, 2);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->m_szName, QStringLiteral("LAME"));
    EXPECT_EQ(tag->GetOffset(), 2u);
    EXPECT_EQ(tag->GetSize(), 0u);
    EXPECT_TRUE(tag->m_bAppended);
    EXPECT_EQ(CLAMETag::Find(&lame, true, 3), nullptr);
    MemoryStream shortLame(QByteArray("LAME3.10"));
    EXPECT_EQ(CLAMETag::Find(&shortLame, true, 0), nullptr);
}

} // namespace
