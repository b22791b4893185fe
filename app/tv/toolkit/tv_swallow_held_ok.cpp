#include "tv/toolkit/tv_swallow_held_ok.h"

#include "tv/toolkit/tv_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace vexo {

KeyStateTracker *KeyStateTracker::instance() {
    static KeyStateTracker *s = new KeyStateTracker;
    return s;
}

void KeyStateTracker::install() {
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(instance());
}

bool KeyStateTracker::anyOkDown() const {
    for (int key : m_down)
        if (tvIsOkKey(key))
            return true;
    return false;
}

bool KeyStateTracker::eventFilter(QObject *watched, QEvent *event) {
    // Only what reaches a window counts once; the same event passes through the items after it.
    if (watched && watched->isWindowType()) {
        if (event->type() == QEvent::KeyPress) {
            m_down.insert(static_cast<QKeyEvent *>(event)->key());
        } else if (event->type() == QEvent::KeyRelease) {
            auto *k = static_cast<QKeyEvent *>(event);
            // X11 sends a release before every repeated press: that key is still down.
            if (!k->isAutoRepeat())
                m_down.remove(k->key());
        } else if (event->type() == QEvent::FocusOut || event->type() == QEvent::WindowDeactivate) {
            // The releases go to another window: nothing counts as held any more.
            m_down.clear();
        }
    }
    return QObject::eventFilter(watched, event);
}

TvSwallowHeldOk::TvSwallowHeldOk(QQuickItem *parent) : QQuickItem(parent) {
    setFlag(ItemIsFocusScope);
    setActiveFocusOnTab(false);
    KeyStateTracker::install();
    m_held = KeyStateTracker::instance()->anyOkDown();
}

void TvSwallowHeldOk::keyPressEvent(QKeyEvent *event) {
    if (m_held && tvIsOkKey(event->key())) {
        event->accept();
        return;
    }
    event->ignore();
}

void TvSwallowHeldOk::keyReleaseEvent(QKeyEvent *event) {
    if (m_held && tvIsOkKey(event->key())) {
        event->accept();
        if (!event->isAutoRepeat()) {
            m_held = false;
            Q_EMIT heldChanged();
        }
        return;
    }
    event->ignore();
}

}  // namespace vexo
