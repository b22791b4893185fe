/*
 * Mirrors the host window's full-screen state: the host's own reports and its answer to a direct
 * question both end in setValue, which signals only real changes. The request to switch goes out
 * on another channel and leaves the value alone.
 */
#include "platform/window_fullscreen.h"

#include "platform/host_link.h"

using namespace Qt::StringLiterals;

namespace vexo {

namespace {
const QString kWindowChannel = QStringLiteral("vexotv/window");
const QString kVideoOutputChannel = QStringLiteral("vexotv/video_output");
}  // namespace

WindowFullscreen *WindowFullscreen::instance() {
    static WindowFullscreen *s = [] {
        auto *w = new WindowFullscreen;
        w->listen();
        return w;
    }();
    return s;
}

void WindowFullscreen::setValue(bool on) {
    if (on == m_value)
        return;
    m_value = on;
    Q_EMIT fullscreenChanged(on);
}

void WindowFullscreen::listen() {
    serveChannel(kWindowChannel, [this](const abi::MethodCall &call, abi::Reply reply) {
        if (call.method == QLatin1String("fullscreen")) {
            const QVariant &a = call.arguments;
            // An argument that is not a bool counts as not in full screen.
            setValue(a.typeId() == QMetaType::Bool && a.toBool());
        }
        reply(abi::MethodResult::success());
    });
    // Asked only after the handler is in place, so a change made while the answer is under way is
    // still heard.
    askHost();
}

QCoro::Task<> WindowFullscreen::askHost() {
    const abi::MethodResult r = co_await callHost(kWindowChannel, u"isFullscreen"_s);
    if (!r.isValue())
        co_return;  // no host handler or an error: the value stays
    setValue(r.value.typeId() == QMetaType::Bool && r.value.toBool());
}

QCoro::Task<> setWindowFullscreen(bool on) {
    QVariantMap args;
    args.insert(u"on"_s, on);
    co_await callHost(kVideoOutputChannel, u"setFullscreen"_s, args);
}

}  // namespace vexo
