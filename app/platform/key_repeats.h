// Marks X11's key repeats as repeats. A held key repeats on X11 as a release and a press with one
// time stamp; Qt flags the pair as a repeat only when the press is already in its queue as it
// handles the release, so on a busy program some repeats come as a real release and a new press
// (a held OK then chooses in the dialog it opened, a held arrow speeds a scan up).
#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <optional>

namespace vexo {

class KeyRepeats : public QObject {
    Q_OBJECT
public:
    // Once per application, on X11 only (other platforms mark their repeats themselves).
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Held {
        QPointer<QWindow> window;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode = 0, virtualKey = 0, nativeModifiers = 0;
        QString text;
        quint64 timestamp = 0;
    };
    // A release not marked as a repeat waits this long for the press of its pair.
    static constexpr int kPairWaitMs = 30;

    std::optional<Held> m_release;
    quint64 m_serial = 0;  // counts the releases held back
    QTimer m_wait;

    KeyRepeats();
    void flush();
    static void deliver(const Held &h, QEvent::Type type, bool repeat);
};

}  // namespace vexo
