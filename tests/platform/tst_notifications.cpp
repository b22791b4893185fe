// The desktop notifier against a notification server of ours on the test's session bus: what it
// is asked to show, replace and close, a click coming back as the payload, and reminders waiting
// on the manual clock and in their file across a restart.
#include "core/clock.h"
#include "platform/notifications.h"
#include "support/test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

using namespace vexo;

namespace {

// The fake server's own named connection. cleanupTestCase() finds the same connection again by
// this name.
const char *kBusName = "vexo-test-notifications";

// The class info sets the interface the slots and signals are exported under. Without it Qt would
// build a name from the class, and calls to org.freedesktop.Notifications would not arrive here.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint replaces = 0;
        QString summary, body;
        QStringList actions;
    };
    QList<Shown> shown;
    QList<uint> closed;
    // Starts above 0 because a `replaces` of 0 means a new notification. init() does not reset it,
    // so ids run on from one test to the next.
    uint next = 41;

public Q_SLOTS:
    // Qt picks the slot by its argument types, so the unnamed parameters must stay even though
    // nothing reads them.
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int) {
        shown.append({replaces, summary, body, actions});
        // A replacement keeps its id and uses up no new one: the first new notification gets 41,
        // replacing 41 returns 41, and the next new one gets 42.
        return replaces ? replaces : next++;
    }
    void CloseNotification(uint id) { closed.append(id); }
    // Over D-Bus the return value is the first output and the reference parameters follow it, in
    // this order.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion) {
        vendor = QStringLiteral("vexo");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

}  // namespace

class TestNotifications : public QObject {
    Q_OBJECT
    FakeNotificationServer m_server;
    std::unique_ptr<test::DataDir> m_dir;

    // `taps` is kept as a raw pointer, so it must outlive the notifier; the tests declare it
    // first. Calls within one test share the same file, which is how a second notifier finds what
    // the first one scheduled.
    std::unique_ptr<DesktopNotifier> notifier(QStringList *taps) {
        auto n = std::make_unique<DesktopNotifier>(std::make_unique<DbusNotificationBus>(),
                                                   m_dir->file("scheduled_notifications.json"));
        test::await(n->initialize([taps](const QString &payload) { *taps << payload; }));
        return n;
    }

private Q_SLOTS:
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kBusName);
        if (!bus.isConnected())
            QSKIP("no session bus");
        // The object goes up before the service name is claimed, so whoever sees the name also
        // finds the object. Claiming it fails if another server on this bus already owns it.
        QVERIFY(bus.registerObject(DbusNotificationBus::kPath, &m_server,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY2(bus.registerService(DbusNotificationBus::kService), qPrintable(bus.lastError().message()));
    }
    void cleanupTestCase() {
        QDBusConnection bus(kBusName);
        bus.unregisterService(DbusNotificationBus::kService);
        QDBusConnection::disconnectFromBus(kBusName);
    }
    // A new directory for each test keeps reminders saved by one test from showing up in the next.
    void init() {
        m_dir = std::make_unique<test::DataDir>();
        m_server.shown.clear();
        m_server.closed.clear();
    }

    void showReplaceClickAndClose() {
        QStringList taps;
        auto n = notifier(&taps);
        QCOMPARE(test::await(n->requestPermission()), std::optional<bool>(true));
        QVERIFY(test::await(n->show({103001, "Lost", "New episode added", "series:3001@p1"})));
        QCOMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown[0].summary, QString("Lost"));
        QCOMPARE(m_server.shown[0].body, QString("New episode added"));
        QVERIFY(m_server.shown[0].actions.contains("default"));
        // Notify has already moved `next` on, so the id it gave out is one less: 41 when `next` is
        // 42.
        const uint serverId = m_server.next - 1;
        // The same id again replaces the one on screen.
        QVERIFY(test::await(n->show({103001, "Lost", "3 new episodes added", "series:3001@p1"})));
        QCOMPARE(m_server.shown[1].replaces, serverId);

        // The signal travels over the bus, so the tap comes later and has to be waited for.
        Q_EMIT m_server.ActionInvoked(serverId, "default");
        QVERIFY(test::waitFor([&] { return !taps.isEmpty(); }));
        QCOMPARE(taps, QStringList{"series:3001@p1"});
        // Someone else's notification is not ours to open.
        Q_EMIT m_server.ActionInvoked(999, "default");
        // A tap that must not come gives nothing to wait for, so the test allows a fixed time and
        // counts again.
        test::settle(100);
        QCOMPARE(taps.size(), 1);

        // The caller's id goes in and the server's id must come out, so the notifier has to
        // remember which belongs to which.
        QVERIFY(test::await(n->cancel(103001)));
        QCOMPARE(m_server.closed, QList<uint>{serverId});
    }

    void scheduledOnesWaitForTheirTime() {
        // Made before the notifier and before `now` is read, so the due times are counted on the
        // manual clock.
        ManualClockScope clock;
        QStringList taps;
        auto n = notifier(&taps);
        const QDateTime now = Clock::now();
        QVERIFY(test::await(n->schedule({17, "News is starting", "News 1", "live:news 1@@p1"}, now.addSecs(60))));
        QVERIFY(test::await(n->schedule({18, "Film is starting", "News 1", "live:news 1@@p1"}, now.addSecs(120))));
        QCOMPARE(test::await(n->pending())->size(), 2);
        QVERIFY(test::await(n->cancel(18)));
        // 59 s is one second short of the first reminder. The next 1000 ms reach exactly 60 s, so
        // a reminder is due at its time, not after it.
        clock.clock.advance(59'000);
        test::settle(50);
        QVERIFY(m_server.shown.isEmpty());
        clock.clock.advance(1000);
        QVERIFY(test::waitFor([&] { return m_server.shown.size() == 1; }));
        QCOMPARE(m_server.shown[0].summary, QString("News is starting"));
        QVERIFY(test::await(n->pending())->isEmpty());
        // This brings the clock to 180 s, well past the 120 s of the cancelled reminder.
        clock.clock.advance(120'000);
        test::settle(50);
        QCOMPARE(m_server.shown.size(), 1);  // the cancelled one never shows
    }

    void aRestartKeepsWhatIsScheduled() {
        ManualClockScope clock;
        QStringList taps;
        {
            // The inner scope destroys the first notifier, so the second can know the reminder
            // only from the file.
            auto n = notifier(&taps);
            QVERIFY(test::await(n->schedule({5, "Late Show is starting", "News 1", "live:x@@p1"},
                                            Clock::now().addSecs(600))));
        }
        auto again = notifier(&taps);
        const auto pending = test::await(again->pending());
        QCOMPARE(pending->size(), 1);
        QCOMPARE(pending->first().payload, QString("live:x@@p1"));
        clock.clock.advance(600'000);
        QVERIFY(test::waitFor([&] { return m_server.shown.size() == 1; }));
    }
};

QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
