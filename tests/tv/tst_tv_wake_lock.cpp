// The screen wake lock (the host's plug-in reached through the App's client) and the
// accessible-navigation flag against loopback stand-ins of org.freedesktop.ScreenSaver and
// org.a11y.Bus on a private session bus of the test's own: the TV player page holds the lock
// while it lives and lets go after, the small window from show to close; the flag follows the bus.
#include "core/clock.h"
#include "platform/accessible_navigation.h"
#include "platform/host_link.h"
#include "platform/screen_wake_lock.h"
#include "player/fake_engine.h"
#include "player/tv_video.h"
#include "plugins/wakelock_plugin.h"
#include "support/test_support.h"
#include "tv/player/tv_player_controller.h"
#include "tv/shell/tv_mini_player.h"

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

public:
    // Serves as the screen saver on `bus` until the stand-in goes.
    bool serveOn(QDBusConnection bus) {
        m_busName = bus.name();
        return bus.registerObject("/org/freedesktop/ScreenSaver", this, QDBusConnection::ExportAllSlots) &&
               bus.registerService("org.freedesktop.ScreenSaver");
    }
    ~ScreenSaverStandIn() override {
        if (!m_busName.isEmpty())
            QDBusConnection::disconnectFromBus(m_busName);
    }

private:
    QString m_busName;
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

// The host's wake-lock plug-in on the given bus, reached by the App through its messenger.
struct HostWakeLock {
    abi::Messenger messenger;
    host::WakelockPlugin plugin;
    QString busName;
    explicit HostWakeLock(QDBusConnection bus) : plugin(bus), busName(bus.name()) {
        plugin.serve(&messenger);
        HostLink::attachMessenger(&messenger);
    }
    void end() {
        plugin.setEnabled(false);
        test::settle(100);
        HostLink::detach();
        QDBusConnection::disconnectFromBus(busName);
    }
};

}  // namespace

class TestTvWakeLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pageHoldsTheLockWhileItLives() {
        PrivateBus bus;
        if (bus.address.isEmpty())
            QSKIP("dbus-daemon did not start");
        ScreenSaverStandIn saver;
        QVERIFY(saver.serveOn(bus.connect("screensaver-standin")));
        HostWakeLock host(bus.connect("wake-client"));

        FakeEngineScope fakes;
        TvPlayerServices services;
        services.wakeLock = [](bool on) { ScreenWakeLock::instance()->setOn(on); };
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
            QVERIFY(ScreenWakeLock::instance()->on() && host.plugin.enabled());
        }
        QVERIFY(test::waitFor([&] { return saver.held.isEmpty(); }, 10000));
        QVERIFY(!ScreenWakeLock::instance()->on());

        // Switched off before the answer came: the late cookie is given back.
        host.plugin.setEnabled(true);
        host.plugin.setEnabled(false);
        test::settle(300);
        QVERIFY(test::waitFor([&] { return saver.held.isEmpty() && saver.apps.size() == 2; }, 10000));
        host.end();
    }

    // The small window holds the lock from show to close; handing the video back to a full page
    // leaves it on for that page.
    void smallWindowHoldsTheLock() {
        PrivateBus bus;
        if (bus.address.isEmpty())
            QSKIP("dbus-daemon did not start");
        ScreenSaverStandIn saver;
        QVERIFY(saver.serveOn(bus.connect("screensaver-mini")));
        HostWakeLock host(bus.connect("wake-mini"));

        FakeEngineScope fakes;
        TvMiniPlayer::Services services = TvMiniPlayer::Services::standard();
        services.stopCaptures = nullptr;
        services.lifecycle = nullptr;
        TvMiniPlayer mini(services);
        mini.show(std::make_shared<MediaKitVideo>(), "News", nullptr, nullptr);
        QVERIFY(test::waitFor([&] { return saver.held.size() == 1; }, 10000));
        mini.close();
        QVERIFY(test::waitFor([&] { return saver.held.isEmpty(); }, 10000));
        QCOMPARE(saver.apps.size(), 1);

        mini.show(std::make_shared<MediaKitVideo>(), "News", nullptr, nullptr);
        QVERIFY(test::waitFor([&] { return saver.held.size() == 1; }, 10000));
        std::shared_ptr<TvVideo> back = mini.take();
        test::settle(200);
        QCOMPARE(saver.held.size(), 1);
        QVERIFY(ScreenWakeLock::instance()->on());
        back->dispose();
        ScreenWakeLock::instance()->setOn(false);
        QVERIFY(test::waitFor([&] { return saver.held.isEmpty(); }, 10000));
        host.end();
    }

    void noScreenSaverIsNoFailure() {
        PrivateBus bus;
        if (bus.address.isEmpty())
            QSKIP("dbus-daemon did not start");
        HostWakeLock host(bus.connect("wake-lonely"));
        ScreenWakeLock lock;
        lock.setOn(true);
        test::settle(200);
        QVERIFY(lock.on() && host.plugin.enabled());
        lock.setOn(false);
        QVERIFY(!lock.on());
        test::settle(100);
        QVERIFY(!host.plugin.enabled());
        host.end();
        // Without a host plug-in the lock only remembers the wish.
        lock.setOn(true);
        test::settle(100);
        QVERIFY(lock.on());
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
