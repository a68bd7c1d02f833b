/*
 * Checks the Windows-1252 conversion, raw text that carries its encoding, the tag store and the
 * cover preview files. The store tests reach the raw values through the member pointers of
 * TagStore::RawFields() and compare the state before and after ClearTagStore. Many text fields use
 * a single space as their blank value, so a cleared field differs from one that was empty all
 * along. The preview tests write real files to the scratch folder, and clearing a store also
 * deletes the preview file it names there.
 */
#include "tags/code_page.h"
#include "tags/cover_preview.h"
#include "tags/tag_store.h"

#include "platform/system/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace plenvo::tags {
namespace {

TEST(CodePage, Windows1252DecodesLenientlyAndEncodesBack)
{
    // The five undefined bytes become U+FFFD instead of emptying the text.
    EXPECT_EQ(DecodeSystemCodePage(QByteArray("\x81\x8D\x8F\x90\x9D")),
              QString(5, QChar(0xFFFD)));
    EXPECT_EQ(DecodeSystemCodePage(QByteArray("Caf\xE9 \x80\x92")), QStringLiteral(u"Café €’"));
    // The explicit length of 5 keeps the zero byte inside the input; decoding stops there, so "cd"
    // is dropped.
    EXPECT_EQ(DecodeSystemCodePage(QByteArray("ab\0cd", 5)), QStringLiteral("ab"));
    EXPECT_EQ(EncodeSystemCodePage(QStringLiteral(u"Café €’")), QByteArray("Caf\xE9 \x80\x92"));
    // One '?' per character the code page lacks, a surrogate pair included.
    EXPECT_EQ(EncodeSystemCodePage(QStringLiteral(u"a\u4E00\U0001F600b")), QByteArray("a??b"));
}

TEST(RawText, CarriesItsEncoding)
{
    const QString text = QStringLiteral(u"Ā mañana €");
    for (TextEncoding e : {TextEncoding::Utf8, TextEncoding::Utf16Le}) {
        const RawText raw = RawText::FromText(text, e);
        EXPECT_EQ(raw.text(), text);
        EXPECT_EQ(raw.toUtf8(), text.toUtf8());
        // Ā has no Windows-1252 byte and becomes '?', ñ becomes F1 and € becomes 80. The literal
        // is split after \xF1 because the "a" behind it would be read as one more hex digit.
        EXPECT_EQ(raw.toSystemCodePage(), QByteArray("? ma\xF1" "ana \x80"));
    }
    // UTF-16 text whose first unit has a zero low byte is not mistaken for empty.
    const RawText u16 = RawText::FromText(QStringLiteral(u"\u0100x"), TextEncoding::Utf16Le);
    EXPECT_FALSE(u16.isEmptyText());
    // Half a code unit at the end is dropped; a zero unit ends the text.
    EXPECT_EQ((RawText{QByteArray("A\0B", 3), TextEncoding::Utf16Le}.text()), QStringLiteral("A"));
    // The units are 0041, 0000 and 0042: the B is stored but lies behind the zero unit, so it is
    // not part of the text.
    EXPECT_EQ((RawText{QByteArray("A\0\0\0B\0", 6), TextEncoding::Utf16Le}.text()),
              QStringLiteral("A"));
    // In UTF-8 a zero first byte already ends the text, whatever follows it.
    EXPECT_TRUE((RawText{QByteArray("\0x", 2), TextEncoding::Utf8}.isEmptyText()));
}

TEST(TagStore, ConstructionValues)
{
    const TagStore s;
    EXPECT_EQ(s.m_strTitle, QString());
    EXPECT_EQ(s.m_strTotalDiscs, QStringLiteral(" "));
    EXPECT_EQ(s.m_strId3Title, QStringLiteral(" "));
    EXPECT_EQ(s.m_strV1Genre, QStringLiteral(" "));
    EXPECT_EQ(s.m_strCoverFile, QStringLiteral(" "));
    EXPECT_EQ(s.m_strOggCoverFile, QString());
    for (auto field : TagStore::RawFields())
        EXPECT_FALSE(s.*field);
    // With flags of 0 or 1 the sum is 0 only when all four are clear.
    EXPECT_EQ(s.m_bId3v1 + s.m_bId3v2 + s.m_bHasCover + s.g_bHasVorbisComments, 0);
}

TEST(TagStore, ClearReleasesEveryRawValueAndResetsTextsButNotFlags)
{
    TagStore s;
    for (auto field : TagStore::RawFields())
        s.*field = RawText::Utf8("x");
    s.m_pszComment = RawText::Utf8(""); // present but empty: released as well
    s.m_pFlacPictureDescription = QByteArray("d");
    s.m_strTitle = QStringLiteral("Song");
    s.m_strArtist = QString(); // empty stays empty
    s.m_strId3Album = QStringLiteral("Album");
    s.m_strV1Year = QStringLiteral("1999");
    s.m_strFlacCoverMime = "image/png";
    s.m_strId3CommentDescription = QStringLiteral("old");
    s.m_achCommLanguage = {{'d', 'e', 'u'}};
    // Of these four flags only m_bHasRiffInfo is reset by the clearing; the other three must still
    // add up to 3 afterwards.
    s.m_bId3v1 = s.m_bId3v2 = s.m_bHasCover = s.m_bHasRiffInfo = 1;
    s.m_nPictureType = 7;

    ClearTagStore(s);
    for (auto field : TagStore::RawFields())
        EXPECT_FALSE(s.*field);
    EXPECT_FALSE(s.m_pFlacPictureDescription);
    EXPECT_EQ(s.m_strTitle, QStringLiteral(" "));
    EXPECT_EQ(s.m_strArtist, QString());
    EXPECT_EQ(s.m_strId3Album, QStringLiteral(" "));
    EXPECT_EQ(s.m_strV1Year, QStringLiteral(" "));
    EXPECT_EQ(s.m_strFlacCoverMime, QByteArray(" "));
    EXPECT_TRUE(s.m_strId3CommentDescription.isEmpty());
    // The length is passed because the three characters carry no terminator that could be relied
    // on.
    EXPECT_EQ(QByteArray(s.m_achCommLanguage.data(), 3), QByteArray("eng"));
    EXPECT_EQ(s.m_bHasRiffInfo, 0);
    EXPECT_EQ(s.m_bId3v1 + s.m_bId3v2 + s.m_bHasCover, 3);
    EXPECT_EQ(s.m_nPictureType, 7);

    // The copy keeps the state after the first clear, so the second result can be compared with
    // it: a space stays a space and an empty text stays empty.
    TagStore again = s;
    ClearTagStore(again); // a second clear changes nothing
    EXPECT_EQ(again.m_strTitle, s.m_strTitle);
    EXPECT_EQ(again.m_strArtist, s.m_strArtist);
}

TEST(TagStore, ClearDeletesOnlyOurPreviewFile)
{
    TagStore s;
    s.m_strCoverFile = WriteCoverPreviewFile(QStringLiteral("image.pngc"), QByteArray("\x89PNG"));
    ASSERT_FALSE(s.m_strCoverFile.isEmpty());
    ASSERT_TRUE(s.m_strCoverFile.startsWith(ScratchFolder()));
    // The path is copied first because the clearing overwrites the field with a space.
    const QString preview = s.m_strCoverFile;
    ClearTagStore(s);
    EXPECT_FALSE(QFile::exists(preview));
    EXPECT_EQ(s.m_strCoverFile, QStringLiteral(" "));

    // A name that is already gone survives the clearing.
    s.m_strCoverFile = preview;
    // With no file left to delete, the field keeps its path instead of turning into a space, so
    // the reset depends on the deletion.
    ClearTagStore(s);
    EXPECT_EQ(s.m_strCoverFile, preview);

    // A user's file that happens to carry a preview name is never deleted.
    QTemporaryDir dir;
    // The file name is one that CoverPreviewName gives out for JPEG, so only the folder tells this
    // file from a preview.
    const QString foreign = dir.filePath(QStringLiteral("image.jpgc"));
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Closed before the clearing, since Windows can refuse to delete an open file and the check
    // would then pass for the wrong reason.
    f.close();
    s.m_strCoverFile = foreign;
    ClearTagStore(s);
    EXPECT_TRUE(QFile::exists(foreign));
}

TEST(CoverPreview, NamesByTypeAndOwner)
{
    struct Case {
        const char* mime;
        const char* main;
        const char* editor;
        const char* flac;
    };
    // The two owners differ only for BMP. The FLAC names follow the subtype more literally:
    // image/jpeg gives image.jpegc there but image.jpgc elsewhere. A type that is not recognised,
    // a path included, gives an empty name.
    const Case cases[] = {
        {"image/jpeg", "image.jpgc", "image.jpgc", "image.jpegc"},
        {"image/jpg", "image.jpgc", "image.jpgc", "image.jpgc"},
        {"image/jpe", "image.jpgc", "image.jpgc", "image.jpec"},
        {"JPG", "image.jpgc", "image.jpgc", "image.jpgc"},
        {"image/png", "image.pngc", "image.pngc", "image.pngc"},
        {"PNG", "image.pngc", "image.pngc", "image.pngc"},
        {"image/gif", "image.gifc", "image.gifc", "image.gifc"},
        {"image/bmp", "image.bmpc", "image.bmpk", "image.bmpk"},
        {"../../etc/passwd", "", "", ""},
        {"image/webp", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        EXPECT_EQ(CoverPreviewName(c.mime, PreviewOwner::MainDialog), QString::fromLatin1(c.main));
        EXPECT_EQ(CoverPreviewName(c.mime, PreviewOwner::TagEditor), QString::fromLatin1(c.editor));
        EXPECT_EQ(FlacCoverPreviewName(c.mime, PreviewOwner::TagEditor), QString::fromLatin1(c.flac));
    }
}

TEST(CoverPreview, WritesInsideTheScratchFolderReplacingAnOlderPreview)
{
    const QString a = WriteCoverPreviewFile(QStringLiteral("image.gifc"), QByteArray("GIF89a-one"));
    const QString b = WriteCoverPreviewFile(QStringLiteral("image.gifc"), QByteArray("GIF2"));
    ASSERT_EQ(a, b);
    QFile f(b);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The second content is shorter than the first, 4 bytes against 10, so a file that was
    // overwritten without being truncated would show old bytes at its end.
    EXPECT_EQ(f.readAll(), QByteArray("GIF2"));
    EXPECT_TRUE(WriteCoverPreviewFile(QStringLiteral("notes.txt"), QByteArray("x")).isEmpty());
    EXPECT_TRUE(DeleteCoverPreviewFile(b));
}

} // namespace
} // namespace plenvo::tags
