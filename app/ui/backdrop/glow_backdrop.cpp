/*
 * Paints a page colour and lays two fading radial glows over it, sized from the shorter side so
 * they keep their proportion to the item; a colour change that is a real change schedules a
 * repaint.
 */
#include "ui/backdrop/glow_backdrop.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace vexo {

GlowBackdrop::GlowBackdrop(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void GlowBackdrop::setBackground(const QColor &c) {
    if (c == m_bg)
        return;
    m_bg = c;
    Q_EMIT colorsChanged();
    update();
}

void GlowBackdrop::setAccent(const QColor &c) {
    if (c == m_accent)
        return;
    m_accent = c;
    Q_EMIT colorsChanged();
    update();
}

void GlowBackdrop::paint(QPainter *painter) { paintGlow(painter, QSizeF(width(), height()), m_bg, m_accent); }

void GlowBackdrop::paintGlow(QPainter *painter, const QSizeF &size, const QColor &bg, const QColor &accent) {
    const QRectF area(QPointF(0, 0), size);
    const double shorter = std::min(size.width(), size.height());
    painter->fillRect(area, bg);
    // A glow centred at alignment (ax, ay): -1 is the leading edge, 1 the trailing one.
    auto glow = [&](double ax, double ay, double radius, double alpha) {
        // For a 400 x 800 area, alignment (-0.9, -1.1) gives the centre (20, -40), just above the
        // top edge, and the radius is 1.3 * 400 = 520.
        const QPointF centre((1 + ax) / 2 * size.width(), (1 + ay) / 2 * size.height());
        QRadialGradient g(centre, radius);
        QColor inner = accent;
        inner.setAlphaF(float(alpha));
        // The outer stop keeps the accent's hue at zero alpha, so the glow fades out without
        // shifting towards another colour.
        QColor outer = accent;
        outer.setAlphaF(0);
        g.setColorAt(0, inner);
        g.setColorAt(1, outer);
        g.setSpread(QGradient::PadSpread);
        painter->fillRect(area, g);
    };
    glow(-0.9, -1.1, 1.3 * shorter, 0.16);
    glow(1.1, 1.2, 1.1 * shorter, 0.08);
}

}  // namespace vexo
