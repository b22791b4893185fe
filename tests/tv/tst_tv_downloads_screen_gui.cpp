// The TV downloads page in the real TV program under Xvfb, with the real queue and transfers
// against the provider fixture and real libmpv playing files made by ffmpeg: TV home's
// Downloads opens it with the first row focused; a running download paused and resumed from its
// menu keeps the focus; the open account's finished movie plays from its local file at the user
// store's position; a removed account's finished download plays as a file and the next play
// starts where the last stopped; delete asks, then the file and the row go; "Switch to" opens
// the other account and the rows regroup; the empty message. Screenshots in three theme variants.
#include "data/stores/app_theme_variant.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "features/media/tv_media_resume.h"
#include "features/tv_downloads_adapter.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "player/media_fixture.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/tv_disk_fixture.h"
#include "support/test_support.h"
#include "tv/player/tv_player_controller.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "tv_downloads_fixture.h"
#include "ui/ui_shots.h"

#include <QFile>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

class TestTvDownloadsScreenGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::TvWindowDriver> m_tv;
    QTemporaryDir m_media;
    QString m_clip;  // 150 s of moving picture: long enough to resume from 15 s on
    QString m_movieKey, m_runningKey, m_runningId;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv->find(name); }
    QString focused() const { return m_tv->focused(); }
    bool focusedIs(const QString &name) const {
        return test::waitFor([&] { return focused() == name; });
    }
    void key(int k) { m_tv->key(k); }
    QString textOf(const QString &name) const {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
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
    DownloadService *service() const { return DownloadService::instance(); }
    QString row(const QString &id) const { return "tvDownloadRow-" + id; }
    // A finished download with its file in the queue's folder.
    OfflineItem placeDone(const QString &id, const QString &profile, const QString &key, const QString &title) {
        OfflineItem o = test::offlineRecord(id, key, OfflineStatus::done, 0, 1);
        o.profileId = profile;
        o.title = title;
        o.file = id + ".mp4";
        QDir().mkpath(service()->dir());
        QFile::remove(service()->dir() + "/" + o.file);
        [&] { QVERIFY(QFile::copy(m_clip, service()->dir() + "/" + o.file)); }();
        service()->place(o);
        return o;
    }
    TvPlayerController *player() const {
        QQuickItem *page = find("tvPlayerScreen");
        return page ? qobject_cast<TvPlayerController *>(page->property("controller").value<QObject *>()) : nullptr;
    }
    bool movieStreamAsked(const QString &key) const {
        const QString id = key.mid(QStringLiteral("movie:").size());
        for (const auto &r : m_provider->requests())
            if (r.path.startsWith("/movie/") && r.path.section('/', -1).section('.', 0, 0) == id)
                return true;
        return false;
    }
    // Leaves the player as Back does.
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
        QVERIFY(m_tv->focusOn("tvOption." + option));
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

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_clip = m_media.filePath("clip.mp4");
        QVERIFY2(test::makeMedia(m_clip, 150), "ffmpeg could not make the clip");
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(2, 4, 1);
        m_provider->setStreamBody(QByteArray(3 * 1024 * 1024, 'm'));
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // Leaving a player here disposes its video; the small window has tests of its own.
        AppState::instance()->settings().setTvMiniPlayer(false);
        m_tv = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-downloads"));
        m_shots->attach(window());
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }, test::kHangMs));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        QVERIFY(tvDownloads());
        AppState *state = AppState::instance();
        const Profile living("dl", "Living room", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                             ProfileKind::xtream);
        const Profile kitchen("kitchen", "Kitchen", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                              ProfileKind::xtream);
        for (const Profile &p : {living, kitchen}) {
            const auto written = test::await(state->profiles().upsert(p));
            QVERIFY(written && !written->has_value());
        }
        state->openProfile(living);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        QVERIFY(state->catalog() && state->catalog()->movies().size() >= 3);
        m_movieKey = state->catalog()->movies()[0]->key;
        m_runningKey = state->catalog()->movies()[1]->key;
    }

    void theDownloadsPage() {
        AppState *state = AppState::instance();
        // The open account's finished movie, a paused one, a running one (slow, so it lasts);
        // the other account's and a removed account's finished ones.
        placeDone("offOwn", "dl", m_movieKey, state->catalog()->movies()[0]->name);
        OfflineItem paused = test::offlineRecord("offPaused", state->catalog()->movies()[2]->key, OfflineStatus::paused, 0, 0.3);
        paused.profileId = "dl";
        paused.title = state->catalog()->movies()[2]->name;
        service()->place(paused);
        placeDone("offKitchen", "kitchen", m_movieKey, "Kitchen's copy");
        placeDone("offGone", "gone", "movie:9001", "An old film");
        m_provider->setFault("/movie/", test::Fault::slow(16 * 1024, 40));
        const ItemPtr running = state->catalog()->item(m_runningKey);
        const auto result = test::await(tvDownloads()->enqueue("dl", {TvDownloadRequest{running, std::nullopt, std::nullopt}}));
        QVERIFY(result && result->queued == 1);
        QVERIFY(test::waitFor([&] {
            const auto i = service()->itemFor("dl", m_runningKey);
            return i && i->status == OfflineStatus::running && i->progress > 0.02;
        }, 20000));
        m_runningId = service()->itemFor("dl", m_runningKey)->id;

        // Home menu → Downloads.
        QVERIFY2(test::waitFor([&] { return focused().startsWith("menu."); }), qPrintable(focused()));
        QVERIFY(find("menu.downloads"));
        QVERIFY(m_tv->focusOn("menu.downloads"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvDownloadsScreen") != nullptr; }));
        // The first row takes the focus: the running download.
        QVERIFY2(focusedIs(row(m_runningId)), qPrintable(focused()));
        QVERIFY(find("tvDownloadsList"));
        QVERIFY(!find("tvDownloadsEmpty"));
        QVERIFY(test::waitFor([&] { return textOf("tvDownloadsFree").startsWith("Free on this TV: "); }));
        QVERIFY(textOf("tvDownloadsInfo").contains("7 days after it finished"));
        QVERIFY(find(row("offOwn")) && find(row("offPaused")) && find(row("offKitchen")) && find(row("offGone")));
        QVERIFY(find("tvDownloadPlay-offOwn") && find("tvDownloadPlay-offGone") && !find("tvDownloadPlay-offKitchen"));
        QVERIFY(find("tvDownloadBar-" + m_runningId));
        test::settle(300);
        shootAll("page");

        // Pausing the running download from its menu: the row moves to Paused, the focus stays.
        key(Qt::Key_Return);
        choose("pause");
        QVERIFY(optionsClosed());
        QVERIFY(test::waitFor([&] { return service()->byId(m_runningId)->status == OfflineStatus::paused; }));
        QVERIFY(test::waitFor([&] { return textOf("tvDownloadStatus-" + m_runningId).startsWith("Paused"); }));
        QVERIFY2(focusedIs(row(m_runningId)), qPrintable(focused()));
        shootAll("paused");
        // At full speed from here, so it finishes.
        m_provider->clearFaults();
        key(Qt::Key_Return);
        choose("resume");
        QVERIFY(optionsClosed());
        QVERIFY2(focusedIs(row(m_runningId)), qPrintable(focused()));
        QVERIFY(test::waitFor([&] { return service()->byId(m_runningId)->status != OfflineStatus::paused; }));
        QVERIFY2(focusedIs(row(m_runningId)), qPrintable(focused()));
        // Its line moves on (progress, then finished) while the focus stays on it.
        QVERIFY(test::waitFor([&] { return service()->byId(m_runningId)->status == OfflineStatus::done; }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return find("tvDownloadPlay-" + m_runningId) != nullptr; }));
        // Moved to "Ready to Watch Offline": the focus is on it again after the frame.
        QVERIFY2(focusedIs(row(m_runningId)), qPrintable(focused()));
    }

    // The open account's movie plays from its file, at the user store's position above 15 s.
    void ownMoviePlaysFromItsFile() {
        AppState::instance()->user()->saveProgress(m_movieKey, 20000, 150000);
        m_provider->clearRequests();
        QVERIFY(m_tv->focusOn(row("offOwn")));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() != nullptr; }));
        QVERIFY(test::waitFor([&] { return player()->video() && player()->positionMs() > 20500; }, test::kHangMs));
        QVERIFY2(player()->positionMs() < 30000, qPrintable(QString::number(player()->positionMs())));
        QVERIFY(!movieStreamAsked(m_movieKey));
        QCOMPARE(player()->state().item->key, m_movieKey);
        leavePlayer();
        QVERIFY2(focusedIs(row("offOwn")), qPrintable(focused()));
    }

    // A removed account's download plays as a file; the next play starts where this one stopped.
    void removedAccountPlaysAsFile() {
        QVERIFY(m_tv->focusOn(row("offGone")));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() != nullptr; }));
        QCOMPARE(player()->state().fileUrl.value_or(QString()), service()->dir() + "/offGone.mp4");
        QCOMPARE(player()->state().resumeKey.value_or(QString()), QString("offline:offGone"));
        QVERIFY(test::waitFor([&] { return player()->video() && player()->positionMs() > 16500; }, 40000));
        leavePlayer();
        const std::optional<qint64> stopped = TvMediaResume::homeMediaResume()->resumeAt("offline:offGone");
        QVERIFY(stopped && *stopped > 16000);
        QFile file(AppState::instance()->root() + "/tv_media_resume.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("offline:offGone"));
        QVERIFY(focusedIs(row("offGone")));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() != nullptr && player()->video() && player()->positionMs() > 0; }, test::kHangMs));
        QVERIFY2(player()->positionMs() >= *stopped - 1000, qPrintable(QString::number(player()->positionMs())));
        leavePlayer();
    }

    // Delete asks; then the file and the row go, and the row in its place takes the focus.
    void deleteAsksFirst() {
        const QString file = service()->dir() + "/offOwn.mp4";
        QVERIFY(QFile::exists(file));
        QVERIFY(m_tv->focusOn(row("offOwn")));
        key(Qt::Key_Menu);
        choose("delete");
        // The question.
        QVERIFY(test::waitFor([&] { return textOf("tvConfirmTitle") == "Delete download?"; }));
        QVERIFY(service()->byId("offOwn"));
        shootAll("delete-question");
        confirmYes();
        QVERIFY(test::waitFor([&] { return !service()->byId("offOwn"); }));
        QVERIFY(test::waitFor([&] { return find(row("offOwn")) == nullptr; }));
        QVERIFY(test::waitFor([&] { return !QFile::exists(file); }));
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvDownloadRow-"); }), qPrintable(focused()));
    }

    // "Switch to Kitchen" opens that account; its download becomes an own row.
    void switchToTheOtherAccount() {
        QVERIFY(m_tv->focusOn(row("offKitchen")));
        key(Qt::Key_Return);
        QVERIFY(inOptions("switch"));
        QCOMPARE(textOf("tvOption.switch"), QString("Switch to Kitchen"));
        shootAll("other-account");
        choose("switch");
        QVERIFY(optionsClosed());
        QVERIFY(test::waitFor([&] { return AppState::instance()->active() && AppState::instance()->active()->id() == "kitchen"; }));
        QVERIFY(test::waitFor([&] { return find("tvDownloadPlay-offKitchen") != nullptr; }, test::kHangMs));
        QVERIFY(!find("tvDownloadPlay-" + m_runningId));
        test::settle(300);
        shootAll("switched");
    }

    // The page left open while the download disk comes and goes: its free-space line follows.
    void theFreeSpaceFollowsTheDisk() {
        QVERIFY(find("tvDownloadsScreen"));
        QTemporaryDir top;
        QVERIFY(QDir().mkpath(top.path() + "/Vexo Player"));
        test::TvDiskFixture disks(*m_app->messenger());
        AppState::instance()->settings().setTvDownloadTarget(QString("usb:2200-FFFF"));
        // A quiet queue: nothing else makes the page read the disks again.
        QVERIFY(test::await(service()->setQueuePaused(true)));
        QVERIFY(test::waitFor([&] { return service()->byId(m_runningId)->status != OfflineStatus::running; }));
        test::settle(2500);
        QVERIFY2(textOf("tvDownloadsFree").startsWith("Free on this TV: "), qPrintable(textOf("tvDownloadsFree")));
        // The disks as the host reports them; the app's disk list reads them.
        const auto show = [&](QVariantList volumes) {
            return disks.show(std::move(volumes)) && test::await(TvStorage::instance()->refresh());
        };
        // Both lines follow the disk list at once: the queue's own tidy-up, once a minute, must
        // not be what brings them up to date.
        constexpr int kPromptMs = 5000;
        QVERIFY(show({test::TvDiskFixture::volume(top.path(), "2200-FFFF", "FILL220", "exfat")}));
        QVERIFY2(test::waitFor([&] { return textOf("tvDownloadsFree").startsWith("Free on FILL220: "); }, kPromptMs),
                 qPrintable(textOf("tvDownloadsFree")));
        QVERIFY2(test::waitFor([&] { return textOf("tvDownloadsInfo").contains("saved on FILL220"); }, kPromptMs),
                 qPrintable(textOf("tvDownloadsInfo")));
        QVERIFY(show({}));  // unplugged
        QVERIFY2(test::waitFor([&] { return textOf("tvDownloadsFree").startsWith("Free on this TV: "); }, kPromptMs),
                 qPrintable(textOf("tvDownloadsFree")));
        QVERIFY2(test::waitFor([&] { return !textOf("tvDownloadsInfo").contains("FILL220"); }, kPromptMs),
                 qPrintable(textOf("tvDownloadsInfo")));
        AppState::instance()->settings().setTvDownloadTarget(std::nullopt);
        QVERIFY(test::await(service()->setQueuePaused(false)));
    }

    void theEmptyMessage() {
        m_provider->clearFaults();
        QVERIFY(test::await(service()->removeAll()));
        QVERIFY(test::waitFor([&] { return find("tvDownloadsEmpty") != nullptr; }));
        QVERIFY(!find("tvDownloadsList"));
        test::settle(300);
        shootAll("empty");
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvDownloadsScreen") == nullptr; }));
    }

    void cleanupTestCase() {
        if (AppState::instance()->hasSettings())
            AppState::instance()->settings().setTvMiniPlayer(true);
        test::TvWindowDriver::removeSavedProfiles();
        m_tv.reset();
        m_shots.reset();
        m_app.reset();
        m_lock.reset();
        m_provider.reset();
    }
};

QTEST_MAIN(TestTvDownloadsScreenGui)
#include "tst_tv_downloads_screen_gui.moc"
