// The two gates of the desktop root view, on a manual clock: when the analytics consent is
// asked, and the PIN page that opens the app.
#include "core/clock.h"
#include "core/pbkdf2.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "support/test_support.h"
#include "ui/analytics_consent_gate_model.h"
#include "ui/pin/adult_pin.h"
#include "support/adult_lock_fakes.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

struct LockSettings : test::MemoryLockSettings {
    LockSettings() : MemoryLockSettings(true, true, false) {}
};

// The view side of the consent gate: answers whether the gate's route is on top.
struct FakeGateView {
    // Read when the gate asks, so a test can change it between two checks.
    bool routeCurrent = true;
    int asks = 0;
    // Stands in for the page: it answers checkRequested at once with routeCurrent and counts
    // askRequested instead of showing a dialog. It has to be connected before start(), or an early
    // request would go unanswered.
    explicit FakeGateView(AnalyticsConsentGateModel *gate) {
        QObject::connect(gate, &AnalyticsConsentGateModel::checkRequested, gate, [this, gate] { gate->check(routeCurrent); });
        QObject::connect(gate, &AnalyticsConsentGateModel::askRequested, gate, [this] { ++asks; });
    }
};

}  // namespace

class TestRootGates : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    // The store works on a file inside m_data, so it is declared later and goes first on
    // destruction; init() keeps the same order.
    std::unique_ptr<SettingsStore> m_settings;

    // `content`: the settings file before load; empty for none (a first run).
    void loadSettings(const QByteArray &content) {
        const QString path = m_data->file("settings.json");
        // With empty content no file is written at all. The store then loads from a path that does
        // not exist, which is what makes a first run.
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        m_settings = std::make_unique<SettingsStore>(path);
        QVERIFY(test::await(m_settings->load()));
    }

private Q_SLOTS:
    void init() {
        m_settings.reset();
        m_data.reset();
        m_data = std::make_unique<test::DataDir>();
    }
    void cleanup() {
        m_settings.reset();
        // The PIN test registers a lock that lives on its own stack. Clearing the pointer here,
        // which also happens after a failed check, keeps the next test from reaching a destroyed
        // object.
        AdultLock::setInstance(nullptr);
    }

    void theGateAsksAccordingToTheSettings_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<int>("asks");
        // Nothing is asked on a first run, as the welcome page takes the choice there.
        QTest::newRow("first run") << QByteArray() << true << 0;
        // A settings file that lacks the usageAnalytics key: not a first run, but still
        // unanswered.
        QTest::newRow("unanswered") << QByteArray(R"({"theme":"dark"})") << false << 1;
        // The stored false is an answer like any other. What counts is that the key is there, not
        // its value.
        QTest::newRow("answered") << QByteArray(R"({"usageAnalytics":false})") << false << 0;
    }
    void theGateAsksAccordingToTheSettings() {
        QFETCH(QByteArray, file);
        QFETCH(bool, firstRun);
        QFETCH(int, asks);
        // Set up before the gate, so that the delay started by start() runs on the manual clock.
        ManualClockScope scope;
        loadSettings(file);
        AnalyticsConsentGateModel gate;
        gate.playbackOpen = [] { return false; };
        gate.setSettings(m_settings.get());
        FakeGateView view(&gate);
        gate.start();
        QCOMPARE(gate.firstRun(), firstRun);
        // Pins the delay to the millisecond: nothing at 1999, the question at 1999 + 1 = 2000.
        scope.clock.advance(1999);
        test::settle(20);
        QCOMPARE(view.asks, 0);  // never before the delay
        scope.clock.advance(1);
        test::settle(20);
        QCOMPARE(view.asks, asks);
        // Once per run: later changes ask nothing more.
        gate.surroundingsChanged();
        scope.clock.advance(5000);
        test::settle(20);
        QCOMPARE(view.asks, asks);
        QVERIFY(!gate.waiting());
    }

    void theWelcomePageStoresTheChoiceAndLeadsHome() {
        loadSettings({});
        AnalyticsConsentGateModel gate;
        gate.setSettings(m_settings.get());
        gate.start();
        QVERIFY(gate.firstRun());
        QCOMPARE(m_settings->usageAnalyticsAsk(), UsageAnalyticsAsk::firstRun);
        gate.saveConsent(false, "first_run");
        gate.welcomeDone();
        // Saving the choice and leaving the welcome page are two calls; firstRun() is checked
        // after both.
        QVERIFY(!gate.firstRun());
        // Chosen and allowed are separate facts: after a refusal the first is true and the second
        // false.
        QVERIFY(m_settings->usageAnalyticsChosen());
        QVERIFY(!m_settings->usageAnalytics());
        QVERIFY(!m_settings->rawValues().contains("usageAnalyticsConsent"));  // no record for a refusal

        // Agreeing afterwards adds the record, with the place it was given and the version of the
        // consent text.
        gate.saveConsent(true, "dialog");
        const Json record = m_settings->rawValues()["usageAnalyticsConsent"];
        QCOMPARE(QString::fromStdString(record.value("via", "")), QString("dialog"));
        QCOMPARE(QString::fromStdString(record.value("version", "")), QString(SettingsStore::kConsentVersion));
    }

    void theDialogWaitsForTheHomeRouteAndNoPlayback() {
        ManualClockScope scope;
        loadSettings(R"({"theme":"dark"})");
        AnalyticsConsentGateModel gate;
        bool playing = true;
        // Captured by reference, so changing playing below changes what the gate hears at its next
        // check.
        gate.playbackOpen = [&playing] { return playing; };
        gate.setSettings(m_settings.get());
        FakeGateView view(&gate);
        view.routeCurrent = false;  // a detail page is open on top
        gate.start();
        // The delay is over, but the check finds another route on top. The gate must keep waiting
        // instead of giving up its one question.
        scope.clock.advance(2000);
        test::settle(20);
        QCOMPARE(view.asks, 0);
        QVERIFY(gate.waiting());

        view.routeCurrent = true;  // back home, but a playback is still open
        // Makes the gate check again. One condition is met now, the other is not, and both are
        // needed.
        gate.surroundingsChanged();
        test::settle(20);
        QCOMPARE(view.asks, 0);

        playing = false;
        gate.surroundingsChanged();
        test::settle(20);
        // The question comes without moving the clock again: the delay has already run and is not
        // started anew.
        QCOMPARE(view.asks, 1);
    }

    void anAnswerGivenElsewhereStopsTheWait() {
        ManualClockScope scope;
        loadSettings(R"({"theme":"dark"})");
        AnalyticsConsentGateModel gate;
        gate.playbackOpen = [] { return false; };
        gate.setSettings(m_settings.get());
        FakeGateView view(&gate);
        gate.start();
        // The answer arrives after start() and before the 2000 ms are over, so the pending
        // question has to be dropped.
        m_settings->setUsageAnalytics(true, "settings");
        scope.clock.advance(2000);
        test::settle(20);
        QCOMPARE(view.asks, 0);
        QVERIFY(!gate.waiting());
    }

    void withoutSettingsNothingIsAsked() {
        ManualClockScope scope;
        AnalyticsConsentGateModel gate;
        FakeGateView view(&gate);
        // Neither setSettings() nor playbackOpen was called or set, so start() must cope without
        // both.
        gate.start();
        QVERIFY(!gate.firstRun());
        QVERIFY(!gate.waiting());
        scope.clock.advance(3000);
        test::settle(20);
        QCOMPARE(view.asks, 0);
        gate.saveConsent(true, "dialog");  // stores nothing, fails nothing
    }

    void thePinPageOpensTheGateAndCountsDown() {
        ManualClockScope scope;
        // Computes the hash inside the coroutine without suspending. The rounds and salt are still
        // the lock's own, so entering the right PIN is a real comparison.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        test::MemoryPinStore store;
        LockSettings settings;
        AdultLock lock(&store, &settings);
        // The page's constructor takes no lock, so the instance has to be registered before the
        // page is made.
        AdultLock::setInstance(&lock);
        QVERIFY(test::await(lock.setPin("2468")));
        QVERIFY(test::await(lock.load()));
        QVERIFY(lock.gateUp());

        PinDialogModel page;
        page.setAsGate(true);
        QSignalSpy cleared(&page, &PinDialogModel::clearField);
        page.submit("12");
        QCOMPARE(page.errorText(), QString("The PIN must be 4 or 5 digits"));
        QCOMPARE(lock.wrongTries(), 0);  // a malformed entry is not counted

        for (int i = 1; i <= 4; ++i) {
            page.submit("1111");
            // The PIN is checked asynchronously. The next submit must wait until busy() ends, or
            // it could fall into the check that is still running.
            QVERIFY(test::waitFor([&] { return !page.busy(); }));
            QCOMPARE(page.errorText(), QString("Wrong PIN"));
        }
        // The fifth wrong try starts the wait; the four before it gave just "Wrong PIN".
        page.submit("1111");
        QVERIFY(test::waitFor([&] { return !page.busy(); }));
        // One clear for each of the five wrong PINs. The malformed "12" adds none, although the
        // spy was already listening.
        QCOMPARE(cleared.count(), 5);
        QVERIFY(page.waiting());
        QCOMPARE(page.errorText(), QString("Too many wrong tries. Try again in 30 s."));
        page.submit("2468");  // refused while the wait runs
        // Checked right after submit: the correct PIN does not even start a check during the wait.
        QVERIFY(!page.busy());
        scope.clock.advance(1000);
        QCOMPARE(page.errorText(), QString("Too many wrong tries. Try again in 29 s."));
        // 1000 + 29000 ms make the full 30 s. The message goes away by itself, without another
        // entry.
        scope.clock.advance(29000);
        QVERIFY(!page.waiting());
        QCOMPARE(page.errorText(), QString());

        page.submit("2468");
        QVERIFY(test::waitFor([&] { return !lock.gateUp(); }));
        QVERIFY(lock.unlocked());
    }

    void waitTexts_data() {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<bool>("turkish");
        QTest::addColumn<QString>("text");
        // 29001 ms is just over 29 s and shows as 30, so the text never promises too short a wait.
        QTest::newRow("rounded up") << qint64(29001) << false << "Too many wrong tries. Try again in 30 s.";
        QTest::newRow("under a second") << qint64(200) << false << "Too many wrong tries. Try again in 1 s.";
        // An exact 5000 ms stays 5 s. The language comes from the argument, not from the app's
        // setting.
        QTest::newRow("turkish") << qint64(5000) << true << QString::fromUtf8("Çok fazla yanlış deneme. 5 sn sonra yeniden deneyin.");
    }
    void waitTexts() {
        QFETCH(qint64, left);
        QFETCH(bool, turkish);
        QFETCH(QString, text);
        QCOMPARE(adultWaitText(left, turkish), text);
    }
};

// Both gates are models without a window, so a core application is enough.
QTEST_GUILESS_MAIN(TestRootGates)
#include "tst_root_gates.moc"
