#include "tv/toolkit/tv_surface.h"

#include <QHash>
#include <QSet>

namespace vexo {

namespace {

// Items painting a surface, and every attached object that follows them.
QHash<const QQuickItem *, TvSurfaceAttached *> &surfaces() {
    static QHash<const QQuickItem *, TvSurfaceAttached *> s;
    return s;
}
QSet<TvSurfaceAttached *> &followers() {
    static QSet<TvSurfaceAttached *> f;
    return f;
}

}  // namespace

TvSurfaceAttached::TvSurfaceAttached(QObject *owner) : QObject(owner), m_item(qobject_cast<QQuickItem *>(owner)) {
    followers().insert(this);
    if (m_item) {
        connect(m_item, &QQuickItem::parentChanged, this, &TvSurfaceAttached::resolve);
        // The item's own parts are gone before its attached objects: stop following at once.
        connect(m_item, &QObject::destroyed, this, [this] {
            followers().remove(this);
            m_item.clear();
        });
    }
    resolve();
}

TvSurfaceAttached::~TvSurfaceAttached() {
    followers().remove(this);
    const bool wasSurface = m_color.has_value();
    for (auto it = surfaces().begin(); it != surfaces().end();)
        it = it.value() == this ? surfaces().erase(it) : std::next(it);
    if (wasSurface)
        surfacesChanged();
}

std::optional<QColor> TvSurfaceAttached::maybeOf(const QQuickItem *item) {
    const auto &all = surfaces();
    if (all.isEmpty())
        return std::nullopt;
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (TvSurfaceAttached *s = all.value(i))
            return s->m_color;
    return std::nullopt;
}

void TvSurfaceAttached::setColor(const QColor &c) {
    if (m_color == c)
        return;
    m_color = c;
    if (m_item)
        surfaces().insert(m_item, this);
    Q_EMIT colorChanged();
    surfacesChanged();
}

void TvSurfaceAttached::resetColor() {
    if (!m_color)
        return;
    m_color.reset();
    if (m_item)
        surfaces().remove(m_item);
    Q_EMIT colorChanged();
    surfacesChanged();
}

void TvSurfaceAttached::resolve() {
    // A dying item (its destroyed signal went) is not walked.
    const std::optional<QColor> now = m_item ? maybeOf(m_item) : std::nullopt;
    if (now == m_below)
        return;
    m_below = now;
    Q_EMIT belowChanged();
}

void TvSurfaceAttached::surfacesChanged() {
    // A copy: a handler of belowChanged may make or drop followers.
    const QSet<TvSurfaceAttached *> all = followers();
    for (TvSurfaceAttached *f : all)
        if (followers().contains(f))
            f->resolve();
}

}  // namespace vexo
