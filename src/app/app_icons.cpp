#include "app/app_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <functional>

#include "app/main_dialog_ids.h"

namespace {

using Painter = std::function<void(QPainter&)>;

// Every glyph is drawn on a 32 x 32 grid and scaled to the sizes Qt asks for.
QIcon draw(const Painter& paint)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        paint(p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QPen pen(const QColor& c, qreal w = 2.0)
{
    QPen result(c, w);
    result.setCapStyle(Qt::RoundCap);
    result.setJoinStyle(Qt::RoundJoin);
    return result;
}

const QColor kBlue(30, 30, 203);
const QColor kGreen(20, 179, 97);
const QColor kOrange(232, 128, 24);
const QColor kDark(60, 60, 70);

void arrowHead(QPainter& p, QPointF tip, QPointF dir, const QColor& c)
{
    const QPointF n(-dir.y(), dir.x());
    QPolygonF head{tip, tip - dir * 6 + n * 4, tip - dir * 6 - n * 4};
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(head);
}

} // namespace

QIcon AppIcon()
{
    return draw([](QPainter& p) {
        p.setPen(pen(kDark, 1.5));
        p.setBrush(QColor(240, 244, 255));
        p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
        // Level bars rising to a target line.
        const int heights[] = {8, 14, 20, 14, 10, 18};
        for (int i = 0; i < 6; ++i) {
            const qreal x = 6 + i * 3.6;
            p.fillRect(QRectF(x, 26 - heights[i], 2.6, heights[i]), i % 2 ? kGreen : kBlue);
        }
        p.setPen(pen(kOrange, 1.5));
        p.drawLine(QPointF(5, 8), QPointF(27, 8));
    });
}

QIcon ToolbarIcon(unsigned id)
{
    switch (id) {
    case ID_TB_OPEN:
        return draw([](QPainter& p) {
            p.setPen(pen(QColor(150, 110, 20), 1.5));
            p.setBrush(QColor(250, 210, 90));
            p.drawPolygon(QPolygonF{{3, 9}, {12, 9}, {14, 12}, {28, 12}, {28, 26}, {3, 26}});
            p.setBrush(QColor(255, 232, 140));
            p.drawPolygon(QPolygonF{{3, 26}, {8, 15}, {31, 15}, {28, 26}});
        });
    case ID_TB_SAVE:
        return draw([](QPainter& p) {
            p.setPen(pen(kDark, 1.5));
            p.setBrush(kBlue);
            p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(9, 4, 14, 9));
            p.setBrush(QColor(200, 200, 210));
            p.drawRect(QRectF(8, 18, 16, 10));
        });
    case ID_TB_UNDO:
    case ID_TB_REDO: {
        const bool redo = id == ID_TB_REDO;
        return draw([redo](QPainter& p) {
            if (redo) {
                p.translate(32, 0);
                p.scale(-1, 1);
            }
            QPainterPath path;
            path.moveTo(8, 12);
            path.lineTo(20, 12);
            path.cubicTo(30, 12, 30, 26, 20, 26);
            path.lineTo(12, 26);
            p.setPen(pen(kGreen, 3));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
            arrowHead(p, QPointF(3, 12), QPointF(-1, 0), kGreen);
        });
    }
    case ID_TB_PROCESSOR:
        return draw([](QPainter& p) {
            p.setPen(pen(kDark, 1.2));
            for (int i = 2; i >= 0; --i) {
                p.setBrush(i == 0 ? QColor(255, 255, 255) : QColor(220, 226, 240));
                p.drawRect(QRectF(5 + i * 3, 11 - i * 3, 18, 18));
            }
            p.setPen(pen(kBlue, 1.5));
            for (int y = 15; y <= 25; y += 5)
                p.drawLine(QPointF(9, y), QPointF(19, y));
        });
    case ID_TB_CONVERTER:
        return draw([](QPainter& p) {
            p.setPen(pen(kBlue, 3));
            p.drawLine(QPointF(5, 11), QPointF(22, 11));
            arrowHead(p, QPointF(28, 11), QPointF(1, 0), kBlue);
            p.setPen(pen(kGreen, 3));
            p.drawLine(QPointF(27, 21), QPointF(10, 21));
            arrowHead(p, QPointF(4, 21), QPointF(-1, 0), kGreen);
        });
    case ID_TB_TAG_EDITOR:
        return draw([](QPainter& p) {
            p.setPen(pen(QColor(150, 90, 20), 1.5));
            p.setBrush(QColor(250, 200, 120));
            p.drawPolygon(QPolygonF{{4, 8}, {18, 8}, {28, 16}, {18, 24}, {4, 24}});
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(19, 16), 2.2, 2.2);
        });
    case ID_TB_HELP:
        return draw([](QPainter& p) {
            p.setPen(pen(kBlue, 1.5));
            p.setBrush(QColor(225, 232, 255));
            p.drawEllipse(QRectF(3, 3, 26, 26));
            QFont f;
            f.setPixelSize(20);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QStringLiteral("?"));
        });
    case ID_TB_EXIT:
        return draw([](QPainter& p) {
            p.setPen(pen(QColor(120, 20, 20), 1.5));
            p.setBrush(QColor(215, 60, 50));
            p.drawEllipse(QRectF(3, 3, 26, 26));
            p.setPen(pen(Qt::white, 3));
            p.drawLine(QPointF(11, 11), QPointF(21, 21));
            p.drawLine(QPointF(21, 11), QPointF(11, 21));
        });
    default:
        return QIcon();
    }
}

QIcon PlayerIcon(PlayerGlyph glyph)
{
    switch (glyph) {
    case PlayerGlyph::Play:
        return draw([](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kGreen);
            p.drawPolygon(QPolygonF{{9, 5}, {27, 16}, {9, 27}});
        });
    case PlayerGlyph::Pause:
        return draw([](QPainter& p) {
            p.fillRect(QRectF(8, 6, 6, 20), kGreen);
            p.fillRect(QRectF(18, 6, 6, 20), kGreen);
        });
    case PlayerGlyph::Stop:
        return draw([](QPainter& p) { p.fillRect(QRectF(8, 8, 16, 16), kDark); });
    case PlayerGlyph::Mute:
    case PlayerGlyph::Unmuted: {
        const bool muted = glyph == PlayerGlyph::Mute;
        return draw([muted](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kDark);
            p.drawPolygon(QPolygonF{{4, 12}, {10, 12}, {17, 6}, {17, 26}, {10, 20}, {4, 20}});
            if (muted) {
                p.setPen(pen(QColor(215, 60, 50), 2.5));
                p.drawLine(QPointF(20, 11), QPointF(29, 21));
                p.drawLine(QPointF(29, 11), QPointF(20, 21));
            } else {
                p.setPen(pen(kOrange, 2));
                p.setBrush(Qt::NoBrush);
                p.drawArc(QRectF(14, 10, 10, 12), -60 * 16, 120 * 16);
                p.drawArc(QRectF(14, 6, 16, 20), -60 * 16, 120 * 16);
            }
        });
    }
    case PlayerGlyph::Previous:
    case PlayerGlyph::Next: {
        const bool next = glyph == PlayerGlyph::Next;
        return draw([next](QPainter& p) {
            if (!next) {
                p.translate(32, 0);
                p.scale(-1, 1);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawPolygon(QPolygonF{{5, 7}, {17, 16}, {5, 25}});
            p.drawPolygon(QPolygonF{{15, 7}, {27, 16}, {15, 25}});
            p.fillRect(QRectF(26, 7, 3, 18), kBlue);
        });
    }
    case PlayerGlyph::Repeat:
        return draw([](QPainter& p) {
            p.setPen(pen(kOrange, 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(5, 7, 22, 18), 30 * 16, 300 * 16);
            arrowHead(p, QPointF(27, 11), QPointF(0.3, -1), kOrange);
        });
    case PlayerGlyph::Shuffle:
        return draw([](QPainter& p) {
            p.setPen(pen(kOrange, 2.5));
            p.setBrush(Qt::NoBrush);
            QPainterPath a;
            a.moveTo(4, 9);
            a.cubicTo(14, 9, 16, 23, 23, 23);
            QPainterPath b;
            b.moveTo(4, 23);
            b.cubicTo(14, 23, 16, 9, 23, 9);
            p.drawPath(a);
            p.drawPath(b);
            arrowHead(p, QPointF(29, 9), QPointF(1, 0), kOrange);
            arrowHead(p, QPointF(29, 23), QPointF(1, 0), kOrange);
        });
    }
    return QIcon();
}
