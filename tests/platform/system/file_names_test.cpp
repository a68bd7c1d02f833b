// File names as bytes: every byte sequence comes back exactly from its text form,
// valid UTF-8 reads as the text it spells, and names made beside a user's file
// fit wherever the user's name fits.
#include "platform/system/file_names.h"
#include "platform/system/file_ops.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace plenvo {
namespace {

TEST(FileNames, BytesComeBackExactly)
{
    const QList<QByteArray> names = {
        "plain.wav",
        QString::fromUtf8("Café – 東京 🎵.flac").toUtf8(),
        QByteArray("odd \xFF\xFE.wav"),
        QByteArray("\xC3"),                     // a sequence cut short
        QByteArray("\xC0\xAF"),                 // an overlong '/'
        QByteArray("\xED\xA0\x80"),             // an encoded surrogate
        QByteArray("\xF4\x90\x80\x80"),         // past U+10FFFF
        QByteArray("a\xE2\x82") + "b\xF0\x9F\x8E\xB5\x80",
    };
    for (const QByteArray& n : names) {
        const QString text = FileNameFromNative(n);
        EXPECT_EQ(NativeFileName(text), n) << n.toHex().toStdString();
        // Valid UTF-8 is the text it spells; anything else differs from Qt's lossy reading.
        EXPECT_EQ(text == QString::fromUtf8(n), QString::fromUtf8(n).toUtf8() == n)
            << n.toHex().toStdString();
    }
    // Distinct bytes never share a text form.
    EXPECT_NE(FileNameFromNative("\xFF"), FileNameFromNative("\xFE"));
    EXPECT_NE(FileNameFromNative("\xFF"), FileNameFromNative("\xEF\xBF\xBD"));
}

TEST(FileNames, SiblingsOfALongestNameFitAndStayDistinct)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 255 bytes: two-byte letters and an escaped byte, then ".wav".
    const QString name = QString(125, QChar(0xE9)) + FileNameFromNative("\xFF") + ".wav";
    ASSERT_EQ(NativeFileName(name).size(), kMaxFileNameBytes);
    const QString user = dir.filePath(name);
    FileHandle fd = kInvalidFile;
    ASSERT_EQ(CreateUniqueSibling(user, &fd), user);
    CloseFile(fd);

    QStringList made;
    for (const QString& suffix : {".tmp", ".tmp", ".part", ".wav_tmp"}) {
        const QString p = CreateUniqueSibling(dir.path() + "/." + name + suffix);
        ASSERT_FALSE(p.isEmpty()) << suffix.toStdString();
        const QString made_name = p.mid(dir.path().size() + 1);
        EXPECT_LE(NativeFileName(made_name).size(), kMaxFileNameBytes);
        EXPECT_TRUE(made_name.startsWith("." + QString(100, QChar(0xE9))));
        EXPECT_TRUE(made_name.endsWith(suffix));
        EXPECT_FALSE(made.contains(p));
        made.append(p);
    }
    EXPECT_TRUE(FileExists(user));
    for (const QString& p : made)
        EXPECT_EQ(::unlink(NativeFileName(p).constData()), 0);
    ::unlink(NativeFileName(user).constData());
}

} // namespace
} // namespace plenvo
