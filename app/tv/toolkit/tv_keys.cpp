/*
 * Sorts key codes into the remote's roles and repeats focus moves for a long jump. The classifiers
 * keep no state and look only at the values passed in, except that the event form of the Exit test
 * adds the running platform's name. The jump drives the shared focus engine and compares the
 * focused tile before and after each move. The QML singleton forwards to these functions.
 */
#include "tv/toolkit/tv_keys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace vexo {

namespace {

// The native key of HID consumer usage 0x0C0094 (Exit) by platform: the kernel's KEY_EXIT (174),
// which X11 and Wayland pass on 8 higher.
struct ExitScanCode {
    const char *platform;
    quint32 code;
};
constexpr std::array<ExitScanCode, 4> kExitScanCodes{{{"xcb", 182}, {"wayland", 182}, {"eglfs", 174}, {"linuxfb", 174}}};

}  // namespace

bool tvIsOkKey(int key) { return std::find(kTvOkKeys.begin(), kTvOkKeys.end(), key) != kTvOkKeys.end(); }

bool tvIsMenuKey(int key) { return std::find(kTvMenuKeys.begin(), kTvMenuKeys.end(), key) != kTvMenuKeys.end(); }

std::optional<int> tvDigitOf(int key) {
    // The digit codes are consecutive, so Key_7 minus Key_0 is 7.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    return std::nullopt;
}

int tvPageKeyDirection(int key) {
    switch (key) {
    case Qt::Key_ChannelUp:
    case Qt::Key_PageUp:
        return -1;
    case Qt::Key_ChannelDown:
    case Qt::Key_PageDown:
        return 1;
    default:
        return 0;
    }
}

bool tvIsExitKey(int key, quint32 nativeScanCode, QStringView platform) {
    if (key == Qt::Key_Exit)
        return true;
    // Zero means the event carried no native code, so there is nothing to compare.
    if (nativeScanCode == 0)
        return false;
    for (const ExitScanCode &e : kExitScanCodes)
        if (platform == QLatin1String(e.platform))
            return nativeScanCode == e.code;
    return false;
}

bool tvIsExitKey(const QKeyEvent &event) {
    return tvIsExitKey(event.key(), event.nativeScanCode(), QGuiApplication::platformName());
}

// Only moves that changed the tile are counted, so a jump that reaches the edge after four tiles
// returns 4. It returns 0 without a window or a focused tile.
int tvJumpFocus(QQuickItem *context, TvFocusEngine::Direction direction) {
    QQuickWindow *window = context ? context->window() : nullptr;
    if (!window)
        return 0;
    TvFocusEngine *engine = TvFocusEngine::instance();
    int moves = 0;
    for (int i = 0; i < 10; ++i) {
        QQuickItem *before = engine->focusedTile(window);
        if (!before || !engine->move(window, direction))
            break;
        // Qt moves the focus at once; a move that landed on the same tile ends the jump.
        if (engine->focusedTile(window) == before)
            break;
        ++moves;
    }
    return moves;
}

TvKeys *TvKeys::create(QQmlEngine *, QJSEngine *) {
    static TvKeys *s = new TvKeys;
    // The static object outlives any one engine, so the QML engine must not take ownership and
    // delete it.
    QQmlEngine::setObjectOwnership(s, QQmlEngine::CppOwnership);
    return s;
}

bool TvKeys::isExit(int key, quint32 nativeScanCode) const {
    return tvIsExitKey(key, nativeScanCode, QGuiApplication::platformName());
}

int TvKeys::jumpFocus(QQuickItem *context, int direction) const {
    // QML passes a plain int, so values outside 0 to 3 are turned away before the cast to the
    // enum.
    if (direction < 0 || direction > 3)
        return 0;
    return tvJumpFocus(context, TvFocusEngine::Direction(direction));
}

}  // namespace vexo
