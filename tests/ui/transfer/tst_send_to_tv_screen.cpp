// The send page's rules against the stateful mailbox of the maker's stand-in (HTTPS on
// 127.0.0.1), with a real receiver waiting on the other side, the real keyring for the profiles
// and servers, and the manual clock for the delivery polls: the code field's formatter, the
// lookups, the choices and the PIN, retries with the same sealed blob, the too-big choice, the
// status poll and its ends, the security codes and the question before sealing, a key that does
// not match the QR link, and mailboxes that swap keys or hand out a key that does not decode.
#include "core/clock.h"
#include "core/pbkdf2.h"
#include "data/stores/profile_store.h"
#include "features/adult_lock.h"
#include "features/handoff/handoff_codes.h"
#include "features/handoff/handoff_receiver.h"
#include "features/media/media_source_store.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "data/stores/settings_store.h"
#include "features/device_watch_service.h"
#include "support/adult_lock_fakes.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "ui/transfer/send_to_tv_screen.h"

#include <QCoro/QCoroSignal>
#include <QtTest>

using namespace vexo;
using Script = test::MakerMailbox::Script;

namespace {

const QString kId = QStringLiteral("RECEIVERTV01");
const QString kSecret = QStringLiteral("fedcba9876543210fedcba9876543210");

Script body(const Json &json) {
    Script s;
    s.body = QByteArray::fromStdString(json.dump());
    return s;
}

}  // namespace

class TestSendToTvScreen : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<ProfileStore> m_profiles;
    std::unique_ptr<SettingsStore> m_settings;
    test::MemoryPinStore m_pins;
    test::MemoryLockSettings m_lockSettings;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<MediaSourceStore> m_media;
    std::unique_ptr<ManualClockScope> m_clock;
    std::unique_ptr<test::MakerFixture> maker;
    std::unique_ptr<test::TlsFront> tls;
    std::unique_ptr<HandoffReceiver> m_rx;
    QList<QString> m_prompts;
    bool m_pinAnswer = true;
    // The question whether the receiver shows the same code: what it said, and its answer (held
    // until answered() while `m_holdQuestion`).
    QStringList m_questions;
    bool m_sameAnswer = true;
    bool m_holdQuestion = false;

    test::MakerMailbox &mailbox() { return maker->mailbox; }

    std::unique_ptr<SendToTvScreen> screen() {
        SendToTvScreen::servicesFactory() = [this](SendToTvScreen *) {
            SendToTvScreen::Services s;
            s.profiles = m_profiles.get();
            s.settings = m_settings.get();
            s.adult = m_lock.get();
            s.media = m_media.get();
            s.api = QUrl(tls->baseUrl());
            s.askPin = [this](QString prompt) -> QCoro::Task<bool> {
                m_prompts << prompt;
                co_return m_pinAnswer;
            };
            s.askSameCode = [this](QString title, QString message, QString yes, QString no) -> QCoro::Task<bool> {
                m_questions << title + QLatin1Char('|') + message + QLatin1Char('|') + yes + QLatin1Char('|') + no;
                if (m_holdQuestion)
                    co_return co_await qCoro(this, &TestSendToTvScreen::answered);
                co_return m_sameAnswer;
            };
            return s;
        };
        auto s = std::make_unique<SendToTvScreen>();
        s->open();
        return s;
    }
    // A receiver waiting with a code, as the other device's page would be.
    QString waitingCode() {
        HandoffReceiver::Collaborators c;
        c.base = QUrl(tls->baseUrl());
        c.device.id = [] { return std::optional<QString>(kId); };
        c.device.secret = [] { return std::optional<QString>(kSecret); };
        c.device.platform = [] { return QStringLiteral("android-tv"); };
        c.device.forcedCheckIn = []() -> QCoro::Task<bool> { co_return true; };
        c.apply = [](HandoffPayload, bool) -> QCoro::Task<HandoffApplied> { co_return HandoffApplied{}; };
        c.webBase = QStringLiteral("https://vexo.example");
        m_rx = std::make_unique<HandoffReceiver>(c);
        m_rx->start();
        if (!test::waitFor([&] { return m_rx->stage() == HandoffStage::waiting; }, 20000))
            return {};
        return m_rx->codeText();
    }
    bool toForm(SendToTvScreen &s) {
        const QString code = waitingCode();
        s.editCode(code.toLower());
        test::await(s.submitCodeNow());
        return s.step() == SendToTvScreen::Step::form;
    }
    void untickAll(SendToTvScreen &s) {
        for (const QVariant &row : s.accounts())
            if (row.toMap().value("ticked").toBool())
                s.toggleAccount(row.toMap().value("id").toString());
    }
    bool addProfiles(int count, int urlChars = 0) {
        QList<Profile> list;
        for (int i = 0; i < count; ++i) {
            QString url = QStringLiteral("http://tv%1.example:8080").arg(i);
            if (urlChars > 0)
                url += QStringLiteral("/") + QString(urlChars, QLatin1Char('a' + i % 26));
            list << Profile(QStringLiteral("p%1").arg(i), QStringLiteral("Account %1").arg(i), url, QStringLiteral("user%1").arg(i),
                            QStringLiteral("secret%1").arg(i), ProfileKind::xtream);
        }
        const auto written = test::await(m_profiles->upsertAll(list));
        return written && !written->has_value();
    }
    void removeProfiles() {
        const QList<Profile> saved = m_profiles->profiles();
        for (const Profile &p : saved)
            test::await(m_profiles->remove(p.id()));
    }
    QList<test::MakerMailbox::Request> sends() { return mailbox().requestsOf(QStringLiteral("send")); }
    // The receiver's next poll, and what it made of it.
    bool receiverGets() {
        m_clock->clock.advance(HandoffReceiver::kPollMs);
        return test::waitFor([&] { return m_rx->stage() == HandoffStage::received; }, 20000);
    }
    // One poll interval, and the status request it started answered.
    void pollOnce(SendToTvScreen &s) {
        const qsizetype before = mailbox().requestsOf(QStringLiteral("status")).size();
        m_clock->clock.advance(SendToTvScreen::pollEvery);
        test::waitFor([&] { return mailbox().requestsOf(QStringLiteral("status")).size() > before; }, 5000);
        test::settle(30);
        Q_UNUSED(s);
    }

Q_SIGNALS:
    void answered(bool same);

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(test::TestCa::trustInProcess());
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("send-to-tv"));
        m_profiles = std::make_unique<ProfileStore>(SecureStore(&m_secure->messenger()));
        QVERIFY(test::await(m_profiles->load()));
        m_settings = std::make_unique<SettingsStore>(m_data.file(QStringLiteral("settings.json")), SecureStore(&m_secure->messenger()));
        QVERIFY(test::await(m_settings->load()));
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> { co_return pbkdf2Hex(pin, salt, rounds); };
        m_lock = std::make_unique<AdultLock>(&m_pins, &m_lockSettings);
        QVERIFY(test::await(m_lock->load()));
        m_media = std::make_unique<MediaSourceStore>(SecureStore(&m_secure->messenger()));
        QVERIFY(test::await(m_media->load()));
    }
    void init() {
        m_clock = std::make_unique<ManualClockScope>();
        maker = std::make_unique<test::MakerFixture>();
        tls = std::make_unique<test::TlsFront>(quint16(QUrl(maker->baseUrl()).port()));
        QVERIFY(tls->listen());
        mailbox().registerDevice(kId, kSecret);
        m_prompts.clear();
        m_pinAnswer = true;
        m_questions.clear();
        m_sameAnswer = true;
        m_holdQuestion = false;
    }
    void cleanup() {
        m_rx.reset();
        tls.reset();
        maker.reset();
        m_clock.reset();
        removeProfiles();
        m_pins.values.clear();
        m_lockSettings.set = false;
        test::await(m_lock->load());
        for (const MediaConnection &c : QList<MediaConnection>(m_media->servers()))
            test::await(m_media->remove(c.id()));
    }

    void theFormatter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lower case with a space") << "abcd efgh" << "ABCD-EFGH";
        QTest::newRow("twelve pasted") << "ABCDEFGHJKLM" << "ABCD-EFGH";
        QTest::newRow("five") << "abcde" << "ABCD-E";
        QTest::newRow("dashes and signs dropped") << "ab-cd.ef/gh" << "ABCD-EFGH";
        QTest::newRow("I O 0 1 pass the field") << "IO01abcd" << "IO01-ABCD";
    }
    void theFormatter() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(SendToTvScreen::formatCode(typed), shown);
        auto s = screen();
        s->editCode(typed);
        QCOMPARE(s->code(), shown);
    }

    void aRefusedCodeKeepsTheFocus_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("seven") << "ABCDEFG";
        QTest::newRow("I, O, 0 and 1") << "IO01ABCD";
    }
    void aRefusedCodeKeepsTheFocus() {
        QFETCH(QString, typed);
        auto s = screen();
        int focus = 0;
        connect(s.get(), &SendToTvScreen::codeFocusRequested, this, [&] { ++focus; });
        s->editCode(typed);
        test::await(s->submitCodeNow());
        QCOMPARE(s->step(), SendToTvScreen::Step::connect);
        QCOMPARE(s->errorText(), QStringLiteral("Enter the 8-character code shown under the QR code."));
        QCOMPARE(focus, 1);
        QVERIFY(mailbox().requests.isEmpty());
        s->editCode(typed + QStringLiteral("X"));
        QVERIFY(s->errorText().isEmpty());  // an edit clears it
    }

    void lookupsThatFindNobody() {
        auto s = screen();
        // Nobody waits with this code: the code step with its text.
        s->editCode(QStringLiteral("ABCDEFGH"));
        test::await(s->submitCodeNow());
        QCOMPARE(s->step(), SendToTvScreen::Step::connect);
        QCOMPARE(s->errorText(), QStringLiteral("No device is waiting with this code. Check it, or show a new code on the screen."));
        // A receiver that no longer waits.
        const QString code = waitingCode();
        const auto *session = mailbox().lastSession();
        mailbox().script("info", body(Json{{"sid", session->sid.toStdString()}, {"platform", "android-tv"}, {"state", "sent"},
                                           {"pub", session->pub.toStdString()}}));
        s->editCode(code);
        test::await(s->submitCodeNow());
        QCOMPARE(s->step(), SendToTvScreen::Step::connect);
        QCOMPARE(s->errorText(), QStringLiteral("Something was already sent to this code. Show a new code on the screen."));
        // Rate limited.
        mailbox().script("info", Script::answer(429));
        test::await(s->submitCodeNow());
        QCOMPARE(s->errorText(), QStringLiteral("Too many tries. Wait a few minutes and try again."));
    }

    void theChoicesEnableSend() {
        QVERIFY(addProfiles(2));
        auto s = screen();
        QVERIFY(toForm(*s));
        QCOMPARE(s->targetLine(), QStringLiteral("Sending to: ") + DeviceWatchService::platformLabel(UiLanguage::instance()->l10n(),
                                                                                                         QStringLiteral("android-tv")));
        QVERIFY(s->toTv());
        QCOMPARE(s->accounts().size(), 2);
        QCOMPARE(s->accounts()[0].toMap().value("subtitle").toString(), QStringLiteral("user0 • tv0.example"));
        QVERIFY(s->somethingChosen());
        untickAll(*s);
        QVERIFY(s->somethingChosen());  // settings alone
        s->setSendSettings(false);
        QVERIFY(!s->somethingChosen());
        // No PIN record: the switched-on PIN counts for nothing, and its switch is absent.
        QVERIFY(s->sendPin());
        QVERIFY(!s->hasExportablePin());
        QVERIFY(!s->hasServers());
        s->setSendServers(true);
        QVERIFY(!s->somethingChosen());  // no saved server
        const qsizetype before = sends().size();
        test::await(s->sendNow());
        QCOMPARE(s->step(), SendToTvScreen::Step::form);
        QCOMPARE(sends().size(), before);
        s->toggleAccount(QStringLiteral("p1"));
        QVERIFY(s->somethingChosen());
        QCOMPARE(Profile(QStringLiteral("m"), QStringLiteral("List"), QStringLiteral("Example.org:81/get.php?x=1"), {}, {},
                         ProfileKind::m3u).kind(), ProfileKind::m3u);
        QCOMPARE(SendToTvScreen::accountSubtitle(Profile(QStringLiteral("m"), QStringLiteral("List"),
                                                         QStringLiteral("http://lists.example/a.m3u"), {}, {}, ProfileKind::m3u)),
                 QStringLiteral("M3U • lists.example"));
    }

    // The PIN once per visit before any secret leaves: accounts, servers alone, the PIN record
    // alone; again after "Or type the code"; a refused PIN changes nothing.
    void thePinIsAskedOncePerVisit_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("accounts") << "accounts";
        QTest::newRow("servers only") << "servers";
        QTest::newRow("the PIN record only") << "pin";
    }
    void thePinIsAskedOncePerVisit() {
        QFETCH(QString, what);
        QVERIFY(addProfiles(1));
        if (what == QLatin1String("servers")) {
            // A PIN that is set but whose record cannot be read: nothing of it can be sent.
            m_pins.values.insert(QString::fromLatin1(AdultLock::kRecordKey), QStringLiteral("{not a record"));
            m_lockSettings.set = true;
            m_clock.reset();  // the lock reads an unreadable record once more after a pause
            QVERIFY(test::await(m_lock->load()));
            m_clock = std::make_unique<ManualClockScope>();
            QVERIFY(m_lock->hasPin() && !m_lock->pinRecord());
        } else {
            QVERIFY(test::await(m_lock->setPin(QStringLiteral("4821"))));
            QVERIFY(m_lock->pinRecord());
        }
        MediaConnection::Fields f;
        f.name = QStringLiteral("NAS");
        f.type = MediaSourceType::webdav;
        f.host = QStringLiteral("192.168.1.20");
        f.port = 8080;
        f.username = QStringLiteral("me");
        QVERIFY(test::await(m_media->upsert(MediaConnection(f), QStringLiteral("dav-secret"))));
        auto s = screen();
        QVERIFY(toForm(*s));
        s->setSendSettings(false);
        if (what != QLatin1String("accounts"))
            untickAll(*s);
        s->setSendServers(what == QLatin1String("servers"));
        QVERIFY(s->somethingChosen());
        m_pinAnswer = false;
        test::await(s->sendNow());
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(m_prompts.first(), QStringLiteral("Enter the adult content PIN to send the accounts with their passwords."));
        QCOMPARE(s->step(), SendToTvScreen::Step::form);
        QVERIFY(sends().isEmpty());
        m_pinAnswer = true;
        test::await(s->sendNow());
        QCOMPARE(m_prompts.size(), 2);
        QCOMPARE(s->step(), SendToTvScreen::Step::sent);
        // Another code, another visit: asked again; turning the PIN switch off is the one time.
        s->again();
        QVERIFY(!s->pinConfirmed());
        QVERIFY(toForm(*s));
        if (what != QLatin1String("servers")) {
            test::await(s->setPinNow(false));
            QCOMPARE(m_prompts.size(), 3);
            QCOMPARE(m_prompts.last(), QStringLiteral("Enter the adult content PIN to send without it."));
            QVERIFY(!s->sendPin());
            if (what == QLatin1String("pin"))
                s->setSendSettings(true);
        }
        test::await(s->sendNow());
        QCOMPARE(m_prompts.size(), 3);
        QCOMPARE(s->step(), SendToTvScreen::Step::sent);
    }

    // A network failure and "Try again" post the very same blob; "already_sent" on that retry
    // means the first one arrived.
    void aRetryPostsTheSameBlob() {
        QVERIFY(addProfiles(1));
        auto s = screen();
        QVERIFY(toForm(*s));
        // Dropped twice (the client may try a dropped keep-alive connection once more itself),
        // then the mailbox says it has it already.
        mailbox().script("send", Script::dropped());
        mailbox().script("send", Script::dropped());
        mailbox().script("send", Script::answer(409, QStringLiteral("already_sent")));
        test::await(s->sendNow());
        QCOMPARE(s->step(), SendToTvScreen::Step::failed);
        QCOMPARE(s->errorText(), SendToTvScreen::errorTextOf(HandoffError::network));
        QVERIFY(s->offersRetry());
        QVERIFY(!s->offersEdit());
        QVERIFY(s->holdsBlob());
        for (int i = 0; i < 3 && s->step() == SendToTvScreen::Step::failed; ++i) {
            QVERIFY(s->offersRetry());
            s->tryAgain();
            QVERIFY(test::waitFor([&] { return s->step() == SendToTvScreen::Step::sent || s->step() == SendToTvScreen::Step::failed; }, 20000));
        }
        QCOMPARE(s->step(), SendToTvScreen::Step::sent);
        QCOMPARE(sends().size(), 3);
        for (const auto &sent : sends())
            QCOMPARE(sent.json()["blob"], sends()[0].json()["blob"]);
        QVERIFY(s->pollRunning());
        s->close();
        QVERIFY(!s->pollRunning());
        QVERIFY(!s->holdsBlob());
    }

    void aTooBigChoiceMakesNoPost() {
        QVERIFY(addProfiles(20, 20000));
        auto s = screen();
        QVERIFY(toForm(*s));
        test::await(s->sendNow());
        QCOMPARE(s->step(), SendToTvScreen::Step::failed);
        QCOMPARE(s->errorText(), SendToTvScreen::errorTextOf(HandoffError::tooBig));
        QVERIFY(s->offersEdit());
        QVERIFY(!s->offersRetry());
        QVERIFY(sends().isEmpty());
        QVERIFY(!s->holdsBlob());
        s->changeWhatToSend();
        QCOMPARE(s->step(), SendToTvScreen::Step::form);
        QVERIFY(s->errorText().isEmpty());
        for (int i = 2; i < 20; ++i)
            s->toggleAccount(QStringLiteral("p%1").arg(i));
        test::await(s->sendNow());
        QVERIFY(test::waitFor([&] { return s->step() == SendToTvScreen::Step::sent; }, 20000));
        QCOMPARE(sends().size(), 1);
    }

    // The status poll: every 2 s with no overlap; it ends on "received", "failed", expiry,
    // "Or type the code" and closing; a late answer after closing changes nothing.
    void theStatusPollAndItsEnds_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("received") << "received";
        QTest::newRow("failed") << "failed";
        QTest::newRow("expired") << "expired";
        QTest::newRow("again") << "again";
        QTest::newRow("closed") << "closed";
    }
    void theStatusPollAndItsEnds() {
        QFETCH(QString, end);
        auto s = screen();
        QVERIFY(toForm(*s));
        test::await(s->sendNow());
        QCOMPARE(s->step(), SendToTvScreen::Step::sent);
        m_clock->clock.advance(SendToTvScreen::pollEvery - 1);
        test::settle(30);
        QVERIFY(mailbox().requestsOf("status").isEmpty());  // the first poll comes one interval after the post
        pollOnce(*s);
        pollOnce(*s);
        QCOMPARE(mailbox().requestsOf("status").size(), 2);
        QCOMPARE(s->step(), SendToTvScreen::Step::sent);
        if (end == QLatin1String("received") || end == QLatin1String("failed")) {
            mailbox().script("status", body(Json{{"st", end.toStdString()}}));
            pollOnce(*s);
            QCOMPARE(s->step(), end == QLatin1String("received") ? SendToTvScreen::Step::received : SendToTvScreen::Step::failed);
            if (end == QLatin1String("failed"))
                QCOMPARE(s->errorText(), QStringLiteral("The device refused it, or couldn't read it."));
        } else if (end == QLatin1String("expired")) {
            mailbox().script("status", Script::answer(404));
            pollOnce(*s);
            QCOMPARE(s->step(), SendToTvScreen::Step::failed);
            QCOMPARE(s->errorText(), SendToTvScreen::errorTextOf(HandoffError::expired));
            QVERIFY(!s->offersRetry() && !s->offersEdit());
        } else if (end == QLatin1String("again")) {
            s->again();
            QCOMPARE(s->step(), SendToTvScreen::Step::connect);
            QVERIFY(s->code().isEmpty());
        } else {
            // A status on its way when the page closes.
            Script slow = body(Json{{"st", "received"}});
            slow.delayMs = 300;
            mailbox().script("status", slow);
            m_clock->clock.advance(SendToTvScreen::pollEvery);
            s->close();
            test::settle(600);
            QCOMPARE(s->step(), SendToTvScreen::Step::sent);
        }
        QVERIFY(!s->pollRunning());
        const qsizetype polls = mailbox().requestsOf("status").size();
        m_clock->clock.advance(5 * SendToTvScreen::pollEvery);
        test::settle(50);
        QCOMPARE(mailbox().requestsOf("status").size(), polls);
        // Network and server trouble while polling is silent: shown in the rows above by the
        // step staying "sent" while the fixture answered "waiting".
    }

    void silentPollErrors() {
        auto s = screen();
        QVERIFY(toForm(*s));
        test::await(s->sendNow());
        mailbox().script("status", Script::answer(500));
        mailbox().script("status", Script::answer(429));
        mailbox().script("status", Script::dropped());
        for (int i = 0; i < 3; ++i)
            pollOnce(*s);
        QCOMPARE(s->step(), SendToTvScreen::Step::sent);
        QVERIFY(s->pollRunning());
    }

    // A mailbox gone bad: a key that does not decode ends in failed, no spinner.
    void theHostileMailbox() {
        const QString code = waitingCode();
        const auto *session = mailbox().lastSession();
        const QString sid = session->sid;
        auto s = screen();
        mailbox().script("info", body(Json{{"sid", sid.toStdString()}, {"platform", "android-tv"}, {"state", "waiting"},
                                           {"pub", "not-a-key"}}));
        test::await(s->useNow(HandoffTarget{sid, QStringLiteral("not-a-key")}));
        QCOMPARE(s->step(), SendToTvScreen::Step::failed);
        QCOMPARE(s->errorText(), SendToTvScreen::errorTextOf(HandoffError::server));
        // The same key through a typed code stays on the code step.
        mailbox().script("info", body(Json{{"sid", sid.toStdString()}, {"platform", "android-tv"}, {"state", "waiting"},
                                           {"pub", "not-a-key"}}));
        s->again();
        s->editCode(code);
        test::await(s->submitCodeNow());
        QCOMPARE(s->step(), SendToTvScreen::Step::connect);
        QCOMPARE(s->errorText(), SendToTvScreen::errorTextOf(HandoffError::server));

    }

    // An honest mailbox: the key code the form shows is the receiver's, the question names it, and
    // the code shown once sent is the one the receiver shows beside what arrived.
    void theCodesOfBothSidesAgree() {
        QVERIFY(addProfiles(1));
        auto s = screen();
        QVERIFY(toForm(*s));
        QCOMPARE(s->keyCode(), m_rx->keyCode());
        QVERIFY(!s->keyFromLink());
        QCOMPARE(s->securityTitle(), QStringLiteral("Security code"));
        QCOMPARE(s->keyCodeHint(), QStringLiteral("Check that the TV shows this security code. Send only if it is the same."));
        test::await(s->sendNow());
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(m_questions.first(),
                 QStringLiteral("Does the TV show the same security code?|") + m_rx->keyCode() +
                     QStringLiteral("\n\nNothing is sent until you say so. A different code means that someone between the two devices "
                                    "could read what you send.|Same code, send|The codes differ"));
        QCOMPARE(s->step(), SendToTvScreen::Step::sent);
        QVERIFY(!s->deliveryCode().isEmpty());
        QCOMPARE(s->deliveryCodeHint(),
                 QStringLiteral("The TV shows the same code beside what arrived. Accept it there only if the codes are the same."));
        QVERIFY(receiverGets());
        QCOMPARE(m_rx->deliveryCode(), s->deliveryCode());
        // A retry of the same blob asks nothing again.
        QCOMPARE(m_questions.size(), 1);
        UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish));
        QCOMPARE(s->securityTitle(), QStringLiteral("Güvenlik kodu"));
        QCOMPARE(s->deliveryCodeHint(), QStringLiteral("TV, gelenlerin yanında aynı kodu gösterir. Orada yalnızca kodlar aynıysa kabul edin."));
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
    }

    // A mailbox that swaps keys, and a sender with accounts and a PIN: the form shows the code of
    // the mailbox's key, not the receiver's; nothing is sealed, the PIN not even asked, while the
    // question is open; "The codes differ" ends it with nothing sent. A user who says "same"
    // anyway sees, once sent, a code unlike the one the receiver shows.
    void aSwappedKeySendsNothingBeforeTheUserSaysSo_data() {
        QTest::addColumn<bool>("same");
        QTest::newRow("the codes differ") << false;
        QTest::newRow("said to be the same") << true;
    }
    void aSwappedKeySendsNothingBeforeTheUserSaysSo() {
        QFETCH(bool, same);
        QVERIFY(addProfiles(1));
        QVERIFY(test::await(m_lock->setPin(QStringLiteral("4821"))));
        mailbox().hostility = test::MakerMailbox::Hostility::ownKey;
        auto s = screen();
        QVERIFY(toForm(*s));
        QCOMPARE(s->keyCode(), handoffKeyCode(b64uDecode(mailbox().ownKeys.publicB64u())));
        QVERIFY(s->keyCode() != m_rx->keyCode());
        m_holdQuestion = true;
        auto sending = s->sendNow();
        QVERIFY(test::waitFor([&] { return m_questions.size() == 1; }));
        test::settle(100);
        QVERIFY(sends().isEmpty());
        QVERIFY(mailbox().readByMailbox.isEmpty());
        QVERIFY(m_prompts.isEmpty());
        QVERIFY(!s->holdsBlob());
        QCOMPARE(s->step(), SendToTvScreen::Step::form);
        Q_EMIT answered(same);
        QVERIFY(test::await(std::move(sending)));
        if (!same) {
            QCOMPARE(s->step(), SendToTvScreen::Step::failed);
            QCOMPARE(s->errorText(), QStringLiteral("The security codes differ, so nothing was sent. Show a new code on the screen and try again."));
            QVERIFY(!s->offersRetry() && !s->offersEdit());
            QVERIFY(m_prompts.isEmpty());
            test::settle(100);
            QVERIFY(sends().isEmpty());
            QVERIFY(mailbox().readByMailbox.isEmpty());
            QVERIFY(!s->holdsBlob());
            return;
        }
        QCOMPARE(s->step(), SendToTvScreen::Step::sent);
        QCOMPARE(m_prompts.size(), 1);  // the PIN, after the question
        QCOMPARE(mailbox().readByMailbox.size(), 1);
        QVERIFY(receiverGets());
        QVERIFY(!m_rx->deliveryCode().isEmpty());
        QVERIFY(m_rx->deliveryCode() != s->deliveryCode());
    }

    // A receiver known with its key, from a scanned QR link or one typed into the code field: the
    // mailbox's key must be that one. Another key stops the page before anything is sealed; the
    // right one needs no code to compare, and the form says so.
    void aKeyThatDoesNotMatchTheLinkStopsTheSend_data() {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("swapped");
        QTest::newRow("scanned, swapped") << false << true;
        QTest::newRow("typed, swapped") << true << true;
        QTest::newRow("scanned, honest") << false << false;
        QTest::newRow("typed, honest") << true << false;
    }
    void aKeyThatDoesNotMatchTheLinkStopsTheSend() {
        QFETCH(bool, typed);
        QFETCH(bool, swapped);
        QVERIFY(addProfiles(1));
        QVERIFY(!waitingCode().isEmpty());
        const QString link = m_rx->linkText();
        QCOMPARE(parseHandoffLink(link), std::optional(HandoffTarget{mailbox().lastSession()->sid, mailbox().lastSession()->pub}));
        if (swapped)
            mailbox().hostility = test::MakerMailbox::Hostility::ownKey;
        auto s = screen();
        if (typed) {
            s->editCode(QStringLiteral("  ") + link + QStringLiteral(" "));
            QCOMPARE(s->code(), link);  // a link stands as it is
            test::await(s->submitCodeNow());
        } else {
            test::await(s->useNow(*parseHandoffLink(link)));
        }
        if (swapped) {
            QCOMPARE(s->step(), SendToTvScreen::Step::failed);
            QCOMPARE(s->errorText(), QStringLiteral("The server gave a different key from the one in the QR code, so nothing was sent. "
                                                    "Show a new code on the screen and scan it again."));
            QVERIFY(!s->offersRetry() && !s->offersEdit());
            test::await(s->sendNow());
            test::settle(100);
            QVERIFY(sends().isEmpty());
            QVERIFY(mailbox().readByMailbox.isEmpty());
            s->again();
            QCOMPARE(s->step(), SendToTvScreen::Step::connect);
            return;
        }
        QCOMPARE(s->step(), SendToTvScreen::Step::form);
        QVERIFY(s->keyFromLink());
        QCOMPARE(s->keyCode(), QString());
        QCOMPARE(s->keyFromLinkNote(), QStringLiteral("The TV's key came with its QR code, not from the server: there is no code to compare."));
        test::await(s->sendNow());
        QVERIFY(m_questions.isEmpty());
        QCOMPARE(s->step(), SendToTvScreen::Step::sent);
        QVERIFY(receiverGets());
        QCOMPARE(m_rx->deliveryCode(), s->deliveryCode());
    }

    void linksThatAreNone_data() {
        QTest::addColumn<QString>("text");
        const QString sid = QStringLiteral("abcdefghijklmnop");
        const QString pub = HandoffKeyPair::generate().publicB64u();
        QTest::newRow("a code") << QStringLiteral("ABCD-EFGH");
        QTest::newRow("no scheme") << QStringLiteral("vexo.example/tv#1.") + sid + '.' + pub;
        QTest::newRow("version 2") << QStringLiteral("https://vexo.example/tv#2.") + sid + '.' + pub;
        QTest::newRow("short sid") << QStringLiteral("https://vexo.example/tv#1.") + sid.left(15) + '.' + pub;
        QTest::newRow("key of 45 characters") << QStringLiteral("https://vexo.example/tv#1.") + sid + '.' + pub + QStringLiteral("AA");
        QTest::newRow("text after it") << QStringLiteral("https://vexo.example/tv#1.") + sid + '.' + pub + QStringLiteral(" x");
    }
    void linksThatAreNone() {
        QFETCH(QString, text);
        QVERIFY(!parseHandoffLink(text));
        auto s = screen();
        s->editCode(text);
        QCOMPARE(s->code(), SendToTvScreen::formatCode(text));
    }
};

QTEST_GUILESS_MAIN(TestSendToTvScreen)
#include "tst_send_to_tv_screen.moc"
