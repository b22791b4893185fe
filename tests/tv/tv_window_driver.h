// Drives a real TV window (the host's, with the app started in it) as the remote would: finds
// shown items by name, reads the focused tile and sends key presses.
#pragma once

#include "data/stores/profile_store.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>

namespace vexo::test {

class TvWindowDriver {
public:
    explicit TvWindowDriver(std::function<QQuickWindow *()> window) : m_window(std::move(window)) {}

    // A shown item of that name (hidden ones and what is inside them do not count).
    QQuickItem *find(const QString &name) const { return findIn(m_window()->contentItem(), name); }
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *hit = findIn(child, name))
                return hit;
        return nullptr;
    }
    QString focused() const {
        QQuickItem *t = TvFocusEngine::instance()->focusedTile(m_window());
        return t ? t->objectName() : QString();
    }
    bool focusOn(const QString &name) const {
        QQuickItem *item = find(name);
        return item && TvFocusEngine::instance()->focusItem(item);
    }
    void key(int k) const {
        const QString text = k == Qt::Key_Return ? QStringLiteral("\r") : QString();
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(m_window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(m_window(), &release);
    }
    // OK (or another key) held down: the press, `repeats` auto-repeats, then the release.
    void hold(int k, int repeats) const {
        const QString text = k == Qt::Key_Return ? QStringLiteral("\r") : QString();
        auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent e(type, k, Qt::NoModifier, text, repeat);
            QGuiApplication::sendEvent(m_window(), &e);
        };
        send(QEvent::KeyPress, false);
        for (int i = 0; i < repeats; ++i) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
    }
    // OK held until the remote repeats it: the long press of a tile. The release goes to
    // whatever opened meanwhile.
    void holdOk() const { hold(Qt::Key_Return, 1); }
    void typeDigits(const QString &digits) const {
        for (QChar c : digits)
            key(Qt::Key_0 + c.digitValue());
    }

    // The PIN pad on screen with a digit focused, or gone.
    bool pinPadShown() const {
        return waitFor([&] { return find(QStringLiteral("tvPinPad")) != nullptr && focused().startsWith(QStringLiteral("tvPinKey.")); });
    }
    bool pinPadGone() const { return waitFor([&] { return find(QStringLiteral("tvPinPad")) == nullptr; }); }
    // A PIN on the number keys; the last digit moves the focus to OK, which sends it. False when
    // the focus never got there.
    bool enterPin(const QString &pin) const {
        typeDigits(pin);
        if (!waitFor([&] { return focused() == QStringLiteral("tvPinKey.ok"); }))
            return false;
        key(Qt::Key_Return);
        return true;
    }
    // A control of the TV settings page focused, scrolled into view first when it is not built.
    bool focusSettingsControl(const QString &name) const {
        if (!find(name))
            QMetaObject::invokeMethod(find(QStringLiteral("tvSettingsScreen")), "reveal", Q_ARG(QVariant, name));
        // A row still being built or moved into view refuses the focus: asked again until it
        // takes it.
        return waitFor([&] { return focused() == name || focusOn(name); }) &&
               waitFor([&] { return focused() == name; });
    }

    // A fresh start of the TV app: past the usage question to the home page.
    bool toHome() const {
        if (!waitFor([&] { return find(QStringLiteral("tvApp")) != nullptr; }) ||
            !waitFor([&] { return focused() == QStringLiteral("tvAnalyticsConsentAllow"); }))
            return false;
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        return waitFor([&] { return find(QStringLiteral("tvHomeScreen")) != nullptr; });
    }

    // The test session's key store is shared by every test: what a test saved there goes with it.
    static void removeSavedProfiles() {
        AppState *state = AppState::instance();
        if (!state || !state->hasSettings())
            return;
        const QList<Profile> saved = state->profiles().profiles();
        for (const Profile &p : saved)
            await(state->profiles().remove(p.id()));
    }

private:
    std::function<QQuickWindow *()> m_window;
};

}  // namespace vexo::test
