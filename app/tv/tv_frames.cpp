/*
 * Lets QML run a callback once the window has put its next frame on screen, or on the next event
 * loop turn when the window is absent or not exposed. The callback is dropped if its item is
 * destroyed first.
 */
#include "tv/tv_frames.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace vexo {

TvFrame *TvFrame::create(QQmlEngine *, QJSEngine *) {
    static TvFrame *s = new TvFrame;
    // Keeps the QML engine from deleting the static object.
    QQmlEngine::setObjectOwnership(s, QQmlEngine::CppOwnership);
    return s;
}

void TvFrame::after(QQuickItem *item, const QJSValue &callback) {
    if (!item || !callback.isCallable())
        return;
    QPointer<QQuickItem> weak(item);
    auto run = [weak, callback]() mutable {
        if (weak)
            callback.call();
    };
    QQuickWindow *window = item->window();
    if (!window || !window->isExposed()) {
        // Nothing draws: the next turn of the event loop stands in for the frame.
        QTimer::singleShot(0, item, run);
        return;
    }
    // The slot needs its own connection handle, which exists only after connect() returns, so both
    // share it through a pointer. It disconnects before running the callback so that later frames
    // do not repeat it.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(window, &QQuickWindow::frameSwapped, item, [connection, run]() mutable {
        QObject::disconnect(*connection);
        run();
    });
    // An idle window might not draw again by itself, and the callback would then wait for an
    // unrelated change.
    window->update();
}

}  // namespace vexo
