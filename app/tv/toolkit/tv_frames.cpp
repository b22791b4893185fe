#include "tv/toolkit/tv_frames.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace vexo {
namespace {
constexpr int kNoFrameMs = 250;
}

TvFrame *TvFrame::create(QQmlEngine *, QJSEngine *) {
    static TvFrame *s = new TvFrame;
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
    // Whichever comes first: the next swapped frame, or a short wait in case the window draws no
    // frame at all (a render loop that stalls must not leave the caller waiting for ever).
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto once = [connection, run]() mutable {
        if (!*connection)
            return;
        QObject::disconnect(*connection);
        *connection = QMetaObject::Connection();
        run();
    };
    *connection = connect(window, &QQuickWindow::frameSwapped, item, once);
    QTimer::singleShot(kNoFrameMs, item, once);
    window->update();
}

}  // namespace vexo
