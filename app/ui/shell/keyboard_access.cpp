#include "ui/shell/keyboard_access.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#include <algorithm>

namespace vexo {

namespace {

// Room left around an item brought into view: its focus ring is drawn up to 3 px outside it;
// below it, the band a list fades out in when more lies below.
constexpr qreal kRingRoom = 6;
constexpr qreal kBelowRoom = 48;

bool isEnter(const QKeyEvent *e) {
    const Qt::KeyboardModifiers held = e->modifiers() & ~Qt::KeypadModifier;
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && held == Qt::NoModifier;
}

// Moves a flickable's content along one axis by `delta`, within its bounds.
void scrollBy(QQuickItem *flick, const char *pos, const char *origin, const char *size, const char *lead,
              const char *trail, qreal viewSize, qreal delta) {
    const qreal now = flick->property(pos).toReal();
    const qreal min = flick->property(origin).toReal() - flick->property(lead).toReal();
    const qreal max = std::max(min, flick->property(origin).toReal() + flick->property(size).toReal() +
                                        flick->property(trail).toReal() - viewSize);
    const qreal to = std::clamp(now + delta, min, max);
    if (to != now)
        flick->setProperty(pos, to);
}

// How far a view must move so [from, to] shows inside [0, size]: the start wins when it cannot.
qreal shift(qreal from, qreal to, qreal size) {
    if (from < 0)
        return from;
    if (to > size)
        return std::min(to - size, from);
    return 0;
}

}  // namespace

KeyboardAccess::KeyboardAccess(QQuickItem *parent) : QQuickItem(parent) {}

KeyboardAccess::~KeyboardAccess() { attach(nullptr); }

void KeyboardAccess::itemChange(ItemChange change, const ItemChangeData &data) {
    if (change == ItemSceneChange)
        attach(data.window);
    QQuickItem::itemChange(change, data);
}

void KeyboardAccess::attach(QQuickWindow *window) {
    if (window == m_window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_focusLink);
        disconnect(m_frameLink);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        m_focusLink = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardAccess::focusChanged);
        m_frameLink = connect(m_window, &QQuickWindow::afterAnimating, this, &KeyboardAccess::followFocused);
    }
}

bool KeyboardAccess::pressesOnEnter(const QQuickItem *item) {
    if (!item || !item->isEnabled() || !item->isVisible())
        return false;
    if (item->inherits("QQuickAbstractButton"))
        return true;
    // A closed combo box opens on Enter; an open one takes Enter for its choice itself.
    if (item->inherits("QQuickComboBox")) {
        const QObject *popup = item->property("popup").value<QObject *>();
        return !popup || !popup->property("visible").toBool();
    }
    return false;
}

bool KeyboardAccess::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::Wheel:
        m_byKeys = false;
        m_followed.clear();
        break;
    case QEvent::KeyPress: {
        m_byKeys = true;
        auto *e = static_cast<QKeyEvent *>(event);
        if (!isEnter(e) || !m_window)
            break;
        QQuickItem *focused = m_window->activeFocusItem();
        if (!pressesOnEnter(focused))
            break;
        // Held Enter presses once, as a held Space does.
        if (!e->isAutoRepeat()) {
            m_entered = focused;
            QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(focused, &space);
        }
        return true;
    }
    case QEvent::KeyRelease: {
        auto *e = static_cast<QKeyEvent *>(event);
        if (!isEnter(e) || !m_entered)
            break;
        if (e->isAutoRepeat())
            return true;
        QPointer<QQuickItem> target = m_entered;
        m_entered.clear();
        QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(target, &space);
        return true;
    }
    default:
        break;
    }
    return QQuickItem::eventFilter(watched, event);
}

void KeyboardAccess::focusChanged() {
    disconnect(m_hiddenLink);
    disconnect(m_disabledLink);
    if (!m_window)
        return;
    if (QQuickItem *focused = m_window->activeFocusItem(); focused && focused != m_window->contentItem()) {
        QPointer<QQuickItem> item = focused;
        auto check = [this, item] {
            QMetaObject::invokeMethod(this, [this, item] { keepFocusShown(item); }, Qt::QueuedConnection);
        };
        m_hiddenLink = connect(focused, &QQuickItem::visibleChanged, this, check);
        m_disabledLink = connect(focused, &QQuickItem::enabledChanged, this, check);
    }
    if (!m_byKeys)
        return;
    // Once the frame has placed what the focus change showed (a page back on top, a list
    // that made the delegate), and on the frames of the moment after.
    m_followed = m_window->activeFocusItem();
    m_following.start();
    QPointer<QQuickWindow> window = m_window;
    QMetaObject::invokeMethod(this, [window] {
        if (window)
            reveal(window->activeFocusItem());
    }, Qt::QueuedConnection);
    QQuickItem *item = m_window->activeFocusItem();
    // A menu opened by a key starts on its first entry.
    if (item && item->inherits("QQuickPopupItem") && item->parent() && item->parent()->inherits("QQuickMenu") &&
        item->parent()->property("currentIndex").toInt() < 0) {
        item->parent()->setProperty("currentIndex", 0);
        return;
    }
    // A control the keys brought the focus back to (a sheet closed, a page back on top) shows
    // its ring as one reached by Tab does.
    if (item && item->inherits("QQuickControl")) {
        const auto reason = Qt::FocusReason(item->property("focusReason").toInt());
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason)
            item->setProperty("focusReason", int(Qt::TabFocusReason));
    }
}

void KeyboardAccess::keepFocusShown(QQuickItem *item) {
    if (!item || !m_window || m_window->activeFocusItem() != item || (item->isVisible() && item->isEnabled()))
        return;
    // The next control in reading order that is shown takes it.
    QQuickItem *next = item->nextItemInFocusChain(true);
    if (next && next != item && next->isVisible() && next->isEnabled())
        next->forceActiveFocus(m_byKeys ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void KeyboardAccess::followFocused() {
    constexpr qint64 kFollowMs = 600;
    if (!m_followed || !m_window)
        return;
    if (m_following.elapsed() > kFollowMs || m_window->activeFocusItem() != m_followed) {
        m_followed.clear();
        return;
    }
    reveal(m_followed);
}

void KeyboardAccess::reveal(QQuickItem *item) {
    if (!item || !item->window())
        return;
    QQuickItem *shown = item;
    if (item->inherits("QQuickItemView")) {
        // A list that holds the focus itself shows its current item.
        shown = item->property("currentItem").value<QQuickItem *>();
        if (!shown)
            return;
    }
    const QRectF box(-kRingRoom, -kRingRoom, shown->width() + 2 * kRingRoom, shown->height() + kRingRoom + kBelowRoom);
    for (QQuickItem *flick = shown->parentItem(); flick; flick = flick->parentItem()) {
        if (!flick->inherits("QQuickFlickable"))
            continue;
        const QRectF r = shown->mapRectToItem(flick, box);
        if (const qreal dy = shift(r.top(), r.bottom(), flick->height()); dy != 0)
            scrollBy(flick, "contentY", "originY", "contentHeight", "topMargin", "bottomMargin", flick->height(), dy);
        if (const qreal dx = shift(r.left(), r.right(), flick->width()); dx != 0)
            scrollBy(flick, "contentX", "originX", "contentWidth", "leftMargin", "rightMargin", flick->width(), dx);
    }
}

}  // namespace vexo
