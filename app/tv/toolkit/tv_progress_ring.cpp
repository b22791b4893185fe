/*
 * Paints a progress ring as a faint circle with a stronger arc on top. Each setter ignores an
 * unchanged value, and otherwise schedules a repaint and then signals. The arc's length comes from
 * sweep(), which falls back to a fixed share when there is no progress to show.
 */
#include "tv/toolkit/tv_progress_ring.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {
constexpr qreal kSpinnerSweep = 0.28;
}

TvProgressRing::TvProgressRing(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(18, 18);
}

void TvProgressRing::setValue(qreal v) {
    // Adding 1 keeps the comparison usable at 0, where qFuzzyCompare's relative tolerance shrinks
    // to nothing.
    if (qFuzzyCompare(v + 1, m_value + 1))
        return;
    const bool wasIndeterminate = indeterminate();
    m_value = v;
    update();
    Q_EMIT valueChanged();
    if (wasIndeterminate != indeterminate())
        Q_EMIT indeterminateChanged();
}

void TvProgressRing::setStroke(qreal s) {
    if (qFuzzyCompare(s + 1, m_stroke + 1))
        return;
    m_stroke = s;
    update();
    Q_EMIT styleChanged();
}

void TvProgressRing::setColor(const QColor &c) {
    if (c == m_color)
        return;
    m_color = c;
    update();
    Q_EMIT styleChanged();
}

qreal TvProgressRing::sweep() const { return indeterminate() ? kSpinnerSweep : std::min<qreal>(1, m_value); }

void TvProgressRing::paint(QPainter *painter) {
    const qreal side = std::min(width(), height());
    // Half the stroke lies outside the path, so the radius gives it up: an 18 px item with a 2.2
    // stroke gets 7.9.
    const qreal r = side / 2 - m_stroke / 2;
    if (r <= 0)
        return;
    const QRectF box(width() / 2 - r, height() / 2 - r, 2 * r, 2 * r);
    painter->setRenderHint(QPainter::Antialiasing);
    QColor faint = m_color;
    faint.setAlphaF(m_color.alphaF() * 0.25f);
    QPen pen(faint, m_stroke, Qt::SolidLine, Qt::RoundCap);
    painter->setPen(pen);
    painter->drawEllipse(box);
    pen.setColor(m_color);
    painter->setPen(pen);
    // Qt's angles run counter-clockwise from three o'clock in sixteenths of a degree.
    painter->drawArc(box, 90 * 16, -int(std::lround(sweep() * 360 * 16)));
}

}  // namespace vexo
