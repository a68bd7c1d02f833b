// File names as bytes: every byte sequence comes back exactly from its text form,
// valid UTF-8 reads as the text it spells, and names made beside a user's file
// fit wherever the user's name fits.
#include "platform/system/file_names.h"
#include "platform/system/file_ops.h"

#include <QTemporaryDir>

#include <algorithm>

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


// Names in a file manager's order, which the locale does not change: every pair
// of this list compares as its positions do, and any shuffle sorts back to it.
TEST(FileNames, NameOrderIsAFileManagersWithNoTwoNamesLevel)
{
    const QStringList sorted = {
        "9.wav",
        "10.wav",
        "99999999999999999999.wav", // more digits than any integer holds
        "a b.wav",
        "a.wav",
        "a2.wav",
        "a10.wav",
        "M.wav",
        "Track 10.flac", // case and leading zeros only order names left level
        "track 10.flac",
        "track 010.flac",
        "z.wav",
        QString::fromUtf8("Émile.wav"),
        QString::fromUtf8("émile.wav"),
        FileNameFromNative("\xE8.wav"), // bytes that are not UTF-8, by their code
        FileNameFromNative("\xE9.wav"),
        QString::fromUtf8("Ａ.wav"),  // U+FF21, above the escaped bytes
        QString::fromUtf8("🎵.wav"),  // by code point, not by its UTF-16 units
    };
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        for (qsizetype j = 0; j < sorted.size(); ++j) {
            const int c = CompareFileNames(sorted.at(i), sorted.at(j));
            EXPECT_EQ(c < 0, i < j) << i << " " << j;
            EXPECT_EQ(c == 0, i == j) << i << " " << j;
            EXPECT_EQ(FileNameLess(sorted.at(i), sorted.at(j)), i < j) << i << " " << j;
        }
    }
    QStringList shuffled = sorted;
    for (int round = 0; round < 5; ++round) {
        std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
        std::reverse(shuffled.begin() + round, shuffled.end());
        QStringList again = shuffled;
        std::sort(again.begin(), again.end(), FileNameLess);
        EXPECT_EQ(again, sorted) << "round " << round;
    }
}

} // namespace
} // namespace plenvo
