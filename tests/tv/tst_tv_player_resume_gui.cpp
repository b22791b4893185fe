// A catalog movie on the real TV program under Xvfb with real libmpv and the provider fixture:
// it opens at its stored position, drawn by the GPU from its first frame; leaving the page hands
// the running video to the small window (it keeps playing on the GPU, nothing is opened again,
// no frame is black), and taking it back goes on from where it is with no new request to the
// provider; the PIN asked again covers the picture.
#include "../player/media_fixture.h"
#include "core/clock.h"
#include "data/catalog/content_guard.h"
#include "data/iptv_source.h"
#include "data/stores/user_store.h"
#include "fixtures/provider_fixture.h"
#include "player/mpv_engine.h"
#include "player/tv_video.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "support/test_support.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_interrupt.h"
#include "tv/player/tv_player_open.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "ui/ui_shots.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

namespace {

class FixtureSource : public IptvSource {
public:
    explicit FixtureSource(test::ProviderFixture *f) : m_f(f) {}
    QCoro::Task<AccountInfo> login() override { co_return AccountInfo{}; }
    QCoro::Task<qint64> downloadLists(QString, CancelTest, Progress) override { co_return 0; }
    QCoro::Task<bool> loadIndex(QString) override { co_return false; }
    QString liveUrl(qint64) const override { return {}; }
    QString movieUrl(qint64 id, QString ext) const override {
        return m_f->baseUrl() + "/movie/" + m_f->username() + "/" + m_f->password() + "/" + QString::number(id) +
               "." + ext;
    }
    QString episodeUrl(QString, QString) const override { return {}; }
    QCoro::Task<Json> vodInfo(qint64) override { co_return Json::object(); }
    QCoro::Task<Json> seriesInfo(qint64) override { co_return Json::object(); }
    QCoro::Task<Json> shortEpg(qint64, int) override { co_return Json::array(); }
    std::optional<StreamHeaders> headersFor(QString) const override { return std::nullopt; }
    bool isStreamHost(QString) const override { return false; }
    void close() override {}

private:
    test::ProviderFixture *m_f;
};

MpvEngine *engineOf(TvVideo *video) {
    auto *output = video ? qobject_cast<VideoOutput *>(video->output()) : nullptr;
    return output ? qobject_cast<MpvEngine *>(output->player()) : nullptr;
}

// The mean brightness of a grid of samples: the test picture is bright, the small window's
// frame behind the video black, the home page dark.
int brightness(const QImage &part) {
    qint64 sum = 0;
    int n = 0;
    for (int y = part.height() / 20; y < part.height(); y += qMax(1, part.height() / 10))
        for (int x = part.width() / 20; x < part.width(); x += qMax(1, part.width() / 10)) {
            sum += qGray(part.pixel(x, y));
            ++n;
        }
    return n == 0 ? 0 : int(sum / n);
}
bool black(const QImage &part) { return brightness(part) < 24; }

}  // namespace

class TestTvPlayerResumeGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::ProviderFixture> m_provider;
    QTemporaryDir m_media;
    std::unique_ptr<UserStore> m_user;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return findIn(window()->contentItem(), name); }
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *hit = findIn(child, name))
                return hit;
        return nullptr;
    }
    QString focused() const {
        QQuickItem *t = TvFocusEngine::instance()->focusedTile(window());
        return t ? t->objectName() : QString();
    }
    void key(int k) {
        const QString text = k == Qt::Key_Return ? QStringLiteral("\r") : QString();
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window(), &release);
    }
    int movieRequests() const {
        const QList<test::ProviderFixture::Seen> &seen = m_provider->requests();
        return int(std::count_if(seen.begin(), seen.end(), [](const auto &r) { return r.path.contains("/movie/"); }));
    }
    // The part of the window an item covers, inside its edge.
    QImage partOf(const QImage &shot, QQuickItem *item) const {
        if (!item)
            return {};
        const qreal ratio = shot.devicePixelRatio();
        const QRectF r = item->mapRectToScene(item->boundingRect()).adjusted(4, 4, -4, -4);
        return shot.copy(QRectF(r.topLeft() * ratio, r.size() * ratio).toAlignedRect());
    }
    // Left of the small window.
    QImage centreLeft(const QImage &shot) const {
        return shot.copy(shot.width() / 4, shot.height() / 4, shot.width() / 4, shot.height() / 2);
    }
    static QByteArray hashOf(const QImage &part) {
        return QCryptographicHash::hash(
            QByteArrayView(reinterpret_cast<const char *>(part.constBits()), part.sizeInBytes()),
            QCryptographicHash::Md5);
    }
    QByteArray centreHash() const {
        const QImage shot = window()->grabWindow();
        return hashOf(shot.copy(shot.width() / 4, shot.height() / 4, shot.width() / 2, shot.height() / 2));
    }
    TvPlayerServices services() {
        TvPlayerServices s = TvPlayerServices::standard();
        auto source = std::make_shared<FixtureSource>(m_provider.get());
        s.source = [source] { return source; };
        s.user = [this] { return m_user.get(); };
        return s;
    }

private Q_SLOTS:
    void init() { TvMiniPlayer::instance()->close(); }
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        QVERIFY(test::makeMedia(m_media.filePath("pattern.mp4"), 60, {}, "320x180"));
        m_provider = std::make_unique<test::ProviderFixture>();
        QFile f(m_media.filePath("pattern.mp4"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_provider->setStreamBodyFor("61.mp4", f.readAll());
        m_user = std::make_unique<UserStore>(m_data.path() + "/resume-user.json");

        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        QVERIFY(test::waitFor([&] { return find("tvApp") != nullptr; }));
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-player-resume"));
        m_shots->attach(window());
    }

    void aMovieResumesIsHandedOnAndTakenBack() {
        auto movie = std::make_shared<Movie>();
        movie->key = "movie:61";
        movie->streamId = 61;
        movie->name = movie->title = "Fixture Film";
        movie->containerExtension = "mp4";
        m_user->saveProgress(movie->key, 30'000, 60'000);

        // The opener's Resume: the stored position is the start.
        TvPlayerScreen screen;
        screen.item = movie;
        screen.startMs = m_user->progress(movie->key)->position;
        QPointer<TvPlayerController> page = tvOpenPlayer(nullptr, screen, services());
        QVERIFY(page);
        // Watched from the engine's start: the page asks for the GPU before the film loads, so
        // no frame is drawn in software and the video track is never turned off.
        QObject watching;
        MpvEngine *engine = nullptr;
        int softwareFrames = 0;
        QStringList tracks;
        const auto watch = [&] {
            if (engine || !(engine = engineOf(page->video())))
                return;
            connect(engine, &EnginePlayer::frameRendered, &watching, [&] {
                if (!engine->drawsOnGpu())
                    ++softwareFrames;
            });
            connect(engine, &EnginePlayer::enginePropertyChanged, &watching, [&](const QString &name, const QString &value) {
                if (name == "vid")
                    tracks << value;
            });
            engine->observeEngineProperty("vid");
        };
        watch();
        connect(page, &TvPlayerController::outputChanged, &watching, watch);
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing() && page->positionMs() > 0; }));
        QVERIFY2(page->positionMs() >= 29'500 && page->positionMs() < 36'000, qPrintable(QString::number(page->positionMs())));
        QCOMPARE(m_user->recent().first().key, movie->key);
        QVERIFY(movieRequests() >= 1);
        QVERIFY(engine);
        QVERIFY(engine->drawsOnGpu());
        QCOMPARE(softwareFrames, 0);
        QVERIFY2(!tracks.contains("no"), qPrintable(tracks.join(' ')));
        QVERIFY(test::waitFor([&] { return !page->overlayVisible(); }));
        test::settle(300);
        m_shots->grab("opened-at-resume");

        // Leaving hands the running video to the small window: the page goes, the video plays on,
        // drawn by the same renderer, with no black frame in the small window.
        TvMiniPlayer *mini = TvMiniPlayer::instance();
        TvVideo *running = page->video();
        const int depth = nav()->depth();
        const int opened = movieRequests();
        page->popPage();
        QElapsedTimer watched;
        watched.start();
        int shots = 0;
        while (watched.elapsed() < test::kHangMs && (page || nav()->depth() != depth - 1 || shots < 20)) {
            const QImage shot = window()->grabWindow();
            if (mini->holdsVideo()) {
                QVERIFY2(!black(partOf(shot, find("tvMiniVideo"))), qPrintable(QString("small window shot %1").arg(shots)));
                ++shots;
            }
            QVERIFY(engine->drawsOnGpu());
            QVERIFY(!engine->gpuSwitching());
            QCoreApplication::processEvents();
        }
        QVERIFY(mini->holdsVideo());
        QVERIFY(!page);
        QCOMPARE(mini->video(), running);
        QCOMPARE(mini->title(), QString("Fixture Film"));
        QVERIFY(!running->disposed());
        const qint64 at = running->position();
        QVERIFY(test::waitFor([&] { return running->position() > at + 1000; }));
        QVERIFY(engine->drawsOnGpu());
        // The small window draws the moving picture, not the page's last one.
        const auto miniHash = [&] { return hashOf(partOf(window()->grabWindow(), find("tvMiniVideo"))); };
        const QByteArray still = miniHash();
        QVERIFY(test::waitFor([&] { return miniHash() != still; }));
        test::settle(300);
        m_shots->grab("left-to-the-small-window");

        // Taken back: the page the small window pushes adopts it where it is, with no new request,
        // and shows the picture through its way in. It fades in over the dark home page: each
        // frame is at least as bright as the home page, which the page's black would darken.
        const int requests = movieRequests();
        QCOMPARE(requests, opened);
        const int home = brightness(centreLeft(window()->grabWindow()));
        mini->resume(nav());
        QCOMPARE(nav()->depth(), depth);
        NavRoute *route = nav()->currentRoute();
        QVERIFY(route);
        watched.restart();
        shots = 0;
        bool settled = false;
        while (watched.elapsed() < test::kHangMs && shots < 10) {
            settled = route->status() == NavRoute::Status::completed;
            const int lit = brightness(centreLeft(window()->grabWindow()));
            QVERIFY2(lit >= home - 2 && (!settled || lit >= 24),
                     qPrintable(QString("page shot %1: %2 over a home page of %3").arg(shots).arg(lit).arg(home)));
            QVERIFY(engine->drawsOnGpu());
            QVERIFY(!engine->gpuSwitching());
            if (settled)
                ++shots;
            QCoreApplication::processEvents();
        }
        QVERIFY(settled);
        QVERIFY(!mini->holdsVideo());
        QPointer<TvPlayerController> again =
            qobject_cast<TvPlayerController *>(nav()->currentItem()->property("controller").value<QObject *>());
        QVERIFY(again);
        QVERIFY(test::waitFor([&] { return again->overlayVisible(); }));
        QCOMPARE(again->video(), running);
        QVERIFY(again->positionMs() > at);
        QVERIFY(test::waitFor([&] { return again->positionMs() > at + 2000; }));
        const QByteArray frame = centreHash();
        QVERIFY(test::waitFor([&] { return centreHash() != frame; }));
        QCOMPARE(movieRequests(), requests);
        QCOMPARE(again->state().openGen, 0);
        QVERIFY(engine->drawsOnGpu());
        QCOMPARE(softwareFrames, 0);
        QVERIFY2(!tracks.contains("no"), qPrintable(tracks.join(' ')));
        m_shots->grab("taken-back");

        // Leaving paused keeps nothing in the small window: the video is disposed.
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !again->video()->playing(); }));
        TvVideo *last = again->video();
        QPointer<TvVideo> lastAlive(last);
        again->popPage();
        QVERIFY(test::waitFor([&] { return !again; }));
        QVERIFY(!TvMiniPlayer::instance()->holdsVideo());
        QVERIFY(!lastAlive || lastAlive->disposed());
    }

    // The lock closing over a playing title: a black cover and a paused video while the PIN is
    // asked, the picture and play back after the right PIN.
    void thePinAgainCoversThePicture() {
        auto movie = std::make_shared<Movie>();
        movie->key = "movie:61";
        movie->streamId = 61;
        movie->name = movie->title = "Fixture Film";
        movie->containerExtension = "mp4";
        struct Guarded : ContentGuard {
            bool guards(const CatalogItem &) const override { return true; }
            bool guardsCategory(Section, const QString &) const override { return false; }
            ItemList visibleItems(const ItemList &list) const override { return list; }
            ChannelPtr zapTarget(const std::vector<ChannelPtr> &, const ChannelPtr &current, int, bool) const override {
                return current;
            }
        };
        static Guarded guarded;
        bool answered = false;
        TvPlayerServices s = services();
        s.mini = {};
        s.guard = [] { return &guarded; };
        s.askPin = [&answered](QQuickItem *, QString) -> QCoro::Task<bool> {
            co_await Clock::delay(1500);
            answered = true;
            co_return true;
        };
        TvPlayerScreen screen;
        screen.item = movie;
        QPointer<TvPlayerController> page = tvOpenPlayer(nullptr, screen, s);
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing() && page->positionMs() > 1000; }));
        page->interrupt().askPinAgain();
        QVERIFY(test::waitFor([&] { return find("tvPlayerPinCover") != nullptr; }));
        QVERIFY(test::waitFor([&] { return !page->video()->playing(); }));
        const QImage shot = window()->grabWindow();
        QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::black));
        m_shots->grab("pin-again-cover");
        QVERIFY(test::waitFor([&] { return answered; }));
        QVERIFY(test::waitFor([&] { return find("tvPlayerPinCover") == nullptr; }));
        QVERIFY(test::waitFor([&] { return page->video()->playing(); }));
        page->popPage();
        QVERIFY(test::waitFor([&] { return !page; }));
    }

    void cleanupTestCase() {
        TvMiniPlayer::instance()->close();
        m_shots.reset();
        m_app.reset();
        AdultLock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTvPlayerResumeGui)
#include "tst_tv_player_resume_gui.moc"
