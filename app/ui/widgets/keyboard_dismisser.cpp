/*
 * Takes the focus from an editable text field when a left press turns into a drag, or ends as a
 * tap that no control takes. setArea and watchWindow keep the event filter and the focus link on
 * the window of the watched item, and focusMoved keeps m_editing current. eventFilter follows one
 * press through move and release and calls hide; a tap counts only inside the area. It returns
 * false throughout, so events still reach their targets.
 */
#include "ui/widgets/keyboard_dismisser.h"
#include "ui/ui_types.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStyleHints>

namespace vexo {

namespace {

// Panes, frames and pages are themselves QQuickControls, so they must be ruled out before the
// control test. A disabled control takes no tap, so tapping it closes the text entry.
bool takesInput(const QQuickItem *i) {
    // Panes, pages and frames are surfaces, not controls: a tap on their empty part is free.
    if (i->inherits("QQuickPane") || i->inherits("QQuickFrame") || i->inherits("QQuickPage"))
        return false;
    if (i->inherits("QQuickAbstractButton") || i->inherits("QQuickTextInput") || i->inherits("QQuickTextEdit") ||
        i->inherits("QQuickControl"))
        return i->isEnabled();
    // An area that accepts only the right button leaves a left tap free.
    if (i->inherits("QQuickMouseArea"))
        return i->isEnabled() && (i->acceptedMouseButtons() & Qt::LeftButton);
    return false;
}

// childAt looks only at direct children, in the item's own coordinates, so each step maps the
// scene point anew and goes one level down until no child lies under it.
QQuickItem *deepestAt(QQuickItem *item, QPointF scenePos) {
    QQuickItem *hit = item;
    for (;;) {
        const QPointF local = hit->mapFromScene(scenePos);
        QQuickItem *child = hit->childAt(local.x(), local.y());
        if (!child)
            return hit;
        hit = child;
    }
}

}  // namespace

KeyboardDismissal::~KeyboardDismissal() {
    if (m_window)
        m_window->removeEventFilter(this);
}

void KeyboardDismissal::setArea(QQuickItem *area) {
    if (area == m_area)
        return;
    m_area = area;
    if (area)
        connect(area, &QQuickItem::windowChanged, this, &KeyboardDismissal::watchWindow);
    watchWindow();
    Q_EMIT areaChanged();
}

void KeyboardDismissal::watchWindow() {
    QQuickWindow *w = m_area ? m_area->window() : nullptr;
    if (w == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    disconnect(m_focusLink);
    m_window = w;
    if (w) {
        w->installEventFilter(this);
        m_focusLink = connect(w, &QQuickWindow::activeFocusItemChanged, this, &KeyboardDismissal::focusMoved);
    }
    // Also runs without a window, which counts as not editing, so the flag falls when the item is
    // taken out of its window.
    focusMoved();
}

void KeyboardDismissal::focusMoved() {
    const bool editing = m_window && isEditable(m_window->activeFocusItem());
    if (editing == m_editing)
        return;
    m_editing = editing;
    Q_EMIT editingChanged();
}

// Walks up from the item, because the focus may sit on a child of the editor. The first text
// element met decides: a read-only one answers false without looking further. Null answers false.
bool KeyboardDismissal::isEditable(const QQuickItem *item) {
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (i->inherits("QQuickTextInput") || i->inherits("QQuickTextEdit"))
            return !i->property("readOnly").toBool();
    return false;
}

// The deepest item is often only a label or an icon, so its ancestors are asked too: a tap on a
// button's text counts as taken by the button. The root itself is not asked.
bool KeyboardDismissal::takesTap(QQuickItem *root, QPointF scenePos) {
    for (QQuickItem *i = deepestAt(root, scenePos); i && i != root; i = i->parentItem())
        if (takesInput(i))
            return true;
    return false;
}

void KeyboardDismissal::hide() {
    if (!m_window || !m_area || !m_area->isEnabled())
        return;
    QQuickItem *f = m_window->activeFocusItem();
    if (f && isEditable(f))
        f->setFocus(false);
}

bool KeyboardDismissal::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_window || !m_area)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        // A press of another button clears the flag, so the moves and the release after it are
        // ignored.
        m_pressed = e->button() == Qt::LeftButton;
        m_dragged = false;
        m_pressPos = e->scenePosition();
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // The distance is the sum of both axes: with a threshold of 10, a move of 6 across and 5
        // down makes 11 and starts a drag.
        if (m_pressed && !m_dragged &&
            (e->scenePosition() - m_pressPos).manhattanLength() > QGuiApplication::styleHints()->startDragDistance()) {
            // The start of a drag anywhere: a scroll begins, the field lets go (the scroll goes on).
            m_dragged = true;
            if (m_editing)
                hide();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        // Judged at the press position, since the pointer may drift a little below the drag
        // threshold before the release.
        if (m_pressed && !m_dragged && e->button() == Qt::LeftButton && m_editing &&
            !takesTap(m_window->contentItem(), m_pressPos)) {
            const QPointF local = m_area->mapFromScene(m_pressPos);
            if (m_area->contains(local))
                hide();
        }
        m_pressed = false;
        break;
    }
    default:
        break;
    }
    return false;
}

void registerDismissal() { qmlRegisterType<KeyboardDismissal>("Vexo.Widgets", 1, 0, "KeyboardDismissal"); }

}  // namespace vexo
