// The screen wake lock and the accessible-navigation flag against loopback stand-ins of
// org.freedesktop.ScreenSaver and org.a11y.Bus on a private session bus of the test's own: the
// TV player page holds the lock while it lives and lets go after; the flag follows the bus.
#include "core/clock.h"
#include "platform/accessible_navigation.h"
#include "platform/screen_wake_lock.h"
#include "player/fake_engine.h"
#include "support/test_support.h"
#include "tv/screens/tv_player_controller.h"
#include "tv/tv_video.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSet>
#include <QtTest>

using namespace vexo;

namespace {

class ScreenSaverStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QSet<uint> held;
    QStringList apps;
    uint next = 7;

public Q_SLOTS:
    uint Inhibit(const QString &app, const QString &reason) {
        Q_UNUSED(reason);
        apps << app;
        held.insert(next);
        return next++;
    }
    void UnInhibit(uint cookie) { held.remove(cookie); }
};

class A11yStatusStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool ScreenReaderEnabled READ screenReader)
    Q_PROPERTY(bool IsEnabled READ screenReader)
public:
    bool on = false;
    bool screenReader() const { return on; }
};

// A dbus-daemon of the test's own: nothing of the machine's session sees it.
struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus() {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000))
            return;
        QDeadlineTimer deadline(10000);
        while (address.isEmpty() && !deadline.hasExpired()) {
            daemon.waitForReadyRead(200);
            address = QString::fromUtf8(daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        daemon.terminate();
        daemon.waitForFinished(3000);
    }
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(address, name); }
};

}  // namespace

class TestTvWakeLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pageHoldsTheLockWhileItLives() {
        PrivateBus bus;
        if (bus.address.isEmpty())
            QSKIP("dbus-daemon did not start");
        QDBusConnection service = bus.connect("screensaver-standin");
        ScreenSaverStandIn saver;
        QVERIFY(service.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService("org.freedesktop.ScreenSaver"));
        QDBusConnection client = bus.connect("wake-client");
        ScreenWakeLock lock(client);

        FakeEngineScope fakes;
        TvPlayerServices services;
        services.wakeLock = [&lock](bool on) { lock.setOn(on); };
        services.makeVideo = [] { return std::make_shared<MediaKitVideo>(); };
        services.platformTag = "android-tv";
        TvPlayerScreen screen;
        screen.fileUrl = "http://127.0.0.1:1/a.mkv";
        screen.fileTitle = "a.mkv";
        {
            TvPlayerController page(screen, services);
            page.create();
            QVERIFY(test::waitFor([&] { return saver.held.size() == 1; }, 10000));
            QCOMPARE(saver.apps, QStringList{"Vexo Player"});
            QVERIFY(lock.on());
        }
        QVERIFY(test::waitFor([&] { return saver.held.isEmpty(); }, 10000));
        QVERIFY(!lock.on());

        // Switched off before the answer came: the late cookie is given back.
        lock.setOn(true);
        lock.setOn(false);
        test::settle(300);
        QVERIFY(test::waitFor([&] { return saver.held.isEmpty() && saver.apps.size() == 2; }, 10000));
        QDBusConnection::disconnectFromBus("wake-client");
        QDBusConnection::disconnectFromBus("screensaver-standin");
    }

    void noScreenSaverIsNoFailure() {
        PrivateBus bus;
        if (bus.address.isEmpty())
            QSKIP("dbus-daemon did not start");
        QDBusConnection client = bus.connect("wake-lonely");
        ScreenWakeLock lock(client);
        lock.setOn(true);
        test::settle(200);
        QVERIFY(lock.on());
        lock.setOn(false);
        QVERIFY(!lock.on());
        QDBusConnection::disconnectFromBus("wake-lonely");
    }

    void accessibleNavigationFollowsTheBus() {
        PrivateBus bus;
        if (bus.address.isEmpty())
            QSKIP("dbus-daemon did not start");
        QDBusConnection service = bus.connect("a11y-standin");
        A11yStatusStandIn status;
        status.on = true;
        QVERIFY(service.registerObject("/org/a11y/bus", &status, QDBusConnection::ExportAllProperties));
        QVERIFY(service.registerService("org.a11y.Bus"));
        QDBusConnection client = bus.connect("a11y-client");
        AccessibleNavigation flag(client);
        QVERIFY(test::waitFor([&] { return flag.on(); }, 10000));

        // The screen reader goes off: the change is heard.
        status.on = false;
        QDBusMessage changed = QDBusMessage::createSignal("/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                          "PropertiesChanged");
        changed << QString("org.a11y.Status") << QVariantMap{{"ScreenReaderEnabled", false}} << QStringList();
        QVERIFY(service.send(changed));
        QVERIFY(test::waitFor([&] { return !flag.on(); }, 10000));

        // Forced by a test, whatever the bus says.
        flag.force(true);
        QVERIFY(flag.on());
        flag.force(std::nullopt);
        QVERIFY(!flag.on());
        QDBusConnection::disconnectFromBus("a11y-client");
        QDBusConnection::disconnectFromBus("a11y-standin");
    }

    void noAccessibilityBusMeansOff() {
        PrivateBus bus;
        if (bus.address.isEmpty())
            QSKIP("dbus-daemon did not start");
        QDBusConnection client = bus.connect("a11y-lonely");
        AccessibleNavigation flag(client);
        test::settle(300);
        QVERIFY(!flag.on());
        QDBusConnection::disconnectFromBus("a11y-lonely");
    }
};

QTEST_MAIN(TestTvWakeLock)
#include "tst_tv_wake_lock.moc"
