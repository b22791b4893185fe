// "Get from another device" in the real desktop window, against the maker's stand-in over HTTPS
// on 127.0.0.1 and the real identity, reached as a new user would: Settings' row and the account
// editor's button. A phone is played by a mailbox client that seals for the key the page's
// session gave; the QR code is read back with zbarimg; a mailbox that forges an offer. Screenshots
// of every stage in the three themes land in $VEXO_SHOTS_DIR/receive-from-phone; the codes also in
// Turkish.
#include "features/device_identity.h"
#include "features/handoff/handoff_codes.h"
#include "features/handoff/handoff_receiver.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/provider_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "state/handoff_receive_model.h"
#include "support/handoff_sender.h"
#include "ui/real_app.h"
#include "ui/shell/shell_nav.h"
#include "ui/widgets/feedback.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

using namespace vexo;
using Script = test::MakerMailbox::Script;

class TestReceiveFromPhoneApp : public QObject {
    Q_OBJECT
    test::RealApp m_app;
    test::DataDir m_data;
    std::unique_ptr<test::MakerFixture> m_maker;
    std::unique_ptr<test::TlsFront> m_front;
    std::unique_ptr<test::ProviderFixture> m_provider;

    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    bool shows(const QString &name) { return test::waitFor([&] { return find(name) != nullptr; }, 20000); }
    HandoffReceiveModel *page() const {
        QQuickItem *p = find(QStringLiteral("receiveFromPhoneScreen"));
        return p ? p->property("model").value<HandoffReceiveModel *>() : nullptr;
    }
    bool stage(const char *name) {
        return test::waitFor([&] { return page() && page()->stageName() == QLatin1String(name); }, 20000);
    }
    void shots(const QString &name) {
        QTest::mouseMove(m_app.window(), QPoint(5, 5));  // no hover, no tooltip
        Feedback::instance()->hideToast();                // nor the message of the test before
        m_app.shots().settle();
        QVERIFY(m_app.shots().grabAllLooks(name, AppBackdrop::plain).size() >= 3);
    }
    // From Settings, as a user: the Settings tab, the row.
    void openFromSettings() {
        ShellNav::instance()->setTab(ShellNav::settings);
        QVERIFY(shows(QStringLiteral("settingsScreen")));
        auto *list = find(QStringLiteral("settingsList"));
        QVERIFY(list);
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("settingsReceive")) != nullptr; }));
        QVERIFY(m_app.click(QStringLiteral("settingsReceive")));
        QVERIFY(m_app.settledOn(QStringLiteral("receiveFromPhoneScreen")));
    }
    void popToFirst() {
        m_app.nav()->popUntil(m_app.nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }));
        test::settle(400);
    }
    HandoffPayload accountPayload() {
        HandoffPayload p;
        p.accounts = {test::xtreamAccount(QStringLiteral("From the phone"), m_provider->baseUrl(), m_provider->username(),
                                          m_provider->password())};
        p.active = 0;
        return p;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(test::TestCa::trustInProcess());
        m_maker = std::make_unique<test::MakerFixture>();
        m_front = std::make_unique<test::TlsFront>(m_maker->port());
        QVERIFY(m_front->listen());
        DeviceIdentity::instance()->apiBase = QUrl(m_front->baseUrl());
        handoffAddresses() = {QUrl(m_front->baseUrl()), QStringLiteral("https://vexo.example")};
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(4, 4, 2);
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("receive-from-phone"), &error), qPrintable(error));
        m_app.nav()->setPageTransitionMs(0);
    }
    void cleanupTestCase() {
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_app.removeProfiles();
    }

    // The whole road of a new user: the code and its QR, a refusal, then an accepted account
    // that opens on Home.
    void fromSettingsToHome() {
        openFromSettings();
        QVERIFY(stage("waiting"));
        QVERIFY(shows(QStringLiteral("handoffReceiveQr")));
        const auto *session = m_maker->mailbox.lastSession();
        QVERIFY(session);
        const QString link = QStringLiteral("https://vexo.example/tv#1.") + session->sid + '.' + session->pub;
        QCOMPARE(page()->link(), link);
        m_app.shots().settle();
        QCOMPARE(test::decodeQr(m_app.window(), find(QStringLiteral("handoffReceiveQr"))), link);
        QCOMPARE(find(QStringLiteral("handoffReceiveCode"))->property("text").toString(), DeviceCode::format(session->code));
        QVERIFY(find(QStringLiteral("receiveValidFor"))->property("text").toString().startsWith(QStringLiteral("Valid for ")));
        // The key code, which the sender shows before it sends.
        QCOMPARE(find(QStringLiteral("receiveSecurityText"))->property("text").toString(), handoffKeyCode(b64uDecode(session->pub)));
        QCOMPARE(find(QStringLiteral("receiveSecurityHint"))->property("text").toString(),
                 QStringLiteral("The sending device shows this code before it sends anything. Send only if both codes are the same."));
        shots(QStringLiteral("waiting"));

        // Refuse: acknowledged, then a new code.
        QString delivery;
        QVERIFY(test::sendToCode(QUrl(m_front->baseUrl()), page()->code(), accountPayload(), &delivery));
        QVERIFY(stage("received"));
        QVERIFY(shows(QStringLiteral("handoffIncoming")));
        QCOMPARE(find(QStringLiteral("handoffIncoming"))->property("text").toString(), QStringLiteral("iPhone is sending 1 account."));
        // The sender's code beside the question.
        QVERIFY(shows(QStringLiteral("handoffOfferCodeText")));
        QCOMPARE(find(QStringLiteral("handoffOfferCodeText"))->property("text").toString(), delivery);
        QCOMPARE(find(QStringLiteral("handoffOfferCodeHint"))->property("text").toString(),
                 QStringLiteral("Accept only if the sending device shows this code"));
        shots(QStringLiteral("received"));
        const QString refusedCode = page()->code();
        QVERIFY(m_app.click(QStringLiteral("handoffReject")));
        QVERIFY(stage("waiting"));
        QVERIFY(page()->code() != refusedCode);
        QCOMPARE(m_maker->mailbox.requestsOf("ack").last().json()["ok"], Json(false));

        // Accept: the account is saved and opened; the first page, Home, the toast.
        QVERIFY(test::sendToCode(QUrl(m_front->baseUrl()), page()->code(), accountPayload()));
        QVERIFY(stage("received"));
        QVERIFY(m_app.click(QStringLiteral("handoffAccept")));
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }, 30000));
        QCOMPARE(ShellNav::instance()->tab(), 0);
        QCOMPARE(Feedback::instance()->toastText(), QStringLiteral("Received from the phone"));
        QVERIFY(m_app.state()->active());
        QCOMPARE(m_app.state()->active()->name(), QStringLiteral("From the phone"));
        QVERIFY(test::waitFor([&] { return m_maker->mailbox.lastSession()->st == QLatin1String("received"); }, 20000));
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("accepted-home")).isEmpty());
        QVERIFY(test::waitFor([&] { return m_app.state()->catalog() && !m_app.state()->catalog()->isEmpty(); }, 30000));
    }

    // A mailbox that forges: an offer arrives with nobody sending, its code is one no sending
    // device shows, and the page says to compare it. Refused, nothing of it is saved. The offer
    // and the waiting code in English and Turkish.
    void aForgedOfferShowsItsOwnCode() {
        const int profilesBefore = int(m_app.state()->profiles().profiles().size());
        m_maker->mailbox.hostility = test::MakerMailbox::Hostility::forge;
        auto restore = qScopeGuard([this] { m_maker->mailbox.hostility = test::MakerMailbox::Hostility::none; });
        m_app.shots().setLooks(AppThemeVariant::dark, AppBackdrop::plain);
        const AppThemeVariant themeBefore = m_app.state()->settings().themeVariant();  // the forgery's is light
        openFromSettings();
        QVERIFY(stage("waiting"));
        QVERIFY(shows(QStringLiteral("receiveSecurityText")));
        QTest::mouseMove(m_app.window(), QPoint(5, 5));
        Feedback::instance()->hideToast();  // the message of the test before
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("waiting-code-en")).isEmpty());
        QVERIFY(stage("received"));
        const auto *session = m_maker->mailbox.lastSession();
        QVERIFY(!session->blob);  // nobody sent to this session
        QVERIFY(shows(QStringLiteral("handoffOfferCodeText")));
        const QString shown = find(QStringLiteral("handoffOfferCodeText"))->property("text").toString();
        QCOMPARE(shown, session->ownDeliveryCode);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{3} \\d{3} \\d{3}$")).match(shown).hasMatch());
        QCOMPARE(find(QStringLiteral("handoffOfferCodeHint"))->property("text").toString(),
                 QStringLiteral("Accept only if the sending device shows this code"));
        QCOMPARE(find(QStringLiteral("handoffIncoming"))->property("text").toString(), QStringLiteral("A computer is sending 1 account and settings."));
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("offer-code-en")).isEmpty());
        UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish));
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("handoffOfferCodeHint"))->property("text").toString() ==
                                          QStringLiteral("Yalnızca gönderen cihaz bu kodu gösteriyorsa kabul edin"); }));
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("offer-code-tr")).isEmpty());
        m_maker->mailbox.hostility = test::MakerMailbox::Hostility::none;
        QVERIFY(m_app.click(QStringLiteral("handoffReject")));
        QVERIFY(stage("waiting"));
        QVERIFY(shows(QStringLiteral("receiveSecurityHint")));
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("receiveSecurityHint"))->property("text").toString() ==
                                          QStringLiteral("Gönderen cihaz bir şey göndermeden önce bu kodu gösterir. Yalnızca iki kod aynıysa gönderin."); }));
        QTest::mouseMove(m_app.window(), QPoint(5, 5));
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("waiting-code-tr")).isEmpty());
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        QCOMPARE(m_maker->mailbox.requestsOf("ack").last().json()["ok"], Json(false));
        QCOMPARE(int(m_app.state()->profiles().profiles().size()), profilesBefore);
        QCOMPARE(m_app.state()->settings().themeVariant(), themeBefore);
        popToFirst();
    }

    // The code view beside the QR from 560 wide, below it when narrower.
    void theLayoutFollowsTheWidth() {
        openFromSettings();
        QVERIFY(stage("waiting"));
        QVERIFY(shows(QStringLiteral("receiveTexts")));
        for (int contentWidth : {559, 560}) {
            const int flick = int(find(QStringLiteral("receiveScroll"))->width());
            m_app.window()->resize(m_app.window()->width() + (contentWidth + 48 - flick), 800);
            QVERIFY(test::waitFor([&] { return int(find(QStringLiteral("receiveContent"))->width()) == contentWidth; }));
            test::settle(100);
            Feedback::instance()->hideToast();
            QQuickItem *qr = find(QStringLiteral("handoffReceiveQr"));
            QQuickItem *texts = find(QStringLiteral("receiveTexts"));
            const QRectF q = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height()));
            const QRectF t = texts->mapRectToScene(QRectF(0, 0, texts->width(), texts->height()));
            QCOMPARE(qr->width(), 240.0);
            if (contentWidth < 560) {
                QVERIFY2(t.top() >= q.bottom(), "the texts stand below the QR code");
            } else {
                QVERIFY2(t.left() >= q.right() + 23.5 && qAbs(t.top() - q.top()) < 1, "the texts stand right of the QR code");
            }
            m_app.shots().settle();
            QVERIFY(!m_app.shots().grab(QStringLiteral("waiting-%1").arg(contentWidth)).isEmpty());
        }
        m_app.window()->resize(1280, 800);
        test::settle(200);
        popToFirst();
    }

    // "Preparing the code…" while the mailbox opens the session.
    void preparingTheCode() {
        Script slow = Script::answer(200);
        slow.delayMs = 2500;
        slow.body = QByteArrayLiteral("{\"sid\":\"AbCdEfGhIjKlMn_-\",\"code\":\"ABCDEFGH\",\"expires_in\":600}");
        m_maker->mailbox.script("open", slow);
        openFromSettings();
        QVERIFY(stage("opening"));
        QVERIFY(shows(QStringLiteral("receiveBusy")));
        QCOMPARE(find(QStringLiteral("receiveBusyText"))->property("text").toString(), QStringLiteral("Preparing the code…"));
        shots(QStringLiteral("opening"));
        QVERIFY(stage("waiting"));
        QCOMPARE(page()->code(), QStringLiteral("ABCD-EFGH"));
        popToFirst();
    }

    // The device may not receive yet: only "OK", which closes the page.
    void unboundOffersOnlyOk() {
        const std::optional<QString> id = DeviceIdentity::instance()->deviceId();
        QVERIFY(id);
        m_maker->mailbox.unbound.insert(*id);
        openFromSettings();
        QVERIFY(stage("failed"));
        QCOMPARE(page()->failureName(), QStringLiteral("unbound"));
        QVERIFY(shows(QStringLiteral("handoffReceiveAction")));
        QCOMPARE(find(QStringLiteral("handoffReceiveAction"))->property("text").toString(), QStringLiteral("\u2713  OK"));
        shots(QStringLiteral("unbound"));
        QVERIFY(m_app.click(QStringLiteral("handoffReceiveAction")));
        QVERIFY(test::waitFor([&] { return !find(QStringLiteral("receiveFromPhoneScreen")); }));
        m_maker->mailbox.unbound.remove(*id);
        popToFirst();
    }

    // Three sessions nobody used: the expired view; "New code" starts over.
    void expiredThenNewCode() {
        m_maker->mailbox.sessionSeconds = 1;
        openFromSettings();
        QVERIFY(test::waitFor([&] { return page() && page()->stageName() == QLatin1String("expired"); }, 30000));
        QCOMPARE(m_maker->mailbox.sessionCount() >= 3, true);
        QVERIFY(shows(QStringLiteral("receiveMessage")));
        shots(QStringLiteral("expired"));
        m_maker->mailbox.sessionSeconds = 600;
        QVERIFY(m_app.click(QStringLiteral("handoffReceiveAction")));
        QVERIFY(stage("waiting"));
        popToFirst();
    }

    // A build without the maker's address: the network text and "Try again".
    void withoutTheMakerTheNetworkTextShows() {
        const HandoffAddresses kept = handoffAddresses();
        handoffAddresses().api = QUrl();
        openFromSettings();
        QVERIFY(stage("failed"));
        QCOMPARE(find(QStringLiteral("receiveMessageText"))->property("text").toString(),
                 QStringLiteral("Couldn't reach Vexo Player's server. Check the internet connection and try again."));
        QCOMPARE(find(QStringLiteral("handoffReceiveAction"))->property("text").toString(), QStringLiteral("\u21BB  Try again"));
        shots(QStringLiteral("network"));
        // "Try again" asks again, and without an address fails the same way.
        QVERIFY(m_app.click(QStringLiteral("handoffReceiveAction")));
        QVERIFY(stage("failed"));
        QCOMPARE(page()->failureName(), QStringLiteral("network"));
        QVERIFY(m_maker->mailbox.requestsOf("open").size() > 0);  // from the earlier tests only
        handoffAddresses() = kept;
        popToFirst();
    }

    // The account editor for a new account offers the same page.
    void theAccountEditorOpensIt() {
        PageRoute edit{QString::fromLatin1(route::profileEdit), {}, {}, std::nullopt, false};
        const std::optional<QmlPage> qml = PageRoutes::instance().qmlPage(edit);
        if (qml)
            m_app.nav()->pushUrl(qml->url, qml->properties);
        else
            m_app.nav()->pushItem(qobject_cast<QQuickItem *>(PageRoutes::instance().make(edit)));
        QVERIFY(m_app.settledOn(QStringLiteral("profileEditScreen")));
        QVERIFY(shows(QStringLiteral("accountFormReceive")));
        QVERIFY(m_app.click(QStringLiteral("accountFormReceive")));
        QVERIFY(m_app.settledOn(QStringLiteral("receiveFromPhoneScreen")));
        QVERIFY(stage("waiting"));
        // Back works while waiting.
        QVERIFY(m_app.click(QStringLiteral("receiveBack")));
        QVERIFY(m_app.settledOn(QStringLiteral("profileEditScreen")));
        popToFirst();
    }
};

QTEST_MAIN(TestReceiveFromPhoneApp)
#include "tst_receive_from_phone_gui.moc"
