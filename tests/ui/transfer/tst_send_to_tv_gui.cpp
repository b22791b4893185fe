// "Send to a TV or another device" in the real desktop window, reached from Settings' row as a
// user would, against the maker's stand-in over HTTPS on 127.0.0.1. The TV is played by a real
// receiver in this process waiting with a code. The code is typed key by key; what the form
// shows, the question whether the TV shows the same security code, the delivery and its answer,
// the failures, and a mailbox that swaps keys. Screenshots of every step in the three themes land
// in $VEXO_SHOTS_DIR/send-to-tv; the codes also in Turkish.
#include "core/pbkdf2.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/device_identity.h"
#include "features/handoff/handoff_apply.h"
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "plugins/secure_storage_plugin.h"
#include "features/handoff/handoff_receiver.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "ui/real_app.h"
#include "ui/shell/shell_nav.h"
#include "ui/transfer/send_to_tv_screen.h"

#include <QClipboard>
#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

using namespace vexo;
using Script = test::MakerMailbox::Script;

namespace {
// One identity serves the whole run: initTestCase() registers this pair with the mailbox, and each
// receiver made later, in tvCode() or by hand, presents the same pair.
const QString kTvId = QStringLiteral("LIVINGROOMTV");
const QString kTvSecret = QStringLiteral("00112233445566778899aabbccddeeff");
}  // namespace

// One app, one mailbox and one TLS front serve all the tests, so the requests the mailbox
// recorded, the saved accounts and the PIN carry over from one slot to the next. Members are
// destroyed in reverse order: the receiver goes before the front it talks to, and the front before
// the fixture whose port it was given.
class TestSendToTvApp : public QObject {
    Q_OBJECT
    test::RealApp m_app;
    // The app's own data folder as the tests see it; everythingArrivesOnTheOtherSide() later reads
    // each file under it, looking for passwords.
    test::DataDir m_data;
    std::unique_ptr<test::MakerFixture> m_maker;
    std::unique_ptr<test::TlsFront> m_front;
    std::unique_ptr<HandoffReceiver> m_tv;
    // Written only by the apply callback in tvCode(), so it tells that the TV went on to apply the
    // payload and did not merely receive it. Nothing sets it back to false.
    bool m_accepted = false;

    // Looks the item up anew on each call and gives null when there is none, so a result is
    // dereferenced only after shows() or step() has proved that the item is there.
    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    // Waits for the item to exist, not to be visible. Dialog buttons therefore get a second wait
    // on isVisible() before they are clicked.
    bool shows(const QString &name) { return test::waitFor([&] { return find(name) != nullptr; }, 20000); }
    // The model behind the page, or null while the page is not open. Ask again after each
    // navigation instead of keeping the pointer, since the page may be gone by then.
    SendToTvScreen *page() const {
        QQuickItem *p = find(QStringLiteral("sendToTvScreen"));
        return p ? p->property("model").value<SendToTvScreen *>() : nullptr;
    }
    // The 20 s limit has to stay above the 10 s delays scripted below, or a slowed answer would
    // count as a failure. A step that passes quickly can be missed altogether, so tests that want
    // to see "loading" or "sending" slow the mailbox first.
    bool step(const char *name) {
        return test::waitFor([&] { return page() && page()->stepName() == QLatin1String(name); }, 20000);
    }
    // The mouse goes to a corner first so that no control is pictured in its hover state. Taking
    // the pictures changes the app's theme and leaves it changed, which matters to a test that
    // sends the settings afterwards.
    void shots(const QString &name) {
        QTest::mouseMove(m_app.window(), QPoint(5, 5));
        m_app.shots().settle();
        QVERIFY(m_app.shots().grabAllLooks(name, AppBackdrop::plain).size() >= 3);
    }
    // The TV, waiting with a code.
    QString tvCode() {
        // Builds a receiver from callbacks and waits until it has a code. On a timeout the result
        // is an empty string; a caller that types it without checking fails a little later, when
        // the form does not open.
        HandoffReceiver::Collaborators c;
        c.base = QUrl(m_front->baseUrl());
        c.device.id = [] { return std::optional<QString>(kTvId); };
        c.device.secret = [] { return std::optional<QString>(kTvSecret); };
        c.device.platform = [] { return QStringLiteral("android-tv"); };
        c.webBase = QStringLiteral("https://vexo.example");
        // Stores nothing and reports an empty result: these tests read what arrived from
        // m_tv->payload() and need only know that the apply step ran.
        c.apply = [this](HandoffPayload, bool) -> QCoro::Task<HandoffApplied> {
            m_accepted = true;
            co_return HandoffApplied{};
        };
        // Each call replaces the receiver of the call before, so m_tv belongs to the code returned
        // last. Read its keyCode(), linkText() and stage() only together with that code.
        m_tv = std::make_unique<HandoffReceiver>(c);
        m_tv->start();
        if (!test::waitFor([&] { return m_tv->stage() == HandoffStage::waiting; }, 20000))
            return {};
        return m_tv->codeText();
    }
    // Expects to start with only the first page open, which popToFirst() and cleanup() see to. A
    // failed QVERIFY in a helper like this leaves just the helper: the failure is recorded, but
    // the calling test runs on.
    void openFromSettings() {
        ShellNav::instance()->setTab(ShellNav::settings);
        QVERIFY(shows(QStringLiteral("settingsScreen")));
        QVERIFY(m_app.click(QStringLiteral("settingsSendToTv")));
        QVERIFY(m_app.settledOn(QStringLiteral("sendToTvScreen")));
        QVERIFY(step("connect"));
    }
    // Types into the code field key by key, as a user would.
    void typeCode(const QString &text) {
        // The click gives the field the focus, and select-all with Backspace empties it, so a
        // second call replaces the earlier text instead of adding to it.
        QVERIFY(m_app.click(QStringLiteral("handoffCode")));
        QTest::keyClick(m_app.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_app.window(), Qt::Key_Backspace);
        // A dash in the text does no harm, because the field drops typed dashes and sets its own:
        // after "abcd" the "-" vanishes, and the next "e" makes "ABCD-E".
        for (const QChar c : text)
            QTest::keyClick(m_app.window(), c.toLatin1());
    }
    // "Send", then the question whether the TV shows the same code, answered with its button.
    void sendAndConfirm(bool same = true) {
        // Only for a receiver found by its typed code. After a pasted link no question comes up,
        // and the wait for confirmYes would run out.
        QVERIFY(m_app.click(QStringLiteral("handoffSend")));
        QVERIFY(shows(QStringLiteral("confirmYes")));
        // The button can exist before the dialog shows it, and a click on a hidden item would not
        // reach it.
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("confirmYes"))->isVisible(); }));
        test::settle(300);  // the dialog's opening
        QVERIFY(m_app.click(same ? QStringLiteral("confirmYes") : QStringLiteral("confirmNo")));
    }
    // Leaves every page above the first one, however many there are, then waits a moment so that
    // the next click does not meet a page still being taken down.
    void popToFirst() {
        m_app.nav()->popUntil(m_app.nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }));
        test::settle(300);
    }

private Q_SLOTS:
    void initTestCase() {
        // The app and the receivers all run in this process and speak HTTPS to the front, so the
        // test certificate authority has to be trusted before the first connection.
        QVERIFY(test::TestCa::trustInProcess());
        m_maker = std::make_unique<test::MakerFixture>();
        // The front carries the TLS side and passes on to the fixture's port. It must listen
        // before its baseUrl() is handed out below.
        m_front = std::make_unique<test::TlsFront>(m_maker->port());
        QVERIFY(m_front->listen());
        m_maker->mailbox.registerDevice(kTvId, kTvSecret);
        // Both addresses are set before m_app.start(), so that the app has no chance to use its
        // usual ones. The web address is the same one tvCode() gives the receiver for its QR link.
        DeviceIdentity::instance()->apiBase = QUrl(m_front->baseUrl());
        handoffAddresses() = {QUrl(m_front->baseUrl()), QStringLiteral("https://vexo.example")};
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("send-to-tv"), &error), qPrintable(error));
        // Without page transitions a click straight after a navigation lands on an item that
        // already stands in its final place.
        m_app.nav()->setPageTransitionMs(0);
        // The first test expects no row for servers in the form, so servers saved earlier must go
        // before it runs.
        test::RealApp::removeServers();
        // One account with a password and one playlist without: the first shows that passwords
        // travel, and together they make the "2 accounts" the receiver announces later.
        const auto written = test::await(m_app.state()->profiles().upsertAll(
            {Profile(QStringLiteral("pliving"), QStringLiteral("Living room"), QStringLiteral("http://tv.example:8080"),
                     QStringLiteral("dora"), QStringLiteral("s3cret"), ProfileKind::xtream),
             Profile(QStringLiteral("plist"), QStringLiteral("Free list"), QStringLiteral("http://lists.example/free.m3u"), QString(),
                     QString(), ProfileKind::m3u)}));
        // Two layers: the await must have finished, and the result inside it must be empty. A
        // value inside counts as a failed write.
        QVERIFY(written && !written->has_value());
    }
    // Runs after a failed test too, so that a page left open halfway does not stop the next test
    // from reaching Settings.
    void cleanup() {
        if (m_app.nav()->depth() > 1)
            popToFirst();
    }
    void cleanupTestCase() {
        // The receiver goes first, while the front and the mailbox it talks to are still there.
        m_tv.reset();
        m_app.removeProfiles();
    }

    void fromSettingsToReceived() {
        openFromSettings();
        shots(QStringLiteral("connect"));
        // Seven characters: the 8-character text, the field keeps the focus.
        typeCode(QStringLiteral("abcdefg"));
        // The field puts the dash after the fourth character and turns letters to upper case, so
        // seven typed letters read "ABCD-EFG", one short of a full code.
        QCOMPARE(find(QStringLiteral("handoffCode"))->property("text").toString(), QStringLiteral("ABCD-EFG"));
        QTest::keyClick(m_app.window(), Qt::Key_Return);
        QVERIFY(shows(QStringLiteral("handoffCodeError")));
        QCOMPARE(find(QStringLiteral("handoffCodeError"))->property("text").toString(),
                 QStringLiteral("Enter the 8-character code shown under the QR code."));
        QVERIFY(find(QStringLiteral("handoffCode"))->hasActiveFocus());
        shots(QStringLiteral("connect-error"));

        const QString code = tvCode();
        // Typed in lower case and without its dash, the code must come out exactly as the TV
        // writes it.
        typeCode(code.toLower().remove(QLatin1Char('-')));
        QCOMPARE(find(QStringLiteral("handoffCode"))->property("text").toString(), code);
        // A mailbox that takes its time: the spinner of the lookup, long enough for its shots.
        const auto *session = m_maker->mailbox.lastSession();
        // Only the timing is changed: the answer repeats the waiting session's real sid and key.
        // Another key here would make the security code in the form differ from the TV's and fail
        // the comparison below. The 10 s leave room for the pictures and stay under the 20 s that
        // step() waits.
        Script slow;
        slow.delayMs = 10000;
        slow.body = QByteArray::fromStdString(Json{{"sid", session->sid.toStdString()}, {"platform", "android-tv"},
                                                   {"state", "waiting"}, {"pub", session->pub.toStdString()}}.dump());
        m_maker->mailbox.script("info", slow);
        QVERIFY(m_app.click(QStringLiteral("handoffCodeGo")));
        QVERIFY(step("loading"));
        shots(QStringLiteral("loading"));
        QCOMPARE(page()->stepName(), QStringLiteral("loading"));  // the shots show the spinner
        QVERIFY(step("form"));
        QVERIFY(shows(QStringLiteral("handoffTarget")));
        QVERIFY(shows(QStringLiteral("handoffAccount-pliving")));
        QVERIFY(shows(QStringLiteral("handoffAccount-plist")));
        // An absence is checked without waiting, which is sound only because the account rows
        // above have already shown that the form is built.
        QVERIFY(!find(QStringLiteral("handoffPin")));      // no PIN on this computer
        QVERIFY(!find(QStringLiteral("handoffServers")));  // no saved server
        // The TV's key code, large, beside what to do with it.
        QCOMPARE(find(QStringLiteral("handoffSecurityText"))->property("text").toString(), m_tv->keyCode());
        QCOMPARE(find(QStringLiteral("handoffSecurityHint"))->property("text").toString(),
                 QStringLiteral("Check that the TV shows this security code. Send only if it is the same."));
        shots(QStringLiteral("form"));
        // Nothing chosen: Send is off.
        QVERIFY(m_app.click(QStringLiteral("handoffAccount-plist")));
        QVERIFY(m_app.click(QStringLiteral("handoffAccount-pliving")));
        QVERIFY(m_app.click(QStringLiteral("handoffSettingsSwitch")));
        QVERIFY(test::waitFor([&] { return !find(QStringLiteral("handoffSend"))->isEnabled(); }));
        QVERIFY(m_app.click(QStringLiteral("handoffAccount-pliving")));
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("handoffSend"))->isEnabled(); }));

        // Nothing is sealed before the user says the TV shows the same code.
        QVERIFY(m_app.click(QStringLiteral("handoffSend")));
        QVERIFY(shows(QStringLiteral("confirmMessage")));
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("confirmYes"))->isVisible(); }));
        QVERIFY(find(QStringLiteral("confirmMessage"))->property("text").toString().startsWith(m_tv->keyCode() + QStringLiteral("\n\n")));
        QCOMPARE(find(QStringLiteral("confirmYes"))->property("text").toString(), QStringLiteral("Same code, send"));
        QCOMPARE(find(QStringLiteral("confirmNo"))->property("text").toString(), QStringLiteral("The codes differ"));
        shots(QStringLiteral("confirm"));
        // An empty list can be expected here only because no earlier test has sent anything. Tests
        // further down share this mailbox and compare counts instead.
        QVERIFY(m_maker->mailbox.requestsOf("send").isEmpty());
        QCOMPARE(page()->stepName(), QStringLiteral("form"));
        QVERIFY(m_app.click(QStringLiteral("confirmYes")));
        QVERIFY(step("sent"));
        QCOMPARE(find(QStringLiteral("sendBusyText"))->property("text").toString(),
                 QStringLiteral("Sent. Accept it on the TV with the remote."));
        QVERIFY(shows(QStringLiteral("handoffDeliveryCodeText")));
        // Taken from the page before the TV is known to have the payload, so the comparison below
        // sets two codes side by side that each side worked out for itself.
        const QString delivery = find(QStringLiteral("handoffDeliveryCodeText"))->property("text").toString();
        QVERIFY(!delivery.isEmpty());
        shots(QStringLiteral("sent"));
        // The TV takes it: one account, no settings, and the same code beside it.
        QVERIFY(test::waitFor([&] { return m_tv->stage() == HandoffStage::received; }, 20000));
        QCOMPARE(m_tv->deliveryCode(), delivery);
        QCOMPARE(m_tv->payload()->accounts.size(), 1);
        QCOMPARE(m_tv->payload()->accounts.first().password, QStringLiteral("s3cret"));
        QVERIFY(m_tv->payload()->settings.empty());
        // The answer travels back through the mailbox, and the page learns of it from its status
        // poll, so "received" on the page comes some time after this call.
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
        // Long enough for the pictures of "sending", short enough for step("failed") to see the
        // refusal that follows.
        slow.delayMs = 10000;
        // A scripted answer is used for one request. The retry below therefore meets the mailbox's
        // ordinary behaviour and gets through.
        m_maker->mailbox.script("send", slow);
        sendAndConfirm();
        QVERIFY(step("sending"));
        shots(QStringLiteral("sending"));
        QCOMPARE(page()->stepName(), QStringLiteral("sending"));
        QVERIFY(step("failed"));
        QVERIFY(shows(QStringLiteral("handoffRetry")));
        QVERIFY(!find(QStringLiteral("handoffEdit")));
        QCOMPARE(find(QStringLiteral("handoffErrorText"))->property("text").toString(),
                 QStringLiteral("Too many tries. Wait a few minutes and try again."));
        shots(QStringLiteral("failed"));
        // The retry goes straight to "sent": the question was answered for this blob already and
        // is not asked again.
        QVERIFY(m_app.click(QStringLiteral("handoffRetry")));
        QVERIFY(step("sent"));
        // Compares the last two posts. With this test run alone there are two, the refused one at
        // index 0 and the retry at index 1; both must carry the same sealed blob, so a retry may
        // not seal anew.
        QCOMPARE(m_maker->mailbox.requestsOf("send").last().json()["blob"], m_maker->mailbox.requestsOf("send").at(
                     m_maker->mailbox.requestsOf("send").size() - 2).json()["blob"]);
        // "Or type the code…" after a refusal from the TV.
        QVERIFY(test::waitFor([&] { return m_tv->stage() == HandoffStage::received; }, 20000));
        // A refusal by the receiver is final for this code, which is why the page then offers a
        // new code and no retry.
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

    // Everything for real on both sides: the accounts with their passwords, the settings, the PIN
    // record and a WebDAV server with its password leave this app after the PIN and arrive in the
    // other device's own stores (its own keyring entries and data folder); no file of either data
    // folder holds a password or the PIN hash.
    void everythingArrivesOnTheOtherSide() {
        // The hasher is shared by every AdultLock in the process. The app's lock and the other
        // device's lock must compute the hash alike, or the PIN check after the transfer could not
        // succeed.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> { co_return pbkdf2Hex(pin, salt, rounds); };
        QVERIFY(test::await(AdultLock::instance()->setPin(QStringLiteral("4821"))));
        // Kept from before the transfer, to compare with the record that arrives and to search the
        // files for its hash.
        const std::optional<QVariantMap> record = AdultLock::instance()->pinRecord();
        QVERIFY(record);
        MediaConnection::Fields f;
        f.id = QStringLiteral("srvnas");
        f.name = QStringLiteral("NAS");
        f.type = MediaSourceType::webdav;
        f.host = QStringLiteral("192.168.1.20");
        f.port = 8080;
        f.basePath = QStringLiteral("/dav");
        f.username = QStringLiteral("me");
        MediaSourceStore *media = MediaSourceService::instance()->store();
        QVERIFY(test::await(media->load()));
        QVERIFY(test::await(media->upsert(MediaConnection(f), QStringLiteral("dav-pass-77"))));
        // Shows that the password can be read back here first, so that a failure after the
        // transfer points to the transfer.
        QCOMPARE(test::await(media->password(*media->byId(QStringLiteral("srvnas"))))->value_or(QString()), QStringLiteral("dav-pass-77"));

        // The other device: its own keyring entries (a service of its own, beside this app's link
        // to the keyring), its own data folder.
        abi::Messenger otherKeyring;
        // The process id in the name keeps the entries of two runs at the same time apart, and the
        // name keeps them away from this app's entries. The plugin must serve the messenger before
        // the stores below load through it.
        host::SecureStoragePlugin otherPlugin(QStringLiteral("vexo-test-other-device-%1").arg(QCoreApplication::applicationPid()));
        otherPlugin.serve(&otherKeyring);
        QTemporaryDir otherData;
        ProfileStore profiles{SecureStore(&otherKeyring)};
        QVERIFY(test::await(profiles.load()));
        SettingsStore settings(otherData.filePath(QStringLiteral("settings.json")), SecureStore(&otherKeyring));
        QVERIFY(test::await(settings.load()));
        MediaSourceStore servers{SecureStore(&otherKeyring)};
        QVERIFY(test::await(servers.load()));
        SecurePinRecordStore pins{SecureStore(&otherKeyring)};
        // The lock works on the record store above it and keeps a pointer to it, so the two must
        // stay declared in this order.
        AdultLock lock(&pins, nullptr);
        QVERIFY(test::await(lock.load()));
        HandoffReceiver::Collaborators c;
        c.base = QUrl(m_front->baseUrl());
        c.device.id = [] { return std::optional<QString>(kTvId); };
        c.device.secret = [] { return std::optional<QString>(kTvSecret); };
        c.device.platform = [] { return QStringLiteral("desktop"); };
        // The captures are references to locals. They hold because rx is declared after all the
        // stores and is therefore destroyed before them.
        c.apply = [&](HandoffPayload payload, bool) -> QCoro::Task<HandoffApplied> {
            HandoffApplyContext ctx;
            ctx.profiles = &profiles;
            ctx.settings = &settings;
            ctx.adult = &lock;
            ctx.media = &servers;
            co_return co_await applyHandoff(std::move(payload), ctx, false);
        };
        HandoffReceiver rx(c);
        rx.start();
        QVERIFY(test::waitFor([&] { return rx.stage() == HandoffStage::waiting; }, 20000));

        openFromSettings();
        typeCode(rx.codeText());
        QTest::keyClick(m_app.window(), Qt::Key_Return);
        QVERIFY(step("form"));
        QCOMPARE(find(QStringLiteral("handoffSecurityText"))->property("text").toString(), rx.keyCode());
        QVERIFY(shows(QStringLiteral("handoffPin")));
        QVERIFY(shows(QStringLiteral("handoffServers")));
        // Servers are not sent unless asked for, unlike accounts, settings and the PIN, so this
        // switch has to be turned on.
        QVERIFY(m_app.click(QStringLiteral("handoffServersSwitch")));
        QVERIFY(test::waitFor([&] { return page()->sendServers(); }));
        shots(QStringLiteral("form-everything"));
        // The theme is part of the settings being sent, and the other side is later expected to
        // have the light one.
        m_app.state()->settings().setThemeVariant(AppThemeVariant::light);  // the shots left their own
        sendAndConfirm();
        // The PIN before the passwords leave.
        QVERIFY(shows(QStringLiteral("adultPinField")));
        QVERIFY(m_app.click(QStringLiteral("adultPinField")));
        // Digits typed before the field has the focus would go elsewhere, and the PIN would be
        // incomplete.
        QVERIFY(test::waitFor([&] { return m_app.find(QStringLiteral("adultPinField"))->hasActiveFocus(); }));
        for (const QChar ch : QStringLiteral("4821"))
            QTest::keyClick(m_app.window(), ch.toLatin1());
        shots(QStringLiteral("pin"));
        // The pictures of the PIN dialog changed the theme a second time, so it is put back once
        // more before the PIN is confirmed and the sending goes on.
        m_app.state()->settings().setThemeVariant(AppThemeVariant::light);  // the shots left their own
        QVERIFY(m_app.click(QStringLiteral("adultPinOk")));
        QVERIFY(step("sent"));
        QVERIFY(test::waitFor([&] { return rx.stage() == HandoffStage::received; }, 20000));
        QCOMPARE(handoffIncomingText(UiLanguage::instance()->l10n(), *rx.payload()),
                 QStringLiteral("A computer is sending 2 accounts, settings, the adult content PIN and 1 Home Media server."));
        QVERIFY(rx.payload()->media && rx.payload()->media->size() == 1);
        QCOMPARE(rx.payload()->media->first().password.value_or(QString()), QStringLiteral("dav-pass-77"));
        // Awaited to its end, so that every store has been written before the checks below read
        // them.
        QVERIFY(test::await(rx.accept()));
        QCOMPARE(rx.stage(), HandoffStage::done);
        QVERIFY(step("received"));
        QVERIFY(shows(QStringLiteral("handoffReceived")));

        // What arrived, and that it works there.
        QCOMPARE(profiles.profiles().size(), 2);
        // Counts on the order of the accounts surviving the transfer: "pliving" was saved first
        // and is the one with a password.
        QCOMPARE(profiles.profiles().first().password(), QStringLiteral("s3cret"));
        QCOMPARE(settings.themeVariant(), AppThemeVariant::light);
        QVERIFY(lock.hasPin());
        // An equal hash shows that the record itself was carried over and no new one was made from
        // the PIN.
        QCOMPARE(lock.pinRecord()->value(QStringLiteral("hash")), record->value(QStringLiteral("hash")));
        // The hash also depends on the salt and the number of rounds, so this check passes only if
        // those arrived along with it.
        QCOMPARE(*test::await(lock.check(QStringLiteral("4821"))), PinCheck::ok);
        QCOMPARE(servers.servers().size(), 1);
        QCOMPARE(servers.servers().first().host(), QStringLiteral("192.168.1.20"));
        QCOMPARE(test::await(servers.password(servers.servers().first()))->value_or(QString()), QStringLiteral("dav-pass-77"));
        // Let the stores write their files, then read every file of both data folders.
        QVERIFY(test::await(settings.flush()));
        test::settle(800);
        const QByteArray hash = record->value(QStringLiteral("hash")).toString().toUtf8();
        for (const QString &folder : {m_data.path(), otherData.path()}) {
            // Hidden files and subfolders are included, so a temporary or dot file with a secret
            // in it is found too.
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                // A file that cannot be opened fails the test instead of being passed over unread.
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QByteArray bytes = file.readAll();
                for (const QByteArray &secret : {QByteArray("s3cret"), QByteArray("dav-pass-77"), hash})
                    QVERIFY2(!bytes.contains(secret), qPrintable(file.fileName() + QStringLiteral(" holds a secret")));
            }
        }
        QVERIFY(m_app.click(QStringLiteral("handoffDone")));
        // The app is shared with the tests that follow. A PIN left in place would make Send ask
        // for it, and aTypedLinkBringsItsKey() expects to go from Send straight to "sent".
        test::await(AdultLock::instance()->removePin());
        test::await(media->remove(QStringLiteral("srvnas")));
        // Loops over a copy, because remove() changes the store's own list while the loop is
        // running.
        for (const Profile &p : QList<Profile>(profiles.profiles()))
            test::await(profiles.remove(p.id()));
        for (const MediaConnection &m : QList<MediaConnection>(servers.servers()))
            test::await(servers.remove(m.id()));
        test::await(lock.removePin());
    }

    // A mailbox that swaps keys: the form shows a code that is not the TV's; "The codes differ"
    // ends it, and nothing went to the mailbox. The form with its code in English and Turkish.
    void aSwappedKeyIsRefusedByTheUser() {
        const QString code = tvCode();
        // From here the mailbox hands the sender a key of its own in place of the receiver's. The
        // receiver is already waiting and still shows the code of its real key.
        m_maker->mailbox.hostility = test::MakerMailbox::Hostility::ownKey;
        // A failed check returns from the slot at once; the guard restores the honest mailbox even
        // then, so the next test is not affected.
        auto restore = qScopeGuard([this] { m_maker->mailbox.hostility = test::MakerMailbox::Hostility::none; });
        // The mailbox still holds the posts of earlier tests, so "nothing was sent" means that
        // this number does not grow.
        const qsizetype sendsBefore = m_maker->mailbox.requestsOf("send").size();
        openFromSettings();
        typeCode(code);
        QTest::keyClick(m_app.window(), Qt::Key_Return);
        QVERIFY(step("form"));
        const QString shown = find(QStringLiteral("handoffSecurityText"))->property("text").toString();
        QCOMPARE(shown, page()->keyCode());
        QVERIFY(shown != m_tv->keyCode());
        // Four groups of three digits, as in "123 456 789 012". The comparison with the TV's code
        // alone would also pass for an empty or garbled text.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{3} \\d{3} \\d{3} \\d{3}$")).match(shown).hasMatch());
        m_app.shots().setLooks(AppThemeVariant::dark, AppBackdrop::plain);
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("form-code-en")).isEmpty());
        // Switched while the form is open, so its texts have to change in place without the page
        // being opened again.
        UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish));
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("handoffSecurityHint"))->property("text").toString() ==
                                          QStringLiteral("TV'nin bu güvenlik kodunu gösterdiğinden emin olun. Yalnızca aynıysa gönderin."); }));
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("form-code-tr")).isEmpty());
        QVERIFY(m_app.click(QStringLiteral("handoffSend")));
        QVERIFY(shows(QStringLiteral("confirmNo")));
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("confirmNo"))->isVisible(); }));
        QCOMPARE(find(QStringLiteral("confirmNo"))->property("text").toString(), QStringLiteral("Kodlar farklı"));
        test::settle(300);
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("confirm-tr")).isEmpty());
        QVERIFY(m_app.click(QStringLiteral("confirmNo")));
        QVERIFY(step("failed"));
        QCOMPARE(find(QStringLiteral("handoffErrorText"))->property("text").toString(),
                 QStringLiteral("Güvenlik kodları farklı olduğu için hiçbir şey gönderilmedi. Ekranda yeni kod gösterip yeniden deneyin."));
        // Tests after this one compare English texts.
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        QVERIFY(!find(QStringLiteral("handoffRetry")));
        // Leaves time for a post that was wrongly started to show up before the requests are
        // counted.
        test::settle(300);
        QCOMPARE(m_maker->mailbox.requestsOf("send").size(), sendsBefore);
        // With its own key in play the mailbox could open whatever was sealed to it, so an empty
        // list says that it got nothing to read.
        QVERIFY(m_maker->mailbox.readByMailbox.isEmpty());
        QCOMPARE(m_tv->stage(), HandoffStage::waiting);
        popToFirst();
    }

    // The TV's QR link pasted into the code field (a link from a message): the
    // key comes with it, the form says there is nothing to compare, and Send asks nothing but
    // sends; a mailbox that names another key for that session stops it before anything leaves.
    void aTypedLinkBringsItsKey() {
        // Each pass makes a new receiver and so a new link. The first pass ends in "failed" before
        // anything is posted, the second goes through to the delivery.
        for (const bool swapped : {true, false}) {
            QVERIFY(!tvCode().isEmpty());
            const QString link = m_tv->linkText();
            QVERIFY(link.startsWith(QStringLiteral("https://vexo.example/tv#1.")));
            m_maker->mailbox.hostility = swapped ? test::MakerMailbox::Hostility::ownKey : test::MakerMailbox::Hostility::none;
            // Declared inside the loop, so it takes effect at the end of each pass, including the
            // one left by continue.
            auto restore = qScopeGuard([this] { m_maker->mailbox.hostility = test::MakerMailbox::Hostility::none; });
            const qsizetype sendsBefore = m_maker->mailbox.requestsOf("send").size();
            openFromSettings();
            // Copied from a message in another program, pasted into the field.
            QGuiApplication::clipboard()->setText(link);
            QVERIFY(m_app.click(QStringLiteral("handoffCode")));
            QTest::keyClick(m_app.window(), Qt::Key_V, Qt::ControlModifier);
            // The link must stand in the field unchanged. Treated as a code it would be cut down
            // to eight characters, and the key in it would be lost.
            QVERIFY(test::waitFor([&] { return find(QStringLiteral("handoffCode"))->property("text").toString() == link; }));
            QTest::keyClick(m_app.window(), Qt::Key_Return);
            if (swapped) {
                QVERIFY(step("failed"));
                QCOMPARE(find(QStringLiteral("handoffErrorText"))->property("text").toString(),
                         QStringLiteral("The server gave a different key from the one in the QR code, so nothing was sent. "
                                        "Show a new code on the screen and scan it again."));
                QVERIFY(!find(QStringLiteral("handoffRetry")));
                shots(QStringLiteral("link-key-differs"));
                test::settle(200);
                // The key is compared during the lookup, before the form opens, so not one post
                // may have been added.
                QCOMPARE(m_maker->mailbox.requestsOf("send").size(), sendsBefore);
                QVERIFY(m_maker->mailbox.readByMailbox.isEmpty());
                popToFirst();
                continue;
            }
            QVERIFY(step("form"));
            QVERIFY(shows(QStringLiteral("handoffKeyFromLink")));
            QCOMPARE(find(QStringLiteral("handoffKeyFromLink"))->property("text").toString(),
                     QStringLiteral("The TV's key came with its QR code, not from the server: there is no code to compare."));
            // The note about the link takes the place of the security code; both at once would ask
            // the user to compare something that is not there.
            QVERIFY(!find(QStringLiteral("handoffSecurity")));
            shots(QStringLiteral("form-link"));
            // A plain click and not sendAndConfirm(), since the key from the link has already
            // settled what the question would ask.
            QVERIFY(m_app.click(QStringLiteral("handoffSend")));
            QVERIFY(step("sent"));
            QVERIFY(!find(QStringLiteral("confirmYes")));
            QVERIFY(test::waitFor([&] { return m_tv->stage() == HandoffStage::received; }, 20000));
            // The delivery code is shown on both sides even when there was no security code to
            // compare beforehand.
            QCOMPARE(m_tv->deliveryCode(), find(QStringLiteral("handoffDeliveryCodeText"))->property("text").toString());
            popToFirst();
        }
    }
};

// Creates the GUI application that the window and the clipboard need, then runs the slots in the
// order they are declared. That order matters: the first test counts on a mailbox that has had no
// posts.
QTEST_MAIN(TestSendToTvApp)
#include "tst_send_to_tv_gui.moc"
