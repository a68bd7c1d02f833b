#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "platform/system/profile.h"

using plenvo::Profile;

TEST(Profile, AbsentAndMalformedValuesGiveTheDefault)
{
    QTemporaryDir dir;
    Profile p(dir.filePath("p.ini"));
    EXPECT_EQ(p.GetProfileInt("Settings", "DataBaseSize", 0), 0);
    EXPECT_EQ(p.GetProfileString("Settings", "PatchLog", "x"), "x");
    p.WriteProfileString("Settings", "Bad", "12abc");
    EXPECT_EQ(p.GetProfileInt("Settings", "Bad", 7), 7);
}

TEST(Profile, ValuesSurviveInTheIniFile)
{
    QTemporaryDir dir;
    {
        Profile p(dir.filePath("p.ini"));
        EXPECT_TRUE(p.WriteProfileInt("Lame", "Quality", 64005));
        EXPECT_TRUE(p.WriteProfileInt("Settings", "LevelVolume", -1));
        EXPECT_TRUE(p.WriteProfileString("OGG", "Base Quality", "0.4"));
        EXPECT_TRUE(p.Sync());
    }
    Profile p(dir.filePath("p.ini"));
    EXPECT_EQ(p.GetProfileInt("Lame", "Quality", 0), 64005);
    EXPECT_EQ(p.GetProfileInt("Settings", "LevelVolume", 1000), -1);
    EXPECT_EQ(p.GetProfileString("OGG", "Base Quality", "Empty"), "0.4");
    EXPECT_TRUE(p.Contains("OGG", "Base Quality"));
    EXPECT_FALSE(p.Contains("OGG", "Nominal Bitrate"));
}

TEST(Profile, AppProfileLivesUnderTheCompanyFolder)
{
    EXPECT_TRUE(Profile::app().FilePath().endsWith("/Tarq Software/Plenvo 8.8.ini"))
        << Profile::app().FilePath().toStdString();
}
