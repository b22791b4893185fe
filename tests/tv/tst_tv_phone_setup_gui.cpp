// "Set up with your phone" in the real TV window under Xvfb, reached from the home of a TV
// without an account and driven with the remote's keys, against the maker's stand-in over HTTPS
// on 127.0.0.1 and the real identity: the code and its QR (read back with zbarimg), the question
// and its answers, the security codes (the TV's key code while it waits, the sender's code beside
// what arrived), a mailbox that forges an offer, the unbound failure with "Add IPTV account", the
// expired view, and Accept putting the home with the new account in place of the stack.
// Screenshots in the three themes land in $VEXO_SHOTS_DIR/tv-phone-setup; the codes also in Turkish.
#include "data/stores/app_theme_variant.h"
#include "features/adult_lock.h"
#include "features/device_identity.h"
#include "features/handoff/handoff_codes.h"
#include "features/handoff/handoff_receiver.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/provider_fixture.h"
#include "fixtures/tls_front.h"
#include "host_app.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/handoff_receive_model.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/handoff_sender.h"
#include "support/test_support.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QScopeGuard>
#include <QtTest>

using namespace vexo;

class TestTvPhoneSetupApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::MakerFixture> m_maker;
    std::unique_ptr<test::TlsFront> m_front;
    std::unique_ptr<test::ProviderFixture> m_provider;
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    bool shows(const QString &name) { return test::waitFor([&] { return find(name) != nullptr; }, 20000); }
    HandoffReceiveModel *page() const {
        QQuickItem *p = find(QStringLiteral("tvPhoneSetupScreen"));
        return p ? p->property("model").value<HandoffReceiveModel *>() : nullptr;
    }
    bool stage(const char *name) {
        return test::waitFor([&] { return page() && page()->stageName() == QLatin1String(name); }, 30000);
    }
    bool focusedOn(const QString &name) { return test::waitFor([&] { return m_tv.focused() == name; }); }
    void shots(const QString &name) {
        for (AppThemeVariant v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            QVERIFY(!m_shots->grab(name + QLatin1Char('-') + appThemeVariantName(v)).isEmpty());
        }
        m_shots->setLooks(AppThemeVariant::black);
    }
    // The home of a TV without an account: its "Set up with your phone".
    void openFromHome() {
        QVERIFY(shows(QStringLiteral("tvHomeSetupWithPhone")));
        QVERIFY(m_tv.focusOn(QStringLiteral("tvHomeSetupWithPhone")));
        m_tv.key(Qt::Key_Return);
        QVERIFY(shows(QStringLiteral("tvPhoneSetupScreen")));
    }
    void backHome() {
        if (nav()->depth() > 1)
            nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        test::settle(100);
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        QVERIFY(test::TestCa::trustInProcess());
        m_lock = test::installTvTestLock(&m_pins);
        m_maker = std::make_unique<test::MakerFixture>();
        m_front = std::make_unique<test::TlsFront>(m_maker->port());
        QVERIFY(m_front->listen());
        DeviceIdentity::instance()->apiBase = QUrl(m_front->baseUrl());
        handoffAddresses() = {QUrl(m_front->baseUrl()), QStringLiteral("https://vexo.example")};
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(4, 4, 2);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }, test::kHangMs));
        if (find("tvAnalyticsWelcome")) {
            m_tv.key(Qt::Key_Left);
            m_tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }, test::kHangMs));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-phone-setup"));
        m_shots->attach(window());
        nav()->setPageTransitionMs(0);
    }
    // Each test starts on the home, whatever the one before left.
    void cleanup() { backHome(); }
    void cleanupTestCase() {
        test::TvWindowDriver::removeSavedProfiles();
        m_shots.reset();
        AdultLock::setInstance(nullptr);
        m_app.reset();
    }

    // No network: "Preparing the code…", then the network text and "Try again", focused.
    void withoutTheMakerTheNetworkTextShows() {
        const HandoffAddresses kept = handoffAddresses();
        handoffAddresses().api = QUrl();
        openFromHome();
        QVERIFY(stage("failed"));
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupRetry")));
        QCOMPARE(page()->failureText(), QStringLiteral("Couldn't reach Vexo Player's server. Check the internet connection and try again."));
        shots(QStringLiteral("network"));
        // "Try again" asks again and, still without an address, fails the same way.
        const qsizetype opens = m_maker->mailbox.requestsOf("open").size();
        m_tv.key(Qt::Key_Return);
        QVERIFY(stage("failed"));
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupRetry")));
        QCOMPARE(m_maker->mailbox.requestsOf("open").size(), opens);
        handoffAddresses() = kept;
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find(QStringLiteral("tvPhoneSetupScreen")); }));
        backHome();
    }

    void theCodeTheQuestionAndRefuse() {
        openFromHome();
        QVERIFY(stage("waiting"));
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupCancel")));
        const auto *session = m_maker->mailbox.lastSession();
        const QString link = QStringLiteral("https://vexo.example/tv#1.") + session->sid + '.' + session->pub;
        QVERIFY(shows(QStringLiteral("tvPhoneSetupQr")));
        m_shots->settle();
        QCOMPARE(test::decodeQr(window(), find(QStringLiteral("tvPhoneSetupQr"))), link);
        QCOMPARE(find(QStringLiteral("tvPhoneSetupCodeText"))->property("text").toString(), DeviceCode::format(session->code));
        QCOMPARE(page()->spokenCode().size(), 15);
        // The key code the sending device shows before it sends, and what to do with it.
        QCOMPARE(find(QStringLiteral("tvPhoneSetupSecurityText"))->property("text").toString(), handoffKeyCode(b64uDecode(session->pub)));
        QCOMPARE(find(QStringLiteral("tvPhoneSetupSecurityHint"))->property("text").toString(),
                 QStringLiteral("The sending device shows this code before it sends anything. Send only if both codes are the same."));
        shots(QStringLiteral("waiting"));

        HandoffPayload p;
        p.accounts = {test::xtreamAccount(QStringLiteral("Living room"), m_provider->baseUrl(), m_provider->username(),
                                          m_provider->password())};
        QString delivery;
        QVERIFY(test::sendToCode(QUrl(m_front->baseUrl()), page()->code(), p, &delivery));
        QVERIFY(stage("received"));
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupAccept")));
        // The sender's code beside the question.
        QVERIFY(shows(QStringLiteral("tvPhoneSetupOfferCodeText")));
        QCOMPARE(find(QStringLiteral("tvPhoneSetupOfferCodeText"))->property("text").toString(), delivery);
        QCOMPARE(find(QStringLiteral("tvPhoneSetupOfferCodeHint"))->property("text").toString(),
                 QStringLiteral("Accept only if the sending device shows this code"));
        shots(QStringLiteral("question"));
        const QString code = page()->code();
        m_tv.key(Qt::Key_Right);
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupRefuse")));
        m_tv.key(Qt::Key_Return);
        QVERIFY(stage("waiting"));
        QVERIFY(page()->code() != code);
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupCancel")));
        QCOMPARE(m_maker->mailbox.requestsOf("ack").last().json()["ok"], Json(false));

        // Leaving while the question shows refuses what arrived.
        QVERIFY(test::sendToCode(QUrl(m_front->baseUrl()), page()->code(), p));
        QVERIFY(stage("received"));
        const qsizetype acks = m_maker->mailbox.requestsOf("ack").size();
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find(QStringLiteral("tvPhoneSetupScreen")); }));
        QVERIFY(test::waitFor([&] { return m_maker->mailbox.requestsOf("ack").size() == acks + 1; }, 20000));
        QCOMPARE(m_maker->mailbox.requestsOf("ack").last().json()["ok"], Json(false));
        QVERIFY(AppState::instance()->profiles().profiles().isEmpty());
        backHome();
    }

    // A mailbox that forges: with nobody sending, an offer arrives; its code is one no sending
    // device shows, and the TV says to compare it. Refused with the remote, nothing of it is
    // saved. The code and the offer in English and Turkish.
    void aForgedOfferShowsItsOwnCode() {
        m_maker->mailbox.hostility = test::MakerMailbox::Hostility::forge;
        auto restore = qScopeGuard([this] {
            m_maker->mailbox.hostility = test::MakerMailbox::Hostility::none;
            UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        });
        m_shots->setLooks(AppThemeVariant::dark);
        openFromHome();
        QVERIFY(stage("waiting"));
        QVERIFY(shows(QStringLiteral("tvPhoneSetupSecurityText")));
        m_shots->settle();
        QVERIFY(!m_shots->grab(QStringLiteral("waiting-code-en")).isEmpty());
        QVERIFY(stage("received"));
        QVERIFY(!m_maker->mailbox.lastSession()->blob);  // nobody sent to this session
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupAccept")));
        QVERIFY(shows(QStringLiteral("tvPhoneSetupOfferCodeText")));
        QCOMPARE(find(QStringLiteral("tvPhoneSetupOfferCodeText"))->property("text").toString(),
                 m_maker->mailbox.lastSession()->ownDeliveryCode);
        QCOMPARE(find(QStringLiteral("tvPhoneSetupOfferCodeHint"))->property("text").toString(),
                 QStringLiteral("Accept only if the sending device shows this code"));
        m_shots->settle();
        QVERIFY(!m_shots->grab(QStringLiteral("offer-code-en")).isEmpty());
        UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish));
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("tvPhoneSetupOfferCodeHint"))->property("text").toString() ==
                                          QStringLiteral("Yalnızca gönderen cihaz bu kodu gösteriyorsa kabul edin"); }));
        m_shots->settle();
        QVERIFY(!m_shots->grab(QStringLiteral("offer-code-tr")).isEmpty());
        m_maker->mailbox.hostility = test::MakerMailbox::Hostility::none;
        m_tv.key(Qt::Key_Right);
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupRefuse")));
        m_tv.key(Qt::Key_Return);
        QVERIFY(stage("waiting"));
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("tvPhoneSetupSecurityHint")) &&
                                          find(QStringLiteral("tvPhoneSetupSecurityHint"))->property("text").toString() ==
                                              QStringLiteral("Gönderen cihaz bir şey göndermeden önce bu kodu gösterir. Yalnızca iki kod aynıysa gönderin."); }));
        m_shots->settle();
        QVERIFY(!m_shots->grab(QStringLiteral("waiting-code-tr")).isEmpty());
        QCOMPARE(m_maker->mailbox.requestsOf("ack").last().json()["ok"], Json(false));
        QVERIFY(AppState::instance()->profiles().profiles().isEmpty());
        m_shots->setLooks(AppThemeVariant::black);
    }

    // "Preparing the code…" while the mailbox opens the session.
    void preparingTheCode() {
        test::MakerMailbox::Script slow = test::MakerMailbox::Script::answer(200);
        slow.delayMs = 2500;
        slow.body = QByteArrayLiteral("{\"sid\":\"AbCdEfGhIjKlMn_-\",\"code\":\"ABCDEFGH\",\"expires_in\":600}");
        m_maker->mailbox.script("open", slow);
        openFromHome();
        QVERIFY(stage("opening"));
        QVERIFY(shows(QStringLiteral("tvPhoneSetupBusy")));
        shots(QStringLiteral("opening"));
        QVERIFY(stage("waiting"));
        QCOMPARE(page()->code(), QStringLiteral("ABCD-EFGH"));
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupCancel")));
    }

    // The device may not receive yet: "Add IPTV account" puts the form in this page's place.
    void unboundOffersTheFormInstead() {
        const std::optional<QString> id = DeviceIdentity::instance()->deviceId();
        QVERIFY(id);
        m_maker->mailbox.unbound.insert(*id);
        openFromHome();
        QVERIFY(stage("failed"));
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupAddByHand")));
        shots(QStringLiteral("unbound"));
        const int depth = nav()->depth();
        m_tv.key(Qt::Key_Return);
        QVERIFY(shows(QStringLiteral("tvSetupScreen")));
        QVERIFY(test::waitFor([&] { return !find(QStringLiteral("tvPhoneSetupScreen")); }));
        QCOMPARE(nav()->depth(), depth);
        m_maker->mailbox.unbound.remove(*id);
        // Back from the form goes home, not to the phone setup.
        test::settle(200);
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        QVERIFY(!find(QStringLiteral("tvPhoneSetupScreen")));
        // The form's own "Set up with your phone" takes its place the same way.
        QVERIFY(shows(QStringLiteral("tvHomeAddAccount")));
        QVERIFY(m_tv.focusOn(QStringLiteral("tvHomeAddAccount")));
        m_tv.key(Qt::Key_Return);
        QVERIFY(shows(QStringLiteral("tvSetupWithPhone")));
        QVERIFY(m_tv.focusOn(QStringLiteral("tvSetupWithPhone")));
        m_tv.key(Qt::Key_Return);
        QVERIFY(stage("waiting"));
        QCOMPARE(nav()->depth(), depth);
        QVERIFY(!find(QStringLiteral("tvSetupScreen")));
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
    }

    // Three sessions nobody used: the expired view with "New code" focused; it starts over.
    void expiredThenNewCode() {
        m_maker->mailbox.sessionSeconds = 1;
        openFromHome();
        QVERIFY(stage("expired"));
        QVERIFY(m_maker->mailbox.sessionCount() >= 3);
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupNewCode")));
        shots(QStringLiteral("expired"));
        m_maker->mailbox.sessionSeconds = 600;
        m_tv.key(Qt::Key_Return);
        QVERIFY(stage("waiting"));
        backHome();
    }

    // Accept: "Saving…" holds Back; then the home with the account replaces the whole stack.
    void acceptOpensTheHome() {
        openFromHome();
        QVERIFY(stage("waiting"));
        HandoffPayload p;
        p.accounts = {test::xtreamAccount(QStringLiteral("From the phone"), m_provider->baseUrl(), m_provider->username(),
                                          m_provider->password())};
        p.active = 0;
        QVERIFY(test::sendToCode(QUrl(m_front->baseUrl()), page()->code(), p));
        QVERIFY(stage("received"));
        QVERIFY(focusedOn(QStringLiteral("tvPhoneSetupAccept")));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && !find(QStringLiteral("tvPhoneSetupScreen")); }, 30000));
        QVERIFY(AppState::instance()->active());
        QCOMPARE(AppState::instance()->active()->name(), QStringLiteral("From the phone"));
        QVERIFY(test::waitFor([&] { return AppState::instance()->catalog() && !AppState::instance()->catalog()->isEmpty(); }, 30000));
        QVERIFY(shows(QStringLiteral("tvHomeScreen")));
        test::settle(300);
        shots(QStringLiteral("home-after"));
    }
};

QTEST_MAIN(TestTvPhoneSetupApp)
#include "tst_tv_phone_setup_gui.moc"
