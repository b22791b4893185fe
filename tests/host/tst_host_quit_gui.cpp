// The real quit: inside the event loop, with the host's own quit function, and a real signal
// delivered to the real program.
#include "host_app.h"
#include "main_window.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

using namespace vexo;

namespace {

// Counts the files that are put in place (rename over) in one folder, by name.
class RenameCounter {
public:
    explicit RenameCounter(const QString &folder) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~RenameCounter() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // Reads what happened since the last call.
    void poll() {
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                return;
            for (ssize_t i = 0; i < n;) {
                auto *e = reinterpret_cast<inotify_event *>(buf + i);
                if ((e->mask & IN_MOVED_TO) && e->len)
                    ++m_counts[QString::fromLocal8Bit(e->name)];
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }
    int count(const QString &name) const { return m_counts.value(name); }
    void reset() { m_counts.clear(); }

private:
    int m_fd = -1;
    QHash<QString, int> m_counts;
};

// Runs the event loop until it ends by itself or `limitMs` has passed (then it answers -99).
int execAtMost(int limitMs) {
    bool cut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        cut = true;
        QCoreApplication::exit(-99);
    });
    guard.start(limitMs);
    const int rc = QCoreApplication::exec();
    return cut ? -99 : rc;
}

}  // namespace

class TestHostQuit : public QObject {
    Q_OBJECT

    // The App's side as the real one behaves: it answers later, from the event loop.
    struct AnsweringApp {
        int asked = 0;
        QList<abi::ExitReason> reasons;
        bool consent = true;
        void install(host::HostApp &app) {
            app.bridge()->setExitRequestHandler([this](abi::ExitReason reason, std::function<void(bool)> done) {
                ++asked;
                reasons << reason;
                QTimer::singleShot(10, [this, done] { done(consent); });
            });
        }
    };

private Q_SLOTS:
    void theCloseButtonEndsTheProgramOnce() {
        host::HostApp app;
        app.setUp();
        AnsweringApp answering;
        answering.install(app);
        auto *w = app.window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTimer::singleShot(0, w, [w] { w->close(); });
        QCOMPARE(execAtMost(4000), 0);
        QCOMPARE(answering.asked, 1);
        QCOMPARE(answering.reasons, (QList<abi::ExitReason>{abi::ExitReason::UserRequest}));
        QVERIFY(w->quitting());
    }

    void ctrlQEndsTheProgramOnce() {
        host::HostApp app;
        app.setUp();
        AnsweringApp answering;
        answering.install(app);
        auto *w = app.window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTimer::singleShot(0, w, [w] { QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier); });
        QCOMPARE(execAtMost(4000), 0);
        QCOMPARE(answering.asked, 1);
    }

    void aRefusedCloseKeepsTheWindowAndAsksAgainNextTime() {
        host::HostApp app;
        app.setUp();
        AnsweringApp answering;
        answering.consent = false;
        answering.install(app);
        auto *w = app.window();
        QSignalSpy refused(w, &host::MainWindow::exitRefused);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->close();
        QVERIFY(refused.wait(vexo::test::kHangMs));
        QVERIFY(w->isVisible());
        QVERIFY(!w->quitting());
        answering.consent = true;
        QTimer::singleShot(0, w, [w] { w->close(); });
        QCOMPARE(execAtMost(4000), 0);
        QCOMPARE(answering.asked, 2);
    }

    void aSignalGoesThroughWhileAQuestionIsOpen() {
        host::HostApp app;
        app.setUp();
        int asked = 0;
        std::function<void(bool)> question;
        app.bridge()->setExitRequestHandler([&](abi::ExitReason reason, std::function<void(bool)> done) {
            ++asked;
            if (reason == abi::ExitReason::UserRequest) {
                question = std::move(done);  // the user has not answered yet
                return;
            }
            // The App cancels its question, then consents.
            QTimer::singleShot(10, [&question, done] {
                if (question)
                    question(false);
                done(true);
            });
        });
        auto *w = app.window();
        QSignalSpy refused(w, &host::MainWindow::exitRefused);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTimer::singleShot(0, w, [w] {
            w->close();
            w->close();  // a second click while the question is open asks nothing
            w->requestExit(abi::ExitReason::Signal);
        });
        QCOMPARE(execAtMost(4000), 0);
        QCOMPARE(asked, 2);
        QCOMPARE(refused.count(), 0);
    }

    // The real handler and socket pair, with a real signal raised in this process.
    void aSignalReachesTheAppThroughTheHandler() {
        host::HostApp app;
        app.setUp();
        std::optional<abi::ExitReason> reason;
        app.bridge()->setExitRequestHandler([&](abi::ExitReason r, std::function<void(bool)> done) {
            reason = r;
            done(false);
        });
        app.installSignalHandlers();
        QVERIFY(::raise(SIGTERM) == 0);
        QVERIFY(test::waitFor([&] { return reason.has_value(); }, vexo::test::kHangMs));
        QCOMPARE(*reason, abi::ExitReason::Signal);
        // Back to the default, so a later stray signal ends this test program as usual.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }

    // The real program, sent SIGTERM, ends within 5 s and writes its files once.
    void sigtermEndsTheRealProgramWithItsFilesWritten() {
        const QString program = vexo::test::binaryDir() + QStringLiteral("/vexo-player");
        QVERIFY(QFile::exists(program));
        QTemporaryDir data;
        {
            QFile settings(data.filePath("settings.json"));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("{\"usageAnalytics\":false}");
        }
        RenameCounter renames(data.path());
        QVERIFY(renames.ok());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEXO_DATA_DIR", data.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QByteArray log;
        connect(&child, &QProcess::readyReadStandardError, this, [&] { log += child.readAllStandardError(); });
        child.start(program, {});
        QVERIFY(child.waitForStarted(5000));
        QVERIFY2(test::waitFor([&] { return log.contains("[Vexo][start] desktop ready"); }, vexo::test::kHangMs), log.constData());
        // Writes the start may have scheduled are over once nothing changed for a while.
        for (int quiet = 0; quiet < 10;) {
            const int before = renames.count("settings.json") + renames.count("offline.json");
            test::settle(100);
            renames.poll();
            quiet = before == renames.count("settings.json") + renames.count("offline.json") ? quiet + 1 : 0;
        }
        renames.reset();

        QElapsedTimer clock;
        clock.start();
        QVERIFY(::kill(pid_t(child.processId()), SIGTERM) == 0);
        const bool ended = test::waitFor([&] { return child.state() == QProcess::NotRunning; }, 5000);
        const qint64 took = clock.elapsed();
        if (!ended) {
            child.kill();
            child.waitForFinished(3000);
        }
        QVERIFY2(ended, qPrintable(QString("still running after %1 ms").arg(took)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        renames.poll();
        QCOMPARE(renames.count("settings.json"), 1);
        QCOMPARE(renames.count("offline.json"), 1);
        QFile settings(data.filePath("settings.json"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(settings.readAll().contains("\"usageAnalytics\":false"));
    }

    // With every logging rule on, Qt logs while the program's statics are torn down; the
    // redacting handler still takes those lines, and the program ends cleanly.
    void aQuitWithDebugLoggingEndsCleanly_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("desktop") << QStringList{};
        QTest::newRow("tv") << QStringList{"--tv"};
    }
    void aQuitWithDebugLoggingEndsCleanly() {
        QFETCH(QStringList, args);
        const QString program = vexo::test::binaryDir() + QStringLiteral("/vexo-player");
        QVERIFY(QFile::exists(program));
        QTemporaryDir data;
        {
            QFile settings(data.filePath("settings.json"));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("{\"usageAnalytics\":false}");
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEXO_DATA_DIR", data.path());
        env.insert("QT_LOGGING_RULES", "*.debug=true");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QByteArray log;
        connect(&child, &QProcess::readyReadStandardError, this, [&] { log += child.readAllStandardError(); });
        connect(&child, &QProcess::readyReadStandardOutput, this, [&] { log += child.readAllStandardOutput(); });
        child.start(program, args);
        QVERIFY(child.waitForStarted(5000));
        // The interface is up once the root view has been made (it titles the window).
        QVERIFY2(test::waitFor([&] { return log.contains("[Vexo]"); }, vexo::test::kHangMs), log.right(4000).constData());
        test::settle(3000);
        QVERIFY2(child.state() == QProcess::Running, log.right(4000).constData());
        QVERIFY(::kill(pid_t(child.processId()), SIGTERM) == 0);
        const bool ended = test::waitFor([&] { return child.state() == QProcess::NotRunning; }, 15000);
        if (!ended) {
            child.kill();
            child.waitForFinished(3000);
        }
        log += child.readAllStandardError();
        QVERIFY2(ended, log.right(4000).constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(QString("exit %1 / %2: ").arg(int(child.exitStatus())).arg(child.exitCode()) +
                            QString::fromUtf8(log.right(4000))));
        QVERIFY2(!log.contains("invalid QRegularExpression"), log.right(4000).constData());
        // No crash report is left for the next start.
        QVERIFY(QDir(data.filePath("crash_reports")).entryList({"crash-*.report"}, QDir::Files).isEmpty());
    }
};

QTEST_MAIN(TestHostQuit)
#include "tst_host_quit_gui.moc"
