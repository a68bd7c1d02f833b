#include "ui/controls/operation_animation.h"

#include <QPainter>
#include <QTimerEvent>

namespace plenvo {

namespace {

constexpr int kBars = 5;

void PaintFrame(QPainter& p, int operation, int frame, const QRectF& r)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const double barW = r.width() / (kBars * 2 - 1);
    const double t = double(frame) / (OperationAnimation::kFrames - 1);
    switch (operation) {
    case 1: { // test: a meter whose bars rise and fall
        static const int kHeights[] = {3, 7, 5, 8, 4, 6, 2, 7};
        for (int i = 0; i < kBars; ++i) {
            const double h = r.height() * kHeights[(i * 3 + frame) % 8] / 8.0;
            const QRectF bar(r.left() + i * 2 * barW, r.bottom() - h, barW, h);
            QLinearGradient g(bar.bottomLeft(), QPointF(bar.left(), r.top()));
            g.setColorAt(0, QColor(20, 179, 97));
            g.setColorAt(0.7, QColor(240, 200, 40));
            g.setColorAt(1, QColor(220, 40, 30));
            p.setBrush(g);
            p.drawRect(bar);
        }
        break;
    }
    case 2: { // convert: a dot runs from one file to the other
        const double fileW = r.width() * 0.25;
        const QRectF from(r.left(), r.top() + r.height() * 0.15, fileW, r.height() * 0.7);
        const QRectF to(r.right() - fileW, from.top(), fileW, from.height());
        p.setPen(QPen(QColor(0, 0, 115), 1));
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(from);
        p.drawRect(to);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 255));
        const double d = r.height() * 0.3;
        const double x = from.right() + (to.left() - from.right() - d) * t;
        p.drawEllipse(QRectF(x, r.center().y() - d / 2, d, d));
        break;
    }
    default: { // normalize: uneven bars even out to one level
        static const double kStart[] = {0.35, 0.9, 0.55, 1.0, 0.45};
        for (int i = 0; i < kBars; ++i) {
            const double level = kStart[i] + (0.75 - kStart[i]) * t;
            const double h = r.height() * level;
            p.setBrush(QColor(0, 0, 123 + int(132 * t)));
            p.drawRect(QRectF(r.left() + i * 2 * barW, r.bottom() - h, barW, h));
        }
        break;
    }
    }
}

} // namespace

OperationAnimation::OperationAnimation(int operation, QWidget* parent)
    : QWidget(parent), m_operation(operation)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void OperationAnimation::Play()
{
    if (!m_timer.isActive())
        m_timer.start(kFrameMs, this);
}

void OperationAnimation::Stop()
{
    m_timer.stop();
}

void OperationAnimation::Advance()
{
    m_frame = (m_frame + 1) % kFrames;
    update();
}

QImage OperationAnimation::RenderFrame(int operation, int frame, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    PaintFrame(p, operation, frame, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

void OperationAnimation::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintFrame(p, m_operation, m_frame, QRectF(rect()).adjusted(1, 1, -1, -1));
}

void OperationAnimation::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_timer.timerId())
        Advance();
    else
        QWidget::timerEvent(e);
}

} // namespace plenvo
