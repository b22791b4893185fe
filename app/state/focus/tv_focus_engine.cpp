#include "state/focus/tv_focus_engine.h"

#include "state/nav/navigator.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace vexo {

namespace {

// Edges within half a pixel count as touching, so rounding never hides a neighbour.
constexpr double kEdgeSlack = 0.5;

QRectF sceneRect(const QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }


// Faded out (a layer at opacity 0 stays visible): the user does not see it, so a repair never
// picks it.
bool seen(const QQuickItem *item) {
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (i->opacity() <= 0.01)
            return false;
    return true;
}

// Positioners and views place their children at the next polish: right after a rebuild (a
// Repeater or model changed) new and moved tiles still sit where they were made.
bool laysOutOnPolish(const QQuickItem *item) {
    return item->inherits("QQuickBasePositioner") || item->inherits("QQuickItemView") ||
           item->inherits("QQuickPathView");
}

bool readingBefore(const QRectF &a, const QRectF &b) {
    if (std::abs(a.top() - b.top()) > kEdgeSlack)
        return a.top() < b.top();
    return a.left() < b.left();
}

// How good a candidate is for a move: lower is better, compared in order.
struct Score {
    int tier = 2;  // 0: overlaps on the cross axis, 1: does not
    double primary = std::numeric_limits<double>::infinity();
    double secondary = std::numeric_limits<double>::infinity();
    bool operator<(const Score &o) const {
        if (tier != o.tier)
            return tier < o.tier;
        if (primary != o.primary)
            return primary < o.primary;
        return secondary < o.secondary;
    }
};

// Null when the candidate does not lie strictly on the direction's side of `from`.
std::optional<Score> scoreOf(const QRectF &from, const QRectF &c, TvFocusEngine::Direction d) {
    double gap = 0, crossLow = 0, crossHigh = 0, fromLow = 0, fromHigh = 0;
    switch (d) {
    case TvFocusEngine::Right:
        if (c.left() < from.right() - kEdgeSlack)
            return std::nullopt;
        gap = c.left() - from.right();
        break;
    case TvFocusEngine::Left:
        if (c.right() > from.left() + kEdgeSlack)
            return std::nullopt;
        gap = from.left() - c.right();
        break;
    case TvFocusEngine::Down:
        if (c.top() < from.bottom() - kEdgeSlack)
            return std::nullopt;
        gap = c.top() - from.bottom();
        break;
    case TvFocusEngine::Up:
        if (c.bottom() > from.top() + kEdgeSlack)
            return std::nullopt;
        gap = from.top() - c.bottom();
        break;
    }
    const bool horizontal = d == TvFocusEngine::Left || d == TvFocusEngine::Right;
    if (horizontal) {
        crossLow = c.top(), crossHigh = c.bottom(), fromLow = from.top(), fromHigh = from.bottom();
    } else {
        crossLow = c.left(), crossHigh = c.right(), fromLow = from.left(), fromHigh = from.right();
    }
    gap = std::max(0.0, gap);
    const double overlap = std::min(crossHigh, fromHigh) - std::max(crossLow, fromLow);
    Score s;
    if (overlap > kEdgeSlack) {
        s.tier = 0;
        s.primary = gap;
        s.secondary = std::abs((crossLow + crossHigh) - (fromLow + fromHigh)) / 2;
    } else {
        const double crossGap = std::max(0.0, -overlap);
        s.tier = 1;
        s.primary = std::hypot(gap, crossGap);
        s.secondary = crossGap;
    }
    return s;
}

}  // namespace

QRectF TvSceneRects::of(const QQuickItem *item) {
    const QQuickItem *parent = item->parentItem();
    if (!parent || item->scale() != 1 || item->rotation() != 0)
        return sceneRect(item);
    auto it = m_offsets.constFind(parent);
    if (it == m_offsets.constEnd()) {
        const QPointF origin = parent->mapToScene(QPointF(0, 0));
        const QPointF unit = parent->mapToScene(QPointF(1, 1)) - origin;
        const bool translation = std::abs(unit.x() - 1) < 1e-9 && std::abs(unit.y() - 1) < 1e-9 &&
                                 parent->mapToScene(QPointF(1, 0)).y() == origin.y();
        it = m_offsets.insert(parent, translation ? std::optional<QPointF>(origin) : std::nullopt);
    }
    if (!*it)
        return sceneRect(item);
    return QRectF(**it + item->position(), item->size());
}

TvFocusAttached::TvFocusAttached(QObject *owner) : QObject(owner), m_item(qobject_cast<QQuickItem *>(owner)) {}

TvFocusAttached::~TvFocusAttached() {
    TvFocusEngine *e = TvFocusEngine::instance();
    e->remove(this);
    if (m_group)
        e->setGroupItem(m_item, false);
    if (m_offstage)
        e->setOffstageItem(m_item, false);
}

void TvFocusAttached::setFocusable(bool on) {
    if (on == m_focusable)
        return;
    m_focusable = on;
    if (on)
        TvFocusEngine::instance()->add(this);
    else
        TvFocusEngine::instance()->remove(this);
    Q_EMIT changed();
}

void TvFocusAttached::setGroup(bool on) {
    if (on == m_group)
        return;
    m_group = on;
    TvFocusEngine::instance()->setGroupItem(m_item, on);
    Q_EMIT changed();
}

void TvFocusAttached::setEnabled(bool on) {
    if (on == m_enabled)
        return;
    m_enabled = on;
    Q_EMIT changed();
}

void TvFocusAttached::setOffstage(bool on) {
    if (on == m_offstage)
        return;
    m_offstage = on;
    TvFocusEngine::instance()->setOffstageItem(m_item, on);
    Q_EMIT changed();
}

void TvFocusAttached::setLabel(const QString &label) {
    if (label == m_label)
        return;
    m_label = label;
    Q_EMIT changed();
}

TvFocusEngine *TvFocusEngine::instance() {
    static TvFocusEngine *s = new TvFocusEngine;
    return s;
}

TvFocusEngine *TvFocusEngine::create(QQmlEngine *, QJSEngine *) {
    TvFocusEngine *e = instance();
    QQmlEngine::setObjectOwnership(e, QQmlEngine::CppOwnership);
    return e;
}

void TvFocusEngine::add(TvFocusAttached *a) {
    if (!a->m_item || a->m_index >= 0)
        return;
    a->m_index = int(m_items.size());
    m_items.push_back(a);
    ++m_generation;
    m_byItem.insert(a->m_item, a);
}

void TvFocusEngine::remove(TvFocusAttached *a) {
    if (a->m_index < 0)
        return;
    TvFocusAttached *last = m_items.back();
    m_items[size_t(a->m_index)] = last;
    last->m_index = a->m_index;
    m_items.pop_back();
    a->m_index = -1;
    m_byItem.remove(a->m_item);
    ++m_generation;
}

void TvFocusEngine::setGroupItem(QQuickItem *item, bool on) {
    if (!item)
        return;
    if (on)
        m_groups.insert(item);
    else
        m_groups.remove(item);
}

void TvFocusEngine::setOffstageItem(QQuickItem *item, bool on) {
    if (!item)
        return;
    if (on)
        m_offstage.insert(item);
    else
        m_offstage.remove(item);
}

QQuickItem *TvFocusEngine::pageOf(QQuickItem *item) {
    if (NavRoute *r = Navigator::routeOf(item))
        if (r->item())
            return r->item();
    return item && item->window() ? item->window()->contentItem() : nullptr;
}

bool TvFocusEngine::eligibleShallow(const TvFocusAttached *a, const QQuickWindow *window) const {
    const QQuickItem *i = a->m_item;
    return i && a->m_enabled && i->window() == window && i->isVisible() && i->isEnabled() && i->width() > 0 &&
           i->height() > 0;
}

int TvFocusEngine::scopeIndex(const QQuickItem *item, const std::vector<QQuickItem *> &scopes) const {
    const bool anyOffstage = !m_offstage.isEmpty();
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (anyOffstage && m_offstage.contains(i))
            return -1;
        for (size_t s = 0; s < scopes.size(); ++s)
            if (scopes[s] == i) {
                // The page is the outermost scope; an offstage layer above the page still counts.
                if (anyOffstage)
                    for (const QQuickItem *up = i->parentItem(); up; up = up->parentItem())
                        if (m_offstage.contains(up))
                            return -1;
                return int(s);
            }
    }
    return -1;
}

bool TvFocusEngine::isCandidate(const QQuickItem *item) const {
    const TvFocusAttached *a = m_byItem.value(item);
    // An item not (or no longer) in a window cannot take the focus.
    if (!a || !item->window() || !eligibleShallow(a, item->window()))
        return false;
    std::vector<QQuickItem *> scopes{item->window()->contentItem()};
    return scopeIndex(item, scopes) == 0;
}

QQuickItem *TvFocusEngine::focusedTile(QQuickWindow *window) const {
    return window ? tileOf(window->activeFocusItem()) : nullptr;
}

QQuickItem *TvFocusEngine::tileOf(QQuickItem *item) const {
    for (QQuickItem *i = item; i; i = i->parentItem())
        if (TvFocusAttached *a = m_byItem.value(i))
            return a->m_item;
    return nullptr;
}

std::vector<QQuickItem *> TvFocusEngine::pageCandidates(QQuickWindow *window, QQuickItem *page) const {
    std::vector<QQuickItem *> out;
    if (!page)
        return out;
    const std::vector<QQuickItem *> scopes{page};
    for (const TvFocusAttached *a : m_items)
        if (eligibleShallow(a, window) && scopeIndex(a->m_item, scopes) == 0)
            out.push_back(a->m_item);
    return out;
}

void TvFocusEngine::layOut(QQuickWindow *window) {
    // A view's layout can make new tiles (with positioners of their own): go again while the
    // tiles change, a few times at most.
    for (int pass = 0; pass < 3; ++pass) {
        const quint64 before = m_generation;
        QSet<const QQuickItem *> seenItems;
        std::vector<std::pair<int, QQuickItem *>> pending;
        const QQuickItem *lastParent = nullptr;  // siblings mostly register one after another
        for (const TvFocusAttached *a : m_items) {
            QQuickItem *parent = a->m_item ? a->m_item->parentItem() : nullptr;
            if (parent == lastParent || !eligibleShallow(a, window))
                continue;
            lastParent = parent;
            for (QQuickItem *i = parent; i && !seenItems.contains(i); i = i->parentItem()) {
                seenItems.insert(i);
                if (laysOutOnPolish(i)) {
                    int depth = 0;
                    for (const QQuickItem *up = i->parentItem(); up; up = up->parentItem())
                        ++depth;
                    pending.emplace_back(depth, i);
                }
            }
        }
        // Inner first: an outer positioner places its children by the sizes they end with.
        std::stable_sort(pending.begin(), pending.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &p : pending)
            p.second->ensurePolished();
        if (m_generation == before)
            return;
    }
}

bool TvFocusEngine::move(QQuickWindow *window, Direction direction) {
    if (!window)
        return false;
    layOut(window);
    QQuickItem *from = focusedTile(window);
    if (!from) {
        // Nothing focused yet: the page's first item in reading order.
        QQuickItem *anchor = window->activeFocusItem() ? window->activeFocusItem() : window->contentItem();
        std::vector<QQuickItem *> items = pageCandidates(window, pageOf(anchor));
        if (items.empty())
            return false;
        QQuickItem *first = items.front();
        QRectF firstRect = sceneRect(first);
        for (QQuickItem *i : items) {
            const QRectF r = sceneRect(i);
            if (readingBefore(r, firstRect))
                first = i, firstRect = r;
        }
        first->forceActiveFocus(Qt::OtherFocusReason);
        return true;
    }

    // The groups around the focused tile, innermost first, then its page.
    std::vector<QQuickItem *> scopes;
    QQuickItem *page = pageOf(from);
    if (!m_groups.isEmpty())
        for (QQuickItem *i = from->parentItem(); i && i != page; i = i->parentItem())
            if (m_groups.contains(i))
                scopes.push_back(i);
    if (page)
        scopes.push_back(page);

    const QRectF fromRect = sceneRect(from);
    TvSceneRects rects;
    std::vector<Score> best(scopes.size());
    std::vector<QQuickItem *> bestItem(scopes.size(), nullptr);
    for (const TvFocusAttached *a : m_items) {
        QQuickItem *c = a->m_item;
        if (c == from || !eligibleShallow(a, window))
            continue;
        const int s = scopeIndex(c, scopes);
        if (s < 0)
            continue;
        const std::optional<Score> score = scoreOf(fromRect, rects.of(c), direction);
        if (score && *score < best[size_t(s)]) {
            best[size_t(s)] = *score;
            bestItem[size_t(s)] = c;
        }
    }
    // A candidate of an inner scope is also inside every outer one.
    for (size_t s = 0; s < scopes.size(); ++s) {
        QQuickItem *pick = nullptr;
        Score pickScore;
        for (size_t inner = 0; inner <= s; ++inner)
            if (bestItem[inner] && best[inner] < pickScore)
                pick = bestItem[inner], pickScore = best[inner];
        if (pick) {
            pick->forceActiveFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

bool TvFocusEngine::tab(QQuickWindow *window, bool forward) {
    if (!window)
        return false;
    layOut(window);
    QQuickItem *from = focusedTile(window);
    QQuickItem *anchor = from ? from : (window->activeFocusItem() ? window->activeFocusItem() : window->contentItem());
    std::vector<QQuickItem *> items = pageCandidates(window, pageOf(anchor));
    if (from && std::find(items.begin(), items.end(), from) == items.end())
        items.push_back(from);
    if (items.empty() || (items.size() == 1 && items.front() == from))
        return false;
    std::vector<std::pair<QRectF, QQuickItem *>> ordered;
    ordered.reserve(items.size());
    for (QQuickItem *i : items)
        ordered.emplace_back(sceneRect(i), i);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return readingBefore(a.first, b.first); });
    const int n = int(ordered.size());
    int at = -1;
    for (int k = 0; k < n; ++k)
        if (ordered[size_t(k)].second == from)
            at = k;
    const int next = at < 0 ? (forward ? 0 : n - 1) : ((at + (forward ? 1 : -1)) % n + n) % n;
    ordered[size_t(next)].second->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool TvFocusEngine::move(QQuickItem *context, int direction) {
    if (!context || direction < Up || direction > Right)
        return false;
    return move(context->window(), Direction(direction));
}

bool TvFocusEngine::tab(QQuickItem *context, bool forward) { return context && tab(context->window(), forward); }

QQuickItem *TvFocusEngine::focusedTile(QQuickItem *context) const {
    return context ? focusedTile(context->window()) : nullptr;
}

void TvFocusEngine::keepFocus(QQuickItem *root) {
    if (!root)
        return;
    if (root->window())
        watch(root->window());
    connect(root, &QQuickItem::windowChanged, this, [this](QQuickWindow *w) {
        if (w)
            watch(w);
    });
}

void TvFocusEngine::watch(QQuickWindow *window) {
    if (m_watched.contains(window))
        return;
    m_watched.insert(window);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, [this, window] { focusChanged(window); });
    connect(window, &QObject::destroyed, this, [this, window] {
        m_watched.remove(window);
        m_lastTile.remove(window);
        m_lastFocus.remove(window);
        m_tileWatch.remove(window);
        m_routeTile.remove(window);
        m_repairing.remove(window);
    });
    focusChanged(window);
}

TvFocusEngine::Held TvFocusEngine::held(QQuickItem *tile) const {
    Held h;
    h.tile = tile;
    h.name = tile->objectName();
    h.rect = sceneRect(tile);
    QQuickItem *page = pageOf(tile);
    for (QQuickItem *i = tile->parentItem(); i && i != page; i = i->parentItem())
        if (m_groups.contains(i))
            h.groups.emplace_back(i);
    return h;
}

void TvFocusEngine::focusChanged(QQuickWindow *window) {
    // Where the focus came from; a moment on no item (a hidden item let it go) does not count.
    QQuickItem *now = window->activeFocusItem();
    const QPointer<QQuickItem> came = m_lastFocus.value(window);
    if (now && now != window->contentItem())
        m_lastFocus.insert(window, now);
    if (QQuickItem *tile = focusedTile(window)) {
        QQuickItem *page = pageOf(tile);
        // A focused tile that hides or turns off keeps the active focus: it is repaired then.
        if (m_lastTile.value(window) != tile) {
            for (const QMetaObject::Connection &c : m_tileWatch.take(window))
                disconnect(c);
            QPointer<QQuickWindow> w(window);
            QPointer<QQuickItem> t(tile);
            // Looked at after the change: a window being torn down hides its items from its
            // destructor, and is gone by then.
            auto lost = [this, w, t] {
                QTimer::singleShot(0, this, [this, w, t] {
                    if (w && t && focusedTile(w) == t && !isCandidate(t))
                        scheduleRepair(w);
                });
            };
            // A tile that handed the focus to its own list and then went with a rebuild (a
            // folder opened from it) leaves the focus on no tile.
            QPointer<QQuickItem> p(page);
            auto gone = [this, w, p] {
                QTimer::singleShot(0, this, [this, w, p] {
                    if (!w || !p || focusedTile(w))
                        return;
                    QQuickItem *f = w->activeFocusItem();
                    if (f && f != w->contentItem() && pageOf(f) == p)
                        scheduleRepair(w);
                });
            };
            m_tileWatch.insert(window, {connect(tile, &QQuickItem::visibleChanged, this, lost),
                                        connect(tile, &QQuickItem::enabledChanged, this, lost),
                                        connect(tile, &QObject::destroyed, this, gone)});
        }
        m_lastTile.insert(window, tile);
        if (page != window->contentItem())
            m_routeTile.insert(window, tile);
        if (!m_pageHeld.contains(page) && page != window->contentItem())
            connect(page, &QObject::destroyed, this, [this, page] { m_pageHeld.remove(page); });
        m_pageHeld.insert(page, held(tile));
        return;
    }
    // A tile that is still there and gave the focus to an item of its own page on purpose (the
    // player's picture, its page when the controls hide) keeps it that way, as long as the focus
    // moves within that page. A page that takes the focus back from elsewhere (a page above it
    // closed) gets its tile back.
    const QPointer<QQuickItem> before = m_lastTile.value(window);
    if (before && isCandidate(before) && now && came) {
        QQuickItem *page = pageOf(before);
        const QQuickItem *cameTile = tileOf(came);
        if (pageOf(now) == page && pageOf(came) == page && (cameTile == before || !cameTile))
            return;
    }
    scheduleRepair(window);
}

void TvFocusEngine::scheduleRepair(QQuickWindow *window) {
    if (m_repairing.contains(window))
        return;
    // Rebuilds put their new tiles in place within the same turn of the event loop, and pages
    // with their own first focus set it a frame later: the repair looks after them, and then
    // again a few times for a page that is still fading in (a page that closed over it).
    m_repairing.insert(window);
    QTimer::singleShot(0, this, [this, w = QPointer<QQuickWindow>(window)] { repairLater(w, 0); });
}

void TvFocusEngine::repairLater(const QPointer<QQuickWindow> &w, int attempt) {
    if (!w)
        return;
    constexpr int kAttempts = 8;
    // The fallbacks (the group, the page's first) are tried once; the later tries only give a
    // page that is fading in its own tile back.
    if (repair(w, attempt == 1 ? Repair::Fallback : Repair::Restore) || attempt >= kAttempts) {
        m_repairing.remove(w);
        return;
    }
    QTimer::singleShot(120, this, [this, w, attempt] { repairLater(w, attempt + 1); });
}

QQuickItem *TvFocusEngine::pageFirst(QQuickWindow *window, QQuickItem *page) const {
    std::vector<QQuickItem *> items = pageCandidates(window, page);
    QQuickItem *first = nullptr;
    QRectF firstRect;
    bool firstAuto = false;
    for (QQuickItem *i : items) {
        if (!seen(i))
            continue;
        const bool autofocus = i->property("autofocus").toBool();
        const QRectF r = sceneRect(i);
        if (!first || (autofocus && !firstAuto) || (autofocus == firstAuto && readingBefore(r, firstRect)))
            first = i, firstRect = r, firstAuto = autofocus;
    }
    return first;
}

bool TvFocusEngine::repair(QQuickWindow *window, Repair how) {
    const bool last = how == Repair::Fallback;
    if (QQuickItem *tile = focusedTile(window); tile && isCandidate(tile))
        return true;
    QQuickItem *f = window->activeFocusItem();
    // The focus rests on the bare window: the shell hands it to the top page, which calls again.
    if (!f || f == window->contentItem())
        return false;
    QQuickItem *page = pageOf(f);
    if (!page)
        return false;
    // A tile of the shell's own (the keyring notice's button) that went gives the focus back to
    // the page's tile the user came from.
    if (page == window->contentItem() && tileOf(f))
        if (QQuickItem *back = m_routeTile.value(window); back && isCandidate(back) && seen(back))
            return focusItem(back);
    auto it = m_pageHeld.find(page);
    // A page that never had a tile focused sets its own first focus (a player keeps it on its
    // picture while the tile that opened it is still there); failing that, its first tile.
    if (it == m_pageHeld.end()) {
        const QPointer<QQuickItem> before = m_lastTile.value(window);
        if (before && isCandidate(before))
            return true;
        QQuickItem *first = last ? pageFirst(window, page) : nullptr;
        return first && focusItem(first);
    }
    const Held h = *it;
    // The page took the focus back (a dialog closed, the gate opened): its tile, or the one
    // that took its place.
    if (h.tile && isCandidate(h.tile) && seen(h.tile) && pageOf(h.tile) == page)
        return focusItem(h.tile);
    if (!h.name.isEmpty())
        for (QQuickItem *c : pageCandidates(window, page))
            if (c->objectName() == h.name && seen(c))
                return focusItem(c);
    if (!last)
        return false;
    // The nearest tile of the innermost group still shown, else the page's first focus.
    for (const QPointer<QQuickItem> &g : h.groups) {
        if (!g || !g->isVisible())
            continue;
        QQuickItem *best = nullptr;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (QQuickItem *c : pageCandidates(window, page)) {
            bool inside = false;
            for (QQuickItem *i = c->parentItem(); i && !inside; i = i->parentItem())
                inside = i == g;
            if (!inside || !seen(c))
                continue;
            const QPointF d = sceneRect(c).center() - h.rect.center();
            const double distance = std::hypot(d.x(), d.y());
            if (distance < bestDistance)
                best = c, bestDistance = distance;
        }
        if (best)
            return focusItem(best);
    }
    if (QQuickItem *first = pageFirst(window, page))
        return focusItem(first);
    return false;
}

bool TvFocusEngine::focusItem(QQuickItem *item) {
    if (!item || !isCandidate(item))
        return false;
    item->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

}  // namespace vexo
