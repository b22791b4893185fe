// What the network player's window benchmarks share: the app's state over a throwaway data
// folder with a window to draw in, and one network player page opened in it.
#pragma once

#include "bench_frames.h"

#include "player/mpv_engine.h"
#include "state/app_state.h"
#include "state/theme/app_style.h"
#include "ui/netplayer/network_player_model.h"
#include "ui/netplayer/network_player_screen.h"
#include "ui/shell/page_routes.h"

#include <QCoro/QCoroTask>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace vexo::bench {

// The app's state over a throwaway data folder, the style, and a window to draw in.
struct NetStage {
    QTemporaryDir data;
    QQuickWindow window;
    QQmlEngine engine;
    bool ready = false;
    NetStage() {
        qputenv("VEXO_DATA_DIR", data.path().toUtf8());
        MpvEngine::setGlobalOptions({{"ao", "null"}});
        installAppStyle();
        QCoro::waitFor(AppState::instance()->init());
        window.resize(1280, 720);
        window.show();
        // Qt 6.4 does not look for the app's modules under the resource prefix by itself.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        ready = spin([&] { return window.isExposed(); }, 10000);
    }
};

// One open network player page in the stage's window.
struct NetPage {
    QQuickItem *item = nullptr;
    NetworkPlayerModel *model = nullptr;
    ~NetPage() { close(); }
    // Starts `clock` just before the page is made.
    bool open(NetStage &stage, NetworkPlayerScreen in, QElapsedTimer &clock) {
        PageRoute r;
        r.name = QString::fromLatin1(route::networkPlayer);
        r.payload = QVariant::fromValue(std::make_shared<const NetworkPlayerScreen>(std::move(in)));
        const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r);
        if (!page)
            return false;
        QQmlComponent component(&stage.engine, page->url);
        if (!component.isReady()) {
            std::fprintf(stderr, "network player: %s\n", qPrintable(component.errorString()));
            return false;
        }
        clock.start();
        item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(page->properties));
        if (!item) {
            std::fprintf(stderr, "network player: %s\n", qPrintable(component.errorString()));
            return false;
        }
        item->setParentItem(stage.window.contentItem());
        item->setSize(stage.window.size());
        model = item->property("model").value<NetworkPlayerModel *>();
        return model != nullptr;
    }
    void close() {
        delete item;
        item = nullptr;
        model = nullptr;
        spin([] { return MpvEngine::liveInstances() == 0; }, 10000);
    }
};

}  // namespace vexo::bench
