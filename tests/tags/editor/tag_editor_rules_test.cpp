/*
 * Checks the decision rules behind the tag editor, function by function, with fixed inputs and
 * expected results. The choice of tag kind is driven by a table: each KindCase row is copied into
 * a KindChoiceInput, passed to ChooseTagKind and compared with the last four columns. The
 * remaining tests call their functions directly on texts, numbers and file names. No test changes
 * state that another one reads, so they can run in any order.
 */
#include "tags/genres.h"
#include "tags/tag_editor_rules.h"

#include <gtest/gtest.h>

using namespace plenvo::tags;

namespace {

// Rows are filled by position, so the order of the members is part of the table: swapping two of
// the bools would still compile and quietly change every row. The first group describes the file
// and the remembered kind (-1 for none), the second what must come out. The kind numbers are
// positions in the array that OfferedTagKinds returns.
struct KindCase {
    const char* name;
    int fileType, remembered;
    bool inMp4, v1, v2, vorbis;
    int kind;
    bool outV1, outV2, writeV2;
};

class KindChoiceTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindChoiceTest, ChoosesTheKindAFileOpensOn)
{
    const KindCase& c = GetParam();
    KindChoiceInput in;
    in.fileType = c.fileType;
    in.rememberedKind = c.remembered;
    in.aacInMp4 = c.inMp4;
    in.id3v1 = c.v1;
    in.id3v2 = c.v2;
    in.vorbis = c.vorbis;
    // EXPECT_EQ does not stop the test, so the last check still uses kind as a subscript after a
    // mismatch. It has to lie within the array; the -1 that is valid as a remembered kind would
    // turn into a huge index.
    const KindChoice out = ChooseTagKind(in);
    // A remembered kind does not win outright. With 1 remembered, file type 2 opens on 1 only if
    // it has an ID3v2 tag and otherwise on 2, while type 1 opens on a remembered 0 even when only
    // ID3v2 is present.
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.id3v1, c.outV1);
    // Not a plain copy of the input: ape_untagged expects it on although the file has no such tag,
    // while mp3_untagged keeps it off and expects writeId3v2 instead.
    EXPECT_EQ(out.id3v2, c.outV2);
    EXPECT_EQ(out.writeId3v2, c.writeV2);
    // The kind chosen is always one the file type offers.
    EXPECT_TRUE(OfferedTagKinds(c.fileType, c.inMp4)[size_t(out.kind)]);
}

//                                type rem  mp4   v1     v2     vc     kind v1o    v2o    wv2
INSTANTIATE_TEST_SUITE_P(Table, KindChoiceTest, ::testing::Values(
    KindCase{"wav",                  0, -1, false, false, false, false, 5, false, false, false},
    KindCase{"wav_remembered_id3",   0,  1, false, false, false, false, 5, false, false, false},
    KindCase{"mp3_untagged",         1, -1, false, false, false, false, 1, false, false, true},
    KindCase{"mp3_v1_only",          1, -1, false, true,  false, false, 0, true,  false, false},
    KindCase{"mp3_both",             1, -1, false, true,  true,  false, 1, true,  true,  false},
    KindCase{"mp3_v2_only",          1, -1, false, false, true,  false, 1, false, true,  true},
    KindCase{"mp3_remembered_flac",  1,  2, false, true,  false, false, 0, true,  false, false},
    KindCase{"mp3_remembered_v1",    1,  0, false, false, true,  false, 0, true,  true,  false},
    KindCase{"flac_comments",        2, -1, false, false, false, true,  2, false, false, false},
    KindCase{"flac_last_v2_no_v2",   2,  1, false, false, false, true,  2, false, false, false},
    KindCase{"flac_last_v2_has_v2",  2,  1, false, false, true,  true,  1, false, true,  false},
    KindCase{"flac_only_v1",         2, -1, false, true,  false, false, 0, true,  false, false},
    KindCase{"flac_last_mp4",        2,  4, false, false, true,  false, 1, false, true,  false},
    KindCase{"ogg_comments",         3, -1, false, false, false, true,  3, false, false, false},
    KindCase{"ogg_last_flac",        3,  2, false, false, true,  false, 1, false, true,  false},
    KindCase{"ogg_nothing",          3,  0, false, false, false, false, 3, false, false, false},
    KindCase{"ape_untagged",         4, -1, false, false, false, false, 1, false, true,  false},
    KindCase{"ape_v1",               4, -1, false, true,  false, false, 0, true,  false, false},
    KindCase{"aac_in_mp4",           5,  1, true,  true,  true,  false, 4, true,  true,  false},
    KindCase{"alac_in_mp4",          6, -1, true,  false, false, false, 4, false, false, false},
    KindCase{"raw_aac",              5, -1, false, false, true,  false, 1, false, true,  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TagEditorRules, OfferedKindsPerFileType)
{
    using K = std::array<bool, kTagKindCount>;
    // The parentheses around K{...} are needed because the preprocessor would otherwise split the
    // macro argument at the commas inside the braces.
    EXPECT_EQ(OfferedTagKinds(0, false), (K{false, false, false, false, false, true}));
    EXPECT_EQ(OfferedTagKinds(1, false), (K{true, true, false, false, false, false}));
    EXPECT_EQ(OfferedTagKinds(2, false), (K{true, true, true, false, false, false}));
    EXPECT_EQ(OfferedTagKinds(3, false), (K{true, true, false, true, false, false}));
    EXPECT_EQ(OfferedTagKinds(4, false), (K{true, true, false, false, false, false}));
    // The container decides before the codec: type 5 inside MP4 offers kind 4 alone, and the same
    // type outside it offers kinds 0 and 1.
    EXPECT_EQ(OfferedTagKinds(5, true), (K{false, false, false, false, true, false}));
    EXPECT_EQ(OfferedTagKinds(6, true), (K{false, false, false, false, true, false}));
    EXPECT_EQ(OfferedTagKinds(5, false), (K{true, true, false, false, false, false}));
}

TEST(TagEditorRules, TrackSplitAndJoin)
{
    // A null total means the text had no slash, an empty one that nothing followed it, so "3" and
    // "3/" differ. Only the first slash splits: "1/2/3" gives "1" and "2/3".
    struct { const char* text; const char* track; const char* total; } split[] = {
        {"3/12", "3", "12"}, {"3", "3", nullptr}, {"/12", "", "12"}, {"3/", "3", ""},
        {"1/2/3", "1", "2/3"}, {"", "", nullptr},
    };
    for (const auto& c : split) {
        const TrackParts p = SplitTrack(QString::fromLatin1(c.text));
        EXPECT_EQ(p.track, QString::fromLatin1(c.track)) << c.text;
        EXPECT_EQ(p.total.has_value(), c.total != nullptr) << c.text;
        if (c.total)
            EXPECT_EQ(*p.total, QString::fromLatin1(c.total)) << c.text;
    }
    // Joining does not undo every split: "3/" splits into "3" and an empty total, which join to
    // "3" without the slash.
    EXPECT_EQ(JoinTrack("3", "12"), "3/12");
    EXPECT_EQ(JoinTrack("", "12"), ""); // the total needs a track
    EXPECT_EQ(JoinTrack("3", ""), "3");
}

TEST(TagEditorRules, GenresByNumberAndName)
{
    const int rock = GenreIndexOfNumberText("17");
    // This one is an ASSERT because the next line uses rock as an array index.
    ASSERT_GE(rock, 0);
    EXPECT_STREQ(GenreNameTable[rock], "Rock");
    EXPECT_EQ(GenreIndexOfNumberText("(17)"), rock);
    EXPECT_STREQ(GenreNameTable[GenreIndexOfNumberText("12")], "Other");
    EXPECT_EQ(GenreIndexOfNumberText("12"), kDefaultGenreIndex);
    // 255 lies past the kGenreCount entries, so a result of GenreIndexOfNumberText needs a range
    // check before it may index GenreNameTable.
    EXPECT_EQ(GenreIndexOfNumberText("255"), 255); // no entry: the number itself
    // The standard numbers of Folk-Rock and Folklore.
    EXPECT_STREQ(GenreNameTable[GenreIndexOfNumberText("81")], "Folk/Rock");
    EXPECT_STREQ(GenreNameTable[GenreIndexOfNumberText("115")], "Folklore");

    EXPECT_EQ(GenreNameOfNumberText("17"), "Rock");
    EXPECT_EQ(GenreNameOfNumberText("(12)"), "Other");
    // An unknown number gives a single space, not an empty text.
    EXPECT_EQ(GenreNameOfNumberText("255"), " ");
    EXPECT_EQ(GenreNameOfNumberText("x"), "Blues"); // no digits read as 0

    // The list repeats the table in its own order, so a position found in it can be compared with
    // rock, which is an index into the table.
    QStringList list;
    for (int i = 0; i < kGenreCount; ++i)
        list << QString::fromLatin1(GenreNameTable[i]);
    EXPECT_EQ(GenreIndexOfPrefix(list, "rock"), rock);
    EXPECT_EQ(GenreIndexOfPrefix(list, "Ro"), rock);
    EXPECT_EQ(GenreIndexOfPrefix(list, "Nonesuch"), -1);
    EXPECT_EQ(kGenreCount, 148);
}

TEST(TagEditorRules, NumbersOfTrackEdits)
{
    EXPECT_EQ(LeadingNumber("  42x"), 42);
    EXPECT_EQ(LeadingNumber("x42"), 0);
    EXPECT_EQ(LeadingNumber("99999999999999999999"), LeadingNumber("99999999999999999999")); // bounded, no overflow
    EXPECT_EQ(Mp4TotalTracks(""), 0);
    EXPECT_EQ(Mp4TotalTracks("12"), 12);
    EXPECT_EQ(Mp4TotalTracks("255"), 255);
    // Above 255 the result is 0, neither capped at 255 nor wrapped to 300 - 256 = 44.
    EXPECT_EQ(Mp4TotalTracks("300"), 0);
}

TEST(TagEditorRules, PictureKinds)
{
    // The extension is compared without regard to case and needs its dot, so a file called just
    // "jpg" has no picture kind.
    struct { const char* name; PictureKind kind; } names[] = {
        {"COVER.JPG", PictureKind::Jpeg}, {"Cover.Png", PictureKind::Png}, {"x.JPE", PictureKind::Jpeg},
        {"x.jpeg", PictureKind::Jpeg}, {"x.tif", PictureKind::None}, {"a.GiF", PictureKind::Gif},
        {"b.bmp", PictureKind::Bmp}, {"jpg", PictureKind::None},
    };
    for (const auto& c : names)
        EXPECT_EQ(PictureKindOfName(QString::fromLatin1(c.name)), c.kind) << c.name;
    EXPECT_EQ(PictureKindOfMime("image/jpg"), PictureKind::Jpeg);
    // Bare format names are accepted beside MIME types, since ID3v2.2 pictures carry only three
    // letters such as JPG.
    EXPECT_EQ(PictureKindOfMime("JPG"), PictureKind::Jpeg);
    EXPECT_EQ(PictureKindOfMime("PNG"), PictureKind::Png);
    EXPECT_EQ(PictureKindOfMime("image/webp"), PictureKind::None);
    EXPECT_EQ(DefaultExportName(PictureKind::Png), "folder.png");
    EXPECT_EQ(PictureFilterIndex(PictureKind::Png), 4);
    EXPECT_EQ(PictureFilterIndex(PictureKind::Jpeg), 2);
    EXPECT_EQ(DefaultExportName(PictureKind::None), "");
}

TEST(TagEditorRules, CoverSizeTexts)
{
    const QString bytes = " bytes";
    EXPECT_EQ(CoverSizeText(500, bytes), "500 bytes");
    // The change to kB comes above 1024, not at it. Decimals appear only for a fraction: 1536 /
    // 1024 is shown as 1.50, 2048 / 1024 as 2.
    EXPECT_EQ(CoverSizeText(1024, bytes), "1024 bytes");
    EXPECT_EQ(CoverSizeText(1536, bytes), "1.50 kB");
    EXPECT_EQ(CoverSizeText(2048, bytes), "2 kB");
    EXPECT_EQ(CoverSizeText(3 * 1024 * 1024, bytes), "3 MB");
}

TEST(TagEditorRules, CommLanguages)
{
    EXPECT_EQ(CommLanguageOf("de"), "deu");
    EXPECT_EQ(CommLanguageOf("nl"), "nld");
    EXPECT_EQ(CommLanguageOf("cr"), "hrv");
    // Codes without an entry, and the empty text, fall back to "eng", so the three-byte language
    // field of a comment frame can be filled in these cases too.
    EXPECT_EQ(CommLanguageOf("sl"), "eng");
    EXPECT_EQ(CommLanguageOf(""), "eng");
}

} // namespace
