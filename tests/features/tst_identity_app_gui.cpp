// The real program, desktop and TV, checks in with our stand-in of the maker's service (HTTPS on
// 127.0.0.1) once at start, and again when its window comes back after 30 minutes; a change of
// focus is no return.
#include "core/clock.h"
#include "features/device_identity.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "host_app.h"
#include "main_window.h"
#include "platform/lifecycle.h"
#include "support/private_keyring.h"
#include "support/test_support.h"

#include <QFile>
#include <QtTest>

using namespace vexo;

class TestIdentityApp : public QObject {
    Q_OBJECT
    test::PrivateKeyring m_keyring;

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(m_keyring.start(&error), qPrintable(error));
        m_keyring.useInThisProcess();
        QVERIFY(test::TestCa::trustInProcess());
    }

    void checksInAtStartAndOnReturn_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("platform");
        QTest::newRow("desktop") << int(host::HostApp::Interface::Desktop) << QStringLiteral("desktop");
        QTest::newRow("tv") << int(host::HostApp::Interface::Tv) << QStringLiteral("android-tv");
    }
    void checksInAtStartAndOnReturn() {
        QFETCH(int, which);
        QFETCH(QString, platform);
        test::DataDir data;
        {
            QFile settings(data.file("settings.json"));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("{\"usageAnalytics\":false}");
        }
        test::MakerFixture maker;
        test::TlsFront front(maker.port());
        QVERIFY(front.listen());
        // The program's library is this process's: its identity is the one started below.
        DeviceIdentity::instance()->apiBase = QUrl(front.baseUrl());

        host::HostApp app;
        app.setUp();
        app.window()->setQuitFunction([] {});
        QString error;
        QVERIFY2(app.startApp(host::HostApp::Interface(which), &error, test::binaryDir() + QStringLiteral("/libApp.so")),
                 qPrintable(error));
        QQuickWindow *w = app.window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // One program has one window; the second row's program is a new one in this process.
        AppLifecycle::instance()->attachWindow(w);
        QVERIFY(test::waitFor([&] { return maker.checkinBodies.size() == 1 && !DeviceIdentity::instance()->checkingIn(); }));
        const Json first = Json::parse(maker.checkinBodies[0].toStdString());
        QCOMPARE(QString::fromStdString(first["platform"].get<std::string>()), platform);
        QCOMPARE(QString::fromStdString(first["app_version"].get<std::string>()), QStringLiteral("1.0.1+28"));
        QVERIFY(first.contains("device_secret"));
        test::settle(300);
        QCOMPARE(maker.checkinBodies.size(), 1);

        // From here on time is the test's, going on from the real clock.
        ManualClockScope clock(Clock::monotonicMs());
        clock.clock.setNow(QDateTime::currentMSecsSinceEpoch());
        auto minimiseAndRestore = [w] {
            w->showMinimized();
            if (!test::waitFor([w] { return w->visibility() == QWindow::Minimized; }, 2000))
                w->hide();  // a display without a window manager cannot minimise: the window goes
            QVERIFY(AppLifecycle::instance()->inBackground());
            w->showNormal();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QVERIFY(!AppLifecycle::instance()->inBackground());
        };
        // Back within 30 minutes: nothing.
        clock.clock.advance(29 * 60 * 1000);
        minimiseAndRestore();
        test::settle(300);
        QCOMPARE(maker.checkinBodies.size(), 1);
        // A change of focus after 30 minutes: nothing.
        clock.clock.advance(2 * 60 * 1000);
        AppLifecycle::instance()->setApplicationState(Qt::ApplicationInactive);
        AppLifecycle::instance()->setApplicationState(Qt::ApplicationActive);
        test::settle(300);
        QCOMPARE(maker.checkinBodies.size(), 1);
        // Back after 30 minutes: one check-in.
        minimiseAndRestore();
        QVERIFY(test::waitFor([&] { return maker.checkinBodies.size() == 2 && !DeviceIdentity::instance()->checkingIn(); }));
        test::settle(300);
        QCOMPARE(maker.checkinBodies.size(), 2);
        QVERIFY(maker.checkinBodies[1].contains(platform.toUtf8()));
        w->close();
    }
};

QTEST_MAIN(TestIdentityApp)
#include "tst_identity_app_gui.moc"
