// The recordings on the TV downloads page in the real TV program under Xvfb, made by the real
// recorder from the provider fixture's live TS streams (ffmpeg-made) and played by real libmpv:
// a recording of three parts plays part 0, then parts 1 and 2 through the player's queue, each
// asked for when reached; leaving part 0 at 40 s and playing again starts there; a recording
// sent to the harness's WebDAV with a wrong password shows "Couldn't reach NAS; on this TV" and
// "Send Again" sends it; "Remove from List" leaves its file on the server; deleting a local
// recording removes its files and its row; an adult channel's recording is listed only while
// the lock is open and asks the PIN when the lock closed again. Screenshots in three looks.
#include "data/stores/app_theme_variant.h"
#include "features/adult_lock.h"
#include "features/media/live_fixture.h"
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_resume.h"
#include "features/recording/tv_recorder.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "player/media_fixture.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "tv/player/tv_player_controller.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

class TestTvDownloadsRecordingsGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<test::WebdavServer> m_dav;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::TvWindowDriver> m_tv;
    QTemporaryDir m_media;
    QByteArray m_parts[3];
    QString m_davId;
    QString m_news, m_sent, m_adult, m_live;  // recording ids
    QString m_adultKey;
    MediaKitVideo m_video, m_liveVideo;
    std::unique_ptr<test::RawClient> m_liveViewer;

    QQuickWindow *window() const { return m_app->window(); }
    QQuickItem *find(const QString &name) const { return m_tv->find(name); }
    QString focused() const { return m_tv->focused(); }
    bool focusedIs(const QString &name) const {
        return test::waitFor([&] { return focused() == name; });
    }
    void key(int k) { m_tv->key(k); }
    bool shown(const QString &name) const {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    QString textOf(const QString &name) const {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    TvRecorder *rec() const { return TvRecorder::instance(); }
    static QString row(const QString &id) { return "tvRecordingRow-" + id; }
    static QString status(const QString &id) { return "tvDownloadStatus-rec-" + id; }
    QString liveUrl(int stream) const {
        return m_provider->baseUrl() + QString("/live/%1/%2/%3.ts").arg(m_provider->username(), m_provider->password()).arg(stream);
    }
    void shootAll(const QString &name) {
        const struct {
            AppThemeVariant variant;
            const char *suffix;
        } looks[] = {{AppThemeVariant::black, "black"}, {AppThemeVariant::dark, "graphite"}, {AppThemeVariant::light, "light"}};
        for (const auto &look : looks) {
            m_shots->setLooks(look.variant);
            test::settle(150);
            QVERIFY(!m_shots->grab(name + "-" + look.suffix).isEmpty());
        }
        m_shots->setLooks(AppThemeVariant::black);
    }
    TvPlayerController *player() const {
        QQuickItem *page = find("tvPlayerScreen");
        return page ? qobject_cast<TvPlayerController *>(page->property("controller").value<QObject *>()) : nullptr;
    }
    void leavePlayer() {
        QPointer<TvPlayerController> p = player();
        QVERIFY(p);
        if (p->popPage)
            p->popPage();
        QVERIFY(test::waitFor([&] { return find("tvPlayerScreen") == nullptr && find("tvDownloadsScreen") != nullptr; }, test::kHangMs));
    }
    bool inOptions(const QString &option) {
        return test::waitFor([&] { return find("tvOptionsDialog") != nullptr && find("tvOption." + option) != nullptr; });
    }
    void choose(const QString &option) {
        QVERIFY(inOptions(option));
        // The row is there before the dialog lets it take the focus.
        QVERIFY(test::waitFor([&] { return m_tv->focusOn("tvOption." + option); }));
        key(Qt::Key_Return);
    }
    bool optionsClosed() const {
        return test::waitFor([&] { return find("tvOptionsDialog") == nullptr; });
    }
    // The yes/no question starts on its no-button; the test answers yes.
    void confirmYes() {
        QVERIFY(test::waitFor([&] { return focused() == "tvConfirmNo"; }));
        QVERIFY(m_tv->focusOn("tvConfirmYes"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvConfirmDialog") == nullptr; }));
    }
    // Relays each stream in turn into one recording (a new stream is a new part) and stops it.
    QString record(const QString &channel, const std::optional<QString> &channelKey, const TvRecordTarget &target,
                   const QList<int> &streams) {
        QString id;
        [&] {
            QString relay = *test::await(rec()->start(&m_video, channel, channelKey, target, liveUrl(streams[0])));
            id = rec()->currentRecording()->id;
            for (int k = 0; k < streams.size(); ++k) {
                if (k > 0)
                    relay = *test::await(rec()->liveUrl(&m_video, liveUrl(streams[k]), false));
                test::RawClient viewer;
                QVERIFY(viewer.get(relay));
                const QByteArray &want = m_parts[streams[k] - 1001];
                QVERIFY(test::waitFor([&] { return viewer.body().size() >= want.size(); }, test::kHangMs));
                const QString part = *rec()->currentRecording()->parts[k].local;
                QVERIFY(test::waitFor([&] { return QFileInfo(part).size() >= want.size(); }, test::kHangMs));
            }
            QVERIFY(test::await(rec()->stop()));
        }();
        return id;
    }
    const TvRecording recording(const QString &id) const { return rec()->recording(id).value_or(TvRecording{}); }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // Part 0 long enough to resume at 40 s (more than 90 s before its end); short parts after it.
        const struct {
            int seconds;
            const char *color;
        } clips[] = {{150, ""}, {5, "red"}, {5, "blue"}};
        for (int i = 0; i < 3; ++i) {
            const QString path = m_media.filePath(QString("part%1.ts").arg(i));
            QVERIFY2(test::makeMedia(path, clips[i].seconds, clips[i].color), "ffmpeg could not make the clip");
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            m_parts[i] = f.readAll();
        }
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(2, 2, 1);
        // Channel 1 (stream 1001) sits in an adult category.
        m_provider->setActionJson("get_live_categories", Json::array({{{"category_id", "1"}, {"category_name", "Live 1"}, {"parent_id", 0}},
                                                                       {{"category_id", "2"}, {"category_name", "XXX Adult"}, {"parent_id", 0}}}));
        for (int i = 0; i < 3; ++i)
            m_provider->setStreamBodyFor(QString("%1.ts").arg(1001 + i), m_parts[i]);

        m_dav = std::make_unique<test::WebdavServer>(test::WebdavServer::Options{.user = "vexo", .password = "pw"});
        QVERIFY2(m_dav->start(), qPrintable(m_dav->error()));
        QProcess::execute("chmod", {"-R", "a+rwX", m_dav->root()});

        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // Leaving a player here disposes its video; the small window has tests of its own.
        AppState::instance()->settings().setTvMiniPlayer(false);
        m_tv = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-recordings"));
        m_shots->attach(window());
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }, test::kHangMs));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        AppState *state = AppState::instance();
        const Profile living("recs", "Living room", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                             ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(living));
        QVERIFY(written && !written->has_value());
        state->openProfile(living);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        // Hidden from the lists while adult content is off, but known as adult.
        m_adultKey = "live:channel 1";
        QVERIFY2(state->catalog()->isAdultKey(m_adultKey), "no adult channel in the catalog");

        // The WebDAV server saved with a wrong password: the upload fails.
        MediaSourceStore *store = MediaSourceService::instance()->store();
        QVERIFY(test::await(store->load()));
        MediaConnection::Fields f;
        f.name = "NAS";
        f.type = MediaSourceType::webdav;
        f.host = "127.0.0.1";
        f.port = m_dav->port();
        f.username = QString("vexo");
        const auto saved = test::await(store->upsert(MediaConnection(std::move(f)), QString("wrong")));
        QVERIFY(saved);
        m_davId = saved->id();
    }

    // Three parts on this TV; one sent to the NAS that failed; an adult channel's; one still
    // recording. TV home → Downloads lists them in the Recordings section.
    void theRecordingsSection() {
        const QList<TvRecordTarget> targets = *test::await(rec()->loadTargets());
        const TvRecordTarget tv = targets.last();
        const auto nas = std::find_if(targets.begin(), targets.end(), [&](const TvRecordTarget &t) { return t.id == m_davId; });
        QVERIFY(nas != targets.end());
        m_news = record("News", QString("live:1002"), tv, {1001, 1002, 1003});
        QCOMPARE(recording(m_news).parts.size(), 3);
        QVERIFY(test::waitFor([&] { return recording(m_news).state() == TvRecordingState::done; }, test::kHangMs));
        m_sent = record("Docs", QString("live:1002"), *nas, {1002});
        QVERIFY(test::waitFor([&] { return recording(m_sent).state() == TvRecordingState::failed; }, test::kHangMs));
        m_adult = record("Late", m_adultKey, tv, {1002});
        QVERIFY(recording(m_adult).adult);
        // Still recording while the page shows.
        const QString relay = *test::await(rec()->start(&m_liveVideo, "Sports", QString("live:1002"), tv, liveUrl(1002)));
        m_live = rec()->currentRecording()->id;
        m_liveViewer = std::make_unique<test::RawClient>();
        QVERIFY(m_liveViewer->get(relay));

        QVERIFY2(test::waitFor([&] { return focused().startsWith("menu."); }), qPrintable(focused()));
        QVERIFY(m_tv->focusOn("menu.downloads"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvDownloadsScreen") != nullptr; }));
        QVERIFY(test::waitFor([&] { return find(row(m_news)) && find(row(m_sent)) && find(row(m_live)); }));
        QVERIFY(!find("tvDownloadsEmpty"));
        QVERIFY(!find(row(m_adult)));  // the lock has no PIN yet, but adult content is not shown
        QVERIFY2(focusedIs(row(m_live)), qPrintable(focused()));  // newest first
        QCOMPARE(textOf(status(m_news)), QString("On This TV"));
        QCOMPARE(textOf(status(m_sent)), QString("Couldn't reach NAS; on this TV"));
        QVERIFY2(textOf(status(m_live)).startsWith("Recording · 00:"), qPrintable(textOf(status(m_live))));
        QVERIFY(shown("tvRecordingDot-rec-" + m_live));
        QVERIFY(!shown("tvDownloadPlay-rec-" + m_live));
        QVERIFY(shown("tvDownloadPlay-rec-" + m_news));
        QVERIFY(shown("tvRecordingIcon-rec-" + m_news));
        // Its length moves on while the page shows.
        const QString before = textOf(status(m_live));
        QVERIFY(test::waitFor([&] { return textOf(status(m_live)) != before; }, test::kHangMs));
        test::settle(300);
        shootAll("recordings");
        // OK on the one in progress: a sheet without entries.
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvOptionsDialog") != nullptr; }));
        QVERIFY(!find("tvOption.play") && !find("tvOption.remove"));
        key(Qt::Key_Escape);
        QVERIFY(optionsClosed());
        m_liveViewer.reset();
        QVERIFY(test::await(rec()->stop()));
        QVERIFY(test::waitFor([&] { return shown("tvDownloadPlay-rec-" + m_live) && !shown("tvRecordingDot-rec-" + m_live); }));
    }

    // Part 0 plays; leaving it at 40 s and playing again starts at 40 s.
    void partZeroResumes() {
        QVERIFY(m_tv->focusOn(row(m_news)));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() != nullptr; }));
        const TvRecording r = recording(m_news);
        QCOMPARE(player()->state().fileUrl, r.parts[0].local);
        QCOMPARE(player()->state().resumeKey, std::optional<QString>("rec:" + m_news + ":0"));
        QVERIFY(test::waitFor([&] { return player()->video() && player()->positionMs() > 0; }, test::kHangMs));
        player()->video()->seekTo(40000);
        QVERIFY(test::waitFor([&] { return player()->positionMs() >= 40000; }, test::kHangMs));
        leavePlayer();
        const std::optional<qint64> stopped = TvMediaResume::homeMediaResume()->resumeAt("rec:" + m_news + ":0");
        QVERIFY(stopped && *stopped >= 40000);
        QVERIFY2(focusedIs(row(m_news)), qPrintable(focused()));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() != nullptr; }));
        QVERIFY(test::waitFor([&] { return player()->video() && player()->positionMs() > 0; }, test::kHangMs));
        QVERIFY2(player()->positionMs() >= *stopped - 1000, qPrintable(QString::number(player()->positionMs())));
    }

    // At the end of part 0 the player goes on to part 1, then part 2; part 2's file is not there
    // until part 1 plays, so only an address asked when reached finds it.
    void thePartsFollowInTheQueue() {
        const TvRecording r = recording(m_news);
        const QString part2 = *r.parts[2].local, aside = part2 + ".aside";
        QVERIFY(QFile::rename(part2, aside));
        player()->video()->seekTo(147000);
        QVERIFY(test::waitFor([&] { return player()->state().resumeKey == "rec:" + m_news + ":1"; }, test::kHangMs));
        QCOMPARE(player()->state().fileUrl, r.parts[1].local);
        QVERIFY(test::waitFor([&] { return player()->video() && player()->positionMs() > 0; }, test::kHangMs));
        QVERIFY(QFile::rename(aside, part2));
        QVERIFY(test::waitFor([&] { return player()->state().resumeKey == "rec:" + m_news + ":2"; }, test::kHangMs));
        QCOMPARE(player()->state().fileUrl, std::optional<QString>(part2));
        QVERIFY(test::waitFor([&] { return player()->video() && player()->positionMs() > 0; }, test::kHangMs));
        leavePlayer();
    }

    // The NAS copy failed: "Send Again" with the right password sends it; "Remove from List"
    // leaves its file on the server.
    void aServerRecording() {
        MediaSourceStore *store = MediaSourceService::instance()->store();
        const QList<MediaConnection> servers = store->servers();
        const auto nas = std::find_if(servers.begin(), servers.end(), [&](const MediaConnection &c) { return c.id() == m_davId; });
        QVERIFY(nas != servers.end());
        QVERIFY(test::await(store->upsert(*nas, QString("pw"))));
        QVERIFY(m_tv->focusOn(row(m_sent)));
        key(Qt::Key_Menu);
        choose("retry");
        QVERIFY(optionsClosed());
        QVERIFY(test::waitFor([&] { return textOf(status(m_sent)) == "On NAS"; }, test::kHangMs));
        const TvRecording sent = recording(m_sent);
        const QString onServer = m_dav->root() + "/" + sent.folder + "/" + sent.parts[0].name;
        QVERIFY2(QFile::exists(onServer), qPrintable(onServer));

        QVERIFY(m_tv->focusOn(row(m_sent)));
        key(Qt::Key_Menu);
        QVERIFY(inOptions("remove"));
        QCOMPARE(textOf("tvOption.remove"), QString("Remove from List"));
        choose("remove");
        QVERIFY(test::waitFor([&] { return textOf("tvConfirmTitle") == "Remove from List"; }));
        confirmYes();
        QVERIFY(test::waitFor([&] { return !rec()->recording(m_sent) && find(row(m_sent)) == nullptr; }));
        QVERIFY(QFile::exists(onServer));
    }

    // An adult channel's recording shows only while adult content shows and the lock is open;
    // when the lock closed again by the time it plays, the PIN is asked.
    void anAdultChannelsRecording() {
        QVERIFY(test::await(m_lock->setPin("2468")));
        QVERIFY(test::await(m_lock->setShowAdult(true)));
        test::settle(100);
        QVERIFY(!find(row(m_adult)));
        QCOMPARE(test::await(m_lock->check("2468", true)), std::optional<PinCheck>(PinCheck::ok));
        QVERIFY(test::waitFor([&] { return find(row(m_adult)) != nullptr; }));
        QVERIFY(m_tv->focusOn(row(m_adult)));
        key(Qt::Key_Menu);
        QVERIFY(inOptions("play"));
        // The lock closes while the sheet is up: the row goes, and playing asks the PIN.
        QVERIFY(test::await(m_lock->setShowAdult(false)));
        QVERIFY(test::await(m_lock->setShowAdult(true)));
        QVERIFY(test::waitFor([&] { return find(row(m_adult)) == nullptr; }));
        choose("play");
        QVERIFY(test::waitFor([&] { return find("tvPinPad") != nullptr; }));
        QVERIFY(test::waitFor([&] { return focused() == "tvPinKey.1"; }));
        m_tv->typeDigits("2468");
        QVERIFY(test::waitFor([&] { return find("tvPinDot.3.on") != nullptr; }));
        QVERIFY(m_tv->focusOn("tvPinKey.ok"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() != nullptr; }, test::kHangMs));
        QCOMPARE(player()->state().fileUrl, recording(m_adult).parts[0].local);
        leavePlayer();
        QVERIFY(test::waitFor([&] { return find(row(m_adult)) != nullptr; }));  // open again
        QVERIFY(test::await(m_lock->removePin()));
        QVERIFY(test::await(m_lock->setShowAdult(false)));
    }

    // Delete asks with the target, then the part files and the row go.
    void deleteALocalRecording() {
        const TvRecording r = recording(m_news);
        QVERIFY(m_tv->focusOn(row(m_news)));
        key(Qt::Key_Menu);
        choose("remove");
        QVERIFY(test::waitFor([&] { return textOf("tvConfirmTitle") == "Delete"; }));
        QCOMPARE(textOf("tvConfirmMessage"), QString("Delete this recording? It is deleted from This TV too."));
        test::settle(200);
        shootAll("delete-question");
        confirmYes();
        QVERIFY(test::waitFor([&] { return !rec()->recording(m_news) && find(row(m_news)) == nullptr; }));
        for (const TvRecordingPart &p : r.parts)
            QVERIFY(test::waitFor([&] { return !QFile::exists(*p.local); }));
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvRecordingRow-"); }), qPrintable(focused()));
    }

    void cleanupTestCase() {
        if (AppState::instance()->hasSettings())
            AppState::instance()->settings().setTvMiniPlayer(true);
        if (!m_davId.isEmpty())
            test::await(MediaSourceService::instance()->store()->remove(m_davId));
        for (const TvRecording &r : rec()->recordings())
            test::await(rec()->remove(r.id));
        test::TvWindowDriver::removeSavedProfiles();
        m_liveViewer.reset();
        m_tv.reset();
        m_shots.reset();
        m_app.reset();
        m_lock.reset();
        m_dav.reset();
        m_provider.reset();
    }
};

QTEST_MAIN(TestTvDownloadsRecordingsGui)
#include "tst_tv_downloads_recordings_gui.moc"
