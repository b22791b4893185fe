// What the window benchmarks share: running the event loop until something holds, the frame
// swapped after it, the "--runs N" argument and the machine's load.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QColor>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <optional>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace vexo::bench {

// The one-minute load average (0 when unknown): a figure means little without it.
inline double loadAverage() {
    double load = 0;
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

// On the render thread, after a frame was drawn: the colour of the window's point at (fx, fy),
// fractions of its width and height from the bottom left (GL's origin); none without GL.
inline std::optional<QColor> drawnPixel(QQuickWindow &window, qreal fx, qreal fy) {
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (!gl)
        return std::nullopt;
    window.beginExternalCommands();
    QOpenGLFunctions *f = gl->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, gl->defaultFramebufferObject());
    const qreal ratio = window.effectiveDevicePixelRatio();
    uchar rgba[4] = {0, 0, 0, 0};
    f->glReadPixels(int(window.width() * ratio * fx), int(window.height() * ratio * fy), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                    rgba);
    window.endExternalCommands();
    return QColor(rgba[0], rgba[1], rgba[2]);
}

// Runs the event loop until `done` holds or `ms` passed; whether it holds.
inline bool spin(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

// The frame swapped after `ready` first holds, in ms of `clock`; -1 when none within `ms`.
inline qint64 frameAfter(QQuickWindow &window, QElapsedTimer &clock, const std::function<bool()> &ready,
                         int ms = 20000) {
    qint64 shown = -1;
    bool armed = false;
    QMetaObject::Connection c = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (armed && shown < 0)
            shown = clock.elapsed();
    });
    spin([&] {
        if (!armed && ready()) {
            armed = true;
            window.update();
        }
        return shown >= 0;
    }, ms);
    QObject::disconnect(c);
    return shown;
}

// "--runs N", 5 without it.
inline int runsOf(int argc, char **argv) {
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return 5;
}

}  // namespace vexo::bench
