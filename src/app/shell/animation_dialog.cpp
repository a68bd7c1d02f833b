/*
 * Draws the start picture in memory, shows it in a frameless splash window and tracks that window
 * through two flags and a guarded pointer. ShowStartAnimation() creates the window, whose
 * constructor sets both flags; the destructor clears just the alive flag, so the shown flag keeps
 * later calls from opening a second window. The picture widget paints in two passes: first a
 * random scatter of pixels, then the whole picture.
 */
#include "app/shell/animation_dialog.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <random>

namespace {
int g_bAnimationShown = 0;
int g_bAnimationAlive = 0;
QPointer<CAnimationDlg> g_animationDlg;

QImage DrawPicture()
{
    QImage img(250, 166, QImage::Format_RGB16);
    QPainter p(&img);
    QLinearGradient g(0, 0, 250, 166);
    g.setColorAt(0, QColor(30, 40, 120));
    g.setColorAt(1, QColor(90, 150, 230));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 150), 2));
    for (int x = 0; x < 250; x += 6) {
        // The bars follow a rectified sine, 20 to 70 pixels high and centred on y = 100: x = 0
        // gives h = 20, a line from y = 90 to 110.
        const int h = int(20 + 50 * std::abs(std::sin(x * 0.09)));
        p.drawLine(x, 100 - h / 2, x, 100 + h / 2);
    }
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Arial"), 20, QFont::Bold);
    p.setFont(f);
    p.drawText(QRect(0, 20, 250, 40), Qt::AlignCenter, QStringLiteral("Plenvo 8.8"));
    p.setPen(Qt::black);
    p.drawRect(img.rect().adjusted(0, 0, -1, -1));
    return img;
}
} // namespace

CAnimateStatic::CAnimateStatic(QWidget* parent)
    : QWidget(parent)
    , m_bmpPicture(DrawPicture())
{
    // paintEvent() takes the number of picks from the widget's size, so that size has to match the
    // picture's.
    setFixedSize(m_bmpPicture.size());
}

void CAnimateStatic::Replay()
{
    m_bPlayed = 0;
    hide();
    show();
}

QImage CAnimateStatic::Reveal(const QImage& picture, const QColor& background, int picks, unsigned seed)
{
    QImage out(picture.size(), picture.format());
    out.fill(background);
    std::minstd_rand rng(seed);
    const int w = picture.width(), h = picture.height();
    for (int i = 0; i < picks; ++i) {
        // The picture must not be empty, since the remainders divide by its height and width. Row
        // before column is part of the sequence: the same seed gives the same scatter.
        const int y = int(rng() % unsigned(h));
        const int x = int(rng() % unsigned(w));
        out.setPixel(x, y, picture.pixel(x, y));
    }
    return out;
}

void CAnimateStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_bPlayed) {
        // (200 / 80) x W x H / 2 picks in integer arithmetic: W x H.
        const int picks = (200 / 80) * width() * height() / 2;
        p.drawImage(0, 0, Reveal(m_bmpPicture, palette().color(QPalette::Window), picks, 1));
        // Without this flag each paint would scatter again and request another; update() just
        // queues the next paint.
        m_bPlayed = 1;
        update(); // the whole picture follows at once
        return;
    }
    p.drawImage(0, 0, m_bmpPicture);
}

CAnimationDlg::CAnimationDlg(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_picture = new CAnimateStatic(this);
    layout->addWidget(m_picture);
    g_bAnimationShown = 1;
    g_bAnimationAlive = 1;
    m_picture->Replay();
}

CAnimationDlg::~CAnimationDlg()
{
    g_bAnimationAlive = 0;
}

namespace plenvo::shell {

void ShowStartAnimation()
{
    if (g_bAnimationShown)
        return;
    g_animationDlg = new CAnimationDlg;
    g_animationDlg->setAttribute(Qt::WA_DeleteOnClose);
    g_animationDlg->show();
}

void CloseStartAnimation()
{
    // The QPointer turns null when the window deletes itself on closing, so it is not deleted
    // twice.
    if (g_animationDlg)
        delete g_animationDlg.data();
}

bool StartAnimationShown()
{
    return g_bAnimationShown != 0;
}

bool StartAnimationAlive()
{
    return g_bAnimationAlive != 0;
}

void ResetStartAnimationForTests()
{
    CloseStartAnimation();
    g_bAnimationShown = 0;
}

} // namespace plenvo::shell
