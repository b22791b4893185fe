/*
 * Presses keys on the X server through XTest, over a display connection of its own beside Qt's, so
 * that the events come back to the window through the platform like real ones. A test checks ok()
 * and calls focus() first, since the server sends keys to whichever window holds its focus. Waits
 * with qWait run the window's events, while msleep holds them back.
 */
#include "support/x_keys.h"

#include "support/test_support.h"

#include <QGuiApplication>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vexo::test {

namespace {

// Digits map by their distance from 0: Qt::Key_7 gives XK_0 + 7, which is XK_7. Other keys outside
// the table give NoSymbol, which send() reports as a test failure.
KeySym keysymOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_PageUp: return XK_Page_Up;
    case Qt::Key_PageDown: return XK_Page_Down;
    case Qt::Key_Space: return XK_space;
    default: break;
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return XK_0 + (qtKey - Qt::Key_0);
    return NoSymbol;
}

}  // namespace

struct XKeys::Impl {
    Display *display = nullptr;
    bool xtest = false;

    void send(int qtKey, bool down) {
        const KeySym sym = keysymOf(qtKey);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        // On failure QVERIFY2 returns from send() alone; the caller carries on with its next step.
        QVERIFY2(code != 0, "no key code for that key");
        XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
        // Xlib buffers requests, so without this the key could stay unsent while the caller
        // sleeps.
        XSync(display, False);
    }
};

XKeys::XKeys() : m(std::make_unique<Impl>()) {
    m->display = XOpenDisplay(nullptr);
    if (m->display) {
        int event = 0, error = 0, major = 0, minor = 0;
        m->xtest = XTestQueryExtension(m->display, &event, &error, &major, &minor);
    }
}

XKeys::~XKeys() {
    if (m->display)
        XCloseDisplay(m->display);
}

bool XKeys::ok() const { return m->display && m->xtest; }

bool XKeys::focus(QWindow *window) {
    if (!ok() || !window)
        return false;
    window->requestActivate();
    // The server takes this focus only for a viewable window, so show the window first.
    XSetInputFocus(m->display, static_cast<Window>(window->winId()), RevertToParent, CurrentTime);
    XSync(m->display, False);
    return waitFor([&] { return QGuiApplication::focusWindow() == window; });
}

void XKeys::down(int qtKey) { m->send(qtKey, true); }
void XKeys::up(int qtKey) { m->send(qtKey, false); }

void XKeys::tap(int qtKey) {
    down(qtKey);
    up(qtKey);
    // The events come through the window system's queue: let them reach the window.
    QTest::qWait(30);
}

void XKeys::tapsWhileBusy(int qtKey, int times, int gapMs) {
    for (int i = 0; i < times; ++i) {
        down(qtKey);
        up(qtKey);
        // Apart in time, so the platform does not take a release and the next press for a
        // held key's repeat.
        QThread::msleep(static_cast<unsigned long>(gapMs));
    }
    QTest::qWait(30);
}

// Only one press is sent; the repeats come from the server once the hold outlasts repeatDelayMs().
void XKeys::holdFor(int qtKey, int ms) {
    down(qtKey);
    QTest::qWait(ms);
    up(qtKey);
    QTest::qWait(30);
}

// Gives 0 when the rate can't be read.
int XKeys::repeatDelayMs() const {
    unsigned int delay = 0, interval = 0;
    return ok() && XkbGetAutoRepeatRate(m->display, XkbUseCoreKbd, &delay, &interval) ? int(delay) : 0;
}

int XKeys::repeatIntervalMs() const {
    unsigned int delay = 0, interval = 0;
    return ok() && XkbGetAutoRepeatRate(m->display, XkbUseCoreKbd, &delay, &interval) ? int(interval) : 0;
}

}  // namespace vexo::test
