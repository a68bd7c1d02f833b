// The Vorbis comment readers against metaflac, vorbiscomment and mutagen, on
// fixtures those tools made.
#include "tags/vorbis/vorbis_fixtures.h"

#include "tags/vorbis/ogg_pages.h"

#include <QDir>
#include <QSet>
#include <QFile>

namespace plenvo::test {
namespace {

using F = VorbisField;

// Adds nothing to the fixture but a suite name of its own; the tool check and the folder for each
// test come from the base.
class VorbisReadTest : public VorbisToolTest {};

// Every tag the outside tool lists is what our reader took (first of a name).
void ExpectSameTags(const QStringList& toolLines, const VorbisTags& tags)
{
    // A name is entered only once its value was compared, so an empty entry does not block a later
    // one: GENRE= is passed over and GENRE=Jazz is still checked.
    QSet<QString> seen;
    for (const QString& line : toolLines) {
        // Names are compared in upper case because Vorbis comment names ignore case. The value is
        // everything behind the first '=', further '=' signs included.
        const QString name = line.section('=', 0, 0).toUpper();
        const QString value = line.section('=', 1);
        // ENCODER is left out because the reader reports its own fixed text there, not the one in
        // the file.
        if (seen.contains(name) || name == "ENCODER" || value.isEmpty())
            continue;
        for (int i = 0; i < kVorbisFieldCount; ++i)
            if (name == QLatin1String(VorbisFieldName(VorbisField(i)))) {
                seen.insert(name);
                const auto& v = tags.fields[size_t(i)];
                // A failed assertion leaves only this helper, so the calling test goes on with its
                // own checks.
                ASSERT_TRUE(v.raw) << name.toStdString();
                EXPECT_EQ(QString::fromUtf8(*v.raw), value) << name.toStdString();
            }
    }
    // At least four different names must have been compared; otherwise an empty tool listing would
    // pass without a single check.
    EXPECT_GT(seen.size(), 3);
}

TEST_F(VorbisReadTest, FlacTagsMatchMetaflac)
{
    // The list mixes a repeated name in another case, an empty value before a filled one, letters
    // outside ASCII and a name that has no field.
    const QString flac = MakeFlac(m_dir.path(), "a.flac", 0.5,
                                  {"--remove-all-tags", "--set-tag=title=Erste Wahl",
                                   "--set-tag=TITLE=second title", "--set-tag=Artist=Ärger Ünd Co",
                                   "--set-tag=ALBUMARTIST=Various", "--set-tag=DATE=1999",
                                   "--set-tag=ENCODER=someone else", "--set-tag=CONDUCTOR=Żółw",
                                   "--set-tag=GENRE=", "--set-tag=GENRE=Jazz",
                                   "--set-tag=CUSTOM=kept", "--add-padding=100"});
    ASSERT_FALSE(flac.isEmpty());
    const QByteArray bytes = ReadAll(flac);

    VorbisTags main;
    ReadVorbisComments(bytes, VorbisSide::MainWindow, main);
    ExpectSameTags(MetaflacTags(flac), main);
    EXPECT_TRUE(main.tagsFound);
    EXPECT_EQ(*main[F::Title].raw, "Erste Wahl"); // the first non-empty wins
    EXPECT_EQ(*main[F::Genre].raw, "Jazz");       // an empty one changes nothing
    EXPECT_EQ(*main[F::Artist].raw, "Ärger Ünd Co");
    // Ä is C3 84 in UTF-8, and Windows-1252 reads these bytes as Ã and „. The raw value keeps the
    // bytes of the file, so only the main window's text differs from the editor's below.
    EXPECT_EQ(main[F::Artist].text, QString::fromUtf8("Ã„rger Ãœnd Co")); // ANSI decoding
    EXPECT_EQ(main[F::Encoder].text, "Plenvo 8.8");
    EXPECT_EQ(*main[F::Encoder].raw, "Plenvo 8.8");
    EXPECT_TRUE(main.vendor.text.startsWith("reference libFLAC"));

    // A file cut behind its comment block still gives its tags.
    VorbisTags cut;
    // The entry is 11 bytes long, so the cut leaves it whole and keeps just 2 bytes of what
    // follows, too few for a block header.
    ReadVorbisComments(bytes.left(bytes.indexOf("CUSTOM=kept") + 13), VorbisSide::MainWindow, cut);
    EXPECT_EQ(cut[F::Title].raw, main[F::Title].raw);

    // The editor side is read from the file by path, unlike the bytes in memory above.
    VorbisTags editor = ReadBack(flac, VorbisSide::TagEditor);
    ExpectSameTags(MetaflacTags(flac), editor);
    EXPECT_EQ(editor[F::Artist].text, QString::fromUtf8("Ärger Ünd Co"));
    EXPECT_EQ(editor[F::Conductor].text, QString::fromUtf8("Żółw"));
}

TEST_F(VorbisReadTest, OggTagsMatchVorbiscomment)
{
    // AlbumArtist and albumartist are the same name, so the first value must win; X has no field
    // and is passed over.
    const QString ogg = MakeOgg(m_dir.path(), "a.ogg", 0.5,
                                {"TITLE=Nachtzug", "AlbumArtist=Leute", "albumartist=Andere",
                                 "ARTIST=Einer", "TRACKNUMBER=3", "LYRICS=la la", "X=y"});
    ASSERT_FALSE(ogg.isEmpty());
    VorbisTags tags;
    ReadVorbisComments(ReadAll(ogg), VorbisSide::MainWindow, tags);
    ExpectSameTags(VorbiscommentTags(ogg), tags);
    EXPECT_EQ(*tags[F::Artist].raw, "Einer"); // ALBUMARTIST never fills ARTIST
    EXPECT_EQ(*tags[F::AlbumArtist].raw, "Leute");
    // libvorbis's vendor does not begin with "reference": not taken.
    EXPECT_FALSE(tags.vendor.raw.has_value());
}

// A 300 KB METADATA_BLOCK_PICTURE before TITLE runs over several pages; the
// entries behind it are still read and the picture is whole.
TEST_F(VorbisReadTest, OggPictureBeforeTitleOverSeveralPages)
{
    // Base64 adds a third, so about 300 KB become 400 KB of comment text, far more than the 65025
    // bytes that fit on one Ogg page.
    const QString cover = MakeCover(m_dir.path(), "cover.png", 300 * 1024);
    const QString ogg = MakeOgg(m_dir.path(), "b.ogg");
    ASSERT_FALSE(cover.isEmpty());
    ASSERT_FALSE(ogg.isEmpty());
    // The picture reaches the script as a file path, since Linux does not accept a single command
    // line argument of this length. The tags are cleared first so that the picture really comes
    // before TITLE.
    const QString script = QStringLiteral(
        "import sys,base64\n"
        "from mutagen.oggvorbis import OggVorbis\n"
        "from mutagen.flac import Picture\n"
        "f=OggVorbis(sys.argv[1]); p=Picture(); p.type=3; p.mime='image/png'; p.desc='Vorne'\n"
        "p.width=1; p.height=2; p.depth=24; p.data=open(sys.argv[2],'rb').read()\n"
        "f.tags.clear()\n"
        "f.tags['METADATA_BLOCK_PICTURE']=[base64.b64encode(p.write()).decode()]\n"
        "f.tags['TITLE']=['after the picture']\n"
        "f.save()\n");
    ASSERT_TRUE(RunTool(Python(), {"-c", script, ogg, cover}).ok());
    // Confirms the order with another tool; with TITLE in front the test would not show that
    // reading goes on behind the picture.
    ASSERT_TRUE(VorbiscommentTags(ogg).first().startsWith("METADATA_BLOCK_PICTURE="));

    for (VorbisSide side : {VorbisSide::MainWindow, VorbisSide::TagEditor}) {
        VorbisTags tags;
        // The two sides also take different ways in: bytes in memory for the main window, a file
        // path for the editor.
        if (side == VorbisSide::MainWindow)
            ReadVorbisComments(ReadAll(ogg), side, tags);
        else
            ASSERT_TRUE(ReadVorbisCommentsFromFile(ogg, side, tags));
        EXPECT_EQ(*tags[F::Title].raw, "after the picture");
        ASSERT_TRUE(tags.cover.present);
        EXPECT_EQ(QFileInfo(tags.cover.file).fileName(), "image.pngc");
        EXPECT_EQ(ReadAll(tags.cover.file), ReadAll(cover));
        EXPECT_EQ(tags.cover.mime, "image/png");
        EXPECT_EQ(*tags.cover.description, "Vorne");
        // The script claims 1 by 2 pixels although the PNG is about 320 wide, so this value can
        // only come from the picture entry and not from the image.
        EXPECT_EQ(tags.cover.width, 1);
        EXPECT_EQ(tags.cover.depth, 24);
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(tags.cover.file).absolutePath() + "/decode.log"));
    }
}

// The PICTURE block is found whatever block comes second.
TEST_F(VorbisReadTest, FlacPictureFoundBehindAnyBlock)
{
    const QString cover = MakeCover(m_dir.path(), "cover.png", 10 * 1024);
    ASSERT_FALSE(cover.isEmpty());
    // The fields are type, MIME type, description, dimensions and file. The empty fourth one lets
    // metaflac work out the dimensions from the image.
    const QString picture = QStringLiteral("--import-picture-from=3|image/png|Deckel||") + cover;
    const QStringList seconds = {"PADDING", "SEEKTABLE", "CUESHEET", "APPLICATION", "VORBIS_COMMENT"};
    int n = 0;
    for (const QString& second : seconds) {
        SCOPED_TRACE(second.toStdString());
        const QString flac = MakeFlac(m_dir.path(), QStringLiteral("p%1.flac").arg(n++), 1.0);
        ASSERT_FALSE(flac.isEmpty());
        // Strips the blocks the encoder added, and without padding reuse no PADDING block is left
        // in their place, so the block under test can come second.
        ASSERT_TRUE(RunTool("metaflac", {"--remove", "--dont-use-padding",
                                         "--block-type=SEEKTABLE,PADDING,VORBIS_COMMENT", flac})
                        .ok());
        // The picture has to go in before the other block: it follows STREAMINFO, which is then no
        // longer the last block, as InsertFlacBlockAfterStreamInfo requires.
        ASSERT_TRUE(RunTool("metaflac", {"--dont-use-padding", picture, flac}).ok());
        bool made = false;
        if (second == "PADDING")
            made = InsertFlacBlockAfterStreamInfo(flac, 1, QByteArray(300, '\0'));
        else if (second == "SEEKTABLE")
            made = InsertFlacBlockAfterStreamInfo(flac, 3, QByteArray());
        else if (second == "CUESHEET")
            made = RunTool("metaflac", {"--dont-use-padding", "--import-cuesheet-from=" + WriteCueSheet(m_dir.path()), flac}).ok();
        else if (second == "APPLICATION")
            made = InsertFlacBlockAfterStreamInfo(flac, 2, "abcdpayload");
        else
            made = RunTool("metaflac", {"--dont-use-padding", "--set-tag=TITLE=x", flac}).ok();
        ASSERT_TRUE(made);
        const QStringList types = FlacBlockTypes(flac);
        ASSERT_TRUE(types.contains("PICTURE")) << types.join(' ').toStdString();
        // For these two kinds metaflac chooses the position itself, so the second place is checked
        // only for the blocks inserted by hand.
        if (second != "CUESHEET" && second != "VORBIS_COMMENT")
            EXPECT_EQ(types.value(1), second);
        VorbisTags tags;
        EXPECT_TRUE(ExtractFlacPicture(ReadAll(flac), VorbisSide::MainWindow, tags));
        // Compared with the source file and then with mutagen's decoding, so both the import and
        // the extraction are covered.
        EXPECT_EQ(ReadAll(tags.flacCover.file), ReadAll(cover));
        EXPECT_EQ(ReadAll(tags.flacCover.file), MutagenPicture(flac));
        EXPECT_EQ(tags.flacCover.mime, "image/png");
        EXPECT_EQ(tags.flacCover.type, 3);
        EXPECT_EQ(*tags.flacCover.description, "Deckel");
        EXPECT_EQ(QFileInfo(tags.flacCover.file).fileName(), "image.pngc");
    }
}

// Hostile bytes: lengths past the block, counts larger than the data, truncated
// pages, flipped bytes. The readers end cleanly and read nothing outside.
TEST_F(VorbisReadTest, HostileInputsEndCleanly)
{
    const QString flac = MakeFlac(m_dir.path(), "h.flac", 0.3, {"--set-tag=TITLE=t", "--set-tag=ARTIST=a"});
    const QString ogg = MakeOgg(m_dir.path(), "h.ogg", 0.3, {"TITLE=t", "ARTIST=a"});
    ASSERT_FALSE(flac.isEmpty());
    ASSERT_FALSE(ogg.isEmpty());
    // A fixed seed makes every run damage the same bytes, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const QString& file : {flac, ogg}) {
        const QByteArray original = ReadAll(file);
        // The edits stay within the first 8000 bytes, at the front of the file where the headers
        // and tags are; damage far back in the audio would hardly reach these readers.
        const int head = int(std::min<qsizetype>(original.size(), 8000));
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes = original;
            const int edits = 1 + int(next() % 6);
            // The new byte comes from the higher bits, because the low bits of such a generator
            // repeat after very few steps.
            for (int e = 0; e < edits; ++e)
                bytes[int(next() % uint32_t(head))] = char(next() >> 16);
            // Every third round also cuts the file, possibly down to nothing.
            if (round % 3 == 0)
                bytes.truncate(int(next() % uint32_t(head)));
            // Keep the bytes in a buffer of exactly their size so a read past the
            // end would land outside it (sanitizer builds see that).
            QByteArray exact(bytes.constData(), bytes.size());
            VorbisTags tags;
            // The results are not compared, since damaged input has no expected tags; the round
            // passes when both readers return.
            ReadVorbisComments(exact, VorbisSide::MainWindow, tags);
            ExtractFlacPicture(exact, VorbisSide::MainWindow, tags);
        }
    }
    // Hostile base64 in picture entries costs only the picture.
    const QString pictures = MakeFlac(m_dir.path(), "b64.flac", 0.3,
                                      {"--remove-all-tags", "--set-tag=METADATA_BLOCK_PICTURE=!!!%%%",
                                       "--set-tag=METADATA_BLOCK_PICTURE=AAAAAwAAAAlpbWFnZS9wbmcAAAA=",
                                       "--set-tag=COVERART=====", "--set-tag=COVERART=@@@@",
                                       "--set-tag=TITLE=after"});
    ASSERT_FALSE(pictures.isEmpty());
    VorbisTags hostile;
    ReadVorbisComments(ReadAll(pictures), VorbisSide::MainWindow, hostile);
    EXPECT_EQ(*hostile[F::Title].raw, "after");
    // A picture entry that cannot be decoded leaves no cover behind, and the TITLE after it is
    // still read.
    EXPECT_FALSE(hostile.cover.present);

    // The old tag writers' marker in a length field ends the list.
    const QByteArray marked("\x01\x00\x00\x00" "v" "\x03\x00\x00\x00" "\x03\x00\x00\x00" "A=1"
                            "-T \"xyz",
                            23);
    // The count announces 3 entries, but behind "A=1" the four bytes where a length belongs are
    // the marker. Parsing stops there and still succeeds with the one entry it has.
    const auto cut = ParseVorbisCommentBody(marked);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->entries, std::vector<QByteArray>({"A=1"}));

    // Counts and lengths that lie.
    QByteArray body;
    // A vendor text of 5 bytes is followed by a count of 2147483647 and then nothing, so the count
    // cannot be trusted for reserving memory or for looping.
    body.append("\x05\x00\x00\x00vendo\xFF\xFF\xFF\x7F", 13);
    EXPECT_FALSE(ParseVorbisCommentBody(body));
    // An empty vendor and one entry that claims 4294967295 bytes. Added to a 32-bit offset, such a
    // length would wrap around and seem to fit.
    body = QByteArray("\x00\x00\x00\x00\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
    EXPECT_FALSE(ParseVorbisCommentBody(body));
    // The fixed fields of a FLAC picture are eight 32-bit numbers, 32 bytes in all, so 31 bytes
    // are one short even with every text and the data empty.
    EXPECT_FALSE(ParseFlacPictureBody(QByteArray(31, '\0')));
}

} // namespace
} // namespace plenvo::test
