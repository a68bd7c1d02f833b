#pragma once
// The caption-less start window shown while the main window is built when the
// interface language is "ru": a picture revealed pixel by pixel at random, then
// shown whole. At most once per process.
#include <QDialog>
#include <QImage>
#include <QWidget>

class CAnimateStatic : public QWidget {
    Q_OBJECT
public:
    explicit CAnimateStatic(QWidget* parent = nullptr);

    // The next paint plays the reveal again.
    void Replay();
    // The picture (drawn by the program, 250 x 166).
    const QImage& Picture() const { return m_bmpPicture; }
    // The reveal of one paint: `picks` random pixels copied from the picture onto
    // `background` (pixels may be picked twice).
    static QImage Reveal(const QImage& picture, const QColor& background, int picks, unsigned seed);

    int m_nAnimationType = 0;
    int m_nAnimationArgA = 100;
    int m_nAnimationArgB = 10;
    int m_bPlayed = 0;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage m_bmpPicture;
};

class CAnimationDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAnimationDlg(QWidget* parent = nullptr);
    ~CAnimationDlg() override;
    CAnimateStatic* m_picture = nullptr;
};

namespace plenvo::shell {
// Shows the start window (once per process); the main window calls it while it
// is built, for the language "ru" only.
void ShowStartAnimation();
// Closes it when it is open.
void CloseStartAnimation();
bool StartAnimationShown();
bool StartAnimationAlive();
// Tests: as at a new start.
void ResetStartAnimationForTests();
} // namespace plenvo::shell
