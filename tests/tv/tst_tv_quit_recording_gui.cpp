// A quit while a recording runs, in the real TV program under Xvfb with the real recorder, relay
// and libmpv against a paced live stream of the provider fixture. Each quit way runs in a process
// of its own (this program again) that records to this TV and quits, and ends where the real
// program would: the window's close, Ctrl+Q, SIGTERM through the host's handler, and "Leave the
// App" in the small window's choices from Back on home. Afterwards "recordings.json" must read
// whole, with the recording ended and its part listed, and ffprobe must find the part playable.
#include "../player/media_fixture.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "player/tv_video.h"
#include "support/adult_lock_fakes.h"
#include "support/saved_servers.h"
#include "support/test_support.h"
#include "support/tv_disk_fixture.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_open.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "tv_live_page.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace vexo;

class TestTvQuitRecording : public QObject {
    Q_OBJECT

    // ffprobe's video stream count and the duration in seconds it reads from the file.
    static std::pair<int, double> probe(const QString &path) {
        QProcess p;
        p.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type:format=duration", "-of", "json", path});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return {0, 0};
        const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        int videos = 0;
        for (const QJsonValue &s : doc["streams"].toArray())
            videos += s["codec_type"].toString() == "video";
        return {videos, doc["format"].toObject()["duration"].toString().toDouble()};
    }

private Q_SLOTS:
    void aQuitWhileRecordingLeavesItWhole_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("window close") << "close";
        QTest::newRow("ctrl+q") << "ctrlq";
        QTest::newRow("sigterm") << "sigterm";
        QTest::newRow("small window leave") << "mini";
    }
    void aQuitWhileRecordingLeavesItWhole() {
        QFETCH(QString, way);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEXO_DATA_DIR", data.path());
        env.insert("VEXO_QUIT_WAY", way);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        const qint64 askedAt = QDateTime::currentMSecsSinceEpoch();
        child.start(QCoreApplication::applicationFilePath(), {"recordThenQuit"});
        QVERIFY(child.waitForFinished(240000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // 7: the quit was agreed (anything else is QtTest's failure count).
        QCOMPARE(child.exitCode(), 7);

        QFile file(data.filePath("recordings/recordings.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(doc.isArray());
        const QJsonArray list = doc.array();
        QCOMPARE(list.size(), 1);
        const QJsonObject r = list[0].toObject();
        QCOMPARE(r["channel"].toString(), QString("News 24"));
        QCOMPARE(r["target"].toString(), QString("tv"));
        // Ended at the quit, not left open for the next start to end at its own time.
        QVERIFY2(r["ended"].isDouble(), "the recording was left running");
        const qint64 ended = qint64(r["ended"].toDouble());
        QVERIFY(ended > qint64(r["started"].toDouble()));
        QVERIFY(ended > askedAt && ended <= QDateTime::currentMSecsSinceEpoch());
        const QJsonArray parts = r["parts"].toArray();
        QCOMPARE(parts.size(), 1);
        const QString local = parts[0].toObject()["local"].toString();
        QVERIFY(QFileInfo(local).size() > 0);
        const auto [videos, seconds] = probe(local);
        QCOMPARE(videos, 1);
        // The child had at least 3 s of the stream on disk when it quit, and the quit lost none of it.
        QFile noted(data.filePath("on-disk-before-quit"));
        QVERIFY(noted.open(QIODevice::ReadOnly));
        const double before = noted.readAll().toDouble();
        QVERIFY(before >= 3.0);
        QVERIFY2(seconds >= before - 0.05, qPrintable(QString("%1 s after the quit, %2 s before").arg(seconds).arg(before)));
        QVERIFY(!QFileInfo::exists(data.filePath("recordings/recordings.json.new")));
    }

    // The child's part: records to this TV, then quits the way it was told; ends the process where
    // the real program would end.
    void recordThenQuit() {
        const QString way = qEnvironmentVariable("VEXO_QUIT_WAY");
        if (way.isEmpty())
            QSKIP("run by aQuitWhileRecordingLeavesItWhole");
        QTemporaryDir media;
        const QString clip = media.filePath("news.ts");
        QVERIFY(test::makeMedia(clip, 90, {}, "320x240"));
        test::ProviderFixture provider;
        QFile f(clip);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        provider.setStreamBody(bytes);
        provider.setFault("/live/", test::Fault::slow(qint64(bytes.size() / 90.0 / 25.0 * 1.2) / 188 * 188, 40));
        const QString live = provider.baseUrl() + "/live/" + provider.username() + "/" + provider.password() + "/101.ts";

        test::MemoryPinStore pins;
        auto lock = test::installTvTestLock(&pins);
        QString error;
        // Nothing runs after the quit was agreed, as in the real program.
        auto app = test::startTvApp(&error, [] { ::_exit(7); });
        QVERIFY2(app, qPrintable(error));
        test::TvWindowDriver tv{[&] { return app->window(); }};
        QVERIFY(test::waitFor([&] { return tv.find("tvAnalyticsWelcome") || tv.find("tvHomeScreen"); }, test::kHangMs));
        if (tv.find("tvAnalyticsWelcome")) {
            tv.key(Qt::Key_Left);
            tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return tv.find("tvHomeScreen") != nullptr; }));
        test::TvDiskFixture disks(*app->messenger());
        QVERIFY(disks.show({}));
        QVERIFY(test::await(TvStorage::instance()->refresh()));
        test::removeSavedServers();

        TvPlayerScreen screen;
        auto c = std::make_shared<Channel>();
        c->key = "live:101";
        c->groupKey = "101";
        c->name = "News 24";
        c->variants.push_back(LiveVariant{101, "News 24", "HD", 1, std::nullopt});
        screen.channel = c;
        screen.channels = {c};
        TvPlayerServices services = TvPlayerServices::standard();
        auto source = std::make_shared<test::OneLiveSource>(live);
        services.source = [source] { return source; };
        TvPlayerController *page = tvOpenPlayer(nullptr, screen, services);
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing() && page->video()->position() > 1000; },
                              test::kHangMs));

        tv.key(Qt::Key_MediaRecord);
        QVERIFY(test::waitFor([&] { return tv.find("tvOptionsDialog") && tv.focused() == "tvOption.tv"; }));
        tv.key(Qt::Key_Return);
        TvRecorder *rec = TvRecorder::instance();
        QVERIFY(test::waitFor([&] { return page->statusChip().startsWith("Recording to This TV"); }));
        QVERIFY(rec->recordingVideo() == page->video());
        const QString part = *rec->currentRecording()->parts.first().local;
        // At least 3 s of the stream on disk (a loaded machine sends the paced stream late), and what
        // the disk held then noted for the parent: the quit must lose none of it.
        double onDisk = 0;
        QDeadlineTimer until(test::kHangMs);
        while (onDisk < 3.0 && !until.hasExpired()) {
            test::settle(500);
            if (QFileInfo(part).size() > 0)
                onDisk = probe(part).second;
        }
        QVERIFY2(onDisk >= 3.0, qPrintable(QString::number(onDisk)));
        QFile noted(qEnvironmentVariable("VEXO_DATA_DIR") + "/on-disk-before-quit");
        QVERIFY(noted.open(QIODevice::WriteOnly));
        noted.write(QByteArray::number(onDisk));
        noted.close();

        if (way == "close") {
            app->window()->close();
        } else if (way == "ctrlq") {
            // The shortcut takes keys of the active window only, as a keyboard's reach it: on a
            // loaded display the window may not have the keyboard yet.
            QVERIFY(test::waitFor([&] { return QGuiApplication::focusWindow() == app->window(); }));
            QTest::keyClick(app->window(), Qt::Key_Q, Qt::ControlModifier);
        } else if (way == "sigterm") {
            app->installSignalHandlers();
            ::kill(::getpid(), SIGTERM);
        } else if (way == "mini") {
            // Back to the home page (the first Back hides the overlay, the second leaves), the
            // recording going on in the small window; each step waits for the page it leads to, as
            // a loaded machine draws them late.
            tv.key(Qt::Key_Escape);
            test::settle(1200);
            tv.key(Qt::Key_Escape);
            QVERIFY(test::waitFor([&] { return tv.find("tvPlayerScreen") == nullptr; }));
            QVERIFY(test::waitFor([&] { return TvMiniPlayer::instance()->holdsVideo() && tv.find("tvHomeScreen"); }));
            // Back on the home until the small window's choices show.
            for (int i = 0; i < 4 && !tv.find("tvOptionsDialog"); ++i) {
                tv.key(Qt::Key_Escape);
                test::waitFor([&] { return tv.find("tvOptionsDialog") != nullptr; }, 5000);
            }
            QVERIFY(test::waitFor([&] { return tv.find("tvOption.exit") != nullptr; }));
            QCOMPARE(tv.find("tvOptionsTitle")->property("text").toString(), QString("Small Window"));
            QVERIFY(rec->currentRecording());
            QVERIFY(test::waitFor([&] { return tv.focused() == "tvOption.full"; }));
            tv.key(Qt::Key_Down);
            tv.key(Qt::Key_Down);
            QVERIFY(test::waitFor([&] { return tv.focused() == "tvOption.exit"; }));
            tv.key(Qt::Key_Return);
        } else {
            QFAIL("unknown way");
        }
        test::settle(30000);
        QFAIL("the quit was not agreed within 30 s");
    }
};

QTEST_MAIN(TestTvQuitRecording)
#include "tst_tv_quit_recording_gui.moc"
