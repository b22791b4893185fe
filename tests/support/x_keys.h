// Keys pressed on the X server itself (its test extension), as a keyboard or a remote's receiver
// presses them: the window gets them through the platform, and a held key repeats at the
// server's own delay and rate, with the release and press pairs X11 sends for it.
#pragma once

#include <memory>

class QWindow;

namespace vexo::test {

class XKeys {
public:
    XKeys();
    ~XKeys();
    XKeys(const XKeys &) = delete;
    XKeys &operator=(const XKeys &) = delete;

    // False when there is no X display or it lacks the test extension.
    bool ok() const;
    // The server's keyboard focus on that window, and the window active in Qt.
    bool focus(QWindow *window);
    // A press and a release (Qt key codes), with the window's events run until both arrived.
    void tap(int qtKey);
    // `times` taps `gapMs` apart while the window is busy (its events do not run meanwhile):
    // they wait in its queue and reach it together once it is free, as a remote's quick
    // presses reach a window that is still drawing.
    void tapsWhileBusy(int qtKey, int times, int gapMs);
    // The key held for `ms`, the window's events running meanwhile, then released.
    void holdFor(int qtKey, int ms);
    void down(int qtKey);
    void up(int qtKey);
    // The server's repeat timing for held keys.
    int repeatDelayMs() const;
    int repeatIntervalMs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace vexo::test
