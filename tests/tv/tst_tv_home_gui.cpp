// The TV home in the real TV program under Xvfb, against the provider fixture, as a new user
// meets it: the welcome panel of a fresh data folder, the loading panel while the first list
// comes, the menu, tabs and columns by the arrows, and the error panel of a failed first load
// with its buttons. Screenshots of each state in the three theme variants.
#include "core/pbkdf2.h"
#include "data/stores/app_theme_variant.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/tv_root_model.h"
#include "ui/ui_shots.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

class TestTvHomeApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return findIn(window()->contentItem(), name); }
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *hit = findIn(child, name))
                return hit;
        return nullptr;
    }
    QString focused() const {
        QQuickItem *t = TvFocusEngine::instance()->focusedTile(window());
        return t ? t->objectName() : QString();
    }
    bool focusedIs(const QString &name) const {
        return test::waitFor([&] { return focused() == name; });
    }
    void key(int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QGuiApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QGuiApplication::sendEvent(window(), &release);
    }
    int tab() const {
        QQuickItem *home = find("tvHomeScreen");
        QObject *vm = home ? home->property("vm").value<QObject *>() : nullptr;
        return vm ? vm->property("tab").toInt() : -1;
    }
    void shootAll(const QString &name) {
        const struct {
            AppThemeVariant variant;
            const char *suffix;
        } looks[] = {{AppThemeVariant::black, "black"}, {AppThemeVariant::dark, "graphite"}, {AppThemeVariant::light, "light"}};
        for (const auto &look : looks) {
            m_shots->setLooks(look.variant);
            QVERIFY(!m_shots->grab(name + "-" + look.suffix).isEmpty());
        }
        m_shots->setLooks(AppThemeVariant::black);
    }
    Profile profile(const QString &id, const QString &name) const {
        return Profile(id, name, m_provider->baseUrl(), m_provider->username(), m_provider->password(), ProfileKind::xtream);
    }

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        m_lock = std::make_unique<AdultLock>(&m_pins, nullptr);
        AdultLock::setInstance(m_lock.get());
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(40, 30, 12);
        m_app = std::make_unique<host::HostApp>();
        m_app->setUp();
        m_app->window()->setQuitFunction([] {});
        m_app->window()->resize(1280, 720);
        QString error;
        QVERIFY2(m_app->startApp(host::HostApp::Interface::Tv, &error, test::binaryDir() + QStringLiteral("/libApp.so")),
                 qPrintable(error));
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-home"));
        m_shots->attach(window());
    }

    void aFreshFolderShowsTheWelcomePanel() {
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") != nullptr; }, test::kHangMs));
        QVERIFY(focusedIs("tvConsentAllow"));
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        QVERIFY(find("tvHomePanel.welcome"));
        // The panel's first button has the first focus; the others step left to it.
        QVERIFY(focusedIs("tvHomeSetupWithPhone"));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvHomeAddAccount"));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvHomeMedia"));
        key(Qt::Key_Left);
        QVERIFY(focusedIs("tvHomeAddAccount"));
        key(Qt::Key_Left);
        QVERIFY(focusedIs("tvHomeSetupWithPhone"));
        // Left from the panel reaches the menu; right from the menu comes back to the panel.
        key(Qt::Key_Left);
        QVERIFY(focusedIs("menu.live"));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvHomeSetupWithPhone"));
        shootAll("welcome");
        // A button opens its page; back returns to the home with the focus where it was.
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvHomeAddAccount"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 2 && find("placeholderPage") != nullptr; }));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        QVERIFY(focusedIs("tvHomeAddAccount"));
    }

    void anAccountLoadsThenTheMenuAndTabsMoveByArrows() {
        // The login answers slowly, so the first load shows its panel for a while.
        m_provider->setFault(test::ProviderFixture::kLogin, test::Fault::slow(24, 120));
        AppState *state = AppState::instance();
        const Profile p = profile("home1", "Living Room");
        const auto written = test::await(state->profiles().upsert(p));
        QVERIFY(written && !written->has_value());
        state->openProfile(p);
        QVERIFY(test::waitFor([&] { return find("tvHomePanel.loading") != nullptr; }));
        shootAll("loading");
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        m_provider->clearFaults();
        // The panel's button went with the panel: the focus is repaired onto the tab's entry.
        QVERIFY(focusedIs("menu.live"));
        key(Qt::Key_Up);
        QVERIFY(focusedIs("menu.search"));
        key(Qt::Key_Down);
        QVERIFY(focusedIs("menu.live"));
        QVERIFY(find("tvHomeChannels"));
        shootAll("ready-live");
        // Passing over Multiview and resting on Movies shows the Movies tab.
        key(Qt::Key_Down);
        QVERIFY(focusedIs("menu.multiview"));
        key(Qt::Key_Down);
        QVERIFY(focusedIs("menu.movies"));
        QVERIFY(test::waitFor([&] { return tab() == 1; }));
        QVERIFY(test::waitFor([&] { return find("tvHomePosters") != nullptr; }));
        // Right: the category column's All row, then the grid (not the filter chips).
        key(Qt::Key_Right);
        QVERIFY(focusedIs("cat.*"));
        key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvPoster."); }), qPrintable(focused()));
        key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvPoster."); }), qPrintable(focused()));
        // Left steps one tile back, then leaves the grid for the category row, then the menu.
        key(Qt::Key_Left);
        key(Qt::Key_Left);
        QVERIFY(focusedIs("cat.*"));
        key(Qt::Key_Left);
        QVERIFY(focusedIs("menu.movies"));
        shootAll("ready-movies");
        // Back in the menu on another tab shows Live.
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return tab() == 0; }));
        QVERIFY(focusedIs("menu.live"));
        QCOMPARE(nav()->depth(), 1);
    }

    void aFailedFirstLoadShowsTheErrorPanel() {
        m_provider->setFault("get_live_streams", test::Fault::status_(500));
        AppState *state = AppState::instance();
        const Profile p = profile("home2", "Bedroom");
        const auto written = test::await(state->profiles().upsert(p));
        QVERIFY(written && !written->has_value());
        state->openProfile(p);
        QVERIFY(test::waitFor([&] { return find("tvHomePanel.error") != nullptr; }, test::kHangMs));
        QVERIFY(focusedIs("tvHomeRetry"));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvHomeEditAccount"));
        shootAll("error");
        key(Qt::Key_Left);
        QVERIFY(focusedIs("tvHomeRetry"));
        // Try again once the provider answers: the list shows.
        m_provider->clearFaults();
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return focused().startsWith("menu."); }));
    }

    void cleanupTestCase() {
        m_shots.reset();
        AdultLock::setInstance(nullptr);
        m_app.reset();
    }
};

QTEST_MAIN(TestTvHomeApp)
#include "tst_tv_home_gui.moc"
