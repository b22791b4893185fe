#include "tv/toolkit/tv_reveal.h"

#include <QEasingCurve>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

namespace vexo {

namespace {

bool isScrollable(const QQuickItem *item) { return item->inherits("QQuickFlickable"); }

// The animation of one axis of a scrollable, kept on it and restarted by each reveal; none yet
// when `make` is false.
QPropertyAnimation *animationOf(QQuickItem *flick, const char *property, bool make = true) {
    const QString name = QStringLiteral("tvReveal_") + QLatin1String(property);
    auto *a = flick->findChild<QPropertyAnimation *>(name, Qt::FindDirectChildrenOnly);
    if (!a && make) {
        a = new QPropertyAnimation(flick, property, flick);
        a->setObjectName(name);
        a->setEasingCurve(QEasingCurve::OutCubic);
    }
    return a;
}

// Centres `box` (in the scrollable's content coordinates) along one axis, clamped to the extents.
bool centreAxis(QQuickItem *flick, bool vertical, double boxStart, double boxLength, int durationMs) {
    const double view = vertical ? flick->height() : flick->width();
    const double content = flick->property(vertical ? "contentHeight" : "contentWidth").toDouble();
    const double origin = flick->property(vertical ? "originY" : "originX").toDouble();
    if (content <= view + 0.5)
        return false;
    const char *prop = vertical ? "contentY" : "contentX";
    const double now = flick->property(prop).toDouble();
    const double target = std::clamp(boxStart + boxLength / 2 - view / 2, origin, origin + content - view);
    if (std::abs(target - now) < 0.5)
        return false;
    QPropertyAnimation *a = animationOf(flick, prop);
    a->stop();
    a->setDuration(durationMs);
    a->setStartValue(now);
    a->setEndValue(target);
    a->start();
    return true;
}

}  // namespace

TvReveal *TvReveal::instance() {
    static TvReveal *s = new TvReveal;
    return s;
}

TvReveal *TvReveal::create(QQmlEngine *, QJSEngine *) {
    TvReveal *r = instance();
    QQmlEngine::setObjectOwnership(r, QQmlEngine::CppOwnership);
    return r;
}

bool TvReveal::laidOut(const QQuickItem *tile) {
    for (const QQuickItem *i = tile; i; i = i->parentItem()) {
        if (i->width() <= 0 || i->height() <= 0)
            return false;
        if (isScrollable(i))
            return true;
    }
    return true;
}

int TvReveal::scrollIntoView(QQuickItem *tile, int durationMs) {
    int moved = 0;
    QQuickItem *box = tile;
    for (QQuickItem *i = tile->parentItem(); i; i = i->parentItem()) {
        if (!isScrollable(i))
            continue;
        auto *content = i->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        const QRectF r = box->mapRectToItem(content, QRectF(0, 0, box->width(), box->height()));
        const bool v = centreAxis(i, true, r.y(), r.height(), durationMs);
        const bool h = centreAxis(i, false, r.x(), r.width(), durationMs);
        moved += (v || h) ? 1 : 0;
        // The outer scrollables bring this one into view in turn.
        box = i;
    }
    return moved;
}

void TvReveal::reveal(QQuickItem *tile) { attempt(tile, kTries, m_stops); }

void TvReveal::stop(QQuickItem *scrollable) {
    if (!scrollable)
        return;
    ++m_stops;
    for (const char *property : {"contentY", "contentX"})
        if (QPropertyAnimation *a = animationOf(scrollable, property, false))
            a->stop();
}

void TvReveal::attempt(QQuickItem *tile, int triesLeft, quint64 stops) {
    if (!tile || !tile->hasActiveFocus() || stops != m_stops)
        return;
    QPointer<QQuickItem> weak(tile);
    QQuickWindow *window = tile->window();
    const bool ready = window && laidOut(tile);
    if (ready)
        scrollIntoView(tile);
    // Lists place their rows when they polish, before the next frame: the first reveal looks
    // again then, so a row focused as its list is made is centred at its real place.
    if (triesLeft <= 0 || (ready && triesLeft < kTries))
        return;
    if (!window) {
        QTimer::singleShot(0, tile, [this, weak, triesLeft, stops] { attempt(weak.data(), triesLeft - 1, stops); });
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(window, &QQuickWindow::afterAnimating, this, [this, weak, triesLeft, stops, connection] {
        disconnect(*connection);
        attempt(weak.data(), triesLeft - 1, stops);
    });
    window->update();
}

}  // namespace vexo
