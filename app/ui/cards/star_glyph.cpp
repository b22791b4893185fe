/*
 * Paints a star scaled to the shorter side of its item. Shape and direction changes both arrive
 * through shapeChanged, which the constructor ties to a repaint, while setColor asks for its
 * repaint itself.
 */
#include "ui/cards/star_glyph.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace vexo {

StarGlyph::StarGlyph(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(24, 24);
    connect(this, &StarGlyph::shapeChanged, this, [this] { update(); });
}

void StarGlyph::setShape(int shape) {
    if (shape == m_shape)
        return;
    m_shape = shape;
    Q_EMIT shapeChanged();
}

void StarGlyph::setColor(const QColor &color) {
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void StarGlyph::paint(QPainter *painter) {
    const double size = std::min(width(), height());
    // The centre sits slightly low because the lower points reach less far than the top one. At
    // size 24 it lies at y 12.96, and the star spans about 1.9 to 21.9.
    const QPointF centre(width() / 2, height() / 2 + size * 0.04);
    const double outer = size * 0.46;
    const double inner = outer * 0.45;
    QPainterPath star;
    // Ten corners in steps of 36 degrees, starting at the top; even ones are tips, odd ones are
    // notches.
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const QPointF p(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
        i == 0 ? star.moveTo(p) : star.lineTo(p);
    }
    star.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(1.0, size / 14);
    if (m_shape == 2) {
        painter->fillPath(star, m_color);
        return;
    }
    if (m_shape == 1) {
        const bool rtl = m_rtl;
        // The clip must be undone before the outline is stroked, or half the outline would be
        // missing.
        painter->save();
        painter->setClipRect(rtl ? QRectF(centre.x(), 0, width(), height()) : QRectF(0, 0, centre.x(), height()));
        painter->fillPath(star, m_color);
        painter->restore();
    }
    painter->strokePath(star, QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

}  // namespace vexo
