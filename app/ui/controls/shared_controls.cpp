/*
 * Holds back search text until typing pauses, and computes scroll offsets for rows. An edit
 * updates the text at once, but changed follows only after kDelayMs without another edit; clear()
 * reports the empty text immediately, and cancel() drops a waiting report. RowScroll keeps no
 * state and works only from the offsets and extents it is given.
 */
#include "ui/controls/shared_controls.h"
#include "ui/ui_types.h"

#include "core/clock.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace vexo {

// --- SearchDebounce

SearchDebounce::SearchDebounce(QObject *parent) : QObject(parent), m_timer(Clock::timer()) {}

SearchDebounce::~SearchDebounce() { cancel(); }

bool SearchDebounce::pending() const { return m_timer && m_timer->isActive(); }

// Each call restarts the delay, even when the text is the same.
void SearchDebounce::edited(const QString &text) {
    if (text != m_text) {
        m_text = text;
        Q_EMIT textChanged();
    }
    const QString reported = text;
    m_timer->stop();
    m_timer->start(kDelayMs, [this, reported] {
        Q_EMIT pendingChanged();
        Q_EMIT changed(reported);
    });
    Q_EMIT pendingChanged();
}

void SearchDebounce::clear() {
    m_timer->stop();
    if (!m_text.isEmpty()) {
        m_text.clear();
        Q_EMIT textChanged();
    }
    Q_EMIT pendingChanged();
    Q_EMIT changed(QString());
}

void SearchDebounce::cancel() {
    if (m_timer && m_timer->isActive()) {
        m_timer->stop();
        Q_EMIT pendingChanged();
    }
}

// A width that is not finite counts as wide enough. Otherwise 68 pixels are reserved: a width of
// 300 fits hints up to 232.
bool SearchDebounce::longHintFits(const QString &hint, double width, const QFont &font) {
    if (std::isnan(width) || std::isinf(width))
        return true;
    return QFontMetricsF(font).horizontalAdvance(hint) <= width - 68;
}

// A scale of 0 or less counts as 1, and the size is at least one pixel; scale 1.2 gives 18 pixels.
bool SearchDebounce::longHintFits(const QString &hint, double width, double textScale) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(15 * (textScale > 0 ? textScale : 1.0)))));
    return longHintFits(hint, width, f);
}

// --- RowScroll

std::optional<double> RowScroll::wheelTarget(double dx, double dy, double offset, double minExtent, double maxExtent) {
    // Mainly sideways movement is not turned into a target here.
    if (dy == 0 || std::abs(dx) >= std::abs(dy))
        return std::nullopt;
    // The inner max keeps the bounds in order, which std::clamp requires. Offset 950 plus 100 with
    // a maximum of 1000 gives 1000.
    const double target = std::clamp(offset + dy, minExtent, std::max(minExtent, maxExtent));
    if (target == offset)
        return std::nullopt;
    return target;
}

// NaN stands for "no movement", so callers must test for it before using the result.
double RowScroll::wheel(double dx, double dy, double offset, double minExtent, double maxExtent) {
    return wheelTarget(dx, dy, offset, minExtent, maxExtent).value_or(std::nan(""));
}

// A page is 80 percent of the viewport, so part of the old content stays visible: 400 for a
// viewport of 500.
double RowScroll::page(bool right, double offset, double viewport, double minExtent, double maxExtent) {
    const double step = 0.8 * viewport;
    return std::clamp(offset + (right ? step : -step), minExtent, std::max(minExtent, maxExtent));
}

void registerControls() {
    qmlRegisterType<SearchDebounce>("Vexo.Controls", 1, 0, "SearchDebounce");
    qmlRegisterSingletonType<RowScroll>("Vexo.Controls", 1, 0, "RowScroll",
                                        [](QQmlEngine *, QJSEngine *) -> QObject * { return new RowScroll; });
}

}  // namespace vexo
