/*
 * Switches the main window in and out of full screen on request from the channel. The handler
 * holds the window through a QPointer, so a call arriving after the window is destroyed gets a
 * "no_window" error instead of touching a dead object.
 */
#include "plugins/video_output_plugin.h"

#include "main_window.h"

namespace vexo::host {

void VideoOutputPlugin::registerWith(PluginRegistrar &registrar) {
    QPointer<MainWindow> window(registrar.window);
    registrar.messenger->setHandler(
        abi::Side::Host, QString::fromLatin1(kChannel), [window](const abi::MethodCall &call, abi::Reply reply) {
            if (call.method != QLatin1String("setFullscreen")) {
                reply(abi::MethodResult::notImplemented());
                return;
            }
            if (!window) {
                reply(abi::MethodResult::error(QStringLiteral("no_window")));
                return;
            }
            const bool on = call.arguments.toMap().value(QStringLiteral("on")).toBool();
            // Only the full-screen flag changes: a maximised window comes back maximised.
            const Qt::WindowStates states = window->windowStates() & ~Qt::WindowMinimized;
            // Minimized is already masked out, so maximised plus minimised becomes maximised plus
            // full screen when on, and just maximised when off.
            window->setWindowStates(on ? (states | Qt::WindowFullScreen) : (states & ~Qt::WindowFullScreen));
            if (!window->isVisible())
                window->setVisible(true);
            reply(abi::MethodResult::success());
        });
}

}  // namespace vexo::host
