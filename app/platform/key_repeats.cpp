#include "platform/key_repeats.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <utility>

namespace vexo {

KeyRepeats::KeyRepeats() {
    // The window system's own timing, not the app's clock: a release is held back only until its
    // pair's press has had time to arrive.
    m_wait.setSingleShot(true);
    m_wait.setInterval(kPairWaitMs);
    connect(&m_wait, &QTimer::timeout, this, [this] {
        // A busy program may not have taken the pair's press from the window system yet.
        const quint64 waiting = m_serial;
        QCoreApplication::processEvents();
        if (m_serial == waiting)
            flush();
    });
}

void KeyRepeats::install() {
    static KeyRepeats *installed = nullptr;
    if (installed || !qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    installed = new KeyRepeats;
    installed->setParent(qApp);
    qApp->installEventFilter(installed);
}

void KeyRepeats::deliver(const Held &h, QEvent::Type type, bool repeat) {
    if (!h.window)
        return;
    QKeyEvent e(type, h.key, h.modifiers, h.scanCode, h.virtualKey, h.nativeModifiers, h.text, repeat);
    e.setTimestamp(h.timestamp);
    QCoreApplication::sendEvent(h.window, &e);
}

void KeyRepeats::flush() {
    m_wait.stop();
    if (std::optional<Held> r = std::exchange(m_release, std::nullopt))
        deliver(*r, QEvent::KeyRelease, false);
}

bool KeyRepeats::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    // Only what the window system sends; the events given again below are not spontaneous.
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !event->spontaneous() || !watched->isWindowType())
        return false;
    auto *k = static_cast<QKeyEvent *>(event);
    auto *window = static_cast<QWindow *>(watched);
    if (type == QEvent::KeyPress && m_release && !k->isAutoRepeat() && m_release->window == window &&
        m_release->key == k->key() && m_release->timestamp == k->timestamp()) {
        // The pair of a repeat: both given on as repeats.
        Held press = *m_release;
        press.modifiers = k->modifiers();
        press.text = k->text();
        m_wait.stop();
        deliver(*std::exchange(m_release, std::nullopt), QEvent::KeyRelease, true);
        deliver(press, QEvent::KeyPress, true);
        return true;
    }
    // Anything else first lets a held-back release go on, in order.
    flush();
    if (type == QEvent::KeyRelease && !k->isAutoRepeat()) {
        ++m_serial;
        m_release = Held{window, k->key(), k->modifiers(), k->nativeScanCode(), k->nativeVirtualKey(),
                         k->nativeModifiers(), k->text(), k->timestamp()};
        m_wait.start();
        return true;
    }
    return false;
}

}  // namespace vexo
