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
    // The panel is up (a text input has the focus).
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
public:
    static TvKeyboard *instance();
    static TvKeyboard *create(QQmlEngine *, QJSEngine *);

    bool available() const { return tvOnScreenKeyboard(); }
    QQuickItem *panel() const { return m_panel; }
    bool shown() const;

    // While the panel is up, the arrows move its highlighted key and OK presses it (Qt's own
    // arrow-key navigation of the panel is not built into the system's library). False for every
    // other key, and when the panel is down.
    Q_INVOKABLE bool navigate(int key, bool pressed, bool autoRepeat);

    // Puts the keyboard panel into `slot` (filling its width, rising from its bottom edge), in
    // English and Turkish with the screens' language first. Nothing without the input method.
    Q_INVOKABLE bool attach(QQuickItem *slot);

Q_SIGNALS:
    void panelChanged();
    void shownChanged();

private:
    TvKeyboard() = default;

    QPointer<QQuickItem> m_panel;
    bool m_navigating = false;
};

}  // namespace vexo
