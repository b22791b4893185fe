// "Send to a TV or another device" in the real desktop window, reached from Settings' row as a
// user would, against the maker's stand-in over HTTPS on 127.0.0.1. The TV is played by a real
// receiver in this process waiting with a code. The code is typed key by key; what the form
// shows, the delivery and its answer, and the failures. Screenshots of every step in the three
// themes land in $VEXO_SHOTS_DIR/send-to-tv.
#include "features/device_identity.h"
#include "features/handoff/handoff_receiver.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "ui/real_app.h"
#include "ui/shell/shell_nav.h"
#include "ui/transfer/send_to_tv_screen.h"

#include <QtTest>

using namespace vexo;
using Script = test::MakerMailbox::Script;

namespace {
const QString kTvId = QStringLiteral("LIVINGROOMTV");
const QString kTvSecret = QStringLiteral("00112233445566778899aabbccddeeff");
}  // namespace

class TestSendToTvApp : public QObject {
    Q_OBJECT
    test::RealApp m_app;
    test::DataDir m_data;
    std::unique_ptr<test::MakerFixture> m_maker;
    std::unique_ptr<test::TlsFront> m_front;
    std::unique_ptr<HandoffReceiver> m_tv;
    bool m_accepted = false;

    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    bool shows(const QString &name) { return test::waitFor([&] { return find(name) != nullptr; }, 20000); }
    SendToTvScreen *page() const {
        QQuickItem *p = find(QStringLiteral("sendToTvScreen"));
        return p ? p->property("model").value<SendToTvScreen *>() : nullptr;
    }
    bool step(const char *name) {
        return test::waitFor([&] { return page() && page()->stepName() == QLatin1String(name); }, 20000);
    }
    void shots(const QString &name) {
        QTest::mouseMove(m_app.window(), QPoint(5, 5));
        m_app.shots().settle();
        QVERIFY(m_app.shots().grabAllLooks(name, AppBackdrop::plain).size() >= 3);
    }
    // The TV, waiting with a code.
    QString tvCode() {
        HandoffReceiver::Collaborators c;
        c.base = QUrl(m_front->baseUrl());
        c.device.id = [] { return std::optional<QString>(kTvId); };
        c.device.secret = [] { return std::optional<QString>(kTvSecret); };
        c.device.platform = [] { return QStringLiteral("android-tv"); };
        c.apply = [this](HandoffPayload, bool) -> QCoro::Task<HandoffApplied> {
            m_accepted = true;
            co_return HandoffApplied{};
        };
        m_tv = std::make_unique<HandoffReceiver>(c);
        m_tv->start();
        if (!test::waitFor([&] { return m_tv->stage() == HandoffStage::waiting; }, 20000))
            return {};
        return m_tv->codeText();
    }
    void openFromSettings() {
        ShellNav::instance()->setTab(ShellNav::settings);
        QVERIFY(shows(QStringLiteral("settingsScreen")));
        QVERIFY(m_app.click(QStringLiteral("settingsSendToTv")));
        QVERIFY(m_app.settledOn(QStringLiteral("sendToTvScreen")));
        QVERIFY(step("connect"));
    }
    // Types into the code field key by key, as a user would.
    void typeCode(const QString &text) {
        QVERIFY(m_app.click(QStringLiteral("handoffCode")));
        QTest::keyClick(m_app.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_app.window(), Qt::Key_Backspace);
        for (const QChar c : text)
            QTest::keyClick(m_app.window(), c.toLatin1());
    }
    void popToFirst() {
        m_app.nav()->popUntil(m_app.nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }));
        test::settle(300);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(test::TestCa::trustInProcess());
        m_maker = std::make_unique<test::MakerFixture>();
        m_front = std::make_unique<test::TlsFront>(m_maker->port());
        QVERIFY(m_front->listen());
        m_maker->mailbox.registerDevice(kTvId, kTvSecret);
        DeviceIdentity::instance()->apiBase = QUrl(m_front->baseUrl());
        handoffAddresses() = {QUrl(m_front->baseUrl()), QStringLiteral("https://vexo.example")};
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("send-to-tv"), &error), qPrintable(error));
        m_app.nav()->setPageTransitionMs(0);
        const auto written = test::await(m_app.state()->profiles().upsertAll(
            {Profile(QStringLiteral("pliving"), QStringLiteral("Living room"), QStringLiteral("http://tv.example:8080"),
                     QStringLiteral("dora"), QStringLiteral("s3cret"), ProfileKind::xtream),
             Profile(QStringLiteral("plist"), QStringLiteral("Free list"), QStringLiteral("http://lists.example/free.m3u"), QString(),
                     QString(), ProfileKind::m3u)}));
        QVERIFY(written && !written->has_value());
    }
    void cleanup() {
        if (m_app.nav()->depth() > 1)
            popToFirst();
    }
    void cleanupTestCase() {
        m_tv.reset();
        m_app.removeProfiles();
    }

    void fromSettingsToReceived() {
        openFromSettings();
        shots(QStringLiteral("connect"));
        // Seven characters: the 8-character text, the field keeps the focus.
        typeCode(QStringLiteral("abcdefg"));
        QCOMPARE(find(QStringLiteral("handoffCode"))->property("text").toString(), QStringLiteral("ABCD-EFG"));
        QTest::keyClick(m_app.window(), Qt::Key_Return);
        QVERIFY(shows(QStringLiteral("handoffCodeError")));
        QCOMPARE(find(QStringLiteral("handoffCodeError"))->property("text").toString(),
                 QStringLiteral("Enter the 8-character code shown under the QR code."));
        QVERIFY(find(QStringLiteral("handoffCode"))->hasActiveFocus());
        shots(QStringLiteral("connect-error"));

        const QString code = tvCode();
        typeCode(code.toLower().remove(QLatin1Char('-')));
        QCOMPARE(find(QStringLiteral("handoffCode"))->property("text").toString(), code);
        QVERIFY(m_app.click(QStringLiteral("handoffCodeGo")));
        QVERIFY(step("form"));
        QVERIFY(shows(QStringLiteral("handoffTarget")));
        QVERIFY(shows(QStringLiteral("handoffAccount-pliving")));
        QVERIFY(shows(QStringLiteral("handoffAccount-plist")));
        QVERIFY(!find(QStringLiteral("handoffPin")));      // no PIN on this computer
        QVERIFY(!find(QStringLiteral("handoffServers")));  // no saved server
        QCOMPARE(find(QStringLiteral("handoffSecurity"))->property("text").toString(),
                 QStringLiteral("Security code: ") + m_tv->securityCode());
        shots(QStringLiteral("form"));
        // Nothing chosen: Send is off.
        QVERIFY(m_app.click(QStringLiteral("handoffAccount-plist")));
        QVERIFY(m_app.click(QStringLiteral("handoffAccount-pliving")));
        QVERIFY(m_app.click(QStringLiteral("handoffSettingsSwitch")));
        QVERIFY(test::waitFor([&] { return !find(QStringLiteral("handoffSend"))->isEnabled(); }));
        QVERIFY(m_app.click(QStringLiteral("handoffAccount-pliving")));
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("handoffSend"))->isEnabled(); }));

        QVERIFY(m_app.click(QStringLiteral("handoffSend")));
        QVERIFY(step("sent"));
        QCOMPARE(find(QStringLiteral("sendBusyText"))->property("text").toString(),
                 QStringLiteral("Sent. Accept it on the TV with the remote."));
        shots(QStringLiteral("sent"));
        // The TV takes it: one account, no settings.
        QVERIFY(test::waitFor([&] { return m_tv->stage() == HandoffStage::received; }, 20000));
        QCOMPARE(m_tv->payload()->accounts.size(), 1);
        QCOMPARE(m_tv->payload()->accounts.first().password, QStringLiteral("s3cret"));
        QVERIFY(m_tv->payload()->settings.empty());
        m_tv->accept();
        QVERIFY(step("received"));
        QVERIFY(m_accepted);
        QVERIFY(shows(QStringLiteral("handoffReceived")));
        shots(QStringLiteral("received"));
        QVERIFY(m_app.click(QStringLiteral("handoffDone")));
        QVERIFY(test::waitFor([&] { return !find(QStringLiteral("sendToTvScreen")); }));
        popToFirst();
    }

    void theFailedStep() {
        openFromSettings();
        typeCode(tvCode());
        QVERIFY(m_app.click(QStringLiteral("handoffCodeGo")));
        QVERIFY(step("form"));
        // A slow mailbox shows "Sending…", then too many tries.
        Script slow = Script::answer(429);
        slow.delayMs = 1500;
        m_maker->mailbox.script("send", slow);
        QVERIFY(m_app.click(QStringLiteral("handoffSend")));
        QVERIFY(step("sending"));
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("sending")).isEmpty());
        QVERIFY(step("failed"));
        QVERIFY(shows(QStringLiteral("handoffRetry")));
        QVERIFY(!find(QStringLiteral("handoffEdit")));
        QCOMPARE(find(QStringLiteral("handoffErrorText"))->property("text").toString(),
                 QStringLiteral("Too many tries. Wait a few minutes and try again."));
        shots(QStringLiteral("failed"));
        QVERIFY(m_app.click(QStringLiteral("handoffRetry")));
        QVERIFY(step("sent"));
        QCOMPARE(m_maker->mailbox.requestsOf("send").last().json()["blob"], m_maker->mailbox.requestsOf("send").at(
                     m_maker->mailbox.requestsOf("send").size() - 2).json()["blob"]);
        // "Or type the code…" after a refusal from the TV.
        QVERIFY(test::waitFor([&] { return m_tv->stage() == HandoffStage::received; }, 20000));
        m_tv->reject();
        QVERIFY(step("failed"));
        QCOMPARE(find(QStringLiteral("handoffErrorText"))->property("text").toString(),
                 QStringLiteral("The device refused it, or couldn't read it."));
        QVERIFY(!find(QStringLiteral("handoffRetry")));
        shots(QStringLiteral("refused"));
        QVERIFY(m_app.click(QStringLiteral("handoffAgain")));
        QVERIFY(step("connect"));
        QVERIFY(find(QStringLiteral("handoffCode"))->property("text").toString().isEmpty());
        popToFirst();
    }
};

QTEST_MAIN(TestSendToTvApp)
#include "tst_send_to_tv_gui.moc"
