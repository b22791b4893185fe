// The real desktop app in a test: started from the built library over the test's data folder,
// past the first-run welcome, with items found by name, clicks through real input events, and
// screenshots of its window.
#pragma once

#include "data/stores/profile_store.h"
#include "features/media/media_source_service.h"
#include "host_app.h"
#include "main_window.h"
#include "state/app_state.h"
#include "support/saved_servers.h"
#include "support/test_support.h"
#include "ui/desktop_root_model.h"
#include "state/nav/navigator.h"
#include "ui/player/player_screen_model.h"
#include "ui/shell/page_routes.h"
#include "ui/ui_shots.h"

#include <QPointer>
#include <QQuickItem>
#include <QtTest>

#include <memory>

namespace vexo::test {

class RealApp {
public:
    // Starts the app, shows its window and declines the analytics question of the welcome (a later
    // start over the same data folder has none: `firstRun` false); false (with the reason in
    // `error`) when any step fails.
    bool start(const QString &shotsSuite, QString *error, bool firstRun = true) {
        m_app = std::make_unique<host::HostApp>();
        m_app->setUp();
        m_app->window()->setQuitFunction([this] { ++m_quits; });
        if (!m_app->startApp(host::HostApp::Interface::Desktop, error, vexo::test::binaryDir() + QStringLiteral("/libApp.so")))
            return false;
        window()->show();
        if (!QTest::qWaitForWindowExposed(window()))
            return fail(error, "the window was not shown");
        window()->requestActivate();
        if (!QTest::qWaitForWindowActive(window()))
            return fail(error, "the window did not become active");
        m_shots = std::make_unique<UiShots>(shotsSuite);
        m_shots->attach(window());
        if (firstRun && !click(QStringLiteral("analyticsConsentDeny")))
            return fail(error, "no welcome page");
        return true;
    }
    // How often the app let the window's quit go through (its exit handler said yes).
    int quits() const { return m_quits; }

    QQuickWindow *window() const { return m_app->window(); }
    UiShots &shots() const { return *m_shots; }
    Navigator *nav() const { return DesktopRootModel::instance()->navigator(); }
    AppState *state() const { return AppState::instance(); }

    // The visible item of that name.
    QQuickItem *find(const QString &name) const { return findIn(window()->contentItem(), name); }
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *hit = findIn(child, name))
                return hit;
        return nullptr;
    }
    // Pushes the player page on a title from its start; true once the page is pushed.
    bool openTitle(const ItemPtr &title) const {
        PageRoute r{QString::fromLatin1(route::player), title, {}, std::nullopt, true};
        auto target = std::make_shared<VodTarget>();
        target->item = title;
        r.vod = target;
        const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r);
        return page && nav()->pushUrl(page->url, page->properties);
    }
    // The player screen's model while a player page is shown, else null.
    PlayerScreenModel *playerModel() const {
        QQuickItem *screen = find(QStringLiteral("playerScreen"));
        return screen ? screen->property("model").value<PlayerScreenModel *>() : nullptr;
    }
    // The text the player's subtitle overlay shows.
    QString subtitleText() const {
        QQuickItem *overlay = find(QStringLiteral("playerSubtitleOverlay"));
        return overlay ? overlay->property("text").toString() : QString();
    }
    // Only the top page takes input: waits until it is the named one and its transition ended.
    bool settledOn(const QString &name) const {
        return waitFor([&] {
            QQuickItem *top = nav()->currentItem();
            return top && top->objectName() == name && nav()->currentRoute()->status() == NavRoute::Status::completed;
        }, kHangMs);
    }
    // Waits for the item and for its place to hold still over two frames (a list rebuilt or a
    // bar that collapses moves rows under the pointer), then clicks its centre.
    bool click(const QString &name) const {
        QPointF centre(-1, -1);
        int still = 0;
        const bool placed = waitFor([&] {
            QQuickItem *item = find(name);
            if (!item) {
                still = 0;
                return false;
            }
            const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            still = now == centre ? still + 1 : 0;
            centre = now;
            if (still < 2) {
                QTest::qWait(16);
                return false;
            }
            return true;
        });
        if (!placed)
            return false;
        // The pointer comes to the item before it clicks, as a hand on a mouse brings it.
        QTest::mouseMove(window(), centre.toPoint());
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    // Clicks the named text field and types `text` in place of what it held; true when the
    // field then holds it.
    bool typeInto(const QString &name, const QString &text) const {
        if (!click(name))
            return false;
        QQuickItem *input = find(name);
        if (!waitFor([&] { return input->hasActiveFocus(); }))
            return false;
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
        return input->property("text").toString() == text;
    }
    // The colour the window shows at a point given as fractions of its width and height.
    QColor colourAt(double x, double y) const {
        const QImage shot = window()->grabWindow();
        return shot.isNull() ? QColor() : shot.pixelColor(int(shot.width() * x), int(shot.height() * y));
    }

    // Saves the profile and opens it; true once its catalog is ready and the load is idle.
    bool openAccount(const Profile &profile) const {
        const auto written = await(state()->profiles().upsert(profile));
        if (!written || written->has_value())
            return false;
        state()->openProfile(profile);
        return waitFor([&] {
            return state()->catalogStatusValue() == CatalogStatus::ready && state()->phase() == LoadPhase::idle;
        }, kHangMs);
    }
    // Deletes the saved profiles, so the key store keeps nothing of the test.
    void removeProfiles() const {
        if (!state() || !state()->hasSettings())
            return;
        const QList<Profile> saved = state()->profiles().profiles();
        for (const Profile &p : saved)
            await(state()->profiles().remove(p.id()));
    }
    static void removeServers() { removeSavedServers(); }

private:
    static bool fail(QString *error, const char *why) {
        if (error)
            *error = QString::fromUtf8(why);
        return false;
    }

    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<UiShots> m_shots;
    int m_quits = 0;
};

}  // namespace vexo::test
