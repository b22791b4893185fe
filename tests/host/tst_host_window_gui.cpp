/*
 * Runs the host application with real windows and talks to it the way the App side does, through
 * method channels on the messenger and the exit bridge. Each test builds its own host, and calls
 * setUp before it touches the window or sends a message. Replies, window states and exit decisions
 * arrive through the event loop, so the checks wait for a condition, or let the loop settle where
 * the point is that nothing happened.
 */
#include "host_app.h"
#include "main_window.h"
#include "plugins/host_plugin.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>
#include <QFile>
#include <QtTest>

#include <functional>

using namespace vexo;
using abi::MethodResult;

namespace {

// Sends a call without arguments on the window channel and runs the event loop until the reply
// lands in got. The channel object is a temporary that is gone before the wait starts, so the
// reply has to find its way through the messenger alone. An empty result means that no reply came
// within the wait, which differs from a reply saying "not implemented".
std::optional<MethodResult> ask(abi::Messenger *m, const QString &method) {
    std::optional<MethodResult> got;
    abi::MethodChannel(m, "vexotv/window", abi::Side::App).invokeMethod(method, {}, [&](MethodResult r) { got = r; });
    test::waitFor([&] { return got.has_value(); });
    return got;
}

}  // namespace

class TestHostWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensAtItsSizeCentred() {
        host::HostApp app;
        app.setUp();
        auto *w = app.window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->size(), QSize(1280, 800));
        QCOMPARE(w->minimumSize(), QSize(960, 600));
        const QRect avail = w->screen()->availableGeometry();
        // Centred within the available area, which leaves out panels and may not start at 0,0.
        // With an area of 1920x1040 at (0, 40), x is 0 + (1920 - 1280) / 2 = 320 and y is 40 +
        // (1040 - 800) / 2 = 160.
        QCOMPARE(w->position(), QPoint(avail.x() + (avail.width() - 1280) / 2, avail.y() + (avail.height() - 800) / 2));
        QCOMPARE(w->title(), QString("Vexo Player"));
    }

    void pluginsRegisterInTheirFixedOrder() {
        host::HostApp app;
        app.setUp();
        const QStringList expected{
            "DeepLinksPlugin",       "DeviceInfoPlugin",       "FilePickerPlugin",     "LocalNotificationsPlugin",
            "SecureStoragePlugin",   "TimeZonePlugin",         "MediaEngineLibsPlugin", "VideoOutputPlugin",
            "ScannerPlugin",         "PackageInfoPlugin",      "ScreenBrightnessPlugin", "CrashReportingPlugin",
            "SqlitePlugin",          "UrlLauncherPlugin",      "WakelockPlugin",        "WebViewPlugin",
            "BackgroundTasksPlugin"};
        // List equality takes order into account, so a plug-in that is added, dropped or moved
        // fails here and the list above has to change with it.
        QCOMPARE(app.registry()->registeredKeys(), expected);
    }

    void windowChannelAnswersAndReportsFullScreen() {
        host::HostApp app;
        app.setUp();
        auto *w = app.window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));

        QVariantList reports;
        // Plays the App's end of the window channel. The handler must outlive this temporary
        // channel object, since the reports it collects come in much later in the test.
        abi::MethodChannel(app.messenger(), "vexotv/window", abi::Side::App)
            .setMethodCallHandler([&](const abi::MethodCall &call, abi::Reply reply) {
                // The new state is the bare argument of the call, not a map. Other methods are
                // answered too but not recorded.
                if (call.method == "fullscreen")
                    reports << call.arguments;
                reply(MethodResult::success());
            });

        auto r = ask(app.messenger(), "isFullscreen");
        QVERIFY(r && r->isValue());
        QCOMPARE(r->value, QVariant(false));

        // Method names are matched with their exact case, and an unknown name gets an explicit
        // "not implemented" reply instead of silence.
        r = ask(app.messenger(), "IsFullscreen");
        QVERIFY(r && r->isNotImplemented());
        r = ask(app.messenger(), "toggle");
        QVERIFY(r && r->isNotImplemented());

        // The App asks the video output plug-in; the window channel reports the change.
        std::optional<MethodResult> set;
        abi::MethodChannel(app.messenger(), "vexotv/video_output", abi::Side::App)
            .invokeMethod("setFullscreen", QVariantMap{{"on", true}}, [&](MethodResult x) { set = x; });
        // The reply to setFullscreen and the report on the window channel are separate messages,
        // so both are awaited and no order between them is assumed.
        QVERIFY(test::waitFor([&] { return set.has_value(); }));
        QVERIFY(test::waitFor([&] { return !reports.isEmpty(); }));
        // Comparing the whole list also shows that one change gives one report, not a repeat of
        // the same state.
        QCOMPARE(reports, (QVariantList{true}));
        r = ask(app.messenger(), "isFullscreen");
        QCOMPARE(r->value, QVariant(true));

        // This change bypasses the channels. A second report shows that reporting follows the
        // window's state and not just the setFullscreen call.
        w->showNormal();
        QVERIFY(test::waitFor([&] { return reports.size() == 2; }));
        QCOMPARE(reports, (QVariantList{true, false}));
        r = ask(app.messenger(), "isFullscreen");
        QCOMPARE(r->value, QVariant(false));
    }

    void leavingFullScreenKeepsTheOtherWindowStates_data() {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("maximised") << true;
        QTest::newRow("normal") << false;
    }
    // Goes into full screen and back from a known starting state, and expects that state again. A
    // maximised window must come back maximised, not at its normal size.
    void leavingFullScreenKeepsTheOtherWindowStates() {
        QFETCH(bool, maximised);
        host::HostApp app;
        app.setUp();
        auto *w = app.window();
        if (maximised)
            w->showMaximized();
        else
            w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const Qt::WindowStates before = maximised ? Qt::WindowMaximized : Qt::WindowNoState;
        // The window system applies states in its own time, so the starting state has to be in
        // place before full screen is asked for.
        QVERIFY(test::waitFor([&] { return w->windowStates() == before; }));
        // True when a reply arrived and carries a value. It says nothing about the window itself,
        // whose state is awaited separately after each call.
        auto setFullscreen = [&](bool on) {
            std::optional<MethodResult> done;
            abi::MethodChannel(app.messenger(), "vexotv/video_output", abi::Side::App)
                .invokeMethod("setFullscreen", QVariantMap{{"on", on}}, [&](MethodResult x) { done = x; });
            return test::waitFor([&] { return done.has_value(); }) && done->isValue();
        };
        QVERIFY(setFullscreen(true));
        QVERIFY(test::waitFor([&] { return bool(w->windowStates() & Qt::WindowFullScreen); }));
        QVERIFY(setFullscreen(false));
        QVERIFY(test::waitFor([&] { return !(w->windowStates() & Qt::WindowFullScreen); }));
        // The wait above ends as soon as the full-screen bit clears. The pause lets later state
        // changes come in, so that the comparison sees the final state and not a passing one.
        test::settle(100);
        QCOMPARE(w->windowStates(), before);
    }

    // Uses a bare messenger in place of HostApp so that the window can be destroyed while the
    // channel stays reachable. The query must still get a proper value, false, after that.
    void isFullscreenIsFalseOnceTheWindowIsGone() {
        abi::Messenger m;
        auto w = std::make_unique<host::MainWindow>(&m);
        w->setUp();
        w->showFullScreen();
        QVERIFY(test::waitFor([&] { return bool(w->windowStates() & Qt::WindowFullScreen); }));
        QCOMPARE(ask(&m, "isFullscreen")->value, QVariant(true));
        w.reset();
        auto r = ask(&m, "isFullscreen");
        QVERIFY(r && r->isValue());
        QCOMPARE(r->value, QVariant(false));
    }

    void closeAsksTheApp() {
        host::HostApp app;
        app.setUp();
        auto *w = app.window();
        int quits = 0;
        // A granted exit ends in this function. With a counter in its place the test process
        // carries on and can check what follows.
        w->setQuitFunction([&] { ++quits; });
        bool consent = false;
        int asked = 0;
        // Starts at a value other than the expected UserRequest, so the comparison below can pass
        // only if the handler stored the reason.
        abi::ExitReason lastReason = abi::ExitReason::Signal;
        app.bridge()->setExitRequestHandler([&](abi::ExitReason reason, std::function<void(bool)> done) {
            ++asked;
            lastReason = reason;
            // Answers at once with the current value of consent, which is captured by reference:
            // changing the variable later changes the next answer.
            done(consent);
        });
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));

        w->close();
        // Waiting for a condition can't prove that quits stayed at 0, so the loop is given time to
        // deliver whatever is pending.
        test::settle();
        QCOMPARE(asked, 1);
        QCOMPARE(lastReason, abi::ExitReason::UserRequest);
        QCOMPARE(quits, 0);
        QVERIFY(w->isVisible());  // refused: the window stays

        consent = true;
        w->close();
        test::settle();
        QCOMPARE(asked, 2);
        QCOMPARE(quits, 1);

        // Once the App consented the program is ending: nothing asks again, nothing quits twice.
        w->requestExit(abi::ExitReason::Signal);
        // Comes on top of the direct requestExit above. The counts staying at 2 and 1 cover both
        // routes after consent.
        w->close();
        test::settle();
        QCOMPARE(asked, 2);
        QCOMPARE(quits, 1);
        QVERIFY(!w->isVisible());  // the close went through
    }

    void ctrlQAsksTheApp() {
        host::HostApp app;
        app.setUp();
        auto *w = app.window();
        int asked = 0;
        // Refuses the exit, so the test sees the question being asked without going on to quit.
        app.bridge()->setExitRequestHandler([&](abi::ExitReason, std::function<void(bool)> done) {
            ++asked;
            done(false);
        });
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->requestActivate();
        // Key presses belong to the active window, so activation is awaited before the key is
        // sent.
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(test::waitFor([&] { return asked == 1; }));
    }

    // The interface travels as an int and is cast back to the enum in the test. The second column
    // is a text that must appear in the item tree of that interface's first page.
    void startsTheAppLibrary_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("shown");
        // The desktop opens on the shell's Home tab.
        QTest::newRow("desktop") << int(host::HostApp::Interface::Desktop) << "Home";
        // The TV opens on its home page.
        QTest::newRow("tv") << int(host::HostApp::Interface::Tv) << "Add IPTV account";
    }
    void startsTheAppLibrary() {
        QFETCH(int, which);
        QFETCH(QString, shown);
        // Declared before the host, so it is destroyed after it.
        test::DataDir data;
        {
            // Consent already answered: the desktop shows its home page, not the first-run welcome.
            QFile settings(data.file("settings.json"));
            // The enclosing block ends before the host is created; the QFile destructor has then
            // closed the file and its contents are written out.
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("{\"usageAnalytics\":false}");
        }
        host::HostApp app;
        app.setUp();
        int quits = 0;
        app.window()->setQuitFunction([&] { ++quits; });
        QString error;
        QVERIFY2(app.startApp(host::HostApp::Interface(which), &error, vexo::test::binaryDir() + QStringLiteral("/libApp.so")), qPrintable(error));
        QQuickItem *content = app.window()->contentItem();
        QQuickItem *root = nullptr;
        // The content item may have other children, so the App's root is recognised by having a
        // title property. The assignment inside the return stores the match and ends the wait in
        // one step.
        QVERIFY(test::waitFor([&] {
            for (QQuickItem *i : content->childItems())
                if (i->property("title").isValid())
                    return (root = i) != nullptr;
            return false;
        }, vexo::test::kHangMs));
        QCOMPARE(root->property("title").toString(), QString("Vexo Player"));
        QCOMPARE(root->size(), QSizeF(1280, 800));
        // Pages belong to their navigator's routes: look through what is drawn.
        std::function<bool(QQuickItem *)> shows = [&](QQuickItem *item) {
            if (item->property("text").toString() == shown)
                return true;
            for (QQuickItem *child : item->childItems())
                if (shows(child))
                    return true;
            return false;
        };
        QVERIFY(test::waitFor([&] { return shows(root); }));
        QCOMPARE(app.window()->title(), QString("Vexo Player"));
        // The App installed its exit-request handler.
        app.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.window()));
        // The test sets no exit handler here, so the quit count reaches 1 through the App's own
        // answer to the request.
        app.window()->close();
        QVERIFY(test::waitFor([&] { return quits == 1; }));
    }

    void missingLibraryIsReported() {
        host::HostApp app;
        app.setUp();
        QString error;
        // A library that can't be loaded must come back as false with a message, leaving the
        // caller to decide what to do.
        QVERIFY(!app.startApp(host::HostApp::Interface::Desktop, &error, "/nonexistent/libApp.so"));
        QVERIFY(!error.isEmpty());
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included after it for the
// slots to be found.
QTEST_MAIN(TestHostWindow)
#include "tst_host_window_gui.moc"
