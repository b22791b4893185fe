// The PIN record in the real secure store (the Secret Service of the test session).
#include "core/clock.h"
#include "core/pbkdf2.h"
#include "features/adult_lock.h"
#include "plugins/secure_storage_plugin.h"
#include "support/test_support.h"
#include "support/adult_lock_fakes.h"

#include <nlohmann/json.hpp>

#include <QtTest>

using namespace vexo;

namespace {

// Adult content shown and no PIN marked as set, as before the first setPin. One object is passed
// to several locks, so what one lock sets is there for the next.
struct Settings : test::MemoryLockSettings {
    Settings() : MemoryLockSettings(true, false, false) {}
};

// Catches whatever is thrown and keeps only the fact of a failure, so the awaited optional says
// both whether the task finished and whether it succeeded.
template <typename T>
QCoro::Task<bool> succeeds(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

}  // namespace

class TestAdultLockStore : public QObject {
    Q_OBJECT
    abi::Messenger m_messenger;
    // Declared after the messenger that it serves, so it is destroyed first.
    std::unique_ptr<host::SecureStoragePlugin> m_plugin;

    // A lock as a fresh start of the app builds it: new store client, new lock, load.
    std::unique_ptr<AdultLock> restart(SecurePinRecordStore &store, Settings &settings) {
        auto lock = std::make_unique<AdultLock>(&store, &settings);
        // QVERIFY returns without a value when it fails, which this function could not compile.
        // The lambda takes that return, so the lock is handed back either way.
        [&] { QVERIFY(test::await(lock->load())); }();
        return lock;
    }

private Q_SLOTS:
    void initTestCase() {
        // The process id in the name keeps runs side by side from touching each other's records.
        m_plugin = std::make_unique<host::SecureStoragePlugin>(
            QStringLiteral("vexo-test-adult-%1").arg(QCoreApplication::applicationPid()));
        m_plugin->serve(&m_messenger);
        SecurePinRecordStore store{SecureStore(&m_messenger)};
        // The store is real and may hold a record already; the tests below expect to start without
        // a PIN.
        QVERIFY(test::await(store.remove("adult_pin_v1")));
    }

    void recordSurvivesARestart() {
        Settings settings;
        SecurePinRecordStore store{SecureStore(&m_messenger)};
        {
            auto lock = restart(store, settings);
            QVERIFY(!lock->hasPin());
            QCOMPARE(test::await(succeeds(lock->setPin("2468"))), std::optional<bool>(true));
        }
        // A new client for the same messenger, so the record has to come out of the secure store
        // and not out of the first client.
        SecurePinRecordStore again{SecureStore(&m_messenger)};
        auto lock = restart(again, settings);
        QVERIFY(lock->hasPin());
        QVERIFY(!lock->unreadable());
        QVERIFY(lock->guarding());
        QCOMPARE(test::await(lock->check("2468", true)), std::optional<PinCheck>(PinCheck::ok));
        QCOMPARE(test::await(lock->check("2469")), std::optional<PinCheck>(PinCheck::wrong));
        const auto record = lock->pinRecord();
        QVERIFY(record);
        QCOMPARE(record->value("hash").toString(), pbkdf2Hex("2468", record->value("salt").toString(), 10000));

        // Cleans up for the next test too, which needs a store without a PIN or its import would
        // be refused.
        QVERIFY(test::await(lock->removePin()));
        auto afterRemove = restart(again, settings);
        QVERIFY(!afterRemove->hasPin());
    }

    void importedRecordSurvivesARestart() {
        Settings settings;
        SecurePinRecordStore store{SecureStore(&m_messenger)};
        // 16 digits, one more than the length refused in the fake-store tests.
        const QString salt = "a1b2c3d4e5f60718";
        const QVariantMap record{{"salt", salt}, {"hash", pbkdf2Hex("97531", salt, 4000)}, {"rounds", 4000}};
        {
            auto lock = restart(store, settings);
            QCOMPARE(test::await(lock->importPinRecord(record)), std::optional<bool>(true));
        }
        auto lock = restart(store, settings);
        QCOMPARE(lock->pinRecord(), std::optional<QVariantMap>(record));
        QCOMPARE(test::await(lock->check("97531")), std::optional<PinCheck>(PinCheck::ok));
        QVERIFY(test::await(lock->removePin()));
    }

    // A host without the secure-store plug-in: the read fails twice and the lock goes by "adultPinSet".
    void missingStoreMarksUnreadable() {
        ManualClockScope clock;
        abi::Messenger lonely;
        SecurePinRecordStore store{SecureStore(&lonely)};
        Settings settings;
        settings.set = true;
        AdultLock lock(&store, &settings);
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await lock.load();
            done = true;
        };
        auto t = run();
        // Waits for the retry timer itself instead of a fixed time, because the failing read
        // passes through the messenger first. Advancing earlier would miss the timer.
        QVERIFY(test::waitFor([&] { return clock.clock.activeTimers() == 1; }));
        clock.clock.advance(300);
        QVERIFY(test::waitFor([&] { return done; }));
        QVERIFY(lock.unreadable());
        QVERIFY(lock.guarding());
    }

    void cleanupTestCase() {
        SecurePinRecordStore store{SecureStore(&m_messenger)};
        test::await(store.remove("adult_pin_v1"));
    }
};

QTEST_GUILESS_MAIN(TestAdultLockStore)
#include "tst_adult_lock_store.moc"
