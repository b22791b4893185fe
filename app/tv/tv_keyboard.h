// The TV's on-screen keyboard. A TV has no keyboard, so the TV host starts the application
// with Qt's virtual keyboard as its input method, and the TV root gives the keyboard panel a
// place at the bottom of the window. It comes up when a real text input takes the focus and is
// driven by the arrows and OK like any tile. QML: the singleton `TvKeyboard`.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vexo {

// Whether the application runs with Qt's virtual keyboard as its input method.
bool tvOnScreenKeyboard();

class TvKeyboard : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvKeyboard)
    QML_SINGLETON
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QQuickItem *panel READ panel NOTIFY panelChanged)
public:
    static TvKeyboard *instance();
    static TvKeyboard *create(QQmlEngine *, QJSEngine *);

    bool available() const { return tvOnScreenKeyboard(); }
    QQuickItem *panel() const { return m_panel; }

    // Puts the keyboard panel into `slot` (filling its width, rising from its bottom edge), in
    // English and Turkish with the screens' language first. Nothing without the input method.
    Q_INVOKABLE bool attach(QQuickItem *slot);

Q_SIGNALS:
    void panelChanged();

private:
    TvKeyboard() = default;

    QPointer<QQuickItem> m_panel;
};

}  // namespace vexo
