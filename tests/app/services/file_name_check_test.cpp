#include <gtest/gtest.h>

#include "app/services/file_name_check.h"
#include "service_strings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace plenvo;

TEST(FileNameCheck, ShapeThenSupportedExtension)
{
    const struct {
        const char* path;
        FileNameCheck result;
        const char* extension;
    } cases[] = {
        {"/a.mp3", FileNameCheck::Ok, "mp3"},
        {"/a.MPGA", FileNameCheck::Ok, "MPGA"},
        {"/m/b.Flac", FileNameCheck::Ok, "Flac"},
        {"/m/b.fla", FileNameCheck::Ok, "fla"},
        {"/m/b.m4r", FileNameCheck::Ok, "m4r"},
        {"/m/b.wave", FileNameCheck::Ok, "wave"},
        {"/a.mp", FileNameCheck::BadShape, "mp"},
        {"/a", FileNameCheck::BadShape, ""},
        {"/a.mpega", FileNameCheck::BadShape, "mpega"},
        // Dots in folder names are not the file's extension.
        {"/m/My.Music/song", FileNameCheck::BadShape, ""},
        {"/m/a.w/x", FileNameCheck::BadShape, ""},
        {"/a.wma", FileNameCheck::Unsupported, "wma"},
        {"/a.tiff", FileNameCheck::Unsupported, "tiff"},
        {"/a.mp3.bak", FileNameCheck::Unsupported, "bak"},
    };
    for (const auto& c : cases) {
        QString extension = "unchanged";
        EXPECT_EQ(CheckFileName(c.path, &extension), c.result) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
        EXPECT_EQ(CheckFileName(c.path), c.result) << c.path;
    }
}

TEST(FileNameCheck, Messages)
{
    ASSERT_TRUE(test::LoadServiceStrings());
    EXPECT_TRUE(FileNameCheckMessage(FileNameCheck::Ok, "mp3").isEmpty());
    EXPECT_EQ(FileNameCheckMessage(FileNameCheck::BadShape, ""),
              "Sorry, but the file name is incorrect. Please, select another file.\n"
              "Do You want to open a dialog to choose a file?");
    EXPECT_EQ(FileNameCheckMessage(FileNameCheck::Unsupported, "wma"),
              "Sorry, but file name with extension \"wma\",  is not supported by the "
              "program. Please, select another file.\nDo You want to open a dialog to "
              "choose a file?");
}

TEST(FileNameCheck, ListAudioFilesTakesFilesNotFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"song.mp3", "Cover.jpg", "track.FLAC", "song.mp3.bak", "b.M4A"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name;
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("x.wav"));
    ASSERT_TRUE(QFile::link(dir.filePath("x.wav"), dir.filePath("link.ogg"))); // to a folder
    ASSERT_TRUE(QFile::link(dir.filePath("song.mp3"), dir.filePath("alias.ape")));

    QStringList names = ListAudioFiles(dir.path());
    names.sort();
    EXPECT_EQ(names, QStringList({"alias.ape", "b.M4A", "song.mp3", "track.FLAC"}));
    EXPECT_EQ(ListAudioFiles(dir.path() + "/"), ListAudioFiles(dir.path()));

    EXPECT_TRUE(ListAudioFiles(dir.filePath("missing")).isEmpty());
    EXPECT_TRUE(ListAudioFiles("").isEmpty());
}
