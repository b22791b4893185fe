// The receiving side of a handoff against the stateful mailbox of the maker's stand-in (over
// HTTPS on 127.0.0.1), on the manual clock, and the texts of the receiving screens.
#include "core/clock.h"
#include "data/stores/profile_store.h"
#include "features/device_identity.h"
#include "features/handoff/handoff_codes.h"
#include "features/handoff/handoff_receiver.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/app_localizations.h"
#include "plugins/secure_storage_plugin.h"
#include "support/private_keyring.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;
using Script = test::MakerMailbox::Script;

namespace {

// The mailbox knows the device by this pair. init() registers it and collaborators() hands out the
// same two values, so an open succeeds without a check-in unless a test changes the secret or
// scripts another answer.
const QString kId = QStringLiteral("ABCDEFGHJKLM");
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");
constexpr qint64 kStartMs = 1767225600000;

const AppLocalizations &en() { return AppLocalizationsEn::instance(); }
const AppLocalizations &turkishTexts() { return AppLocalizationsTr::instance(); }

// An empty name is allowed and used on purpose: the names shown to the user then fall back to the
// host of the url. The other fields are the same for each account, as the tests tell accounts
// apart by name and url alone.
HandoffAccount account(const QString &name, const QString &url = QStringLiteral("http://tv.example:8080")) {
    return HandoffAccount{ProfileKind::xtream, name, url, QStringLiteral("ali"), QStringLiteral("pw"), std::nullopt, std::nullopt};
}

}  // namespace

// Each test drives a real HandoffReceiver over TLS against the mailbox, while send() plays the
// phone. Time moves when a test advances the manual clock, so a poll happens through step() or an
// explicit advance. The fields below are rebuilt by init() before each test function and each data
// row, and the collaborators handed to the receiver read them live.
class TestHandoffReceiver : public QObject {
    Q_OBJECT
    test::PrivateKeyring m_keyring;
    std::unique_ptr<ManualClockScope> m_clock;
    std::unique_ptr<test::MakerFixture> maker;
    std::unique_ptr<test::TlsFront> tls;
    // The profile store reaches its storage through this messenger, which the plugin answers. That
    // is why the plugin has to serve before the store loads, and why the store goes first in
    // cleanup().
    std::unique_ptr<abi::Messenger> messenger;
    std::unique_ptr<host::SecureStoragePlugin> plugin;
    std::unique_ptr<ProfileStore> profiles;
    // Grows with each init() and is never reset, so each test gets its own service name in the
    // shared keyring and starts without the profiles an earlier one saved.
    int m_services = 0;

    // What the device and the apply did.
    std::optional<QString> secret;
    int checkIns = 0;
    // When false, a forced check-in still reports success but leaves the mailbox unchanged; when
    // true, it also registers the device again.
    bool checkInRegisters = false;
    int applies = 0;
    // Runs each time the receiver asks for the device id, so a test can throw from the middle of a
    // start or a poll.
    std::function<void()> beforeId;

    // Goes through maker, so it is valid only between init() and cleanup().
    test::MakerMailbox &mailbox() { return maker->mailbox; }

    // The lambdas capture this and read the fields when called, not when built. A test may
    // therefore reset secret or set beforeId after the receiver exists and still affect its next
    // request.
    HandoffReceiver::Collaborators collaborators() {
        HandoffReceiver::Collaborators c;
        c.base = QUrl(tls->baseUrl());
        c.webBase = QStringLiteral("https://vexo.example");
        c.device.id = [this] {
            if (beforeId)
                beforeId();
            return std::optional<QString>(kId);
        };
        c.device.secret = [this] { return secret; };
        c.device.platform = [] { return QStringLiteral("desktop"); };
        c.device.forcedCheckIn = [this]() -> QCoro::Task<bool> {
            ++checkIns;
            // The result below is true either way, so the receiver learns whether the check-in
            // helped only from its next open.
            if (checkInRegisters)
                mailbox().registerDevice(kId, kSecret);
            co_return true;
        };
        // Counts calls before doing the work, so applies == 0 proves that nothing was even
        // attempted. The context lives in this coroutine's frame, and awaiting here keeps it alive
        // until the accounts are stored.
        c.apply = [this](HandoffPayload payload, bool open) -> QCoro::Task<HandoffApplied> {
            ++applies;
            HandoffApplyContext ctx;
            ctx.profiles = profiles.get();
            co_return co_await applyHandoff(std::move(payload), ctx, open);
        };
        return c;
    }

    // A sender: finds the session by its code, seals for the key the mailbox gave and sends.
    bool send(const HandoffReceiver &receiver, QList<HandoffAccount> accounts, std::optional<QString> sid = std::nullopt,
              std::optional<qint64> exp = std::nullopt, QString *delivery = nullptr) {
        HandoffClient sender(QUrl(tls->baseUrl()));
        // The code is shown with dashes, and normalize() takes them out before the lookup. The
        // receiver must be showing a code, since the optional is dereferenced unchecked.
        auto info = test::await(sender.info(DeviceCode::normalize(*receiver.code()), std::nullopt));
        // Without a session, a key or a session id there is nothing to seal for, so the caller
        // gets false and no request to send is made.
        if (!info || !info->pub || !info->sid)
            return false;
        HandoffPayload p;
        // An override goes only inside the sealed payload; the blob is still sent to the session's
        // real sid below. That is how a test makes the inside disagree with the outside.
        p.sid = sid.value_or(*info->sid);
        // exp counts seconds while the clock counts milliseconds, hence the division. By default
        // the payload stays valid for 600 seconds from now.
        p.exp = exp.value_or(Clock::nowMs() / 1000 + 600);
        p.platform = QStringLiteral("ios");
        p.device = QStringLiteral("phone");
        p.accounts = std::move(accounts);
        // Seals for the key the mailbox reported, which is not the receiver's own when the mailbox
        // swaps keys. The delivery code, if asked for, is the one the sender would show.
        const QString blob = sealHandoff(p.encode(), b64uDecode(*info->pub), delivery);
        return test::await(sender.send(blob, *info->sid));
    }

    // Waits for the stage and also for no poll in flight, so that the step() that follows starts
    // from rest and its clock advance begins a new poll. Returns false on timeout.
    bool reaches(const HandoffReceiver &r, HandoffStage stage) {
        return test::waitFor([&] { return r.stage() == stage && !r.polling(); }, 20000);
    }
    // One poll interval, and the poll it started answered.
    void step(HandoffReceiver &r) {
        // The advance makes the poll due, the wait lets its answer come in, and the short settle
        // lets what follows from the answer run. A failed QVERIFY here returns only from this
        // helper, not from the calling test.
        m_clock->clock.advance(HandoffReceiver::kPollMs);
        QVERIFY(test::waitFor([&] { return !r.polling(); }, 20000));
        test::settle(20);
    }
    QList<test::MakerMailbox::Request> acks() { return mailbox().requestsOf(QStringLiteral("ack")); }
    // The ack may reach the mailbox after the receiver has already changed stage, so tests wait
    // for it instead of reading acks() straight away. More than count acks also pass.
    bool ackSeen(int count) { return test::waitFor([&] { return acks().size() >= count; }, 20000); }

private Q_SLOTS:
    void initTestCase() {
        // Must come before any receiver or sender connects, because both talk HTTPS to a front
        // whose certificate comes from the test authority.
        QVERIFY(test::TestCa::trustInProcess());
        QString error;
        QVERIFY2(m_keyring.start(&error), qPrintable(error));
        // The private keyring is started once and shared by all tests; the separate service names
        // from init() keep their entries apart.
        m_keyring.useInThisProcess();
    }
    void init() {
        m_clock = std::make_unique<ManualClockScope>(kStartMs);
        maker = std::make_unique<test::MakerFixture>();
        // The front forwards to the maker's port, so the maker has to exist first. Receivers and
        // senders use the front's address, not the maker's.
        tls = std::make_unique<test::TlsFront>(quint16(QUrl(maker->baseUrl()).port()));
        QVERIFY(tls->listen());
        messenger = std::make_unique<abi::Messenger>();
        plugin = std::make_unique<host::SecureStoragePlugin>(QStringLiteral("vexo-test-receiver-%1").arg(++m_services));
        plugin->serve(messenger.get());
        profiles = std::make_unique<ProfileStore>(SecureStore(messenger.get()));
        // Loads from a service name not used before in this run, so each test begins with an empty
        // profile list.
        QVERIFY(test::await(profiles->load()));
        secret = kSecret;
        checkIns = 0;
        checkInRegisters = false;
        applies = 0;
        beforeId = nullptr;
        // With the device known, the first open is accepted; tests about checking in override that
        // with scripted answers or use a maker of their own.
        mailbox().registerDevice(kId, kSecret);
    }
    void cleanup() {
        // The probe is static and the tests point it at a list on their own stack. Clearing it
        // here also covers a test that returned early on a failed check, so no later wipe writes
        // into a dead list.
        HandoffKeyPair::wipeProbe() = nullptr;
        // Takes things down in the reverse order of init(): the store before the plugin and
        // messenger it talks through, the front before the maker behind it, the clock last.
        profiles.reset();
        plugin.reset();
        messenger.reset();
        tls.reset();
        maker.reset();
        m_clock.reset();
    }

    void theWholeRoad() {
        HandoffReceiver r(collaborators());
        QCOMPARE(r.stage(), HandoffStage::opening);
        // Not awaited on purpose: the task is kept while the test waits for the stage, as a screen
        // would.
        auto started = r.start();
        QVERIFY(reaches(r, HandoffStage::waiting));
        const auto *session = mailbox().lastSession();
        QVERIFY(session);
        QCOMPARE(r.code(), std::optional<QString>(DeviceCode::format(session->code)));
        QVERIFY(r.code()->contains(QLatin1Char('-')));
        // Session id and public key sit after the #, in the part of a link that browsers do not
        // send to the web server.
        QCOMPARE(r.link(), std::optional<QString>(QStringLiteral("https://vexo.example/tv#1.") + session->sid + '.' + session->pub));
        // The clock has not moved since the start, so the full ten minutes of the session are
        // left.
        QCOMPARE(r.timeLeftMs(), qint64(600000));
        // The code the sender shows before it seals for this key.
        QCOMPARE(r.keyCode(), handoffKeyCode(b64uDecode(session->pub)));
        // Empty until a blob has been received, since the code belongs to one delivery and not to
        // the session.
        QCOMPARE(r.deliveryCode(), QString());
        QCOMPARE(mailbox().requestsOf("open").first().json()["platform"], Json("desktop"));
        // First poll, with nothing sent yet: the receiver has to stay waiting.
        step(r);
        QCOMPARE(r.stage(), HandoffStage::waiting);
        QString sentCode;
        // The second account has no name, which lets the check on the names below cover the
        // fallback to the host.
        QVERIFY(send(r, {account("Home"), account("", QStringLiteral("http://other.example/"))}, std::nullopt, std::nullopt, &sentCode));
        // Second poll, the one that brings the blob.
        step(r);
        QVERIFY(reaches(r, HandoffStage::received));
        QVERIFY(r.payload());
        // The code the sender shows once it sent.
        QCOMPARE(r.deliveryCode(), sentCode);
        // Shown before Accept: who says it sends what, and the account names.
        QCOMPARE(handoffIncomingText(en(), *r.payload()), QStringLiteral("iPhone is sending 2 accounts."));
        QCOMPARE(handoffAccountNames(*r.payload()), QStringLiteral("Home • other.example"));
        QCOMPARE(applies, 0);  // never accepted by itself
        m_clock->clock.advance(10 * HandoffReceiver::kPollMs);
        test::settle(50);
        QCOMPARE(mailbox().requestsOf("poll").size(), 2);  // no poll once it arrived
        auto applied = test::await(r.accept());
        // Two checks in one: that accept() finished with a result, and that the result was true.
        QVERIFY(applied && *applied);
        QCOMPARE(r.stage(), HandoffStage::done);
        // Once applied, the payload with its passwords is no longer held by the receiver.
        QVERIFY(!r.payload());
        QCOMPARE(profiles->profiles().size(), 2);
        QVERIFY(ackSeen(1));
        QCOMPARE(acks().first().json()["ok"], Json(true));
        QCOMPARE(acks().first().json()["n_accounts"], Json(2));
        // The ack is what moves the session on at the mailbox, so the sender's side can learn that
        // the accounts arrived.
        QCOMPARE(mailbox().lastSession()->st, QStringLiteral("received"));
    }

    // The real identity: a device the mailbox never saw checks in once, forced, and then opens.
    void theRealIdentityChecksInFirst() {
        // A maker of its own is needed because the one from init() already has a registered
        // device, and here the mailbox must know nobody.
        test::MakerFixture fresh;  // nobody registered by hand
        test::TlsFront front(fresh.port());
        QVERIFY(front.listen());
        DeviceIdentity identity;
        identity.secureStore = SecureStore(messenger.get());
        identity.apiBase = QUrl(front.baseUrl());
        identity.modelSource = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        QVERIFY(test::await(identity.load()));
        // load() found nothing stored, so it has to have made both an id and a secret by itself.
        QVERIFY(identity.deviceId() && identity.deviceSecret());
        HandoffReceiver::Collaborators c = collaborators();
        c.base = QUrl(front.baseUrl());
        c.device = handoffDeviceOf(&identity);
        HandoffReceiver r(c);
        QVERIFY(test::await(r.start()));
        // Waiting for failed as well ends the wait at once when the opening goes wrong, and the
        // next line then reports the stage instead of a timeout.
        QVERIFY(test::waitFor([&] { return r.stage() == HandoffStage::waiting || r.stage() == HandoffStage::failed; }, 20000));
        QCOMPARE(r.stage(), HandoffStage::waiting);
        QCOMPARE(fresh.checkinBodies.size(), 1);
        const auto opens = fresh.mailbox.requestsOf("open");
        QCOMPARE(opens.size(), 2);  // 409 "checkin_first", then the one that opened
        QCOMPARE(opens.last().json()["device_id"], Json(identity.deviceId()->toStdString()));
        QCOMPARE(opens.last().json()["platform"], Json("macos"));  // no platform given to the identity
        // The secret travels in bodies only.
        for (const auto &req : fresh.mailbox.requests)
            QVERIFY(!req.target.contains(identity.deviceSecret()->toLatin1()));
        // Removes the id and secret that load() stored, while the plugin behind the store is still
        // there to do it.
        test::await(SecureStore(messenger.get()).remove(QString::fromLatin1(DeviceIdentity::kIdKey)));
        test::await(SecureStore(messenger.get()).remove(QString::fromLatin1(DeviceIdentity::kSecretKey)));
    }

    // Without a secret the receiver fails before any request, neither an open nor a check-in. The
    // start itself still completes: the failure shows in stage() and failure(), not in the awaited
    // result.
    void noSecretSendsNothing() {
        secret.reset();
        HandoffReceiver r(collaborators());
        QVERIFY(test::await(r.start()));
        QCOMPARE(r.stage(), HandoffStage::failed);
        QCOMPARE(r.failure(), std::optional(HandoffFailure::device));
        QVERIFY(mailbox().requests.isEmpty());
    }

    // Scripted answers are used up one per request. The receiver answers the first checkin_first
    // with one forced check-in and a second open; when that is refused too, it gives up instead of
    // looping.
    void checkinFirstTwice() {
        HandoffReceiver r(collaborators());
        maker->mailbox.script("open", Script::answer(409, QStringLiteral("checkin_first")));
        maker->mailbox.script("open", Script::answer(409, QStringLiteral("checkin_first")));
        QVERIFY(test::await(r.start()));
        QVERIFY(reaches(r, HandoffStage::failed));
        QCOMPARE(r.failure(), std::optional(HandoffFailure::device));
        QCOMPARE(checkIns, 1);
        QCOMPARE(mailbox().requestsOf("open").size(), 2);
        // A check-in that registers the device lets the second attempt through.
        checkInRegisters = true;
        // Only one refusal this time: the first open fails, the check-in runs, and the second open
        // meets the mailbox's normal answer. The total of check-ins goes from 1 to 2.
        maker->mailbox.script("open", Script::answer(409, QStringLiteral("checkin_first")));
        QVERIFY(test::await(r.start()));
        QVERIFY(reaches(r, HandoffStage::waiting));
        QCOMPARE(checkIns, 2);
    }

    // The device is registered but its secret is not bound to it. Unlike checkin_first, this fails
    // at once without a check-in, and the text tells the user what to do by hand.
    void secretUnbound() {
        mailbox().unbound.insert(kId);
        HandoffReceiver r(collaborators());
        QVERIFY(test::await(r.start()));
        QVERIFY(reaches(r, HandoffStage::failed));
        QCOMPARE(r.failure(), std::optional(HandoffFailure::unbound));
        QCOMPARE(checkIns, 0);
        QVERIFY(handoffFailureText(en(), r.failure()).contains(QStringLiteral("Add an IPTV account to it by hand first")));
    }

    void unusedSessionsRenewTwice() {
        mailbox().sessionSeconds = 6;
        HandoffReceiver r(collaborators());
        QVERIFY(test::await(r.start()));
        // Each start gives one session and two renewals, so three sessions pass before the stage
        // becomes expired: 3 sessions after the first round, 6 after the second.
        for (int round = 0; round < 2; ++round) {
            for (int s = 0; s < 3; ++s) {
                QVERIFY(reaches(r, HandoffStage::waiting));
                // The count before stepping is how the inner loop notices that a renewal has
                // opened the next session.
                const int sessions = mailbox().sessionCount();
                // Polls until the session is replaced or the stage leaves waiting. The limit of
                // five steps keeps the loop from running on if a session never ended.
                for (int i = 0; i < 5 && mailbox().sessionCount() == sessions && r.stage() == HandoffStage::waiting; ++i)
                    step(r);
                // Lets a renewal get past opening, so that the next reaches() sees either waiting
                // again or, after the third session, expired.
                test::waitFor([&] { return r.stage() != HandoffStage::opening; });
            }
            QVERIFY(reaches(r, HandoffStage::expired));
            QCOMPARE(mailbox().sessionCount(), 3 * (round + 1));
            if (round == 0)
                QVERIFY(test::await(r.start()));  // the user's retry: two renewals again
        }
        // The mailbox saying the session is gone counts the same.
        QVERIFY(test::await(r.start()));
        QVERIFY(reaches(r, HandoffStage::waiting));
        // Session 7 came from the start above. The 404 to its poll is treated like running out of
        // time, so the receiver opens session 8 and does not fail.
        mailbox().script("poll", Script::answer(404));
        step(r);
        QVERIFY(test::waitFor([&] { return mailbox().sessionCount() == 8; }));
        QVERIFY(reaches(r, HandoffStage::waiting));
    }

    void refusing() {
        // Declared before the receiver, so it is destroyed after it and can still take wipes made
        // while the receiver goes away.
        QList<QByteArray> wiped;
        // The probe is handed the bytes of a secret key buffer; they are copied, so the checks can
        // look at them after the key is gone.
        HandoffKeyPair::wipeProbe() = [&](const unsigned char *b, int n) { wiped.append(QByteArray(reinterpret_cast<const char *>(b), n)); };
        HandoffReceiver r(collaborators());
        QVERIFY(test::await(r.start()));
        QVERIFY(reaches(r, HandoffStage::waiting));
        const QString firstCode = *r.code();
        const QString firstSecurity = r.keyCode();
        QVERIFY(send(r, {account("Home")}));
        step(r);
        QVERIFY(reaches(r, HandoffStage::received));
        // Drops wipes from before the refusal, so the checks below count only what reject()
        // caused.
        wiped.clear();
        QVERIFY(test::await(r.reject()));
        QVERIFY(reaches(r, HandoffStage::waiting));
        // A refusal does not reuse the session: a new code and a new key code show that both the
        // session and the key pair were replaced.
        QVERIFY(*r.code() != firstCode);
        QVERIFY(r.keyCode() != firstSecurity);
        QVERIFY(!r.keyCode().isEmpty());
        QCOMPARE(r.deliveryCode(), QString());
        QVERIFY(!r.payload());
        // The previous session's secret key is zero once replaced.
        QVERIFY(!wiped.isEmpty());
        for (const QByteArray &w : wiped)
            QCOMPARE(w, QByteArray(32, '\0'));
        QVERIFY(ackSeen(1));
        // The sender is told no, with zero accounts, and the offered account was neither applied
        // nor stored.
        QCOMPARE(acks().first().json()["ok"], Json(false));
        QCOMPARE(acks().first().json()["n_accounts"], Json(0));
        QCOMPARE(applies, 0);
        QVERIFY(profiles->profiles().isEmpty());
    }

    void disposing() {
        QList<QByteArray> wiped;
        HandoffKeyPair::wipeProbe() = [&](const unsigned char *b, int n) { wiped.append(QByteArray(reinterpret_cast<const char *>(b), n)); };
        {
            HandoffReceiver r(collaborators());
            QVERIFY(test::await(r.start()));
            QVERIFY(reaches(r, HandoffStage::waiting));
            QVERIFY(send(r, {account("Home")}));
            step(r);
            QVERIFY(reaches(r, HandoffStage::received));
            wiped.clear();
            // Disposing while an offer is on screen counts as a refusal: the key is wiped during
            // the call and an ack with ok false goes out.
            r.dispose();
            QVERIFY(!wiped.isEmpty());
            for (const QByteArray &w : wiped)
                QCOMPARE(w, QByteArray(32, '\0'));
        }
        // Checked after the receiver has left its scope, so the ack has to get through without the
        // receiver still being there.
        QVERIFY(ackSeen(1));
        QCOMPARE(acks().first().json()["ok"], Json(false));
        // Disposed while waiting: nothing is sent, then or later.
        const int before = mailbox().requests.size();
        {
            HandoffReceiver r(collaborators());
            QSignalSpy notices(&r, &HandoffReceiver::changed);
            QVERIFY(test::await(r.start()));
            QVERIFY(reaches(r, HandoffStage::waiting));
            r.dispose();
            // Forgets the notices of the start and of dispose() itself; from here on, none may
            // come.
            notices.clear();
            // Five poll intervals pass, so a timer left running would show up as a request or a
            // notice.
            m_clock->clock.advance(5 * HandoffReceiver::kPollMs);
            test::settle(100);
            QCOMPARE(notices.count(), 0);
        }
        QCOMPARE(mailbox().requests.size(), before + 1);  // its open alone
    }

    // The mode picks the branch in hostileMailbox(). init() and cleanup() run around each row, so
    // no hostility setting carries over to the next.
    void hostileMailbox_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("an earlier session's blob") << 0;
        QTest::newRow("one byte flipped") << 1;
        QTest::newRow("another sid inside") << 2;
        QTest::newRow("exp long past") << 3;
        QTest::newRow("not a blob") << 4;
    }
    // Five ways to hand over something unusable, with one outcome for all: the stage fails as
    // unreadable, no payload is kept, the ack says false with zero accounts, and nothing is
    // applied.
    void hostileMailbox() {
        QFETCH(int, mode);
        HandoffReceiver r(collaborators());
        if (mode == 0) {
            // A first session gets a blob and is refused; the mailbox serves that blob again.
            QVERIFY(test::await(r.start()));
            QVERIFY(reaches(r, HandoffStage::waiting));
            QVERIFY(send(r, {account("Home")}));
            step(r);
            QVERIFY(reaches(r, HandoffStage::received));
            // Set before the refusal, so that the session opened by reject() is already served the
            // old blob. It was sealed for the previous key, which the new session does not have.
            mailbox().hostility = test::MakerMailbox::Hostility::replayEarlier;
            QVERIFY(test::await(r.reject()));
            QVERIFY(ackSeen(1));
            QVERIFY(reaches(r, HandoffStage::waiting));
            step(r);
        } else {
            QVERIFY(test::await(r.start()));
            QVERIFY(reaches(r, HandoffStage::waiting));
            if (mode == 1) {
                mailbox().hostility = test::MakerMailbox::Hostility::flipByte;
                QVERIFY(send(r, {account("Home")}));
            } else if (mode == 2) {
                // Sealed for the right key and sent to the right session, but naming another
                // session inside. Being able to open the blob is not enough; the sid in it has to
                // match.
                QVERIFY(send(r, {account("Home")}, QStringLiteral("AAAAAAAAAAAAAAAA")));
            } else if (mode == 3) {
                // An hour in the past by the same clock the receiver uses, so the blob opens
                // correctly and is refused for its age alone.
                QVERIFY(send(r, {account("Home")}, std::nullopt, Clock::nowMs() / 1000 - 3600));
            } else {
                // Puts plain text into the session directly, without a sender or any sealing.
                mailbox().drop(mailbox().lastSession()->sid, QStringLiteral("not-a-blob"));
            }
            step(r);
        }
        QVERIFY(reaches(r, HandoffStage::failed));
        QCOMPARE(r.failure(), std::optional(HandoffFailure::unreadable));
        QVERIFY(!r.payload());
        // In mode 0 the refusal of the first session sent an ack of its own, so the unreadable
        // blob brings the second. In the other modes it is the first.
        QVERIFY(ackSeen(mode == 0 ? 2 : 1));
        QCOMPARE(acks().last().json()["ok"], Json(false));
        QCOMPARE(acks().last().json()["n_accounts"], Json(0));
        QCOMPARE(applies, 0);
        QVERIFY(profiles->profiles().isEmpty());
        QCOMPARE(handoffFailureText(en(), r.failure()), QStringLiteral("What arrived couldn't be read. Send it again from the phone."));
    }

    // A mailbox that swaps keys: the sender shows the key code of the mailbox's key, and what it
    // passes on after reading it shows a delivery code that the sender does not show.
    void aKeyTheMailboxSwappedShowsInTheCodes() {
        // Set before the start, so the session is affected from its opening.
        mailbox().hostility = test::MakerMailbox::Hostility::ownKey;
        HandoffReceiver r(collaborators());
        QVERIFY(test::await(r.start()));
        QVERIFY(reaches(r, HandoffStage::waiting));
        HandoffClient sender(QUrl(tls->baseUrl()));
        const auto info = test::await(sender.info(DeviceCode::normalize(*r.code()), std::nullopt));
        QVERIFY(info && info->pub);
        QVERIFY(*info->pub != mailbox().lastSession()->pub);
        QVERIFY(handoffKeyCode(b64uDecode(*info->pub)) != r.keyCode());
        // The session still records the receiver's true key, which is what its screen shows; only
        // the sender is told another one.
        QCOMPARE(handoffKeyCode(b64uDecode(mailbox().lastSession()->pub)), r.keyCode());
        // A user who sends anyway: the mailbox reads it and passes it on.
        QString sentCode;
        // The sender seals for the mailbox's key, so sentCode belongs to a blob that the receiver
        // never gets.
        QVERIFY(send(r, {account("Home")}, std::nullopt, std::nullopt, &sentCode));
        QCOMPARE(mailbox().readByMailbox.size(), 1);
        step(r);
        QVERIFY(reaches(r, HandoffStage::received));
        // The receiver opens the passed-on blob without an error, as it is properly sealed for its
        // key. Only comparing the codes on the two screens shows the swap.
        QCOMPARE(r.deliveryCode(), mailbox().lastSession()->ownDeliveryCode);
        QVERIFY(r.deliveryCode() != sentCode);
    }

    // A mailbox that forges: an offer arrives with nobody sending, and its code is the one of the
    // mailbox's own key; a sender that then sends shows a code the offer does not.
    void aForgedOfferShowsACodeNoSenderShows() {
        // The receiver reaches received here as well, so the user's comparison of delivery codes
        // before accepting is what tells a forged offer from a real one.
        mailbox().hostility = test::MakerMailbox::Hostility::forge;
        HandoffReceiver r(collaborators());
        QVERIFY(test::await(r.start()));
        QVERIFY(reaches(r, HandoffStage::waiting));
        QString sentCode;
        QVERIFY(send(r, {account("Home")}, std::nullopt, std::nullopt, &sentCode));
        step(r);
        QVERIFY(reaches(r, HandoffStage::received));
        // The real sender's account is called Home, so this name proves that the offer is the
        // mailbox's and not the one just sent.
        QCOMPARE(r.payload()->accounts.first().name, QStringLiteral("Forged"));
        QVERIFY(!r.deliveryCode().isEmpty());
        QCOMPARE(r.deliveryCode(), mailbox().lastSession()->ownDeliveryCode);
        QVERIFY(r.deliveryCode() != sentCode);
        QCOMPARE(applies, 0);
    }

    void aSlowPollNeverOverlapsTheNext() {
        // An exchange can go away while the test still holds it; QPointer then turns null instead
        // of dangling.
        QList<QPointer<HttpExchange>> held;
        // Returning true takes a poll over and leaves it unanswered until the test responds.
        // Returning false lets the mailbox handle the other operations, such as open, as usual.
        mailbox().intercept = [&](HttpExchange *e, const test::MakerMailbox::Request &req) {
            if (req.op != QLatin1String("poll"))
                return false;
            held.append(e);
            return true;
        };
        HandoffReceiver r(collaborators());
        QVERIFY(test::await(r.start()));
        QVERIFY(reaches(r, HandoffStage::waiting));
        m_clock->clock.advance(HandoffReceiver::kPollMs);
        QVERIFY(test::waitFor([&] { return held.size() == 1; }));
        // Four more intervals pass with the first poll still open. Each would be due a poll, but
        // the request count below has to stay at 1.
        for (int i = 0; i < 4; ++i) {
            m_clock->clock.advance(HandoffReceiver::kPollMs);
            test::settle(30);
        }
        QCOMPARE(mailbox().requestsOf("poll").size(), 1);
        QVERIFY(r.polling());
        // Answering frees the receiver, and the next interval polls again, which brings the count
        // to 2. The skipped intervals are not made up for.
        held.first()->respond(200, "{\"st\":\"waiting\"}", "application/json");
        QVERIFY(test::waitFor([&] { return !r.polling(); }));
        m_clock->clock.advance(HandoffReceiver::kPollMs);
        QVERIFY(test::waitFor([&] { return mailbox().requestsOf("poll").size() == 2; }));
        // The lambda refers to the local list, so it has to be gone before this function returns.
        mailbox().intercept = nullptr;
        // The second poll is still held here and gets its answer, so the receiver is not left with
        // an open request.
        for (auto &e : held)
            if (e)
                e->respond(200, "{\"st\":\"waiting\"}", "application/json");
    }

    void pollErrors() {
        HandoffReceiver r(collaborators());
        QVERIFY(test::await(r.start()));
        QVERIFY(reaches(r, HandoffStage::waiting));
        // Tolerated: the next tick polls again.
        for (int status : {500, 429})
            mailbox().script("poll", Script::answer(status));
        // Third in the script: the connection is dropped without an answer. The three steps below
        // use up the 500, the 429 and this one in that order.
        mailbox().script("poll", Script::dropped());
        for (int i = 0; i < 3; ++i)
            step(r);
        QCOMPARE(r.stage(), HandoffStage::waiting);
        // Not tolerated.
        mailbox().script("poll", Script::answer(403, QStringLiteral("bad_secret")));
        // A rejected secret would be rejected again at the next poll, so this error ends the
        // session where the earlier ones did not.
        step(r);
        QVERIFY(reaches(r, HandoffStage::failed));
        QCOMPARE(r.failure(), std::optional(HandoffFailure::device));
    }

    void anUnexpectedErrorInsideAPollIsServer() {
        HandoffReceiver r(collaborators());
        QVERIFY(test::await(r.start()));
        QVERIFY(reaches(r, HandoffStage::waiting));
        // The poll asks for the device id too, so the exception is thrown inside it. It has to
        // become a failed stage and not escape into the event loop.
        beforeId = [] { throw std::logic_error("boom"); };
        step(r);
        QVERIFY(reaches(r, HandoffStage::failed));
        QCOMPARE(r.failure(), std::optional(HandoffFailure::server));
        // The same inside a start.
        QVERIFY(test::await(r.start()));
        // beforeId is still set, so the start throws before any request and the stage is already
        // failed when it returns.
        QCOMPARE(r.stage(), HandoffStage::failed);
        QCOMPARE(r.failure(), std::optional(HandoffFailure::server));
    }

    void failureTable() {
        // Checks the mapping directly, without a mailbox. Errors that the user cannot act on, such
        // as alreadySent or tooBig, all fall to server.
        const QList<QPair<HandoffError, HandoffFailure>> table = {
            {HandoffError::network, HandoffFailure::network},         {HandoffError::rateLimited, HandoffFailure::rateLimited},
            {HandoffError::checkinFirst, HandoffFailure::device},     {HandoffError::badSecret, HandoffFailure::device},
            {HandoffError::forbidden, HandoffFailure::device},        {HandoffError::secretUnbound, HandoffFailure::unbound},
            {HandoffError::expired, HandoffFailure::server},          {HandoffError::alreadySent, HandoffFailure::server},
            {HandoffError::tooBig, HandoffFailure::server},           {HandoffError::server, HandoffFailure::server}};
        for (const auto &[error, failure] : table)
            QCOMPARE(handoffFailureOf(error), failure);
        // With no failure given, the text falls back to the one for server.
        QCOMPARE(handoffFailureText(turkishTexts(), std::nullopt), QStringLiteral("Sunucuda bir sorun oluştu. Yeniden deneyin."));
        QCOMPARE(handoffFailureText(en(), HandoffFailure::network),
                 QStringLiteral("Couldn't reach Vexo Player's server. Check the internet connection and try again."));
    }

    void summaries_data() {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<int>("servers");  // -1: none sent
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::newRow("one account") << 1 << false << false << -1 << "iPhone is sending 1 account." << "iPhone 1 hesap gönderiyor.";
        // Zero servers means the list was sent but is empty, which has to read the same as no list
        // at all. With nothing else to name, the sentence falls back to settings.
        QTest::newRow("nothing") << 0 << false << false << 0 << "iPhone is sending settings." << "iPhone ayarlar gönderiyor.";
        QTest::newRow("a PIN-less adult record") << 0 << false << false << -1 << "iPhone is sending settings." << "iPhone ayarlar gönderiyor.";
        // With several parts, commas separate them and the last is joined by "and" or "ve".
        QTest::newRow("all four") << 3 << true << true << 2
                                  << "iPhone is sending 3 accounts, settings, the adult content PIN and 2 Home Media servers."
                                  << "iPhone 3 hesap, ayarlar, yetişkin içerik PIN'i ve 2 Ev Ağı sunucusu gönderiyor.";
        // Covers the singular for a server, and two parts joined without a comma.
        QTest::newRow("two parts") << 2 << false << false << 1 << "iPhone is sending 2 accounts and 1 Home Media server."
                                   << "iPhone 2 hesap ve 1 Ev Ağı sunucusu gönderiyor.";
    }
    void summaries() {
        QFETCH(int, accounts);
        QFETCH(bool, settings);
        QFETCH(bool, pin);
        QFETCH(int, servers);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        HandoffPayload p;
        p.platform = QStringLiteral("ios");
        p.device = QStringLiteral("phone");
        for (int i = 0; i < accounts; ++i)
            p.accounts.append(account(QStringLiteral("A%1").arg(i)));
        if (settings)
            p.settings = Json::parse(R"({"theme":"dark"})");
        // Each row gets an adult record, with or without a PIN. Only the PIN may be mentioned, so
        // the rows without one prove that the record alone adds nothing to the text.
        p.adult = HandoffAdult{pin ? std::optional<Json>(Json::parse(R"({"salt":"s","hash":"h","rounds":1})")) : std::nullopt, true};
        // A count of -1 leaves media unset, while 0 sets an empty list; the payload can express
        // both.
        if (servers >= 0) {
            p.media = QList<HandoffMedia>();
            for (int i = 0; i < servers; ++i)
                p.media->append(HandoffMedia{Json::parse(R"({"host":"h","type":"smb"})"), std::nullopt, std::nullopt});
        }
        QCOMPARE(handoffIncomingText(en(), p), english);
        QCOMPARE(handoffIncomingText(turkishTexts(), p), turkish);
    }

    void senderLabels() {
        struct Row {
            const char *platform;
            std::optional<QString> device;
            const char *en;
            const char *tr;
        };
        // The device matters for ios and android only, and a missing or unlisted one gives a
        // general label. A computer stays a computer even when the device says phone. Platforms
        // match as a whole, so android-tv is not taken for android.
        const QList<Row> rows = {{"ios", QStringLiteral("phone"), "iPhone", "iPhone"},
                                 {"ios", QStringLiteral("tablet"), "iPad", "iPad"},
                                 {"ios", std::nullopt, "An iPhone or iPad", "iPhone ya da iPad"},
                                 {"android", QStringLiteral("phone"), "An Android phone", "Android telefon"},
                                 {"android", QStringLiteral("tablet"), "An Android tablet", "Android tablet"},
                                 {"android", QStringLiteral("tv"), "An Android device", "Android cihaz"},
                                 {"desktop", std::nullopt, "A computer", "Bilgisayar"},
                                 {"macos", QStringLiteral("phone"), "A computer", "Bilgisayar"},
                                 {"windows", std::nullopt, "A computer", "Bilgisayar"},
                                 {"linux", std::nullopt, "A computer", "Bilgisayar"},
                                 {"android-tv", std::nullopt, "Another device", "Başka bir cihaz"},
                                 {"", std::nullopt, "Another device", "Başka bir cihaz"}};
        for (const Row &row : rows) {
            QCOMPARE(handoffFromLabel(en(), QString::fromLatin1(row.platform), row.device), QString::fromUtf8(row.en));
            // The Turkish labels hold letters outside ASCII, so they are read as UTF-8.
            QCOMPARE(handoffFromLabel(turkishTexts(), QString::fromLatin1(row.platform), row.device), QString::fromUtf8(row.tr));
        }
    }

    void accountNames() {
        HandoffPayload p;
        // In order: the name wins over the url; a url without a scheme still gives its host,
        // without port and path; the host comes out in lower case.
        p.accounts = {account("Named"), account("", QStringLiteral("tv.example:8080/get.php")), account("", QStringLiteral("HTTPS://Secure.example")),
                      account("", QStringLiteral("http://bad host"))};
        // A url that cannot be parsed gives an empty name but keeps its place, so the text ends
        // with a separator.
        QCOMPARE(handoffAccountNames(p), QStringLiteral("Named • tv.example • secure.example • "));
    }

    void clock() {
        QCOMPARE(handoffClock(600000), QStringLiteral("10:00"));
        // Rounds up to whole seconds: 61200 ms is 61.2 s, which becomes 62 and shows as 1:02. In
        // the same way 400 ms is still 0:01, so 0:00 appears only when no time is left.
        QCOMPARE(handoffClock(61200), QStringLiteral("1:02"));
        QCOMPARE(handoffClock(400), QStringLiteral("0:01"));
        QCOMPARE(handoffClock(0), QStringLiteral("0:00"));
        // A deadline already passed shows as zero, not as a negative time.
        QCOMPARE(handoffClock(-5), QStringLiteral("0:00"));
        // The rounding carries into the minutes: 59001 ms becomes 60 s and shows as 1:00, not
        // 0:60.
        QCOMPARE(handoffClock(59001), QStringLiteral("1:00"));
    }

    void deviceCodes() {
        QCOMPARE(DeviceCode::format(QStringLiteral("ABCDEFGH")), QStringLiteral("ABCD-EFGH"));
        // Groups of four from the left; the last may be shorter, and a code of exactly four gets
        // no dash at the end.
        QCOMPARE(DeviceCode::format(QStringLiteral("ABCDE")), QStringLiteral("ABCD-E"));
        QCOMPARE(DeviceCode::format(QStringLiteral("ABCD")), QStringLiteral("ABCD"));
        QCOMPARE(DeviceCode::format(QStringLiteral("AB")), QStringLiteral("AB"));
        QCOMPARE(DeviceCode::format(QStringLiteral("ABCDEFGHJKLM")), QStringLiteral("ABCD-EFGH-JKLM"));
        QCOMPARE(DeviceCode::format(QString()), QString());
        // Spaces, tabs and dashes are dropped wherever they stand and letters become upper case,
        // so a code typed as shown or run together finds the same session.
        QCOMPARE(DeviceCode::normalize(QStringLiteral(" abcd-efgh ")), QStringLiteral("ABCDEFGH"));
        QCOMPARE(DeviceCode::normalize(QStringLiteral("ab cd\t2-3")), QStringLiteral("ABCD23"));
        // The same in a Turkish locale: "i" is "I".
        const QLocale saved;
        // The default locale applies to the whole process, so it is put back right after the
        // check.
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        QCOMPARE(DeviceCode::normalize(QStringLiteral("hijk")), QStringLiteral("HIJK"));
        QLocale::setDefault(saved);
        // Letters outside ASCII are dropped, not turned into a similar plain letter, so nothing is
        // left here.
        QCOMPARE(DeviceCode::normalize(QStringLiteral("ÄÖ€")), QString());
    }

};

// Gives the tests an event loop, which the network and the coroutines need, without a display. The
// moc file has to be included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestHandoffReceiver)
#include "tst_handoff_receiver.moc"
