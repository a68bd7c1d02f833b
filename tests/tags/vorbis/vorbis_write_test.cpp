// The FLAC and Ogg rewrites judged by flac, metaflac, oggdec, ogginfo,
// oggz-validate, vorbiscomment and mutagen: the audio is never touched, the blocks
// and pages stay valid, a failure leaves the file as it was.
#include "tags/vorbis/vorbis_fixtures.h"

#include "tags/vorbis/vorbis_tag_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace plenvo::test {
namespace {

using F = VorbisField;

class VorbisWriteTest : public VorbisToolTest {};

int Mode(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 07777);
}

void ExpectOggValid(const QString& path)
{
    const ToolResult info = RunTool("ogginfo", {path});
    EXPECT_TRUE(info.ok()) << info.out.toStdString();
    EXPECT_FALSE(info.out.contains("WARNING") || info.out.contains("Warning"))
        << info.out.toStdString();
    const ToolResult validate = RunTool("oggz-validate", {path});
    EXPECT_TRUE(validate.ok()) << validate.out.toStdString() << validate.err.toStdString();
}

// Save of a re-encoded FLAC: comments from the ".bak" (a repeated ARTIST too), audio, STREAMINFO and seek
// table from the new file, every other block of the old file (its padding too) in its place.
TEST_F(VorbisWriteTest, FlacMainWindowSaveMergesIntoTheNewFile)
{
    const QString cover = MakeCover(m_dir.path(), "old.png", 10 * 1024);
    const QString bak = MakeFlac(m_dir.path(), "song.bak", 1.0,
                                 {"--remove-all-tags", "--set-tag=title=old title",
                                  "--set-tag=CUSTOM=kept", "--set-tag=ARTIST=A1",
                                  "--set-tag=ARTIST=A2", "--set-tag=ORGANIZATION=Org",
                                  "--import-cuesheet-from=" + WriteCueSheet(m_dir.path()),
                                  "--import-picture-from=3|image/png|old||" + cover});
    ASSERT_FALSE(bak.isEmpty());
    ASSERT_TRUE(InsertFlacBlockAfterStreamInfo(bak, 2, "Plnvapp data"));
    const QString target = MakeFlac(m_dir.path(), "song.flac", 1.0, {"--add-seekpoint=10x"});
    ASSERT_FALSE(target.isEmpty());
    const QByteArray audio = FlacAudioMd5(target);
    ASSERT_FALSE(audio.isEmpty());
    ASSERT_TRUE(QFile::copy(target, target + ".encoded"));

    // Through the tag store, as Save fills it.
    tags::TagStore store;
    tags::ClearTagStore(store);
    const QByteArray source = ReadAll(bak);
    ReadVorbisComments(source, store);
    store.m_bHasFlacPicture = ExtractFlacPicture(source, store);
    ASSERT_TRUE(store.m_bHasFlacPicture);
    ASSERT_TRUE(store.g_bHasVorbisComments);
    EXPECT_EQ(store.m_pszTitle->bytes, "old title");
    store.m_strTitle = QStringLiteral("Neu");
    store.m_pszTitle = tags::RawText::Utf8("Neu");
    store.m_pszLabel = tags::RawText::Utf8("raw only"); // appended: the main window writes raw values
    store.m_strAlbum = QStringLiteral("Album");
    store.m_pszAlbum = tags::RawText::FromText(QStringLiteral("Album"), tags::TextEncoding::Utf16Le);

    const VorbisWriteResult r = WriteFlacTags(bak, target, store, &m_host);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(RunTool("flac", {"-s", "-t", target}).ok());
    EXPECT_EQ(FlacAudioMd5(target), audio);
    // The old file's order, the new file's seek table in the old one's place.
    EXPECT_EQ(FlacBlockTypes(target),
              QStringList({"STREAMINFO", "APPLICATION", "SEEKTABLE", "VORBIS_COMMENT", "CUESHEET", "PICTURE",
                           "PADDING"}));
    EXPECT_EQ(FlacBlockTypes(target), FlacBlockTypes(bak));
    const auto points = [](const QString& flac) {
        const QByteArray list = RunTool("metaflac", {"--list", "--block-type=SEEKTABLE", flac}).out;
        return list.mid(list.indexOf("seek points:"));
    };
    EXPECT_FALSE(points(target).isEmpty());
    EXPECT_EQ(points(target), points(target + ".encoded"));
    EXPECT_EQ(MetaflacTags(target),
              QStringList({"TITLE=Neu", "CUSTOM=kept", "ARTIST=A1", "ARTIST=A2", "ORGANIZATION=Org",
                           "LABEL=raw only", "ALBUM=Album"}));
    EXPECT_EQ(MutagenPicture(target), ReadAll(cover));
    EXPECT_TRUE(RunTool("metaflac", {"--list", "--block-type=VORBIS_COMMENT", target})
                    .out.contains("vendor string: reference libFLAC 1.3.3 20190714"));
    EXPECT_EQ(filesInDir().filter(".tmp").size(), 0);
}

// The tag editor on one file, with covers of 10 KB, 100 KB and 1 MB: the blocks
// it does not write survive in order, the permission bits stay.
TEST_F(VorbisWriteTest, FlacEditorCoversOfAnySize)
{
    const QString flac = MakeFlac(m_dir.path(), "e.flac", 1.0,
                                  {"--remove-all-tags", "--set-tag=Title=alt",
                                   "--set-tag=GENRE=Rock", "--set-tag=COMMENT=keep me",
                                   "--import-cuesheet-from=" + WriteCueSheet(m_dir.path()),
                                   "--add-seekpoint=4x"});
    ASSERT_FALSE(flac.isEmpty());
    ASSERT_TRUE(InsertFlacBlockAfterStreamInfo(flac, 2, "Plnvxyz"));
    ::chmod(QFile::encodeName(flac).constData(), 0640);
    const QByteArray audio = FlacAudioMd5(flac);
    for (int size : {10 * 1024, 100 * 1024, 1024 * 1024}) {
        SCOPED_TRACE(size);
        const QString cover = MakeCover(m_dir.path(), QStringLiteral("c%1.png").arg(size), size);
        ASSERT_FALSE(cover.isEmpty());
        // As the editor reads the file: its comments and the picture it shows.
        VorbisTags tags = ReadBack(flac, VorbisSide::TagEditor);
        ExtractFlacPicture(ReadAll(flac), VorbisSide::TagEditor, tags);
        tags[F::Title].text = QString::fromUtf8("Größe %1").arg(size);
        tags[F::Genre].text.clear(); // dropped
        tags[F::Composer].text = QStringLiteral("Komponist");
        // In place of the picture the file has (none the first time).
        tags.flacCover = {true, cover, "image/png", 3, QByteArray("front"), 10, 20, 24, 0, tags.flacCover.stored};
        const VorbisWriteResult r = WriteFlacTags(flac, flac, VorbisSide::TagEditor, tags, &m_host);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(RunTool("flac", {"-s", "-t", flac}).ok());
        EXPECT_EQ(FlacAudioMd5(flac), audio);
        EXPECT_EQ(FlacBlockTypes(flac), QStringList({"STREAMINFO", "VORBIS_COMMENT", "APPLICATION",
                                                     "SEEKTABLE", "CUESHEET", "PICTURE"}));
        EXPECT_EQ(MetaflacTags(flac),
                  QStringList({QString::fromUtf8("TITLE=Größe %1").arg(size), "COMMENT=keep me",
                               "COMPOSER=Komponist"}));
        EXPECT_EQ(MutagenPicture(flac), ReadAll(cover));
        EXPECT_EQ(Mode(flac), 0640);
    }
    // Remove cover: no PICTURE block, the comment block is the last but for the others.
    VorbisTags tags = ReadBack(flac, VorbisSide::TagEditor);
    ASSERT_TRUE(ExtractFlacPicture(ReadAll(flac), VorbisSide::TagEditor, tags));
    tags.flacCover.present = false;
    ASSERT_TRUE(WriteFlacTags(flac, flac, VorbisSide::TagEditor, tags, &m_host).ok);
    EXPECT_EQ(FlacBlockTypes(flac),
              QStringList({"STREAMINFO", "VORBIS_COMMENT", "APPLICATION", "SEEKTABLE", "CUESHEET"}));
    EXPECT_EQ(FlacAudioMd5(flac), audio);
    EXPECT_TRUE(MutagenPicture(flac).isEmpty());
}

// Tags appended behind the frames (mutagen's ID3v2, APEv2 and ID3v1, written
// into an empty file and appended with cat) stay byte for byte through the tag
// editor's and the main window's rewrites: tail -c is the tag, mutagen reads its
// ID3v1 and APEv2 title, flac -t passes the frames in front of it.
TEST_F(VorbisWriteTest, FlacRewritesKeepTheTagsBehindTheFrames)
{
    const QString flac = MakeFlac(m_dir.path(), "t.flac", 1.0, {"--set-tag=TITLE=old"});
    ASSERT_FALSE(flac.isEmpty());
    const QString tagFile = m_dir.filePath("tag.bin");
    ASSERT_TRUE(WriteBytes(tagFile, QByteArray()));
    ASSERT_TRUE(RunTool(Python(), {"-c",
                                   "import sys\nfrom mutagen.id3 import ID3,TIT2\nfrom mutagen.apev2 import APEv2\n"
                                   "t=ID3();t.add(TIT2(encoding=3,text='Behind'));t.save(sys.argv[1],v1=0)\n"
                                   "v2=open(sys.argv[1],'rb').read();open(sys.argv[1],'wb').close()\n"
                                   "a=APEv2();a['Title']='Behind';a.save(sys.argv[1])\n"
                                   "ape=open(sys.argv[1],'rb').read();open(sys.argv[1],'wb').close()\n"
                                   "t.save(sys.argv[1],v1=2);v1=open(sys.argv[1],'rb').read()[-128:]\n"
                                   "open(sys.argv[1],'wb').write(v2+ape+v1)",
                                   tagFile})
                    .ok());
    const QByteArray tag = ReadAll(tagFile);
    const QByteArray audio = FlacAudioMd5(flac);
    ASSERT_FALSE(audio.isEmpty());
    ASSERT_TRUE(WriteBytes(flac, ReadAll(flac) + tag));
    const QString frames = m_dir.filePath("frames.flac");
    for (const VorbisSide side : {VorbisSide::TagEditor, VorbisSide::MainWindow}) {
        SCOPED_TRACE(side == VorbisSide::TagEditor ? "tag editor" : "main window");
        VorbisTags tags = ReadBack(flac, side);
        const QString title = side == VorbisSide::TagEditor ? "Edited" : "Saved";
        tags[F::Title] = {title, title.toUtf8()};
        ASSERT_TRUE(WriteFlacTags(flac, flac, side, tags, &m_host).ok);
        EXPECT_EQ(MetaflacTags(flac), QStringList({"TITLE=" + title}));
        EXPECT_EQ(RunTool("tail", {"-c", QString::number(tag.size()), flac}).out, tag);
        const ToolResult read = RunTool(Python(), {"-c",
                                                   "import sys\nfrom mutagen.id3 import ID3\nfrom mutagen.apev2 import APEv2\n"
                                                   "print(ID3(sys.argv[1]).pprint(), APEv2(sys.argv[1]).pprint())",
                                                   flac});
        EXPECT_EQ(read.out.trimmed(), "TIT2=Behind Title=Behind") << read.err.toStdString();
        ASSERT_TRUE(WriteBytes(frames, ReadAll(flac).chopped(tag.size())));
        EXPECT_TRUE(RunTool("flac", {"-s", "-t", frames}).ok());
        EXPECT_EQ(FlacAudioMd5(frames), audio);
    }
}

// A picture of a kind the previews do not know is carried over all the same.
TEST_F(VorbisWriteTest, FlacPictureOfAnotherKindSurvivesAnEdit)
{
    const QString webp = m_dir.filePath("c.webp");
    ASSERT_TRUE(WriteBytes(webp, QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + QByteArray(3000, 'w')));
    const QString flac = MakeFlac(m_dir.path(), "w.flac", 0.5,
                                  {"--import-picture-from=3|image/webp|webby|1x1x24|" + webp});
    ASSERT_FALSE(flac.isEmpty());
    VorbisTags tags = ReadBack(flac, VorbisSide::TagEditor);
    ASSERT_TRUE(ExtractFlacPicture(ReadAll(flac), VorbisSide::TagEditor, tags));
    tags[F::Title].text = QStringLiteral("neu");
    ASSERT_TRUE(WriteFlacTags(flac, flac, VorbisSide::TagEditor, tags, &m_host).ok);
    EXPECT_EQ(MutagenPicture(flac), ReadAll(webp));
    EXPECT_TRUE(RunTool("metaflac", {"--list", "--block-type=PICTURE", flac})
                    .out.contains("MIME type: image/webp"));
}

// A picture a PICTURE block cannot hold (24-bit length) is left out with a
// message; the tags are still written.
TEST_F(VorbisWriteTest, FlacPictureTooLargeForItsBlockIsLeftOut)
{
    const QString flac = MakeFlac(m_dir.path(), "big.flac", 0.5, {"--set-tag=TITLE=t"});
    ASSERT_FALSE(flac.isEmpty());
    const QString huge = m_dir.filePath("huge.png");
    ASSERT_TRUE(WriteBytes(huge, QByteArray("\x89PNG") + QByteArray(17 << 20, 'x')));
    const QByteArray audio = FlacAudioMd5(flac);
    VorbisTags tags = ReadBack(flac, VorbisSide::TagEditor);
    tags[F::Title].text = QStringLiteral("neu");
    tags.flacCover = {true, huge, "image/png", 3, std::nullopt, 1, 1, 24, 0};
    ASSERT_TRUE(WriteFlacTags(flac, flac, VorbisSide::TagEditor, tags, &m_host).ok);
    EXPECT_EQ(m_host.messages.size(), 1u);
    EXPECT_FALSE(FlacBlockTypes(flac).contains("PICTURE"));
    EXPECT_EQ(MetaflacTags(flac), QStringList({"TITLE=neu"}));
    EXPECT_EQ(FlacAudioMd5(flac), audio);
}

// A failed rewrite leaves the file byte for byte, with nothing beside it.
TEST_F(VorbisWriteTest, FailedRewritesLeaveTheFile)
{
    const QString flac = MakeFlac(m_dir.path(), "f.flac", 0.5, {"--set-tag=TITLE=t"});
    const QString ogg = MakeOgg(m_dir.path(), "f.ogg", 0.5, {"TITLE=t"});
    ASSERT_FALSE(flac.isEmpty());
    ASSERT_FALSE(ogg.isEmpty());
    const QStringList before = filesInDir();

    // A comment block whose entry count lies.
    QByteArray bytes = ReadAll(flac);
    const qsizetype vc = bytes.indexOf("reference libFLAC") - 4;
    ASSERT_GT(vc, 0);
    const uint32_t vendorLength = uint8_t(bytes[vc]);
    bytes[vc + 4 + vendorLength] = char(0x7F);
    ASSERT_TRUE(WriteBytes(flac, bytes));
    VorbisTags tags;
    tags[F::Title] = {QStringLiteral("x"), QByteArray("x")};
    EXPECT_FALSE(WriteFlacTags(flac, flac, VorbisSide::MainWindow, tags, &m_host).ok);
    EXPECT_EQ(ReadAll(flac), bytes);

    // Audio that does not begin where the metadata ends.
    bytes = ReadAll(MakeFlac(m_dir.path(), "g.flac", 0.5));
    const QString g = m_dir.filePath("g.flac");
    const qsizetype audioAt = bytes.indexOf("\xFF\xF8", 42);
    bytes[audioAt] = 0;
    ASSERT_TRUE(WriteBytes(g, bytes));
    EXPECT_FALSE(WriteFlacTags(g, g, VorbisSide::TagEditor, tags, &m_host).ok);
    EXPECT_EQ(ReadAll(g), bytes);

    // An Ogg header page with a wrong checksum.
    bytes = ReadAll(ogg);
    const qsizetype second = bytes.indexOf("OggS", 4);
    bytes[second + 40] = char(bytes[second + 40] ^ 1);
    ASSERT_TRUE(WriteBytes(ogg, bytes));
    EXPECT_FALSE(WriteOggVorbisComments(ogg, VorbisSide::TagEditor, tags, &m_host).ok);
    EXPECT_EQ(ReadAll(ogg), bytes);

    // A folder the temporary cannot be made in.
    const QString good = MakeOgg(m_dir.path(), "h.ogg", 0.3);
    const QString locked = m_dir.filePath("locked");
    QDir().mkpath(locked);
    const QString inside = locked + "/h.ogg";
    ASSERT_TRUE(QFile::copy(good, inside));
    const QByteArray original = ReadAll(inside);
    ::chmod(QFile::encodeName(locked).constData(), 0500);
    if (::access(QFile::encodeName(locked + "/probe").constData(), F_OK) != 0
        && ::getuid() != 0) {
        EXPECT_FALSE(WriteOggVorbisComments(inside, VorbisSide::TagEditor, tags, &m_host).ok);
        EXPECT_EQ(ReadAll(inside), original);
    }
    ::chmod(QFile::encodeName(locked).constData(), 0700);

    QStringList after = filesInDir();
    after.removeAll("g.flac");
    after.removeAll("h.ogg");
    EXPECT_EQ(after, before);
}

// Ogg: covers of 10 KB, 100 KB and 1 MB (one page, a continuation page, several),
// then back to none (fewer pages: the stream's later pages renumbered).
TEST_F(VorbisWriteTest, OggCoversOfAnySizeAndBack)
{
    const QString ogg = MakeOgg(m_dir.path(), "o.ogg", 3.0,
                                {"TITLE=alt", "ALBUM=Platte", "COVERARTMIME=image/png",
                                 "REPLAYGAIN_TRACK_GAIN=-3 dB", "date=2001"});
    ASSERT_FALSE(ogg.isEmpty());
    ::chmod(QFile::encodeName(ogg).constData(), 0604);
    const QByteArray audio = OggAudioMd5(ogg);
    ASSERT_FALSE(audio.isEmpty());
    for (int size : {10 * 1024, 100 * 1024, 1024 * 1024, 0}) {
        SCOPED_TRACE(size);
        VorbisTags tags;
        ReadVorbisComments(ReadAll(ogg), VorbisSide::MainWindow, tags);
        tags[F::Title] = {QStringLiteral("Titel"), QByteArray("Titel")};
        tags[F::Composer] = {QStringLiteral("K"), QByteArray("K")};
        QString cover;
        if (size > 0) {
            cover = MakeCover(m_dir.path(), QStringLiteral("c%1.png").arg(size), size);
            ASSERT_FALSE(cover.isEmpty());
            // In place of the picture the file has (none the first time).
            tags.cover = {true, cover, "image/png", 3, QByteArray("vorn"), 1, 1, 24, 0, tags.cover.stored};
        } else {
            tags.cover.present = false; // Remove cover
        }
        const VorbisWriteResult r = WriteOggVorbisComments(ogg, VorbisSide::MainWindow, tags, &m_host);
        ASSERT_TRUE(r.ok);
        ExpectOggValid(ogg);
        EXPECT_EQ(OggAudioMd5(ogg), audio);
        QStringList listed = VorbiscommentTags(ogg);
        const QStringList pictures = listed.filter(QRegularExpression("^METADATA_BLOCK_PICTURE="));
        for (const QString& p : pictures)
            listed.removeAll(p);
        EXPECT_EQ(listed, QStringList({"TITLE=Titel", "ALBUM=Platte", "COVERARTMIME=image/png",
                                       "REPLAYGAIN_TRACK_GAIN=-3 dB", "DATE=2001", "COMPOSER=K"}));
        EXPECT_EQ(pictures.size(), size > 0 ? 1 : 0);
        EXPECT_EQ(MutagenPicture(ogg), size > 0 ? ReadAll(cover) : QByteArray());
        EXPECT_EQ(Mode(ogg), 0604);
    }
}

// Save of a re-encoded Ogg file through the tag store: the new file's comments
// merged with the nine fields; the old file's other entries as they stood (the
// case of their names, empty values, order), also those of the table's fields.
TEST_F(VorbisWriteTest, OggMainWindowSaveKeepsTheOldEntries)
{
    const QString bak = MakeOgg(m_dir.path(), "s.bak", 1.0,
                                {"TITLE=alt", "MUSICBRAINZ_TRACKID=abc", "Albumartist=Band", "ORGANIZATION=",
                                 "DISCNUMBER=2", "METADATA_BLOCK_PICTURE=AAAA"});
    const QString ogg = MakeOgg(m_dir.path(), "s.ogg", 1.0);
    ASSERT_FALSE(bak.isEmpty());
    ASSERT_FALSE(ogg.isEmpty());
    const QByteArray audio = OggAudioMd5(ogg);
    tags::TagStore store;
    tags::ClearTagStore(store);
    ReadVorbisComments(ReadAll(bak), store);
    ASSERT_TRUE(store.g_bHasVorbisComments);
    store.m_strTitle = QStringLiteral("neu");
    store.m_pszTitle = tags::RawText::Utf8("neu");
    ASSERT_TRUE(WriteOggVorbisComments(ogg, store, &m_host, bak).ok);
    ExpectOggValid(ogg);
    EXPECT_EQ(OggAudioMd5(ogg), audio);
    EXPECT_EQ(VorbiscommentTags(ogg), QStringList({"TITLE=neu", "MUSICBRAINZ_TRACKID=abc", "Albumartist=Band",
                                                   "ORGANIZATION=", "DISCNUMBER=2"}));
}

// A chained file: only the first stream's headers change; every stream keeps its
// own numbering and the audio of both is the same.
TEST_F(VorbisWriteTest, OggChainedStreamsKeepTheirNumbering)
{
    const QString a = MakeOgg(m_dir.path(), "a.ogg", 1.0, {"TITLE=eins"});
    const QString b = MakeOgg(m_dir.path(), "b.ogg", 1.5, {"TITLE=zwei"});
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    const QString chained = m_dir.filePath("chained.ogg");
    ASSERT_TRUE(WriteBytes(chained, ReadAll(a) + ReadAll(b)));
    const QByteArray audio = OggAudioMd5(chained);
    const QByteArray tail = ReadAll(b);
    const QString cover = MakeCover(m_dir.path(), "c.png", 200 * 1024);
    VorbisTags tags;
    tags[F::Title] = {QStringLiteral("neu"), QByteArray("neu")};
    tags.cover = {true, cover, "image/png", 3, std::nullopt, 1, 1, 24, 0};
    ASSERT_TRUE(WriteOggVorbisComments(chained, VorbisSide::TagEditor, tags, &m_host).ok);
    ExpectOggValid(chained);
    EXPECT_EQ(OggAudioMd5(chained), audio);
    EXPECT_TRUE(ReadAll(chained).endsWith(tail)); // the second stream byte for byte
    EXPECT_EQ(VorbiscommentTags(chained).first(), "TITLE=neu");
}

// The merge rules of the four writers on one old comment list. A repeated
// field takes the value given in the first entry's place: the tag editor's is
// what the user typed, the only value; the main window's stands beside the
// file's others. A field kept keeps every entry.
TEST(VorbisMerge, WritersDifferOnlyWhereTheyShould)
{
    VorbisCommentBody old;
    old.vendor = "reference libFLAC 1.4.2 20221022";
    old.entries = {"title=a", "ARTIST=x", "ARTIST=y", "GENRE=g", "ORGANIZATION=o",
                   "COVERARTMIME=image/png", "OTHER=1", "COMPOSER=c1", "COMPOSER=c2", "DATE=d"};
    VorbisTags tags;
    tags[F::Title] = {QStringLiteral("T"), QByteArray("T")};
    tags[F::Artist] = {QStringLiteral("A"), QByteArray("A")};
    tags[F::Composer] = {QStringLiteral("c1"), QByteArray("c1"), true};
    tags[F::Date] = {QStringLiteral("D"), std::nullopt};
    tags[F::Label] = {QString(), QByteArray("L")};
    tags[F::Album] = {QStringLiteral("Al"), std::nullopt};
    tags[F::Encoder] = {QStringLiteral("Plenvo 8.8"), QByteArray("Plenvo 8.8")};

    struct Case {
        VorbisContainer container;
        VorbisSide side;
        QByteArray vendor;
        std::vector<QByteArray> entries;
    };
    const std::vector<Case> cases = {
        {VorbisContainer::Flac, VorbisSide::MainWindow, kFlacVendorLiteral,
         {"TITLE=T", "ARTIST=A", "ARTIST=y", "ORGANIZATION=o", "COVERARTMIME=image/png", "OTHER=1", "COMPOSER=c1",
          "COMPOSER=c2", "ENCODER=Plenvo 8.8", "LABEL=L"}},
        {VorbisContainer::Flac, VorbisSide::TagEditor, kFlacVendorLiteral,
         {"TITLE=T", "ARTIST=A", "COVERARTMIME=image/png", "OTHER=1", "COMPOSER=c1", "COMPOSER=c2", "DATE=D",
          "ALBUM=Al"}},
        {VorbisContainer::Ogg, VorbisSide::MainWindow, old.vendor,
         {"TITLE=T", "ARTIST=A", "ARTIST=y", "ORGANIZATION=o", "COVERARTMIME=image/png", "OTHER=1", "COMPOSER=c1",
          "COMPOSER=c2", "ENCODER=Plenvo 8.8"}},
        {VorbisContainer::Ogg, VorbisSide::TagEditor, old.vendor,
         {"TITLE=T", "ARTIST=A", "ORGANIZATION=o", "COVERARTMIME=image/png", "OTHER=1", "COMPOSER=c1",
          "COMPOSER=c2", "DATE=D", "ALBUM=Al"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.container) * 2 + int(c.side));
        VorbisTags copy = tags;
        const VorbisCommentBody merged = MergeVorbisComments(old, c.container, c.side, copy);
        EXPECT_EQ(merged.vendor, c.vendor);
        EXPECT_EQ(merged.entries, c.entries);
    }
    // No old block: the vendor comes from the values, the literal when empty.
    VorbisTags empty;
    EXPECT_EQ(MergeVorbisComments(std::nullopt, VorbisContainer::Flac, VorbisSide::MainWindow, empty).vendor,
              kFlacVendorLiteral);
    EXPECT_EQ(empty.vendor.text, kFlacVendorLiteral);
}

} // namespace
} // namespace plenvo::test
