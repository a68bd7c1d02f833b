#include "id3_test_support.h"

#include "tags/flac_picture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace plenvo::tags {
namespace {

using plenvo::test::RunTool;
using test::ReadAll;
using test::WriteAll;

TEST(FlacPicture, FoundByItsBlockWhateverStandsBefore)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "metaflac");
    QTemporaryDir dir;
    const QString wav = dir.filePath("a.wav");
    const QString flac = dir.filePath("a.flac");
    const QString png = dir.filePath("c.png");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 0.5));
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", flac, wav}).ok()) << "flac could not make the fixture";
    const QByteArray image = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    ASSERT_TRUE(WriteAll(png, image));
    // A comment that holds "image/jpeg" and a padding block come first; the
    // picture's MIME type is given as one this program has no name for.
    ASSERT_TRUE(RunTool("metaflac", {"--set-tag=DESCRIPTION=see image/jpeg", "--add-padding=512",
                                     "--import-picture-from=4|image/x-unknown|Back side|7x9x24|" + png, flac})
                    .ok());

    FlacPictureResult r = ExtractFlacPicture(flac, PreviewOwner::TagEditor);
    ASSERT_TRUE(r.picture);
    EXPECT_EQ(r.picture->type, 4);
    EXPECT_EQ(r.picture->mime, QByteArray("image/x-unknown"));
    EXPECT_EQ(r.picture->description, QByteArray("Back side"));
    EXPECT_EQ(r.picture->width, 7u);
    EXPECT_EQ(r.picture->height, 9u);
    EXPECT_EQ(r.picture->depth, 24u);
    EXPECT_EQ(r.picture->colors, 0u);
    EXPECT_TRUE(r.picture->previewFile.endsWith("/image.pngc")); // named by its signature
    EXPECT_EQ(ReadAll(r.picture->previewFile), image);

    // The same behind an ID3v2 tag, with a MIME type of its own name.
    ASSERT_TRUE(RunTool("metaflac", {"--remove", "--block-type=PICTURE", flac}).ok());
    ASSERT_TRUE(RunTool("metaflac", {"--import-picture-from=3|image/jpeg||1x1x24|" + png, flac}).ok());
    ASSERT_TRUE(WriteAll(flac, test::Tag(3, test::Frame(3, "TIT2", test::Bytes({0, 'x'}))) + ReadAll(flac)));
    r = ExtractFlacPicture(flac, PreviewOwner::MainDialog);
    ASSERT_TRUE(r.picture);
    EXPECT_TRUE(r.picture->previewFile.endsWith("/image.jpegc"));

    // No picture, a damaged block length, a file that is no FLAC file: nothing.
    ASSERT_TRUE(RunTool("metaflac", {"--remove", "--block-type=PICTURE", flac}).ok());
    EXPECT_FALSE(ExtractFlacPicture(flac, PreviewOwner::MainDialog).picture);
    QByteArray damaged = QByteArray("fLaC") + test::Bytes({0x86, 0x00, 0x00, 0x20}) + test::Be32(3)
        + test::Be32(0x7FFFFFFF) + QByteArray(24, 'x');
    ASSERT_TRUE(WriteAll(flac, damaged));
    EXPECT_FALSE(ExtractFlacPicture(flac, PreviewOwner::MainDialog).picture);
    EXPECT_FALSE(ExtractFlacPicture(dir.filePath("missing.flac"), PreviewOwner::MainDialog).picture);
}

} // namespace
} // namespace plenvo::tags
