// Playing a server file in the real TV window under Xvfb with real libmpv, reached from TV home →
// Home Media → a Samba server (through the loopback relay) → its folder → a clip: the first frame
// in the TV player, with the Turkish subtitle beside it loaded and shown, and so does a clip on
// lighttpd WebDAV with a sign-in; the position the player saved at 40 s shows as "Resume (00:4x)"
// on its tile once the player is left, opening it again asks the question whose "Resume" starts
// the engine there, and the next key plays the folder's next clip. Holding OK on a WebDAV folder
// opens its options; "Move" opens the folder picker, which walks the server's folders. With the
// small window on, a clip left goes on there while the browser takes the keys, OK on a clip plays
// it there, play takes it back full screen and stop closes it with its position on the tile.
#include "../player/media_fixture.h"
#include "data/catalog/lang_hints.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "features/media/tv_media_resume.h"
#include "host_app.h"
#include "player/engine_player.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "tv/media/tv_server_screen.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_vod.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

class TestTvServerPlayApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::SambaServer> m_smb;
    std::unique_ptr<test::WebdavServer> m_dav;
    std::unique_ptr<MediaSourceService> m_svc;
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};
    std::unique_ptr<test::UiShots> m_shots;
    QString m_serverId, m_davId;

    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    bool settled() const { return nav()->currentRoute() && nav()->currentRoute()->status() == NavRoute::Status::completed; }
    TvPlayerController *player() const {
        QQuickItem *p = find("tvPlayerScreen");
        return p ? p->property("controller").value<TvPlayerController *>() : nullptr;
    }
    // Home → Home Media → the WebDAV server, its top folder listed.
    void openDav() {
        QVERIFY(m_tv.focusOn("menu.media"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvServerScreen") != nullptr && settled() && find("server-" + m_davId); }));
        QVERIFY(m_tv.focusOn("server-" + m_davId));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_tv.focused().startsWith("tvMediaEntry-"); }, test::kHangMs));
    }
    // Home → Home Media → the Samba server → Films, its first clip focused.
    void openFilms() {
        QVERIFY(test::waitFor([&] { return find("menu.media") != nullptr; }, test::kHangMs));
        QVERIFY(m_tv.focusOn("menu.media"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvServerScreen") != nullptr && settled() && find("server-" + m_serverId); }));
        // Disks that other tests attach at the same time are listed too, so the first row may be one of them.
        QVERIFY2(m_tv.focusOn("server-" + m_serverId), qPrintable(savedIds()));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_tv.focused().startsWith("tvMediaEntry-") && m_tv.focused().endsWith("Films"); }, test::kHangMs));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_tv.focused().endsWith("Clip A.mp4"); }, test::kHangMs));
    }
    QString savedIds() const {
        QStringList ids;
        for (const QVariant &v : find("tvServerScreen")->property("model").value<TvServerScreenModel *>()->saved())
            ids << v.toMap().value("id").toString();
        return ids.join(", ");
    }
    // The node of the shown entry of that name.
    QString entryNode(const QString &name) const {
        auto *screen = find("tvServerScreen")->property("model").value<TvServerScreenModel *>();
        for (const TvServerEntry &e : screen->browser()->shownEntries())
            if (e.name == name)
                return "tvMediaEntry-" + e.id;
        return {};
    }
    void shots(const QString &name) {
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(name + "-" + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
    }
    void leavePlayer() {
        QPointer<TvPlayerController> page(player());
        if (page && page->popPage)
            page->popPage();
        QVERIFY(test::waitFor([&] { return !find("tvPlayerScreen") && settled(); }));
    }

private Q_SLOTS:
    // Leaving a player keeps nothing in the small window, except in the test that turns it on.
    void init() {
        TvMiniPlayer::instance()->close();
        AppState::instance()->settings().setTvMiniPlayer(false);
    }
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_smb = std::make_unique<test::SambaServer>();
        QVERIFY2(m_smb->start(), qPrintable(m_smb->error()));
        QVERIFY(QDir(m_smb->root()).mkpath("Films"));
        QVERIFY(test::makeMedia(m_smb->root() + "/Films/Clip A.mp4", 180, {}, "320x180"));
        QVERIFY(test::makeMedia(m_smb->root() + "/Films/Clip B.mp4", 20, "blue", "320x180"));
        // Turkish in Windows-1254, as such files usually are; it covers the whole clip.
        QFile srt(m_smb->root() + "/Films/Clip A.tr.srt");
        QVERIFY(srt.open(QIODevice::WriteOnly));
        srt.write("1\r\n00:00:00,000 --> 00:03:00,000\r\nK\xfd\xfe geldi\r\n");
        srt.close();
        QProcess::execute("chmod", {"-R", "a+rwX", m_smb->root()});
        m_dav = std::make_unique<test::WebdavServer>(test::WebdavServer::Options{.user = "vexo", .password = "dav-pass"});
        QVERIFY2(m_dav->start(), qPrintable(m_dav->error()));
        QVERIFY(test::makeMedia(m_dav->root() + "/Clip C.mp4", 30, "green", "320x180"));
        for (const char *dir : {"Archive", "Archive/1990s", "Kids", "Series"})
            QVERIFY(QDir(m_dav->root()).mkpath(dir));
        QProcess::execute("chmod", {"-R", "a+rwX", m_dav->root()});

        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }, test::kHangMs));
        if (find("tvAnalyticsWelcome")) {
            m_tv.key(Qt::Key_Left);
            m_tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }, test::kHangMs));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-server-play"));
        m_shots->attach(m_app->window());
        nav()->setPageTransitionMs(0);
        nav()->setPopupTransitionMs(0);
        // The subtitle languages the user asked for: Turkish.
        LangPrefs prefs;
        prefs.subsRequired = {"tr"};
        AppState::instance()->settings().setLangPrefsJson(prefs.toJson());

        // The Samba saved with its password, behind a TV backend of the test's own.
        m_svc = std::make_unique<MediaSourceService>();
        QVERIFY(test::await(m_svc->store()->load()));
        MediaConnection::Fields f;
        f.id = MediaConnection::newId();
        f.name = "NAS";
        f.type = MediaSourceType::smb;
        f.host = m_smb->host();
        f.port = m_smb->port();
        f.username = m_smb->options().user;
        f.share = QString("media");
        const auto saved = test::await(m_svc->store()->upsert(MediaConnection(std::move(f)), m_smb->options().password));
        QVERIFY(saved);
        m_serverId = saved->id();
        MediaConnection::Fields d;
        d.id = MediaConnection::newId();
        d.name = "Disk";
        d.type = MediaSourceType::webdav;
        d.host = m_dav->host();
        d.port = m_dav->port();
        d.username = QString("vexo");
        const auto savedDav = test::await(m_svc->store()->upsert(MediaConnection(std::move(d)), QString("dav-pass")));
        QVERIFY(savedDav);
        m_davId = savedDav->id();
        replaceTvMediaBackendForTest(std::make_unique<TvMediaAdapter>(m_svc.get()));
    }
    void cleanupTestCase() {
        replaceTvMediaBackendForTest(nullptr);
        if (m_svc && !m_serverId.isEmpty())
            test::await(m_svc->store()->remove(m_serverId));
        if (m_svc && !m_davId.isEmpty())
            test::await(m_svc->store()->remove(m_davId));
        TvMediaResume::homeMediaResume()->forgetConnection(m_serverId);
        TvMediaResume::homeMediaResume()->forgetConnection(m_davId);
        TvMiniPlayer::instance()->close();
        AppState::instance()->settings().setTvMiniPlayer(true);
    }

    void aClipPlaysAndResumesWhereItWasLeft() {
        openFilms();
        const QString tile = m_tv.focused();
        const QString entryId = tile.mid(QString("tvMediaEntry-").size());

        // OK: the first frame in the TV player, through the relay.
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() && player()->video() && player()->video()->playing() && player()->positionMs() > 500; }, test::kHangMs));
        // The folder's other clip is queued behind it.
        const std::optional<TvFileQueue> &queue = player()->state().fileQueue;
        QVERIFY(queue);
        QCOMPARE(queue->size(), 2);
        QCOMPARE(queue->index(), 0);
        QCOMPARE((*queue->items())[1].title, QString("Clip B.mp4"));
        // The Turkish file beside it reached the engine through the loader and shows.
        const auto engine = [&]() -> EnginePlayer * {
            auto *v = qobject_cast<MediaKitVideo *>(player()->video());
            return v ? v->player() : nullptr;
        };
        const QString line = QString::fromUtf8("Kış geldi");
        QVERIFY(test::waitFor([&] { return player()->vod().note() == "Subtitle found: Clip A.tr.srt"; }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return engine() && engine()->subtitleText().trimmed() == line; }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return find("tvPlayerScreen") && find("tvPlayerScreen")->isVisible(); }));
        QTest::qWait(0);
        m_shots->grab("subtitle");
        // On to 40 s with the 5 s jumps, then out: the player saves where it was.
        for (int i = 0; i < 8; ++i)
            m_tv.key(Qt::Key_Right);
        // A second on: a periodic save may have landed on the key frame just before 40 s, and a
        // save within a second of the last one is skipped.
        QVERIFY(test::waitFor([&] { return player()->positionMs() >= 41000; }, test::kHangMs));
        leavePlayer();
        const QString key = TvMediaResume::keyFor(m_serverId, entryId);
        const std::optional<qint64> stored = TvMediaResume::homeMediaResume()->resumeAt(key);
        QVERIFY(stored && *stored >= 40000);
        // Back in the browser, the tile shows where it stopped.
        QVERIFY(test::waitFor([&] { return m_tv.focused() == tile; }));
        const QString resumeText = "Resume (" + tvClockText(*stored) + ")";
        QVERIFY(test::waitFor([&] { return find("tvTileCaption-" + entryId) && find("tvTileCaption-" + entryId)->property("text").toString() == resumeText; }));

        // Again: the question, and "Resume" starts the engine there.
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvServerResume") && m_tv.focused() == "tvServerResumeAt"; }, test::kHangMs));
        QCOMPARE(find("tvServerResumeAt")->property("text").toString(), resumeText);
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() && player()->video() && player()->video()->playing() && player()->positionMs() > 0; }, test::kHangMs));
        QVERIFY2(player()->positionMs() >= *stored - 1500, qPrintable(QString::number(player()->positionMs())));
        // The next key: the folder's next clip.
        m_tv.key(Qt::Key_MediaNext);
        QVERIFY(test::waitFor([&] { return player()->title() == "Clip B.mp4" && player()->video()->playing() && player()->positionMs() > 500; }, test::kHangMs));
        QCOMPARE(player()->state().fileQueue->index(), 1);
        leavePlayer();
        nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return !find("tvServerScreen") && settled(); }));
    }

    void theOptionsAndTheMovePicker() {
        openDav();
        const QString archive = entryNode("Archive");
        QCOMPARE(m_tv.focused(), archive);
        // Held OK on the folder: its options, the first one focused.
        m_tv.holdOk();
        QVERIFY(test::waitFor([&] { return find("tvOptionsDialog") && settled() && m_tv.focused() == "tvOption.insideOn"; }));
        QVERIFY(find("tvOption.insideOff") && find("tvOption.markMovie") && find("tvOption.markSeries") &&
                find("tvOption.move") && find("tvOption.delete") && !find("tvOption.upTo"));
        QCOMPARE(find("tvOptionsTitle")->property("text").toString(), "Archive");
        shots("options");
        QVERIFY(m_tv.focusOn("tvOption.move"));
        m_tv.key(Qt::Key_Return);
        // The picker starts at the top with the folder left out of its own targets.
        QVERIFY(test::waitFor([&] { return find("tvMoveTarget") && settled() && m_tv.focused().startsWith("tvMoveFolder-"); }, test::kHangMs));
        QVERIFY(m_tv.focused().contains("Kids"));
        QVERIFY(!find("tvMoveFolder-" + archive.mid(QString("tvMediaEntry-").size())));
        QVERIFY(!find("tvMoveHere")->property("active").toBool());
        QVERIFY(find("tvMoveTargetAlready"));
        QCOMPARE(find("tvMoveTargetPath")->property("text").toString(), "Disk");
        shots("move-top");
        // Into Kids: it may go there.
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvMoveTargetEmpty") != nullptr; }, test::kHangMs));
        QVERIFY(find("tvMoveHere")->property("active").toBool());
        QVERIFY(!find("tvMoveTargetAlready"));
        QCOMPARE(find("tvMoveTargetPath")->property("text").toString(), QString::fromUtf8("Disk  ›  Kids"));
        QVERIFY(m_tv.focusOn("tvMoveHere"));
        shots("move-kids");
        // Back goes up, then closes with nothing moved.
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvMoveTarget") && m_tv.focused().contains("Kids"); }, test::kHangMs));
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find("tvMoveTarget") && settled(); }));
        QVERIFY(QDir(m_dav->root() + "/Archive").exists());
        QVERIFY(test::waitFor([&] { return m_tv.focused() == archive; }));
        nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return !find("tvServerScreen") && settled(); }));
    }

    void aSignedInWebdavClipPlays() {
        openDav();
        const QString clip = entryNode("Clip C.mp4");
        QVERIFY(test::waitFor([&] { return find(clip) != nullptr; }));
        QVERIFY(m_tv.focusOn(clip));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() && player()->video() && player()->video()->playing() && player()->positionMs() > 500; }, test::kHangMs));
        // The player was given an address on this machine (the relay, or the server with no
        // login in it), never one carrying the sign-in.
        const QString url = player()->state().fileUrl.value_or(QString());
        QVERIFY2(url.startsWith("http://127.0.0.1:") && !url.contains("dav-pass") && !url.contains("vexo@"), qPrintable(url));
        leavePlayer();
        nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return !find("tvServerScreen") && settled(); }));
    }

    void aClipGoesOnInTheSmallWindowAndComesBack() {
        AppState::instance()->settings().setTvMiniPlayer(true);
        TvMiniPlayer *mini = TvMiniPlayer::instance();
        openFilms();
        const QString clip = m_tv.focused();
        const QString entryId = clip.mid(QString("tvMediaEntry-").size());
        const QString key = TvMediaResume::keyFor(m_serverId, entryId);
        // From the start, without the question the first test's position would bring.
        TvMediaResume::homeMediaResume()->forgetEntry(m_serverId, entryId);
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() && player()->video() && player()->video()->playing() && player()->positionMs() > 500; }, test::kHangMs));
        QPointer<TvVideo> first(player()->video());

        // Leaving it: the clip plays on in the small window and the browser has the keys at once.
        leavePlayer();
        QVERIFY(mini->holdsVideo());
        QCOMPARE(mini->video(), first.data());
        QCOMPARE(mini->title(), QString("Clip A.mp4"));
        QCOMPARE(m_tv.focused(), clip);
        m_tv.key(Qt::Key_Right);
        QVERIFY2(m_tv.focused() != clip && m_tv.focused().startsWith("tvMediaEntry-"), qPrintable(m_tv.focused()));
        const qint64 at = first->position();
        QVERIFY(test::waitFor([&] { return first->position() > at + 1000; }, test::kHangMs));
        test::settle(300);
        m_shots->grab("small-window");

        // OK while the small window plays: the clip starts there, no player page opens.
        QVERIFY(m_tv.focusOn(clip));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return mini->video() && mini->video() != first.data() && mini->video()->playing() && mini->video()->position() > 500; }, test::kHangMs));
        QVERIFY(!first || first->disposed());
        QVERIFY(!find("tvPlayerScreen"));
        QCOMPARE(m_tv.focused(), clip);
        TvVideo *second = mini->video();

        // Play takes it back full screen: the same video goes on where it is, nothing reopens.
        const qint64 before = second->position();
        m_tv.key(Qt::Key_MediaPlay);
        QVERIFY(test::waitFor([&] { return player() && settled(); }, test::kHangMs));
        QVERIFY(!mini->holdsVideo());
        QCOMPARE(player()->video(), second);
        QCOMPARE(player()->state().openGen, 0);
        QCOMPARE(player()->state().resumeKey, std::optional<QString>(key));
        QCOMPARE(player()->title(), QString("Clip A.mp4"));
        QCOMPARE(player()->state().fileQueue->size(), 2);
        QVERIFY(player()->positionMs() >= before);
        // Past 15 s with the 5 s jumps, then out to the small window again and stopped there: its
        // saver keeps the position, which the tile shows.
        for (int i = 0; i < 3; ++i)
            m_tv.key(Qt::Key_Right);
        // The engine's own position: the page's shows the jump's target while it seeks.
        QVERIFY(test::waitFor([&] { return second->position() >= 17000 && second->playing(); }, test::kHangMs));
        leavePlayer();
        QCOMPARE(mini->video(), second);
        const qint64 stoppedAt = second->position();
        m_tv.key(Qt::Key_MediaStop);
        QVERIFY(!mini->holdsVideo());
        // The store skips a save within a second of the last one.
        const std::optional<qint64> stored = TvMediaResume::homeMediaResume()->resumeAt(key);
        QVERIFY2(stored && *stored > stoppedAt - TvMediaResume::kMinStepMs,
                 qPrintable(QString("%1 stopped at %2").arg(stored.value_or(-1)).arg(stoppedAt)));
        const QString resumeText = "Resume (" + tvClockText(*stored) + ")";
        QVERIFY(test::waitFor([&] { return find("tvTileCaption-" + entryId) && find("tvTileCaption-" + entryId)->property("text").toString() == resumeText; }));
        nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return !find("tvServerScreen") && settled(); }));
    }
};

QTEST_MAIN(TestTvServerPlayApp)
#include "tst_tv_server_play_gui.moc"
