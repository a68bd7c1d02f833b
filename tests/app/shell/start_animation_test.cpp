// The start window of the language "ru": shown once while the main window is
// built, gone when it is ready, never for other languages; its reveal ends with
// the whole picture.
#include "../shell_fixture.h"

#include "app/shell/animation_dialog.h"

using namespace plenvo;

namespace {
class StartAnimation : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        shell::ResetStartAnimationForTests();
    }
    void TearDown() override
    {
        shell::ResetStartAnimationForTests();
        ShellTest::TearDown();
    }
};
} // namespace

TEST_F(StartAnimation, RussianShowsItWhileBuildingAndOnlyOnce)
{
    m_profile->WriteProfileString("Settings", "Language", "ru");
    CPlenvov10Dlg& dlg = makeDialog(false);
    EXPECT_TRUE(shell::StartAnimationShown());
    EXPECT_TRUE(shell::StartAnimationAlive());
    EXPECT_TRUE(dlg.OnInitDialog());
    EXPECT_FALSE(shell::StartAnimationAlive());

    makeDialog(false); // a second main window in the same process: no splash
    EXPECT_FALSE(shell::StartAnimationAlive());
}

TEST_F(StartAnimation, OtherLanguagesStartWithoutIt)
{
    m_profile->WriteProfileString("Settings", "Language", "de");
    makeDialog();
    EXPECT_FALSE(shell::StartAnimationShown());
}

TEST_F(StartAnimation, RevealPicksPixelsOfThePictureAndThePaintEndsWhole)
{
    CAnimateStatic picture;
    const QImage& full = picture.Picture();
    ASSERT_EQ(full.size(), QSize(250, 166));
    // W x H random picks leave some pixels out (they repeat), and every pixel set
    // is the picture's own.
    const QColor background(1, 2, 3);
    const QImage part = CAnimateStatic::Reveal(full, background, full.width() * full.height(), 7);
    int fromPicture = 0;
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x)
            fromPicture += part.pixel(x, y) == full.pixel(x, y) ? 1 : 0;
    }
    EXPECT_GT(fromPicture, full.width() * full.height() / 2);
    EXPECT_LT(fromPicture, full.width() * full.height());

    // The first paint plays the reveal; what shows afterwards is the whole picture.
    picture.show();
    picture.grab();
    EXPECT_EQ(picture.m_bPlayed, 1);
    EXPECT_EQ(picture.grab().toImage().convertToFormat(full.format()), full);
    picture.Replay();
    EXPECT_EQ(picture.m_bPlayed, 0);
}
