// The remote control's keys: OK and menu key sets, digits, channel and page keys, the Exit key,
// and the ten-row jump of the focus.
#pragma once

#include "state/focus/tv_focus_engine.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

class QKeyEvent;
class QQuickItem;
class QQmlEngine;
class QJSEngine;

namespace vexo {

// Enter, keypad Enter, Space and Select confirm the focused control.
inline constexpr std::array<int, 4> kTvOkKeys{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Select};
// The context-menu key opens the focused control's long-press action.
inline constexpr std::array<int, 1> kTvMenuKeys{Qt::Key_Menu};

bool tvIsOkKey(int key);
bool tvIsMenuKey(int key);
// The digit of a top-row or keypad number key (Qt gives both the same key code; the keypad's
// carries KeypadModifier); none for every other key.
std::optional<int> tvDigitOf(int key);
// -1 for channel up and page up, +1 for channel down and page down, 0 otherwise.
int tvPageKeyDirection(int key);
// The remote's Exit key: Qt's Exit key, or the native key of HID usage 0x0C0094 on platforms
// whose keyboard layout leaves it without a Qt key.
bool tvIsExitKey(const QKeyEvent &event);
bool tvIsExitKey(int key, quint32 nativeScanCode, QStringView platform);

// Moves the focus up to ten steps in a direction, stopping when it cannot move or did not
// change; the number of steps taken.
int tvJumpFocus(QQuickItem *context, TvFocusEngine::Direction direction);

// QML singleton `TvKeys`: the helpers above for the TV's QML.
class TvKeys : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvKeys)
    QML_SINGLETON
public:
    using QObject::QObject;
    static TvKeys *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE bool isOk(int key) const { return tvIsOkKey(key); }
    Q_INVOKABLE bool isMenu(int key) const { return tvIsMenuKey(key); }
    // -1 for none.
    Q_INVOKABLE int digitOf(int key) const { return tvDigitOf(key).value_or(-1); }
    Q_INVOKABLE int pageKeyDirection(int key) const { return tvPageKeyDirection(key); }
    Q_INVOKABLE bool isExit(int key, quint32 nativeScanCode) const;
    Q_INVOKABLE int jumpFocus(QQuickItem *context, int direction) const;
};

}  // namespace vexo
