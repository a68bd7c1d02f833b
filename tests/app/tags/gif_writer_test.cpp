#include "app/tags/gif_writer.h"
#include "support/tools.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace plenvo;
using namespace plenvo::test;

namespace {

// Pictures of few and of many colours (the second fills the code table several
// times over) read back by ImageMagick close to the original.
TEST(GifWriter, ImageMagickReadsWhatItWrites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(FirstMissingTool({"convert", "identify", "compare"}), QString());
    struct { const char* name; QStringList make; const char* size; double maxError; } cases[] = {
        {"flat", {"-size", "7x5", "xc:#3366cc"}, "7x5", 0.01},
        {"plasma", {"-size", "320x240", "plasma:fractal"}, "320x240", 0.08},
        {"one", {"-size", "1x1", "xc:white"}, "1x1", 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.filePath(QString::fromLatin1(c.name) + ".png");
        ASSERT_TRUE(RunTool("convert", c.make + QStringList{source}).ok());
        const QString gif = dir.filePath(QString::fromLatin1(c.name) + ".gif");
        ASSERT_TRUE(WriteAll(gif, EncodeGif(QImage(source))));
        const auto id = RunToolOutput("identify", {"-regard-warnings", "-format", "%m %wx%h", gif});
        ASSERT_TRUE(id);
        EXPECT_EQ(QString::fromUtf8(*id), "GIF " + QString::fromLatin1(c.size));
        // compare prints the normalised error in brackets on stderr.
        const ToolResult diff = RunTool("compare", {"-metric", "RMSE", source, gif, "null:"});
        const QByteArray err = diff.err;
        const qsizetype open = err.indexOf('(');
        ASSERT_GE(open, 0) << err.constData();
        const double rmse = err.mid(open + 1, err.indexOf(')') - open - 1).toDouble();
        EXPECT_LT(rmse, c.maxError) << err.constData();
    }
    EXPECT_TRUE(EncodeGif(QImage()).isEmpty());
}

} // namespace
