// The TV's account form in the real TV window under Xvfb, reached from the home's "Add IPTV
// account" as a new user would and typed key by key, against the provider fixture on 127.0.0.1:
// a login link fills the form, a wrong password keeps it with the error, Back during the check
// stops it, Save opens the account; an M3U account edited with a PIN set keeps its link hidden.
#include "core/pbkdf2.h"
#include "data/stores/profile_store.h"
#include "data/stores/app_theme_variant.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/screens/tv_setup_screen.h"
#include "tv/tv_root_model.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QtTest>

using namespace vexo;
using test::Fault;
using test::ProviderFixture;

class TestTvSetupApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<ProviderFixture> m_fixture;
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    TvSetupScreenModel *form() const {
        QQuickItem *page = find("tvSetupScreen");
        return page ? page->property("model").value<TvSetupScreenModel *>() : nullptr;
    }
    // The focus node of a field is its tile.
    bool focusedOn(const QString &field) const {
        QQuickItem *f = find(field);
        QQuickItem *tile = f ? f->property("tile").value<QQuickItem *>() : nullptr;
        return tile && tile->hasActiveFocus();
    }
    bool type(const QString &field, const QString &text) {
        if (!test::waitFor([&] { return focusedOn(field); }))
            return false;
        m_tv.key(Qt::Key_Return);
        if (!test::waitFor([&] { return find(field)->property("editing").toBool() && window()->activeFocusItem() &&
                                        window()->activeFocusItem()->objectName() == "tvTextFieldInput"; }))
            return false;
        // Each character as a key press carrying its text, as a keyboard would send it.
        for (const QChar c : text) {
            const int k = c.isLetterOrNumber() ? int(c.toUpper().unicode()) : int(c.unicode());
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(c));
            QGuiApplication::sendEvent(window(), &press);
            QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, QString(c));
            QGuiApplication::sendEvent(window(), &release);
        }
        m_tv.key(Qt::Key_Return);
        return test::waitFor([&] { return !find(field)->property("editing").toBool(); });
    }
    void openFromHome() {
        QVERIFY(test::waitFor([&] { return find("tvHomeAddAccount") != nullptr; }, test::kHangMs));
        QVERIFY(m_tv.focusOn("tvHomeAddAccount"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return form() != nullptr && nav()->currentRoute()->status() == NavRoute::Status::completed; }));
        QVERIFY(test::waitFor([&] { return focusedOn("setup.url"); }));
    }
    void leaveForm() {
        if (!find("tvSetupScreen"))
            return;
        nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return !find("tvSetupScreen"); }));
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        m_lock = std::make_unique<AdultLock>(&m_pins, nullptr);
        AdultLock::setInstance(m_lock.get());
        m_fixture = std::make_unique<ProviderFixture>();
        m_fixture->setFile("/list.m3u", "#EXTM3U\n#EXTINF:-1 group-title=\"News\",News One\nhttp://127.0.0.1:1/one.ts\n",
                           "audio/x-mpegurl");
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
        // A first run asks about usage data first: "Don't Allow".
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }, test::kHangMs));
        if (find("tvAnalyticsWelcome")) {
            m_tv.key(Qt::Key_Right);
            m_tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }, test::kHangMs));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-setup"));
        m_shots->attach(window());
        nav()->setPageTransitionMs(0);
    }

    void aLoginLinkFillsTheFormAndAWrongPasswordKeepsIt() {
        openFromHome();
        QVERIFY(find("tvSetupWithPhone"));
        QVERIFY(!find("setup.epg"));
        const QString link = m_fixture->baseUrl() + "/get.php?username=" + m_fixture->username() + "&password=wrong-pass";
        QVERIFY(type("setup.url", link));
        QCOMPARE(form()->url(), link);
        // Submitting the link fills the empty fields and moves on to the user name.
        // The field submits after the frame its editing ended in.
        QVERIFY(test::waitFor([&] { return form()->user() == m_fixture->username(); }));
        QCOMPARE(form()->pass(), QString("wrong-pass"));
        QVERIFY(test::waitFor([&] { return focusedOn("setup.user"); }));
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(QStringLiteral("xtream-") + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
        QVERIFY(m_tv.focusOn("setup.save"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSetupConnectError") != nullptr; }, 20000));
        QCOMPARE(find("tvSetupConnectErrorText")->property("text").toString(),
                 QString("Couldn't connect: Wrong username or password."));
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "setup.save"; }));
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(QStringLiteral("connect-error-") + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
        // The form kept everything; only the server part of the link is saved.
        QCOMPARE(form()->build().url(), m_fixture->baseUrl());
        QVERIFY(AppState::instance()->profiles().profiles().isEmpty());
    }

    void backDuringTheCheckStopsItAndSaveOpensTheAccount() {
        QVERIFY(form());
        m_fixture->setFault(ProviderFixture::kLogin, Fault::stallHead());
        form()->setPass(m_fixture->password());
        QVERIFY(m_tv.focusOn("setup.save"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSetupChecking") != nullptr; }));
        QVERIFY(!find("tvSetupWithPhone"));
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !form()->checking(); }));
        QVERIFY(find("tvSetupScreen"));
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "setup.save"; }));

        m_fixture->clearFault(ProviderFixture::kLogin);
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !find("tvSetupScreen"); }, 20000));
        QVERIFY(test::waitFor([&] { return AppState::instance()->active().has_value(); }));
        QCOMPARE(AppState::instance()->active()->name(), QString("127.0.0.1"));
        QCOMPARE(nav()->depth(), 1);
    }

    void anM3uAccountEditedWithAPinKeepsItsLinkHidden() {
        QVERIFY(test::await(m_lock->setPin("2468")));
        const Profile list("p7", "Kitchen", m_fixture->baseUrl() + "/list.m3u", "", "", ProfileKind::m3u);
        [](QQuickItem *context, Profile p) -> QCoro::Task<> { co_await tvOpenSetup(context, p); }(find("tvHomeScreen"), list);
        QVERIFY(test::waitFor([&] { return form() != nullptr; }));
        QVERIFY(test::waitFor([&] { return find("tvSetupShowLink") != nullptr; }));
        QVERIFY(form()->url().isEmpty());
        QCOMPARE(find("tvSetupTitle")->property("text").toString(), QString("Edit IPTV Account"));
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(QStringLiteral("m3u-kept-") + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
        // "Show link" asks the PIN first.
        QVERIFY(m_tv.focusOn("tvSetupShowLink"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvPinPad") != nullptr && m_tv.focused() == "tvPinKey.1"; }));
        m_tv.typeDigits("2468");
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return form()->url() == list.url(); }));
        QVERIFY(test::waitFor([&] { return !find("tvSetupShowLink"); }));
        QVERIFY(test::await(m_lock->removePin()));
        leaveForm();
    }

    void cleanupTestCase() {
        test::TvWindowDriver::removeSavedProfiles();
        m_shots.reset();
        AdultLock::setInstance(nullptr);
        m_app.reset();
        m_fixture.reset();
    }
};

QTEST_MAIN(TestTvSetupApp)
#include "tst_tv_setup_gui.moc"
