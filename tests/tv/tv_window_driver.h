// Drives a real TV window (the host's, with the app started in it) as the remote would: finds
// shown items by name, reads the focused tile and sends key presses.
#pragma once

#include "data/stores/profile_store.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <QDebug>

#include <algorithm>
#include <cmath>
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
    // Walks the focus to the named item with the remote's arrows, as a user would: from the
    // focused tile, the arrow toward the target (by where the two lie on screen), until the
    // target has the focus. An item not built yet (a list row off screen) is scrolled to with
    // the arrows. False, with the path and the keys in a warning, when the focus stops moving
    // or the walk runs past `maxKeys`.
    bool focusOn(const QString &name, int maxKeys = 60) const {
        return walkTo([&] { return find(name); }, [&] { return focused() == name; }, name, maxKeys);
    }
    // The same walk to an item (a field's tile).
    bool focusOnItem(QQuickItem *item, int maxKeys = 60) const {
        QPointer<QQuickItem> target(item);
        auto on = [&] { return target && TvFocusEngine::instance()->focusedTile(m_window()) == target; };
        return target && walkTo([&] { return target && target->isVisible() ? target.data() : nullptr; }, on,
                                item->objectName(), maxKeys);
    }
    bool walkTo(const std::function<QQuickItem *()> &target, const std::function<bool()> &on, const QString &name,
                int maxKeys) const {
        if (on())
            return true;
        // A screen still opening: its item shows up without a key.
        waitFor([&] { return target() != nullptr; }, 1000);
        QStringList path{focused()}, keys;
        int last = Qt::Key_Down;
        // Arrows that did not move the focus from where it is now; one is tried twice, as the
        // first press may only show something (a menu entry's tab).
        QList<int> stuck;
        for (int pressed = 0; pressed < maxKeys; ++pressed) {
            if (on())
                return true;
            QList<int> order = directionsToward(target(), last);
            order.erase(std::remove_if(order.begin(), order.end(), [&](int k) { return stuck.count(k) >= 2; }),
                        order.end());
            if (order.isEmpty())
                break;
            const int k = order.front();
            QQuickItem *before = TvFocusEngine::instance()->focusedTile(m_window());
            key(k);
            keys << keyName(k);
            // Moves are taken in the key's handler; a list that builds its next row takes a frame.
            const bool moved =
                waitFor([&] { return TvFocusEngine::instance()->focusedTile(m_window()) != before; }, 1000);
            if (!moved) {
                stuck << k;
                continue;
            }
            stuck.clear();
            last = k;
            path << focused();
        }
        if (waitFor(on, 200))
            return true;
        qWarning().noquote() << "focus walk to" << name << "failed; focus went" << path.join(QStringLiteral(" > "))
                             << "with keys" << keys.join(QLatin1Char(' '));
        return false;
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
    // A control of the TV settings page focused: from the menu into the page, then walked to
    // (scrolled into view by the arrows when it is not built).
    bool focusSettingsControl(const QString &name) const {
        QQuickItem *screen = find(QStringLiteral("tvSettingsScreen"));
        if (screen && !isInside(TvFocusEngine::instance()->focusedTile(m_window()), screen)) {
            QQuickItem *before = TvFocusEngine::instance()->focusedTile(m_window());
            key(Qt::Key_Right);
            waitFor([&] { return TvFocusEngine::instance()->focusedTile(m_window()) != before; }, 1500);
        }
        return focusOn(name);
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
    static bool isInside(const QQuickItem *item, const QQuickItem *ancestor) {
        for (const QQuickItem *i = item; i; i = i->parentItem())
            if (i == ancestor)
                return true;
        return false;
    }
    static QString keyName(int k) {
        switch (k) {
        case Qt::Key_Up: return QStringLiteral("Up");
        case Qt::Key_Down: return QStringLiteral("Down");
        case Qt::Key_Left: return QStringLiteral("Left");
        case Qt::Key_Right: return QStringLiteral("Right");
        default: return QString::number(k);
        }
    }
    static int opposite(int k) {
        switch (k) {
        case Qt::Key_Up: return Qt::Key_Down;
        case Qt::Key_Down: return Qt::Key_Up;
        case Qt::Key_Left: return Qt::Key_Right;
        default: return Qt::Key_Left;
        }
    }
    // The arrows to try toward the target, best first. Those whose side the target lies on (as
    // the focus model keeps candidates strictly on the direction's side), across before up or
    // down; toward a target overlapping the focused tile, by the centres. A target not built yet
    // lies on along the way the walk was going, else back the other way.
    QList<int> directionsToward(QQuickItem *target, int last) const {
        QQuickItem *from = TvFocusEngine::instance()->focusedTile(m_window());
        if (!target || !from) {
            QList<int> order{last, opposite(last)};
            for (int k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left})
                if (!order.contains(k))
                    order << k;
            return order;
        }
        const QRectF t = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        const QRectF f = from->mapRectToScene(QRectF(0, 0, from->width(), from->height()));
        constexpr double slack = 0.5;
        QList<std::pair<double, int>> sides;
        if (t.left() >= f.right() - slack)
            sides.append({t.left() - f.right(), Qt::Key_Right});
        if (t.right() <= f.left() + slack)
            sides.append({f.left() - t.right(), Qt::Key_Left});
        if (t.top() >= f.bottom() - slack)
            sides.append({t.top() - f.bottom(), Qt::Key_Down});
        if (t.bottom() <= f.top() + slack)
            sides.append({f.top() - t.bottom(), Qt::Key_Up});
        const QPointF d = t.center() - f.center();
        const int h = d.x() >= 0 ? Qt::Key_Right : Qt::Key_Left;
        const int v = d.y() >= 0 ? Qt::Key_Down : Qt::Key_Up;
        if (sides.isEmpty())
            return std::abs(d.x()) >= std::abs(d.y()) ? QList<int>{h, v} : QList<int>{v, h};
        // Across first: down a menu every entry shows its own tab on the way.
        auto across = [](int k) { return k == Qt::Key_Left || k == Qt::Key_Right; };
        std::stable_sort(sides.begin(), sides.end(), [&](const auto &a, const auto &b) {
            if (across(a.second) != across(b.second))
                return across(a.second);
            return a.first > b.first;
        });
        QList<int> order;
        for (const auto &s : sides)
            order << s.second;
        return order;
    }

    std::function<QQuickWindow *()> m_window;
};

}  // namespace vexo::test
