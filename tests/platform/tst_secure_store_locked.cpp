// The secure store over a keyring that gets locked: its own D-Bus session and keyring daemon,
// so locking it does not disturb the other tests.
#include "data/stores/profile_store.h"
#include "data/stores/user_store.h"
#include "state/app_joins.h"
#include "features/adult_lock.h"
#include "features/media/media_source_service.h"
#include "features/subtitles/subtitle_accounts.h"
#include "platform/host_link.h"
#include "platform/lifecycle.h"
#include "platform/keyring_state.h"
#include "platform/secure_store.h"
#include "plugins/secure_storage_plugin.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "support/fake_iptv_source.h"
#include "support/private_keyring.h"
#include "support/test_support.h"
#include "ui/pin/adult_pin.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

QString codeOf(const std::optional<SecureStoreWrite> &w) {
    if (!w)
        return QStringLiteral("unfinished");
    // A true `*w` is a failed write, whose code is returned. "unfinished" keeps a write that ran
    // out of time apart from one that was refused.
    return *w ? (*w)->code : QString();
}

}  // namespace

// The tests share one keyring daemon and one process-wide KeyringStatus, and entries stay from one
// test to the next. Tests that need a known profile list therefore remove the stored one first,
// and the keyring is opened again before each test. The keyring member comes first, so it is
// destroyed after the objects that use it.
class TestSecureStoreLocked : public QObject {
    Q_OBJECT
    test::PrivateKeyring m_keyring;
    abi::Messenger m_messenger;
    host::SecureStoragePlugin m_plugin{QStringLiteral("vexo-test-locked")};
    SecureStore m_store{&m_messenger};

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(m_keyring.start(&error), qPrintable(error));
        // Before anything in this process opens the session bus.
        m_keyring.useInThisProcess();
        m_plugin.serve(&m_messenger);
    }

    // A test that fails while the keyring is locked would otherwise make the following ones fail
    // too.
    void init() { QVERIFY(test::PrivateKeyring::setLocked(false)); }

    // Runs after failed tests as well, so the messenger attached by one test is not still linked
    // when the next begins.
    void cleanup() { HostLink::detach(); }

    void deletingAProfileWhileTheKeyringIsLockedKeepsEverything() {
        test::DataDir data;
        HostLink::attachMessenger(&m_messenger);
        AppState state;
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        state.sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
        QVERIFY(test::await(state.init()));
        const Profile gone("gone", "Gone", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream);
        // value() takes the finished result out of the wait; what remains is the optional error,
        // so the `!` means that the profile was saved.
        QVERIFY(!test::await(state.profiles().upsert(gone)).value());
        QFuture<void> opened = state.openProfile(gone);
        // Both conditions are needed: the next line works on user(), which has to exist by then.
        QVERIFY(test::waitFor([&] { return opened.isFinished() && state.user(); }));
        state.user()->toggleFavorite("live:1");
        // Writes the favourite to disk, so that there is a user file to lose when the delete is
        // tried.
        QVERIFY(test::await(state.flushAll()));
        // Puts a file in the catalog directory by hand, so the test can see whether the directory
        // survives the refused delete and goes with the successful one.
        QDir().mkpath(state.catalogDir("gone"));
        QFile list(state.catalogDir("gone") + "/get_live_streams.json");
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("[]");
        list.close();

        QVERIFY(test::PrivateKeyring::setLocked(true));
        // The saved list lives in the locked keyring and the other data in plain files, which
        // could still be deleted. The delete must therefore stop at the refusal before it touches
        // them, or the account would stay in the list with its data gone.
        const auto refused = test::await(state.deleteProfile(gone));
        QVERIFY(refused && *refused);
        QCOMPARE((*refused)->code, QString("locked"));
        // Nothing is gone: the saved list, the open profile, its user file and its catalog.
        QVERIFY(state.profiles().byId("gone"));
        QVERIFY(state.active() && state.active()->id() == "gone");
        QVERIFY(state.user() && state.user()->isFavorite("live:1"));
        QVERIFY(QFile::exists(state.userFile("gone")));
        QVERIFY(QFile::exists(state.catalogDir("gone") + "/get_live_streams.json"));

        QVERIFY(test::PrivateKeyring::setLocked(false));
        // The same delete now goes through, so the refused attempt left nothing behind that blocks
        // a second one.
        const auto done = test::await(state.deleteProfile(gone));
        QVERIFY(done && !*done);
        QVERIFY(!state.profiles().byId("gone"));
        QVERIFY(!state.active());
        QVERIFY(!QFile::exists(state.userFile("gone")));
        QVERIFY(!QDir(state.catalogDir("gone")).exists());
    }

    void aKeyringLockedAtStartIsSaidAndReadAgainOnceUnlocked() {
        test::DataDir data;
        HostLink::attachMessenger(&m_messenger);
        const Profile saved("kept", "Kept", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream);
        // Clears what an earlier test may have saved, so "kept" is the only profile and the one
        // that opens at the start.
        QCOMPARE(codeOf(test::await(m_store.remove(QString::fromLatin1(ProfileStore::kKey)))), QString());
        {
            // A store of its own saves the profile and is then gone, so AppState can get it only
            // from the keyring. load() comes first because upsert() is refused on a store whose
            // list could not be read.
            ProfileStore profiles(m_store);
            test::await(profiles.load());
            QVERIFY(!test::await(profiles.upsert(saved)).value());
        }
        // No PIN is entered in this test, so what counts is that a record exists and can be read.
        // It is written before the lock, since a locked keyring refuses writes.
        QCOMPARE(codeOf(test::await(m_store.write(QString::fromLatin1(AdultLock::kRecordKey),
                                                  R"({"salt":"0123456789abcdef","hash":"ab","rounds":1000})"))),
                 QString());
        QVERIFY(test::PrivateKeyring::setLocked(true));

        AppState state;
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        state.sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
        // Starting up must finish even though the profiles cannot be read; loadState() then tells
        // the failure apart from an empty list.
        QVERIFY(test::await(state.init()));
        QCOMPARE(state.profiles().loadState(), ProfileStore::LoadState::failed);
        QVERIFY(KeyringStatus::instance()->locked());
        QCOMPARE(KeyringStatus::instance()->text(false), QString("Keyring locked"));

        SecurePinRecordStore pins(m_store);
        test::MemoryLockSettings settings(true, true, true);
        AdultLock lock(&pins, &settings);
        // The instance is a plain pointer to a local object, so it is set back to null before the
        // test ends.
        AdultLock::setInstance(&lock);
        QVERIFY(test::await(lock.load(), 15000));
        QVERIFY(lock.keyringLocked());
        // A PIN record that cannot be read keeps the gate up. Treating it as "no PIN set" would
        // open the adult content whenever the keyring is locked.
        QVERIFY(lock.gateUp());
        PinDialogModel gate;
        QCOMPARE(gate.errorText(), QString("Keyring locked"));  // not "Wrong PIN"

        // Joined before the unlock is reported, so that `state` is listening when the signal
        // comes.
        joinKeyringUnlock(&state);
        // The keyring is opened directly first, so requestUnlock() below finds it open and the
        // test needs nobody to answer a prompt.
        QVERIFY(test::PrivateKeyring::setLocked(false));
        QSignalSpy unlocked(KeyringStatus::instance(), &KeyringStatus::unlocked);
        QCOMPARE(test::await(KeyringStatus::instance()->requestUnlock(m_store)), std::optional<bool>(true));
        QCOMPARE(unlocked.count(), 1);
        QVERIFY(!KeyringStatus::instance()->locked());
        // The profiles and the PIN record are read again, and the start profile opens.
        QVERIFY(test::waitFor([&] { return state.active() && state.active()->id() == "kept"; }, vexo::test::kHangMs));
        QCOMPARE(state.profiles().loadState(), ProfileStore::LoadState::loaded);
        // The PIN record is read again separately from the profiles, so it needs its own wait.
        QVERIFY(test::waitFor([&] { return !lock.keyringLocked(); }));
        QVERIFY(lock.hasPin() && !lock.unreadable());
        // The dialog model is the one made while the keyring was locked; its message has to go
        // away without building a new one.
        QVERIFY(gate.errorText().isEmpty());
        AdultLock::setInstance(nullptr);
        // The keyring is shared, so the profile and the PIN record are taken out for the tests
        // that follow.
        test::await(state.profiles().remove("kept"));
        test::await(m_store.remove(QString::fromLatin1(AdultLock::kRecordKey)));
    }

    // Opened in another program, not through the app: the check made on coming back to the
    // window finds it open, the profiles are read again, and adding an account works.
    void aKeyringUnlockedElsewhereIsReadAgain() {
        test::DataDir data;
        HostLink::attachMessenger(&m_messenger);
        const Profile saved("elsewhere", "Kept", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream);
        QCOMPARE(codeOf(test::await(m_store.remove(QString::fromLatin1(ProfileStore::kKey)))), QString());
        {
            ProfileStore profiles(m_store);
            test::await(profiles.load());
            QVERIFY(!test::await(profiles.upsert(saved)).value());
        }
        // This store belongs to the process-wide service, not to the test, so it keeps its state
        // after the test ends.
        MediaSourceStore *servers = MediaSourceService::instance()->store();
        {
            // Saved through a separate store, so `servers` does not have the entry in memory and
            // must read it from the keyring.
            MediaSourceStore saving(m_store);
            test::await(saving.load());
            QVERIFY(test::await(saving.upsert(MediaConnection({.id = "nas", .name = "NAS", .type = MediaSourceType::ftp,
                                                               .host = "10.0.0.7", .port = 21, .username = "u"}))));
        }
        // Made while the keyring is open but first loaded once it is locked, so it starts from a
        // failed load. The account itself is saved by another object.
        SubtitleAccounts accounts(m_store);
        {
            SubtitleAccounts saving(m_store);
            QVERIFY(test::await(saving.save(QString("oskey"), "neo", "pw", "sskey")));
        }
        QVERIFY(test::PrivateKeyring::setLocked(true));
        // The load finishes in time even though it fails. The wait shows only that it ended; the
        // state on the next line shows how.
        QVERIFY(test::await(servers->load()));
        QCOMPARE(servers->loadState(), MediaSourceStore::LoadState::failed);
        QVERIFY(test::await(accounts.load()));
        // A failed load must not count as loaded, or the missing accounts would look like accounts
        // never entered.
        QVERIFY(!accounts.loaded() && !accounts.any());

        AppState state;
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        state.sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
        QVERIFY(test::await(state.init()));
        QCOMPARE(state.profiles().loadState(), ProfileStore::LoadState::failed);
        QVERIFY(KeyringStatus::instance()->locked());
        joinKeyringUnlock(&state);
        QSignalSpy unlocked(KeyringStatus::instance(), &KeyringStatus::unlocked);

        // Still shut: asking again changes nothing.
        QVERIFY(test::await(KeyringStatus::instance()->recheck(m_store)));
        QVERIFY(KeyringStatus::instance()->locked());
        QCOMPARE(unlocked.count(), 0);

        QVERIFY(test::PrivateKeyring::setLocked(false));  // at the keyring's own prompt
        AppLifecycle *life = AppLifecycle::instance();
        // Goes to inactive first so that becoming active is a real change, as when the user
        // returns from the keyring's prompt.
        life->setApplicationState(Qt::ApplicationInactive);
        life->setApplicationState(Qt::ApplicationActive);
        QVERIFY(test::waitFor([&] { return !KeyringStatus::instance()->locked(); }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return state.active() && state.active()->id() == "elsewhere"; }, vexo::test::kHangMs));
        // Several stores read the keyring again after the unlock, yet the signal must have been
        // sent only once.
        QCOMPARE(unlocked.count(), 1);
        QCOMPARE(state.profiles().loadState(), ProfileStore::LoadState::loaded);
        const Profile added("added", "Added", "http://127.0.0.1:2", "u", "p", ProfileKind::xtream);
        QCOMPARE(codeOf(test::await(state.profiles().upsert(added))), QString());
        // Both must be there: an upsert on a list that had not been read again would have lost
        // "elsewhere".
        QVERIFY(state.profiles().byId("elsewhere") && state.profiles().byId("added"));
        // The saved servers are read again too, and the subtitle accounts at their next use.
        QVERIFY(test::waitFor([&] { return servers->loadState() == MediaSourceStore::LoadState::loaded; }, 8000));
        QVERIFY(servers->byId("nas"));
        // A load after a failed one has to ask the keyring again and not hand back the earlier
        // failure.
        QVERIFY(test::await(accounts.load()));
        QVERIFY(accounts.loaded());
        QCOMPARE(accounts.openSubtitlesUser(), std::optional<QString>("neo"));
        QCOMPARE(accounts.subsourceKey(), std::optional<QString>("sskey"));
        // Takes out the profiles, servers and subtitle accounts saved here, so that later tests do
        // not find them.
        test::await(m_store.remove(QString::fromLatin1(ProfileStore::kKey)));
        test::await(m_store.remove(QString::fromLatin1(MediaSourceStore::kKey)));
        QVERIFY(test::await(accounts.save(std::nullopt, {}, {}, {})));
    }

    // Opened in another program while the app runs and nothing in the app asks the keyring:
    // the service's own signals tell the app, which reads the accounts with no action of the
    // user.
    void aKeyringUnlockedElsewhereIsNoticedFromItsSignals() {
        test::DataDir data;
        HostLink::attachMessenger(&m_messenger);
        // This is what sets the test apart from the one before: it makes no unlock request, no
        // recheck and no change of application state, so the news can come only from the service's
        // signals.
        KeyringState::instance()->listen();
        const Profile saved("signalled", "Kept", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream);
        QCOMPARE(codeOf(test::await(m_store.remove(QString::fromLatin1(ProfileStore::kKey)))), QString());
        {
            ProfileStore profiles(m_store);
            test::await(profiles.load());
            QVERIFY(!test::await(profiles.upsert(saved)).value());
        }
        QVERIFY(test::PrivateKeyring::setLocked(true));
        AppState state;
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        state.sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
        QVERIFY(test::await(state.init()));
        QCOMPARE(state.profiles().loadState(), ProfileStore::LoadState::failed);
        QVERIFY(KeyringStatus::instance()->locked());
        joinKeyringUnlock(&state);
        QSignalSpy unlocked(KeyringStatus::instance(), &KeyringStatus::unlocked);
        // Gives signals from the locking time to arrive, so the zero shows that locking is not
        // taken for an unlock, and the later count of 1 belongs to the unlock below.
        test::settle(500);
        QCOMPARE(unlocked.count(), 0);

        QVERIFY(test::PrivateKeyring::setLocked(false));  // at the keyring's own prompt
        QVERIFY(test::waitFor([&] { return !KeyringStatus::instance()->locked(); }, 5000));
        // The status changes first; reading the profiles and opening the start profile follow from
        // it and take longer.
        QVERIFY(test::waitFor([&] { return state.active() && state.active()->id() == "signalled"; }, 5000));
        QCOMPARE(unlocked.count(), 1);
        QCOMPARE(state.profiles().loadState(), ProfileStore::LoadState::loaded);

        // Locked again elsewhere: the banner comes back from the signal alone.
        QVERIFY(test::PrivateKeyring::setLocked(true));
        QVERIFY(test::waitFor([&] { return KeyringStatus::instance()->locked(); }, 5000));
        // Opened again because the clean-up at the end writes to the keyring, which a locked one
        // refuses.
        QVERIFY(test::PrivateKeyring::setLocked(false));
        QVERIFY(test::waitFor([&] { return !KeyringStatus::instance()->locked(); }, 5000));
        test::await(m_store.remove(QString::fromLatin1(ProfileStore::kKey)));
    }

    // Any answer that finds it open tells the app once, not on every answer.
    void anAnswerAfterAnOutsideUnlockTellsTheAppOnce() {
        QVERIFY(test::PrivateKeyring::setLocked(true));
        // The failed answer itself sets the status to locked. Without this step there would be no
        // change for the later reads to report.
        QVERIFY(!test::await(m_store.read(QStringLiteral("never_written_v1")))->ok());
        QVERIFY(KeyringStatus::instance()->locked());
        QSignalSpy unlocked(KeyringStatus::instance(), &KeyringStatus::unlocked);
        QVERIFY(test::PrivateKeyring::setLocked(false));
        // The first good answer moves the status from locked to open and sends the signal. The
        // second finds it open already, so the count stays at 1.
        QVERIFY(test::await(m_store.read(QStringLiteral("never_written_v1")))->ok());
        QVERIFY(!KeyringStatus::instance()->locked());
        QVERIFY(test::await(m_store.read(QStringLiteral("never_written_v1")))->ok());
        QCOMPARE(unlocked.count(), 1);
    }

    void aLockedKeyringAnswersErrorsNeverEmptyValues() {
        const QString saved = R"([{"id":"keep","name":"n","url":"u"}])";
        // Written straight to the profile key, so there is a saved list at stake before the
        // keyring is locked.
        QCOMPARE(codeOf(test::await(m_store.write(QString::fromLatin1(ProfileStore::kKey), saved))), QString());
        QVERIFY(test::PrivateKeyring::setLocked(true));

        // An empty value here would look like a user without profiles, and the next save would
        // then replace the real list.
        auto read = test::await(m_store.read(QString::fromLatin1(ProfileStore::kKey)));
        QVERIFY(read && !read->ok());
        QCOMPARE(read->error->code, QString("locked"));
        // An entry that was never written cannot be told absent while the keyring is locked.
        read = test::await(m_store.read(QStringLiteral("never_written_v1")));
        QVERIFY(read && !read->ok());
        QCOMPARE(read->error->code, QString("locked"));
        // Writing and removing are refused with the same code as reading, so callers can recognise
        // a locked keyring whichever call they made.
        QCOMPARE(codeOf(test::await(m_store.write(QStringLiteral("other_v1"), "x"))), QString("locked"));
        QCOMPARE(codeOf(test::await(m_store.remove(QString::fromLatin1(ProfileStore::kKey)))), QString("locked"));

        // The profile store keeps its hands off the saved list.
        ProfileStore profiles(m_store);
        // The load must keep the keyring's own code, which tells a lock apart from other reasons
        // for a failed load.
        test::await(profiles.load());
        QCOMPARE(profiles.loadState(), ProfileStore::LoadState::failed);
        QCOMPARE(profiles.loadError()->code, QString("locked"));
        // The code is "unreadable", not the "locked" that a direct write gets above, so the
        // refusal is the profile store's own. Saving after a failed load would replace the list
        // holding "keep" with one holding only "new".
        QCOMPARE(codeOf(test::await(profiles.upsert(Profile("new", "n", "u", "", "", ProfileKind::xtream)))),
                 QString("unreadable"));
    }
};

QTEST_GUILESS_MAIN(TestSecureStoreLocked)
#include "tst_secure_store_locked.moc"
