/*
 * Runs an AdultLock over in-memory fakes and checks its answers, its waits, its launch gate and
 * what it leaves in the store. Fixture fills the settings and the store, loads the lock and then
 * connects it to an AppLifecycle; a test enters PINs, moves the manual clock or changes the window
 * state and looks at the lock afterwards. Tests whose load must wait for the 300 ms retry build
 * these parts by hand, because Fixture awaits load in its constructor and nobody could advance the
 * clock meanwhile. A restart is played by a second AdultLock over the same store and settings.
 */
#include "core/clock.h"
#include "core/pbkdf2.h"
#include "features/adult_lock.h"
#include "platform/lifecycle.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

// Answers from a hash, and none of its coroutines awaits anything, so a delay seen in a test comes
// from the lock and not from here. Failures are reported in the result; nothing is thrown.
class FakeStore : public PinRecordStore {
public:
    // Tests stage and inspect this directly. It holds the kept count of wrong tries under its own
    // key as well as the PIN record.
    QHash<QString, QString> values;
    int failReads = 0;  // this many reads fail first
    bool failWrites = false;
    bool failRemoves = false;
    int reads = 0;  // of the PIN record
    bool locked = false;  // reads fail as a locked keyring's do

    QCoro::Task<ReadResult> read(QString key) override {
        if (key == QLatin1String(AdultLock::kRecordKey))
            ++reads;
        // Tested before failReads, so reads of a locked store do not use up that count.
        if (locked)
            co_return ReadResult{.ok = false, .value = {}, .locked = true};
        if (failReads > 0) {
            // A read of whichever key uses up the count, while reads counts the PIN record alone.
            // loadRetriesOnce sets 1 and expects two record reads, so it needs the record to be
            // the first key read.
            --failReads;
            co_return ReadResult{};
        }
        // An absent key is a successful read without a value. That keeps "nothing stored" apart
        // from "could not read", which the lock treats differently.
        ReadResult r{.ok = true, .value = {}};
        if (values.contains(key))
            r.value = values.value(key);
        co_return r;
    }
    QCoro::Task<bool> write(QString key, QString value) override {
        // Leaves the old value in place, which lets a test compare the record before and after a
        // failed write.
        if (failWrites)
            co_return false;
        values.insert(key, value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override {
        // The entry stays stored, so whatever the lock clears after this it clears without the
        // store's help.
        if (failRemoves)
            co_return false;
        values.remove(key);
        co_return true;
    }
};

using FakeSettings = test::MemoryLockSettings;

// A task's failure text, or none when it succeeded.
template <typename T>
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<T> task) {
    try {
        // A coroutine's exception surfaces at the co_await and not at the call, so the await has
        // to stand inside the try.
        co_await std::move(task);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Runs a task that may throw; true when it finished without a failure.
template <typename T>
bool succeeds(QCoro::Task<T> task) {
    // Two optionals are nested here: the outer one is empty when the task did not finish, the
    // inner one when it finished without a failure. Only a full outer with an empty inner counts
    // as success.
    const auto r = test::await(failureOf(std::move(task)));
    return r && !*r;
}

// With unlock false the PIN is only judged; the lock stays as it was. An unfinished check aborts
// the run, since no PinCheck value could stand for it.
PinCheck check(AdultLock &lock, const QString &pin, bool unlock = false) {
    const auto r = test::await(lock.check(pin, unlock));
    if (!r)
        qFatal("check did not finish");
    return *r;
}

// Hashes with the same salt and rounds that it writes into the record. If they differed, the right
// PIN would be answered as wrong.
QString recordOf(const QString &pin, const QString &salt, int rounds) {
    nlohmann::ordered_json j;
    j["salt"] = salt.toStdString();
    j["hash"] = pbkdf2Hex(pin, salt, rounds).toStdString();
    j["rounds"] = rounds;
    return QString::fromStdString(j.dump());
}

// Spelled out here, while FakeStore counts reads under AdultLock::kRecordKey. The tests that look
// at reads need both to name the same record.
const QString kKey = QStringLiteral("adult_pin_v1");
// 32 lower-case hex digits, inside the limits that importRefusesBadRecords probes, so one salt
// serves both stored and imported records.
const QString kSalt = QStringLiteral("0123456789abcdef0123456789abcdef");

// A lock over fakes, with the PIN "1234" stored and loaded.
struct Fixture {
    // Members are built in this order and destroyed in reverse: the manual clock is in place
    // before the lock exists and goes after it.
    ManualClockScope clock;
    FakeStore store;
    FakeSettings settings;
    AppLifecycle lifecycle;
    // Keeps pointers to the store and the settings, so it is declared after them and destroyed
    // before them.
    AdultLock lock{&store, &settings};

    // Adult content is shown in each fixture, so guarding() turns on the PIN and on whether the
    // lock is open.
    explicit Fixture(bool withPin = true, bool pinAtLaunch = false) {
        settings.show = true;
        settings.atLaunch = pinAtLaunch;
        if (withPin) {
            store.values.insert(kKey, recordOf("1234", kSalt, 1000));
            // Has to agree with the store: this flag without a record makes the lock unreadable,
            // as aMissingRecordWhileAPinWasSetIsUnreadable shows.
            settings.set = true;
        }
        // The settings and the store must be filled before this, since load reads them. The
        // lifecycle is connected afterwards, so no window change reaches a lock without its
        // record.
        QVERIFY(test::await(lock.load()));
        // The false says this is no TV; backIsConsumedOnlyWhileTheGateIsUp switches it to true.
        lock.watchApp(false, &lifecycle);
    }
    // The clock moves only between minimising and restoring, so ms is exactly the time away.
    void away(qint64 ms) {
        lifecycle.setWindowVisibility(QWindow::Minimized);
        clock.clock.advance(ms);
        lifecycle.setWindowVisibility(QWindow::Windowed);
    }
};

}  // namespace

// The slots share no state: each builds its own lock where it needs one, so their order does not
// matter. QtTest runs a slot once per row of the _data slot with the same name.
class TestAdultLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validPins_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("valid");
        // Four and five digits pass; the rows with three and six stand just outside both ends.
        QTest::newRow("0000") << "0000" << true;
        QTest::newRow("12345") << "12345" << true;
        QTest::newRow("123") << "123" << false;
        QTest::newRow("123456") << "123456" << false;
        // Five characters long, so the length alone would let it through; the space has to be
        // refused as no digit.
        QTest::newRow("leading space") << " 1234" << false;
        QTest::newRow("letter") << "12a4" << false;
        // Also five characters. A regular expression that ends in $ matches before a final
        // newline, so a pattern anchored that way would accept this.
        QTest::newRow("trailing newline") << "1234\n" << false;
        // Four characters that QChar::isDigit calls digits. Only 0 to 9 may count.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٢٣٤") << false;
    }
    void validPins() {
        QFETCH(QString, pin);
        QFETCH(bool, valid);
        QCOMPARE(AdultLock::validPin(pin), valid);
    }

    void rightPinUnlocksOnlyWhenAsked() {
        Fixture f;
        QVERIFY(f.lock.guarding());
        QCOMPARE(check(f.lock, "1234"), PinCheck::ok);
        QVERIFY(!f.lock.unlocked());
        // Attached after the first check, so the single signal counted below belongs to the
        // unlocking.
        QSignalSpy changed(&f.lock, &AdultLock::changed);
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        QVERIFY(f.lock.unlocked());
        QVERIFY(!f.lock.guarding());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(check(f.lock, "4321", true), PinCheck::wrong);
        QVERIFY(f.lock.unlocked());  // a wrong entry does not lock again
    }

    void fiveWrongTriesBlockForThirtySeconds() {
        Fixture f;
        for (int i = 0; i < 4; ++i)
            QCOMPARE(check(f.lock, "0000"), PinCheck::wrong);
        // The fifth miss itself already answers wait, and the block starts with it: the clock has
        // not moved, so the full 30000 ms are left.
        QCOMPARE(check(f.lock, "0000"), PinCheck::wait);
        QCOMPARE(f.lock.waitLeft(), std::optional<qint64>(30000));
        // One millisecond short of the end, to pin the limit down exactly.
        f.clock.clock.advance(29999);
        QCOMPARE(check(f.lock, "1234", true), PinCheck::wait);  // right, but refused inside the block
        // A miss inside the block neither counts nor prolongs it: one millisecond later the wait
        // is over and the count is 0.
        QCOMPARE(check(f.lock, "0000"), PinCheck::wait);
        QVERIFY(!f.lock.unlocked());
        f.clock.clock.advance(1);
        QCOMPARE(f.lock.waitLeft(), std::nullopt);
        QCOMPARE(f.lock.wrongTries(), 0);  // a fresh count of five
        // Four misses stay below the limit of five, so the right PIN is still heard and sets the
        // count back to 0.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(check(f.lock, "9999"), PinCheck::wrong);
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        QCOMPARE(f.lock.wrongTries(), 0);
        QVERIFY(f.lock.unlocked());
    }

    // f.lock makes the first three misses and is then left alone. The later locks know of them
    // only through the shared store.
    void theBlockAndItsCountSurviveARestart() {
        Fixture f;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(check(f.lock, "0000"), PinCheck::wrong);
        {
            // Three misses, then a restart: two more are enough for the block.
            AdultLock again(&f.store, &f.settings);
            QVERIFY(test::await(again.load()));
            QCOMPARE(again.wrongTries(), 3);
            // The fourth miss in all. The next is the fifth, 3 + 2, and starts the block.
            QCOMPARE(check(again, "0000"), PinCheck::wrong);
            QCOMPARE(check(again, "0000"), PinCheck::wait);
        }
        f.clock.clock.advance(10000);
        AdultLock restarted(&f.store, &f.settings);
        QVERIFY(test::await(restarted.load()));
        // 30000 ms less the 10000 that passed before this lock was loaded. The block goes on where
        // it stood and does not start anew.
        QCOMPARE(restarted.waitLeft(), std::optional<qint64>(20000));
        QCOMPARE(check(restarted, "1234", true), PinCheck::wait);
        f.clock.clock.advance(20000);
        QCOMPARE(restarted.waitLeft(), std::nullopt);
        QCOMPARE(check(restarted, "1234", true), PinCheck::ok);
        // A right PIN clears what was kept: the next start counts from zero.
        QVERIFY(test::waitFor([&] { return !f.store.values.contains(AdultLock::kTriesKey); }));
        // Built only once the kept count is seen to be gone, because check may answer before the
        // removal is through and an earlier load could still read it.
        AdultLock clean(&f.store, &f.settings);
        QVERIFY(test::await(clean.load()));
        QCOMPARE(clean.wrongTries(), 0);
    }

    void wallClockStepsNeitherEndNorExtendWaits_data() {
        QTest::addColumn<qint64>("step");
        QTest::newRow("forward a day") << qint64(86'400'000);
        QTest::newRow("back a day") << qint64(-86'400'000);
    }
    void wallClockStepsNeitherEndNorExtendWaits() {
        QFETCH(qint64, step);
        Fixture f;
        for (int i = 0; i < 5; ++i)
            check(f.lock, "0000");
        // setNow steps the time of day, while advance lets time pass. The wait must follow the
        // second alone: with a day added or taken away, 30000 ms are still left.
        f.clock.clock.setNow(f.clock.clock.nowMs() + step);
        QCOMPARE(f.lock.waitLeft(), std::optional<qint64>(30000));
        f.clock.clock.advance(30000);
        QCOMPARE(f.lock.waitLeft(), std::nullopt);

        // The 300 s away: a step of the clock while hidden is no time away.
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        f.lifecycle.setWindowVisibility(QWindow::Minimized);
        f.clock.clock.setNow(f.clock.clock.nowMs() + step);
        // Counted by the time of day, the forward row would make this 86,699,000 ms away and lock;
        // only the 299,000 that really passed may count.
        f.clock.clock.advance(299'000);
        f.lifecycle.setWindowVisibility(QWindow::Windowed);
        QVERIFY(f.lock.unlocked());
        // A plain absence over the limit locks as usual, so the earlier step has left nothing
        // behind that holds the lock open.
        f.away(301'000);
        QVERIFY(!f.lock.unlocked());
    }

    // The store answers properly but has no record, and only the setting tells that one existed.
    // Taking this for "no PIN" would open the lock to whoever loses or deletes the record.
    void aMissingRecordWhileAPinWasSetIsUnreadable() {
        FakeStore store;
        FakeSettings settings;
        settings.show = true;
        settings.set = true;  // "adultPinSet" says a PIN was stored
        AdultLock lock(&store, &settings);
        QVERIFY(test::await(lock.load()));
        QVERIFY(lock.hasPin());
        QVERIFY(lock.unreadable());
        QVERIFY(lock.guarding());
        // There is no record to compare with, so even the PIN that other tests use is wrong.
        QCOMPARE(check(lock, "1234", true), PinCheck::wrong);
    }

    void aLockedKeyringIsNoWrongPin() {
        ManualClockScope clock;
        FakeStore store;
        store.values.insert(kKey, recordOf("1234", kSalt, 1000));
        // The record is present and good; it just cannot be read yet. That separates this case
        // from a lost record.
        store.locked = true;
        FakeSettings settings;
        settings.show = true;
        settings.set = true;
        settings.atLaunch = true;
        AdultLock lock(&store, &settings);
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await lock.load();
            done = true;
        };
        auto t = run();
        // Lets load reach its retry timer before the clock jumps. The manual clock stands still
        // otherwise, so a timer started after the jump would not come due and done would stay
        // false.
        test::settle(20);
        clock.clock.advance(300);
        QVERIFY(test::waitFor([&] { return done; }));
        QVERIFY(lock.keyringLocked());
        QVERIFY(lock.guarding());
        QVERIFY(lock.gateUp());
        // Six entries, one more than the five that normally start a block, so a count kept by
        // mistake would show up as wait.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(check(lock, "1234", true), PinCheck::wrong);
        QCOMPARE(lock.wrongTries(), 0);  // nothing counted against the user
        QCOMPARE(lock.waitLeft(), std::nullopt);
        // Unlocked: the record is read again and the right PIN opens the gate.
        store.locked = false;
        QVERIFY(test::await(lock.reloadAfterUnlock()));
        QVERIFY(!lock.keyringLocked());
        QVERIFY(!lock.unreadable());
        // Reading the record again is not an entry: the gate stays up until a PIN is checked.
        QVERIFY(lock.gateUp());
        QCOMPARE(check(lock, "1234", true), PinCheck::ok);
        QVERIFY(!lock.gateUp());
    }

    void noPinAnswersOkAndGuardsNothing() {
        Fixture f(false);
        QVERIFY(!f.lock.hasPin());
        QVERIFY(f.lock.showAdult());
        QVERIFY(!f.lock.guarding());
        QCOMPARE(check(f.lock, "0000", true), PinCheck::ok);
        // Any entry is answered with ok, but there is nothing to unlock, so the lock does not
        // report itself as unlocked.
        QVERIFY(!f.lock.unlockedNow());
        // Without a gate the task completes at once; a caller may await it without asking for a
        // PIN first.
        QVERIFY(test::await(f.lock.gatePassed()));
    }

    void relockOnReturn_data() {
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<bool>("pip");
        QTest::addColumn<bool>("pinAtLaunch");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("gate");
        // The limit itself still counts as a short absence; only more than 300000 ms locks.
        QTest::newRow("exactly 300 s") << qint64(300000) << false << false << false << false;
        QTest::newRow("301 s") << qint64(301000) << false << false << true << false;
        // The gate comes back only with PIN at launch switched on. In the row above the same
        // absence locks without raising it.
        QTest::newRow("301 s, pin at launch") << qint64(301000) << false << true << true << true;
        // Twelve times the limit, yet it does not lock, because keepAlive says that the app is
        // still being watched.
        QTest::newRow("an hour in picture-in-picture") << qint64(3600000) << true << true << false << false;
    }
    void relockOnReturn() {
        QFETCH(qint64, awayMs);
        QFETCH(bool, pip);
        QFETCH(bool, pinAtLaunch);
        QFETCH(bool, locked);
        QFETCH(bool, gate);
        Fixture f(true, pinAtLaunch);
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        QVERIFY(!f.lock.gateUp());
        // Set after unlocking and before leaving, so it is in place when the window is hidden and
        // shown.
        f.lock.keepAlive = [pip] { return pip; };
        f.away(awayMs);
        QCOMPARE(!f.lock.unlockedNow(), locked);
        QCOMPARE(f.lock.gateUp(), gate);
    }

    void secondShowAndUnfocusDoNothing() {
        Fixture f;
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        f.lifecycle.setWindowVisibility(QWindow::Minimized);
        f.clock.clock.advance(100000);
        f.lifecycle.setWindowVisibility(QWindow::Windowed);
        // 100000 ms away and 250000 in front make 350000 since the window was hidden. If appShown
        // still measured from that moment, it would lock here.
        f.clock.clock.advance(250000);
        f.lock.appShown();  // a player screen asks again: the return was already judged
        f.lifecycle.setApplicationState(Qt::ApplicationInactive);  // only unfocused: not away
        // More than the limit again, but the window was not hidden, so nothing is counted.
        f.clock.clock.advance(400000);
        f.lifecycle.setApplicationState(Qt::ApplicationActive);
        QVERIFY(f.lock.unlockedNow());
    }

    // While hidden, each picture-in-picture change restarts the 300 s.
    void pictureInPictureChangesRestartTheCount() {
        Fixture f;
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        bool pip = true;
        f.lock.keepAlive = [&pip] { return pip; };
        f.lifecycle.setWindowVisibility(QWindow::Minimized);
        // Far above 300 s, but spent in picture-in-picture and therefore not counted.
        f.clock.clock.advance(1000000);
        pip = false;
        // The count starts afresh at this call. The window is hidden for 1,300,000 ms altogether,
        // and only the last 300,000 are held against the limit, which they just meet.
        f.lock.stillShown();
        f.clock.clock.advance(300000);
        f.lifecycle.setWindowVisibility(QWindow::Windowed);
        QVERIFY(f.lock.unlockedNow());
        f.lifecycle.setWindowVisibility(QWindow::Minimized);
        // One millisecond over the limit, now without picture-in-picture, so this return locks.
        f.clock.clock.advance(300001);
        f.lifecycle.setWindowVisibility(QWindow::Windowed);
        QVERIFY(!f.lock.unlockedNow());
    }

    void launchGateAnswersItsWaiters() {
        Fixture f(true, true);
        QVERIFY(f.lock.pinAtLaunch());
        QVERIFY(f.lock.gateUp());
        int passed = 0;
        // Stands for a screen that holds back until the gate is down; passed counts how many got
        // through.
        auto wait = [&]() -> QCoro::Task<> {
            co_await f.lock.gatePassed();
            ++passed;
        };
        auto a = wait();
        auto b = wait();
        // Gives the waiters a chance to run, so that 0 means they are held and not merely that
        // they had no turn yet.
        test::settle();
        QCOMPARE(passed, 0);
        QCOMPARE(check(f.lock, "0000", true), PinCheck::wrong);
        test::settle();
        QCOMPARE(passed, 0);
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        QVERIFY(!f.lock.gateUp());
        // One right entry has to release both waiters, not just the first in line.
        QVERIFY(test::waitFor([&] { return passed == 2; }));
        QVERIFY(test::await(f.lock.gatePassed()));  // down: completes at once

        // A return after more than 300 s raises it again, with a new waiter.
        f.away(301000);
        QVERIFY(f.lock.gateUp());
        auto c = wait();
        test::settle();
        QCOMPARE(passed, 2);
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        QVERIFY(test::waitFor([&] { return passed == 3; }));
    }

    void gateStaysDownWithoutPinAtLaunch() {
        Fixture f(true, false);
        QVERIFY(!f.lock.gateUp());
        FakeSettings noPinSettings;
        noPinSettings.atLaunch = true;  // on, but no PIN: no gate
        FakeStore empty;
        AdultLock lock(&empty, &noPinSettings);
        QVERIFY(test::await(lock.load()));
        QVERIFY(!lock.gateUp());
        // The stored setting is on, but the lock answers false as long as there is no PIN, so
        // callers need not ask for both.
        QVERIFY(!lock.pinAtLaunch());
    }

    // The read fails once, or the value is not JSON once: the single retry after 300 ms reads it.
    void loadRetriesOnce_data() {
        QTest::addColumn<bool>("notJsonFirst");
        QTest::newRow("read fails") << false;
        QTest::newRow("value not JSON") << true;
    }
    void loadRetriesOnce() {
        QFETCH(bool, notJsonFirst);
        ManualClockScope clock;
        FakeStore store;
        FakeSettings settings;
        if (notJsonFirst)
            store.values.insert(kKey, "{not json");
        else {
            store.values.insert(kKey, recordOf("1234", kSalt, 1000));
            // One failure is enough for the first read of the record; the retry then finds it.
            store.failReads = 1;
        }
        AdultLock lock(&store, &settings);
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await lock.load();
            done = true;
        };
        auto t = run();
        test::settle(20);
        QVERIFY(!done);
        // Replaced while load waits between its two reads. The first read must have happened by
        // now, or the bad value would go unseen and reads would end at 1.
        if (notJsonFirst)
            store.values.insert(kKey, recordOf("1234", kSalt, 1000));
        // 299 ms and then 1 more show that the retry comes at 300 ms and not before.
        clock.clock.advance(299);
        test::settle(20);
        QVERIFY(!done);
        clock.clock.advance(1);
        QVERIFY(test::waitFor([&] { return done; }));
        QCOMPARE(store.reads, 2);
        QVERIFY(lock.hasPin());
        QVERIFY(!lock.unreadable());
        QCOMPARE(check(lock, "1234"), PinCheck::ok);
    }

    void failingStoreMarksTheLockUnreadable_data() {
        QTest::addColumn<bool>("pinWasSet");
        QTest::newRow("a PIN was set") << true;
        QTest::newRow("no PIN was set") << false;
    }
    void failingStoreMarksTheLockUnreadable() {
        QFETCH(bool, pinWasSet);
        ManualClockScope clock;
        FakeStore store;
        // More failures than load uses up, so the retry fails as well.
        store.failReads = 5;
        FakeSettings settings;
        settings.show = true;
        settings.atLaunch = true;
        settings.set = pinWasSet;
        AdultLock lock(&store, &settings);
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await lock.load();
            done = true;
        };
        auto t = run();
        test::settle(20);
        clock.clock.advance(300);
        QVERIFY(test::waitFor([&] { return done; }));
        QCOMPARE(store.reads, 2);  // one retry, no more
        // With the store silent, the setting decides alone: a PIN that was set keeps everything
        // guarded, and without one the lock behaves as if none existed.
        QCOMPARE(lock.unreadable(), pinWasSet);
        QCOMPARE(lock.hasPin(), pinWasSet);
        QCOMPARE(lock.guarding(), pinWasSet);
        QCOMPARE(lock.gateUp(), pinWasSet);
        if (!pinWasSet)
            return;
        QCOMPARE(lock.pinRecord(), std::nullopt);
        QCOMPARE(check(lock, "1234", true), PinCheck::wrong);  // every entry counts as wrong
        // Unlike with a locked keyring, these entries do count, so five of them lead to a block.
        QCOMPARE(lock.wrongTries(), 1);
        const QVariantMap good{{"salt", kSalt}, {"hash", pbkdf2Hex("1234", kSalt, 1000)}, {"rounds", 1000}};
        // The record is valid, yet refused: an unreadable lock still counts as having a PIN, and
        // an import must not put another in its place.
        QCOMPARE(test::await(lock.importPinRecord(good)), std::optional<bool>(false));
        QVERIFY(!store.values.contains(kKey));
        QVERIFY(test::await(lock.removePin()));  // the way out
        QVERIFY(!lock.hasPin());
        QVERIFY(!settings.set);
    }

    void storedObjectsWithoutStringsAreNoPin_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("hasPin");
        // This and the next two rows are valid JSON of the wrong shape. They are taken as no PIN
        // although the setting says one was set, and not as unreadable.
        QTest::newRow("array") << "[1,2]" << false;
        QTest::newRow("numeric salt") << R"({"salt":1,"hash":"ab"})" << false;
        QTest::newRow("no hash") << R"({"salt":"ab"})" << false;
        // Load asks for less than import does: two strings are enough here, whatever their length,
        // while import refuses even a 15-digit salt.
        QTest::newRow("no rounds") << R"({"salt":"ab","hash":"cd"})" << true;
    }
    void storedObjectsWithoutStringsAreNoPin() {
        QFETCH(QString, stored);
        QFETCH(bool, hasPin);
        FakeStore store;
        store.values.insert(kKey, stored);
        FakeSettings settings;
        settings.set = true;
        AdultLock lock(&store, &settings);
        QVERIFY(test::await(lock.load()));
        QCOMPARE(lock.hasPin(), hasPin);
        QVERIFY(!lock.unreadable());
        // Only a failed read or a value that is not JSON is worth a retry; a value of the wrong
        // shape is judged at once.
        QCOMPARE(store.reads, 1);
    }

    void missingRoundsReadAsTenThousand() {
        FakeStore store;
        const QString salt = "abcdefabcdefabcd";
        // The rounds are text here, which is treated as if they were absent. The hash is made with
        // 10000 rounds, so the check below succeeds only if the lock falls back to exactly that
        // number.
        store.values.insert(kKey, QString(R"({"salt":"%1","hash":"%2","rounds":"many"})")
                                      .arg(salt, pbkdf2Hex("4321", salt, 10000)));
        FakeSettings settings;
        AdultLock lock(&store, &settings);
        QVERIFY(test::await(lock.load()));
        QCOMPARE(check(lock, "4321"), PinCheck::ok);
        QCOMPARE(lock.pinRecord()->value("rounds"), QVariant(10000));
    }

    void setPinStoresASaltedRecord() {
        Fixture f(false);
        QVERIFY(succeeds(f.lock.setPin("4821")));
        const QString stored = f.store.values.value(kKey);
        const auto j = nlohmann::ordered_json::parse(stored.toStdString());
        // ordered_json keeps the order of the text. The plain json type sorts its keys and would
        // put hash first however the record was written.
        QCOMPARE(QString::fromStdString(j.begin().key()), QString("salt"));  // key order: salt, hash, rounds
        QCOMPARE(QString::fromStdString(std::next(j.begin(), 2).key()), QString("rounds"));
        const QString salt = QString::fromStdString(j["salt"].get<std::string>());
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(salt).hasMatch());
        // Hashed again from the stored salt, which shows that the record is enough by itself to
        // check the PIN later.
        QCOMPARE(QString::fromStdString(j["hash"].get<std::string>()), pbkdf2Hex("4821", salt, 10000));
        QCOMPARE(j["rounds"].get<int>(), 10000);
        QVERIFY(f.settings.set);
        QVERIFY(f.lock.guarding());
        QCOMPARE(check(f.lock, "4821"), PinCheck::ok);
        QCOMPARE(check(f.lock, "4822"), PinCheck::wrong);

        // A second PIN gets a fresh salt.
        QVERIFY(succeeds(f.lock.setPin("4821")));
        // The PIN is the same as before, so a different salt can only come from a new one being
        // made for each call.
        QVERIFY(QString::fromStdString(nlohmann::json::parse(f.store.values.value(kKey).toStdString())["salt"]
                                           .get<std::string>()) != salt);
    }

    void setPinRefusesAndFailsWithoutChange() {
        Fixture f;
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        const QString before = f.store.values.value(kKey);
        const auto invalid = test::await(failureOf(f.lock.setPin("123")));
        // The outer optional says the await finished, the inner one that the task failed.
        QVERIFY(invalid && *invalid);
        QVERIFY(invalid->value().contains("not 4 or 5 digits"));
        f.store.failWrites = true;
        const auto failed = test::await(failureOf(f.lock.setPin("5555")));
        QVERIFY(failed && *failed);
        QCOMPARE(f.store.values.value(kKey), before);
        // A failed write leaves everything as it was, including the open lock. The old PIN on the
        // next line must still fit, so nothing may change before the write has succeeded.
        QVERIFY(f.lock.unlockedNow());
        QCOMPARE(check(f.lock, "1234"), PinCheck::ok);
    }

    void setPinLocksAndKeepsTheGateSetting() {
        Fixture f(true, true);
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        QVERIFY(succeeds(f.lock.setPin("7777")));
        // A new PIN closes an open lock but does not raise the gate, even with PIN at launch on.
        QVERIFY(!f.lock.unlockedNow());
        QVERIFY(!f.lock.gateUp());
        QVERIFY(f.settings.atLaunch);
    }

    void removePinClearsEverythingEvenWhenTheDeleteFails() {
        Fixture f(true, true);
        f.store.failRemoves = true;
        // Five misses start a block, which gives removePin a running wait to clear as well.
        for (int i = 0; i < 5; ++i)
            check(f.lock, "0000");
        QVERIFY(f.lock.waitLeft());
        QVERIFY(f.lock.gateUp());
        QVERIFY(test::await(f.lock.removePin()));
        QVERIFY(!f.lock.hasPin());
        QVERIFY(!f.lock.gateUp());
        QVERIFY(!f.lock.waitLeft());
        QVERIFY(!f.settings.set);
        QVERIFY(!f.settings.atLaunch);
        QVERIFY(!f.lock.guarding());
    }

    void importRefusesBadRecords_data() {
        QTest::addColumn<QVariantMap>("record");
        // One good hash for the rows below. Each row spoils a single field, so a refusal can only
        // be due to that field.
        const QString hash = pbkdf2Hex("1234", kSalt, 1000);
        QTest::newRow("rounds 999") << QVariantMap{{"salt", kSalt}, {"hash", hash}, {"rounds", 999}};
        // Just above the largest number of rounds; importAdoptsAGoodRecordOnce takes 200000
        // itself.
        QTest::newRow("rounds 200001") << QVariantMap{{"salt", kSalt}, {"hash", hash}, {"rounds", 200001}};
        // The value is within the limits, but the type has to be a whole number as well.
        QTest::newRow("rounds as real") << QVariantMap{{"salt", kSalt}, {"hash", hash}, {"rounds", 1000.0}};
        QTest::newRow("rounds as text") << QVariantMap{{"salt", kSalt}, {"hash", hash}, {"rounds", "1000"}};
        QTest::newRow("no rounds") << QVariantMap{{"salt", kSalt}, {"hash", hash}};
        QTest::newRow("upper-case salt") << QVariantMap{{"salt", kSalt.toUpper()}, {"hash", hash}, {"rounds", 1000}};
        QTest::newRow("15-digit salt") << QVariantMap{{"salt", kSalt.left(15)}, {"hash", hash}, {"rounds", 1000}};
        QTest::newRow("129-digit salt")
            << QVariantMap{{"salt", QString(129, 'a')}, {"hash", hash}, {"rounds", 1000}};
        QTest::newRow("63-digit hash") << QVariantMap{{"salt", kSalt}, {"hash", hash.left(63)}, {"rounds", 1000}};
        QTest::newRow("hash with g") << QVariantMap{{"salt", kSalt}, {"hash", hash.left(63) + "g"}, {"rounds", 1000}};
        QTest::newRow("salt not a string") << QVariantMap{{"salt", 12345678901234567.0}, {"hash", hash}, {"rounds", 1000}};
    }
    void importRefusesBadRecords() {
        QFETCH(QVariantMap, record);
        QVERIFY(!AdultLock::validPinRecord(record));
        Fixture f(false);
        QCOMPARE(test::await(f.lock.importPinRecord(record)), std::optional<bool>(false));
        // A refused record must not reach the store, or the next load would adopt what import
        // turned down.
        QVERIFY(f.store.values.isEmpty());
        QVERIFY(!f.lock.hasPin());
    }

    void importAdoptsAGoodRecordOnce() {
        Fixture f(false);
        // Both upper limits at once, 128 digits of salt and 200000 rounds, with a five-digit PIN.
        const QString salt = QString(128, 'f');
        const QVariantMap record{{"salt", salt}, {"hash", pbkdf2Hex("55555", salt, 200000)}, {"rounds", 200000}};
        QSignalSpy changed(&f.lock, &AdultLock::changed);
        QCOMPARE(test::await(f.lock.importPinRecord(record)), std::optional<bool>(true));
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.settings.set);
        QVERIFY(f.lock.guarding());
        // Compares whole maps, so the record has to come back with the values it went in with.
        QCOMPARE(f.lock.pinRecord(), std::optional<QVariantMap>(record));
        QCOMPARE(check(f.lock, "55555"), PinCheck::ok);
        const auto j = nlohmann::json::parse(f.store.values.value(kKey).toStdString());
        QCOMPARE(j["rounds"].get<int>(), 200000);

        // A lock that has a record adopts no other.
        const QVariantMap other{{"salt", kSalt}, {"hash", pbkdf2Hex("1111", kSalt, 1000)}, {"rounds", 1000}};
        QCOMPARE(test::await(f.lock.importPinRecord(other)), std::optional<bool>(false));
        QCOMPARE(check(f.lock, "55555"), PinCheck::ok);
    }

    void importFailsOnAFailedWrite() {
        Fixture f(false);
        f.store.failWrites = true;
        const QVariantMap record{{"salt", kSalt}, {"hash", pbkdf2Hex("1111", kSalt, 1000)}, {"rounds", 1000}};
        // A failed write throws, while a refused record answers false. Callers must handle the two
        // separately.
        const auto failed = test::await(failureOf(f.lock.importPinRecord(record)));
        QVERIFY(failed && *failed);
        QVERIFY(!f.lock.hasPin());
        QVERIFY(!f.settings.set);
    }

    void pinAtLaunchNeedsAPin() {
        Fixture f(false);
        f.lock.setPinAtLaunch(true);
        // Without a PIN the request is dropped, not remembered: after setPin it has to be made
        // again.
        QVERIFY(!f.settings.atLaunch);
        QVERIFY(succeeds(f.lock.setPin("1234")));
        f.lock.setPinAtLaunch(true);
        QVERIFY(f.settings.atLaunch);
        QVERIFY(f.lock.pinAtLaunch());
        QVERIFY(!f.lock.gateUp());  // the gate itself moves only at launch and on return
    }

    void showAdultOffLocksAndAsksForARebuild() {
        Fixture f;
        int rebuilds = 0;
        f.lock.onShowAdultChanged = [&] { ++rebuilds; };
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        QVERIFY(test::await(f.lock.setShowAdult(true)));  // unchanged: nothing
        QCOMPARE(rebuilds, 0);
        QVERIFY(test::await(f.lock.setShowAdult(false)));
        QCOMPARE(rebuilds, 1);
        QVERIFY(!f.settings.show);
        // Hiding adult content also closes the open lock, so showing it again later does not bring
        // it back unlocked.
        QVERIFY(!f.lock.unlockedNow());
        QVERIFY(!f.lock.guarding());  // nothing shown, nothing guarded
        // While the settings are not loaded, the change is dropped: the task still completes, but
        // nothing is stored and no rebuild is asked for.
        f.settings.isLoaded = false;
        QVERIFY(test::await(f.lock.setShowAdult(true)));
        QCOMPARE(rebuilds, 1);
        QVERIFY(!f.lock.showAdult());
    }

    void backIsConsumedOnlyWhileTheGateIsUp() {
        Fixture f(true, true);
        int closes = 0;
        bool canPop = true;
        auto pop = [&] { return canPop; };
        auto close = [&] { ++closes; };
        // The result says whether the key press was used up. pop closes something of its own here,
        // so close is not needed.
        QVERIFY(f.lock.handleBack(pop, close));
        QCOMPARE(closes, 0);
        canPop = false;
        QVERIFY(f.lock.handleBack(pop, close));
        QCOMPARE(closes, 0);  // the desktop stays
        // Called again without a lifecycle, just to turn the lock into a TV's.
        f.lock.watchApp(true);
        QVERIFY(f.lock.handleBack(pop, close));
        QCOMPARE(closes, 1);  // a TV leaves the app
        QCOMPARE(check(f.lock, "1234", true), PinCheck::ok);
        // With the gate down, back is left to the caller.
        QVERIFY(!f.lock.handleBack(pop, close));
    }

    void pinCheckTexts() {
        QCOMPARE(pinCheckText(PinCheck::ok), QString("PinCheck.ok"));
        QCOMPARE(pinCheckText(PinCheck::wrong), QString("PinCheck.wrong"));
        QCOMPARE(pinCheckText(PinCheck::wait), QString("PinCheck.wait"));
    }
};

// Runs without a GUI application: the QWindow names in the tests are only values handed to
// AppLifecycle, and no window is opened.
QTEST_GUILESS_MAIN(TestAdultLock)
#include "tst_adult_lock.moc"
