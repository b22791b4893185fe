/*
 * Steers remote keys between the pages and the small video window, and places the window's frame
 * among the routes. A key press that reaches this item closes the video, takes it to full screen
 * or goes to `onArrow`. That tries the page first: a list that can scroll keeps the arrow, then
 * the focus engine moves, and only when neither applies does the window get the focus. Inside the
 * window the nearest candidate ahead is chosen, and with none the focus returns to the page. The
 * frame is restacked when the navigator's routes change.
 */
#include "tv/shell/tv_mini_player_layer.h"

#include "state/nav/navigator.h"
#include "tv/shell/tv_mini_player.h"

#include <QKeyEvent>
#include <QQuickWindow>

#include <limits>

namespace vexo {

namespace {

// Matched by class name, subclasses included, as Qt keeps these headers private.
bool isTextInput(const QQuickItem *item) {
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

bool isCloseKey(int key) {
    return key == Qt::Key_MediaPause || key == Qt::Key_MediaTogglePlayPause || key == Qt::Key_MediaStop;
}

std::optional<TvFocusEngine::Direction> arrowOf(int key) {
    switch (key) {
    case Qt::Key_Up: return TvFocusEngine::Up;
    case Qt::Key_Down: return TvFocusEngine::Down;
    case Qt::Key_Left: return TvFocusEngine::Left;
    case Qt::Key_Right: return TvFocusEngine::Right;
    default: return std::nullopt;
    }
}

double num(const QObject *o, const char *name) { return o->property(name).toDouble(); }

// The axis a scrollable moves along: ListView and GridView by their orientation or flow, a plain
// Flickable by its flick direction (automatic: the axes its content overflows).
void axesOf(const QQuickItem *f, bool &vertical, bool &horizontal) {
    if (f->inherits("QQuickListView")) {
        vertical = f->property("orientation").toInt() == Qt::Vertical;
        horizontal = !vertical;
        return;
    }
    if (f->inherits("QQuickGridView")) {
        // Left to right flow fills rows and scrolls down.
        vertical = f->property("flow").toInt() == 0;
        horizontal = !vertical;
        return;
    }
    // Flickable's own enum, read as a number: 1 is horizontal, 2 vertical, 3 both.
    switch (f->property("flickableDirection").toInt()) {
    case 1: vertical = false, horizontal = true; return;
    case 2: vertical = true, horizontal = false; return;
    case 3: vertical = horizontal = true; return;
    default:
        vertical = num(f, "contentHeight") != f->height();
        horizontal = num(f, "contentWidth") != f->width();
        return;
    }
}

}  // namespace

bool tvCanScrollToward(const QQuickItem *node, TvFocusEngine::Direction direction) {
    if (!node || !node->window())
        return false;
    // Only the nearest Flickable above the node counts; an outer one is not asked when the inner
    // cannot move.
    const QQuickItem *f = node->parentItem();
    while (f && !f->inherits("QQuickFlickable"))
        f = f->parentItem();
    if (!f)
        return false;
    bool vertical = false, horizontal = false;
    axesOf(f, vertical, horizontal);
    const bool alongY = direction == TvFocusEngine::Up || direction == TvFocusEngine::Down;
    if (alongY ? !vertical : !horizontal)
        return false;
    const double content = num(f, alongY ? "contentHeight" : "contentWidth");
    if (content <= 0)
        return false;  // no extents yet
    const double view = alongY ? f->height() : f->width();
    const double origin = num(f, alongY ? "originY" : "originX");
    const double before = num(f, alongY ? "topMargin" : "leftMargin");
    const double after = num(f, alongY ? "bottomMargin" : "rightMargin");
    // With origin and margins 0, content 2000 in a view of 600 allows positions 0 to 1400: at 1000
    // Down can scroll, at 1400 it cannot. Content 400 in the same view would give -200, so the
    // maximum is held at 0 and neither direction scrolls.
    const double minExtent = origin - before;
    const double maxExtent = std::max(minExtent, origin + content + after - view);
    const double pos = num(f, alongY ? "contentY" : "contentX");
    // Half a pixel of slack keeps rounding from making a list at its end look scrollable.
    if (direction == TvFocusEngine::Down || direction == TvFocusEngine::Right)
        return pos < maxExtent - 0.5;
    return pos > minExtent + 0.5;
}

TvMiniLayerKeys::TvMiniLayerKeys(QQuickItem *parent) : QQuickItem(parent) {
    setFlag(ItemIsFocusScope);
    setActiveFocusOnTab(false);
    setMini(TvMiniPlayer::instance());
}

void TvMiniLayerKeys::setMini(TvMiniPlayer *mini) {
    m_mini = mini;
    // In the constructor the item may have no window yet; `itemChange` then hands it over.
    if (m_mini && window())
        m_mini->setWindow(window());
}

void TvMiniLayerKeys::setNavigator(QObject *navigator) {
    if (m_navigator == navigator)
        return;
    if (m_navigator)
        disconnect(m_navigator, nullptr, this, nullptr);
    m_navigator = navigator;
    // The host draws a new route's frame when it hears of it: the window is placed after that.
    if (auto *nav = qobject_cast<Navigator *>(navigator))
        connect(nav, &Navigator::routesChanged, this, [this] { QMetaObject::invokeMethod(this, [this] { placeFrame(); }, Qt::QueuedConnection); });
    Q_EMIT navigatorChanged();
    placeFrame();
}

void TvMiniLayerKeys::setFrame(QQuickItem *frame) {
    if (m_frame == frame)
        return;
    m_frame = frame;
    Q_EMIT frameChanged();
    placeFrame();
}

void TvMiniLayerKeys::placeFrame() {
    auto *nav = qobject_cast<Navigator *>(m_navigator.data());
    if (!nav || !m_frame)
        return;
    // The window lies just over the top page, so dialogs, sheets and menus above that page, and
    // their scrim, cover it.
    QQuickItem *pageFrame = nullptr;
    // For the stack page, page, dialog this skips the dialog and picks the second page. The
    // grandparent of the page's item is taken as its frame.
    for (int i = nav->depth() - 1; i >= 0 && !pageFrame; --i) {
        NavRoute *r = nav->routeAt(i);
        if (r && r->kind() == NavRoute::Kind::page && r->item() && r->item()->parentItem())
            pageFrame = r->item()->parentItem()->parentItem();
    }
    QQuickItem *routes = pageFrame ? pageFrame->parentItem() : nullptr;
    if (!routes)
        return;
    if (m_frame->parentItem() != routes)
        m_frame->setParentItem(routes);
    // `stackAfter` needs a common parent, set above, and siblings are drawn by z before stacking
    // order; with another z the window could cover dialogs or vanish under the page.
    m_frame->setZ(pageFrame->z());
    m_frame->stackAfter(pageFrame);
}

void TvMiniLayerKeys::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && m_mini && value.window)
        m_mini->setWindow(value.window);
}

void TvMiniLayerKeys::keyPressEvent(QKeyEvent *event) {
    // Key events arrive accepted; ignoring first lets auto-repeats and keys not used below go on
    // to the parent item.
    event->ignore();
    if (!m_mini || !m_mini->holdsVideo() || event->isAutoRepeat())
        return;
    const int key = event->key();
    if (isCloseKey(key)) {
        m_mini->close();
        event->accept();
        return;
    }
    if (key == Qt::Key_MediaPlay) {
        if (auto *nav = qobject_cast<Navigator *>(m_navigator.data()))
            m_mini->resume(nav);
        event->accept();
        return;
    }
    const auto arrow = arrowOf(key);
    // Some platforms mark arrows with the keypad modifier, so it does not count as a held modifier
    // here.
    if (arrow && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && onArrow(*arrow))
        event->accept();
}

void TvMiniLayerKeys::keyReleaseEvent(QKeyEvent *event) { event->ignore(); }

bool TvMiniLayerKeys::onArrow(TvFocusEngine::Direction direction) {
    QQuickWindow *w = window();
    QQuickItem *node = w ? w->activeFocusItem() : nullptr;
    // The content item is the active focus item when no other item holds the focus, so there is no
    // place to move from.
    if (!m_mini || !m_mini->holdsVideo() || !node || node == w->contentItem())
        return false;
    if (m_mini->focused()) {
        // Leaving the window uses up this arrow: the page does not also move.
        if (!moveInsideFrame(node, direction))
            m_mini->unfocus();
        return true;
    }
    // Dialogs, sheets and menus keep their arrows; a list that can scroll that way scrolls first.
    NavRoute *route = Navigator::routeOf(node);
    if (!route || route->kind() != NavRoute::Kind::page || isTextInput(node))
        return false;
    TvFocusEngine *engine = TvFocusEngine::instance();
    QQuickItem *tile = engine->focusedTile(w);
    if (tvCanScrollToward(tile ? tile : node, direction))
        return false;
    if (!engine->move(w, direction))
        m_mini->focus();
    return true;
}

bool TvMiniLayerKeys::moveInsideFrame(QQuickItem *from, TvFocusEngine::Direction direction) {
    if (!m_frame)
        return false;
    TvFocusEngine *engine = TvFocusEngine::instance();
    QQuickItem *tile = engine->focusedTile(window());
    if (tile)
        from = tile;
    const QPointF c = from->mapToScene(QPointF(from->width() / 2, from->height() / 2));
    QQuickItem *best = nullptr;
    double bestDistance = std::numeric_limits<double>::max();
    std::vector<QQuickItem *> todo{m_frame.data()};
    while (!todo.empty()) {
        // Walks the entire tree below the frame, children of candidates included; `isCandidate`
        // decides which items can take the focus.
        QQuickItem *i = todo.back();
        todo.pop_back();
        for (QQuickItem *child : i->childItems())
            todo.push_back(child);
        if (i == from || !engine->isCandidate(i))
            continue;
        const QPointF p = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        const double dx = p.x() - c.x(), dy = p.y() - c.y();
        const bool ahead = direction == TvFocusEngine::Left    ? dx < -0.5
                           : direction == TvFocusEngine::Right ? dx > 0.5
                           : direction == TvFocusEngine::Up    ? dy < -0.5
                                                               : dy > 0.5;
        if (!ahead)
            continue;
        // The squared distance is enough for comparing. Going right from (100, 50), a centre at
        // (200, 50) gives 10000 and one at (150, 150) gives 12500, so the first wins; an equal
        // distance keeps the earlier find.
        const double d = dx * dx + dy * dy;
        if (d < bestDistance)
            bestDistance = d, best = i;
    }
    if (!best)
        return false;
    best->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

}  // namespace vexo
