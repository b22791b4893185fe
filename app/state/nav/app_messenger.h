// The app's one message line at the bottom of the window (a snack bar): any part of the app
// asks it to show a text for a while; the root view draws it above every route.
#pragma once

#include <QObject>
#include <QString>

namespace vexo {

// Registers `AppMessages` of "Vexo.Nav".
void registerMessenger();

class AppMessenger : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool error READ error NOTIFY changed)
    Q_PROPERTY(int serial READ serial NOTIFY changed)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY changed)
public:
    static AppMessenger *instance();

    QString text() const { return m_text; }
    bool error() const { return m_error; }
    // Moves on with every message, so the view restarts its timer for the same text too.
    int serial() const { return m_serial; }
    int durationMs() const { return m_durationMs; }

    // Hides the current message and shows `text` for `ms`.
    Q_INVOKABLE void show(const QString &text, int ms = 3000, bool error = false);
    Q_INVOKABLE void hide();

Q_SIGNALS:
    void changed();

private:
    QString m_text;
    bool m_error = false;
    int m_serial = 0;
    int m_durationMs = 0;
};

}  // namespace vexo
