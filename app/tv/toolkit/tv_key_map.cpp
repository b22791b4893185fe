#include "tv/toolkit/tv_key_map.h"

#include "features/adult_lock.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "tv/toolkit/tv_keys.h"
#include "tv/toolkit/tv_swallow_held_ok.h"

#include <QKeyEvent>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

namespace vexo {

namespace {

bool isTextInput(const QQuickItem *item) {
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

}  // namespace

TvKeyMap::TvKeyMap(QQuickItem *parent) : QQuickItem(parent) {
    setFlag(ItemIsFocusScope);
    setActiveFocusOnTab(false);
    // Dialogs opened by a held OK need to know which keys were already down.
    KeyStateTracker::install();
}

bool TvKeyMap::activate() {
    QQuickItem *tile = TvFocusEngine::instance()->focusedTile(window());
    if (!tile)
        return false;
    auto *a = qobject_cast<TvFocusAttached *>(qmlAttachedPropertiesObject<TvFocus>(tile, false));
    if (!a)
        return false;
    Q_EMIT a->activated();
    return true;
}

bool TvKeyMap::back() {
    QQuickWindow *w = window();
    QQuickItem *from = w && w->activeFocusItem() ? w->activeFocusItem() : this;
    // Guarded: what the lock's back does may end the navigator before the pop below.
    QPointer<Navigator> nav(Navigator::of(from));
    // At the launch gate a back closes what the gate opened over its pad, else leaves the app
    // through the host's exit request (the stores are written before it quits).
    QPointer<QQuickWindow> win(w);
    if (AdultLock::instance()->handleBack([nav] { return nav && nav->depth() > 1 && nav->maybePop(); },
                                          [win] {
                                              if (win)
                                                  win->close();
                                          }))
        return true;
    if (!nav)
        return false;
    // A refusing page is told by its route (popRefused).
    nav->maybePop();
    return true;
}

void TvKeyMap::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (tvIsOkKey(key) && mods == Qt::NoModifier) {
        event->setAccepted(activate());
        return;
    }
    if (key == Qt::Key_Escape || key == Qt::Key_Back) {
        event->setAccepted(back());
        return;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        const bool forward = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
        TvFocusEngine::instance()->tab(window(), forward);
        event->accept();
        return;
    }
    int direction = -1;
    switch (key) {
    case Qt::Key_Up: direction = TvFocusEngine::Up; break;
    case Qt::Key_Down: direction = TvFocusEngine::Down; break;
    case Qt::Key_Left: direction = TvFocusEngine::Left; break;
    case Qt::Key_Right: direction = TvFocusEngine::Right; break;
    default: break;
    }
    if (direction >= 0 && mods == Qt::NoModifier) {
        QQuickWindow *w = window();
        if (w && isTextInput(w->activeFocusItem())) {
            event->ignore();
            return;
        }
        if (TvFocusEngine::instance()->move(w, TvFocusEngine::Direction(direction))) {
            event->accept();
        } else {
            Q_EMIT noTarget(direction);
            event->ignore();
        }
        return;
    }
    event->ignore();
}

// Auto-repeat comes as release and press pairs on X11: releases never act here.
void TvKeyMap::keyReleaseEvent(QKeyEvent *event) { event->ignore(); }

}  // namespace vexo
