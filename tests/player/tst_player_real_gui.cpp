// Titles on demand and live reconnects in the real app window with real libmpv and the provider
// fixture: a movie served with Range resumes at its saved position and a quit keeps the last
// position in the user file; a live stream that stalls is reconnected by the watchdog; an MKV
// whose chapters name the credits raises the up-next card there.
#include "../fixtures/provider_fixture.h"
#include "../ui/real_app.h"
#include "data/stores/user_store.h"
#include "l10n/ui_language.h"
#include "media_fixture.h"
#include "player/pip_window.h"
#include "player/mpv_engine.h"
#include "player/video_item.h"
#include "ui/player/player_screen_background.h"
#include "ui/player/player_screen_model.h"
#include "ui/shell/page_routes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestPlayerRealGui : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    test::DataDir m_data;
    std::unique_ptr<test::ProviderFixture> m_provider;
    test::RealApp m_app;
    std::optional<Profile> m_profile;

    PlayerScreenModel *model() const {
        QQuickItem *screen = m_app.find("playerScreen");
        return screen ? screen->property("model").value<PlayerScreenModel *>() : nullptr;
    }
    EnginePlayer *engine() const { return model() ? model()->enginePlayer() : nullptr; }
    qint64 position() const { return engine() ? engine()->position() : -1; }
    void openPlayer(PageRoute r) {
        const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r);
        QVERIFY(page);
        QVERIFY(m_app.nav()->pushUrl(page->url, page->properties));
        QVERIFY(test::waitFor([&] { return model() != nullptr; }));
    }
    void leavePlayer() {
        while (m_app.nav()->depth() > 1)
            m_app.nav()->popWith();
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
    }
    ItemPtr item(const QString &key) const { return AppState::instance()->catalog()->item(key); }
    // The mean brightness (0 to 255) of a part of the picture clear of the controls and the
    // spinner in the middle.
    double pictureBrightness() const {
        const QImage shot = m_app.window()->grabWindow();
        if (shot.isNull())
            return -1;
        const QRect middle(int(shot.width() * 0.3) - 60, int(shot.height() * 0.4) - 60, 120, 120);
        double sum = 0;
        int n = 0;
        for (int y = middle.top(); y < middle.bottom(); y += 4)
            for (int x = middle.left(); x < middle.right(); x += 4, ++n)
                sum += qGray(shot.pixel(x, y));
        return n ? sum / n : -1;
    }
    int requestsUnder(const QString &prefix) const {
        int n = 0;
        for (const auto &r : m_provider->requests())
            if (r.path.startsWith(prefix))
                ++n;
        return n;
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->setActionJson("get_live_categories", Json::array({{{"category_id", "1"}, {"category_name", "News"}, {"parent_id", 0}}}));
        m_provider->setActionJson("get_live_streams",
                                  Json::array({{{"num", 1}, {"name", "Stall News"}, {"stream_type", "live"}, {"stream_id", 601},
                                                {"stream_icon", ""}, {"epg_channel_id", nullptr}, {"added", "1767225600"},
                                                {"category_id", "1"}, {"tv_archive", 0}}}));
        m_provider->setActionJson("get_vod_categories", Json::array({{{"category_id", "5"}, {"category_name", "Films"}, {"parent_id", 0}}}));
        m_provider->setActionJson("get_vod_streams",
                                  Json::array({{{"num", 1}, {"name", "Range Film"}, {"stream_type", "movie"}, {"stream_id", 501},
                                                {"stream_icon", ""}, {"rating", "7"}, {"added", "1767225600"},
                                                {"category_id", "5"}, {"container_extension", "mp4"}}}));
        m_provider->setActionJson("get_series_categories", Json::array());
        m_provider->setActionJson("get_series", Json::array());

        QVERIFY(test::makeMedia(m_media.filePath("501.mp4"), 40));
        m_provider->setStreamBodyFor("501.mp4", readAll(m_media.filePath("501.mp4")));
        QVERIFY(test::makeMedia(m_media.filePath("601.ts"), 30));
        m_provider->setStreamBodyFor("601.ts", readAll(m_media.filePath("601.ts")));
        QVERIFY(test::makeMedia(m_media.filePath("clip.mp4"), 60));
        QVERIFY(test::withChapters(m_media.filePath("clip.mp4"), m_media.filePath("701.mkv"),
                             {{0, "Opening"}, {5000, "Story"}, {40000, "Credits"}}, 60000));
        m_provider->setStreamBodyFor("701.mkv", readAll(m_media.filePath("701.mkv")));

        QString error;
        QVERIFY2(m_app.start(QStringLiteral("player-vod"), &error), qPrintable(error));
        m_profile = Profile("vodreal", "Fixture", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                            ProfileKind::xtream);
        QVERIFY(m_app.openAccount(*m_profile));
        QVERIFY(item("movie:501"));
    }

    void cleanupTestCase() {
        if (m_app.nav())
            leavePlayer();
        m_app.removeProfiles();
        LiveReconnect::timing = LiveReconnect::Timing();
    }

    void aMovieResumesAtItsSavedPositionAndAQuitKeepsTheLast() {
        UserStore *user = AppState::instance()->user();
        user->saveProgress("movie:501", 20000, 40000);
        const ItemPtr film = item("movie:501");
        PageRoute r{QString::fromLatin1(route::player), film, {}, std::nullopt, true};
        auto target = std::make_shared<VodTarget>();
        target->item = film;
        target->startMs = user->progress("movie:501")->position;
        r.vod = target;
        openPlayer(r);
        QVERIFY(test::waitFor([&] { return model()->started() && position() > 0; }, vexo::test::kHangMs));
        QVERIFY2(position() >= 19000 && position() < 26000, qPrintable(QString::number(position())));
        // The provider was asked for a byte range of the film.
        bool ranged = false;
        for (const auto &req : m_provider->requests())
            ranged = ranged || (req.path.endsWith("/501.mp4") && !req.header("Range").isEmpty());
        QVERIFY(ranged);
        QVERIFY(test::waitFor([&] { return position() >= 23500; }, vexo::test::kHangMs));
        m_app.shots().grab("movie-playing");
        const qint64 before = position();
        // The window's quit: the app writes its files before it goes.
        static_cast<host::MainWindow *>(m_app.window())->requestExit(abi::ExitReason::UserRequest);
        const QString file = *UserStore::pathFor(m_profile->id());
        qint64 saved = 0;
        QVERIFY(test::waitFor([&] {
            const QJsonObject prog = QJsonDocument::fromJson(readAll(file)).object().value("prog").toObject();
            saved = qint64(prog.value("movie:501").toObject().value("p").toDouble());
            return saved >= before;
        }, vexo::test::kHangMs));
        QVERIFY2(saved < before + 5000, qPrintable(QString::number(saved)));
        leavePlayer();
    }

    void aStalledLiveStreamIsReconnected() {
        LiveReconnect::timing.tickMs = 500;
        LiveReconnect::timing.stallMs = 2000;
        LiveReconnect::timing.bufferingStallMs = 2500;
        LiveReconnect::timing.attemptStepMs = 100;
        // The first request sends the first seconds of the stream, then nothing.
        const qint64 size = readAll(m_media.filePath("601.ts")).size();
        m_provider->setFault("/live/", test::Fault::stallBody(size / 8));
        m_provider->clearRequests();
        const ItemPtr news = item(AppState::instance()->catalog()->channels().front()->key);
        PageRoute r{QString::fromLatin1(route::player), news, {news}, std::nullopt, false};
        openPlayer(r);
        QVERIFY(test::waitFor([&] { return model()->started(); }, vexo::test::kHangMs));
        m_provider->clearFault("/live/");  // later requests get the whole stream
        QVERIFY(test::waitFor([&] { return requestsUnder("/live/") >= 2; }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return !model()->liveReconnect()->reconnecting(); }, vexo::test::kHangMs));
        QVERIFY(!model()->failed());
        const qint64 at = position();
        QVERIFY(test::waitFor([&] { return position() > at + 1000; }, vexo::test::kHangMs));
        leavePlayer();
        LiveReconnect::timing = LiveReconnect::Timing();
    }

    // An episode in both languages: the title with the episode, the previous and next episode
    // buttons, then at the credits chapter the up-next card with its texts, ring and buttons; a
    // tap on the card plays the next episode. Screenshots of each.
    void theCreditsChapterOfAnMkvRaisesUpNext_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("countdown");  // %1: the seconds left
        QTest::addColumn<QString>("play");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("English") << "en_US" << QString::fromUtf8("Chapter Show · S1 E1") << QString::fromUtf8("S1 E2 · Second")
                                 << "Starts in %1 s" << "Play now" << "Cancel";
        QTest::newRow("Turkish") << "tr_TR" << QString::fromUtf8("Chapter Show · S1 B1") << QString::fromUtf8("S1 B2 · Second")
                                 << QString::fromUtf8("%1 sn içinde başlıyor") << QString::fromUtf8("Şimdi oynat")
                                 << QString::fromUtf8("Vazgeç");
    }
    void theCreditsChapterOfAnMkvRaisesUpNext() {
        QFETCH(QString, locale);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, countdown);
        QFETCH(QString, play);
        QFETCH(QString, cancel);
        UiLanguage::instance()->setLocale(QLocale(locale));
        const auto english = qScopeGuard([] { UiLanguage::instance()->setLocale(QLocale("en_US")); });
        const QString lang = locale.left(2);
        auto show = std::make_shared<Series>();
        show->seriesId = 70;
        show->key = "series:70";
        show->name = "Chapter Show";
        const std::vector<Episode> eps{{"701", 1, 1, "Pilot", "mkv", {}, {}, 60},
                                       {"702", 1, 2, "Second", "mkv", {}, {}, 60}};
        PageRoute r{QString::fromLatin1(route::player), show, {}, std::nullopt, false};
        r.vod = std::make_shared<VodTarget>(VodTarget{show, eps[0], eps, 36000, std::nullopt});
        openPlayer(r);
        QVERIFY(test::waitFor([&] { return model()->started() && position() > 0; }, vexo::test::kHangMs));

        // The chrome: the title with the episode, and both episode buttons.
        QTest::mouseMove(m_app.window(), QPoint(640, 300));
        QTest::mouseMove(m_app.window(), QPoint(660, 320));
        QVERIFY(test::waitFor([&] { return model()->controlsVisible(); }));
        QVERIFY(test::waitFor([&] { return m_app.find("playerNextEpisode") != nullptr; }));
        QVERIFY(m_app.find("playerPreviousEpisode"));
        QCOMPARE(m_app.find("playerTitle")->property("text").toString(), title);
        QTest::qWait(300);
        m_app.shots().grab("episode-chrome-" + lang);

        QVERIFY(test::waitFor([&] { return model()->vodRoad()->schedule().triggerMs().has_value() &&
                                           !model()->vodRoad()->schedule().chapters().isEmpty(); }, vexo::test::kHangMs));
        QCOMPARE(*model()->vodRoad()->schedule().triggerMs(), 40000);
        QVERIFY(test::waitFor([&] { return model()->nextUpShown(); }, vexo::test::kHangMs));
        QVERIFY(model()->nextUpEarly());
        QVERIFY2(position() < 45000, qPrintable(QString::number(position())));  // at the credits, not 10 s before the end
        QCOMPARE(model()->nextUpSubtitle(), subtitle);

        // The card: its texts, the ring with the seconds, Cancel then Play now of equal width.
        QQuickItem *card = m_app.find("nextUpCard");
        QVERIFY(card);
        const int left = model()->nextUpLeft();
        QCOMPARE(m_app.find("nextUpCountdown")->property("text").toString(), countdown.arg(left));
        QQuickItem *ring = m_app.find("nextUpRing");
        QVERIFY(ring);
        QCOMPARE(QSizeF(ring->width(), ring->height()), QSizeF(40, 40));
        QCOMPARE(m_app.find("nextUpRingSeconds")->property("text").toString(), QString::number(left));
        QQuickItem *playButton = m_app.find("nextUpPlay");
        QQuickItem *cancelButton = m_app.find("nextUpCancel");
        QCOMPARE(playButton->property("text").toString(), play);
        QCOMPARE(cancelButton->property("text").toString(), cancel);
        QVERIFY(cancelButton->mapToScene({0, 0}).x() < playButton->mapToScene({0, 0}).x());
        QCOMPARE(cancelButton->width(), playButton->width());
        QVERIFY(playButton->property("filled").toBool() && !cancelButton->property("filled").toBool());
        QVERIFY(card->width() <= 380);
        QTest::qWait(300);
        m_app.shots().grab("up-next-credits-" + lang);

        // A tap on the card itself, beside its buttons, plays the next episode now.
        QQuickItem *cardTitle = m_app.find("nextUpTitle");
        const QPoint at = cardTitle->mapToScene(QPointF(10, cardTitle->height() / 2)).toPoint();
        QTest::mouseMove(m_app.window(), at);
        QTest::mouseClick(m_app.window(), Qt::LeftButton, {}, at);
        QVERIFY(test::waitFor([&] { return model()->vodRoad()->vod()->episode->id == "702"; }, vexo::test::kHangMs));
        QVERIFY(!model()->nextUpShown());
        leavePlayer();
    }

    // A live server that stops answering: the stall is seen, five attempts each end within their
    // bound (a silent server used to hold each one for 20 s), then the error card with its
    // outlined Back.
    void aLiveServerThatGoesSilentGivesUpAfterFiveShortAttempts() {
        LiveReconnect::timing.tickMs = 500;
        LiveReconnect::timing.stallMs = 2000;
        LiveReconnect::timing.bufferingStallMs = 2500;
        const auto restore = qScopeGuard([] { LiveReconnect::timing = LiveReconnect::Timing(); });
        const qint64 size = readAll(m_media.filePath("601.ts")).size();
        m_provider->setFault("/live/", test::Fault::stallBody(size / 8));
        m_provider->clearRequests();
        const ItemPtr news = item(AppState::instance()->catalog()->channels().front()->key);
        PageRoute r{QString::fromLatin1(route::player), news, {news}, std::nullopt, false};
        openPlayer(r);
        QVERIFY(test::waitFor([&] { return model()->started(); }, vexo::test::kHangMs));
        m_provider->setFault("/live/", test::Fault::stallHead());  // later requests get no answer at all
        QVERIFY(test::waitFor([&] { return model()->liveReconnect()->reconnecting(); }, vexo::test::kHangMs));
        QElapsedTimer took;
        took.start();
        // The old picture stays while the attempts run, not a black screen, also once the
        // stalled stream's engine has given its connection up (15 s without data).
        for (int attempt = 2; attempt <= 5; ++attempt) {
            QVERIFY(test::waitFor([&] { return model()->liveReconnect()->attempt() >= attempt || model()->failed(); },
                                  vexo::test::kHangMs));
            QVERIFY(!model()->failed());
            QTest::qWait(attempt == 5 ? 1500 : 700);
            const double lit = pictureBrightness();
            if (attempt == 5)
                m_app.shots().grab("live-reconnect-silent");
            QVERIFY2(lit > 40, qPrintable(QString("attempt %1: brightness %2").arg(attempt).arg(lit)));
        }
        // The waits between the attempts are 7.5 s and each attempt ends after 2 s: about 18 s
        // (five attempts of 20 s took over 100 s).
        QVERIFY2(test::waitFor([&] { return model()->failed(); }, vexo::test::kHangMs),
                 qPrintable(model()->reconnectingText()));
        qInfo() << "gave up after" << took.elapsed() << "ms";
        QVERIFY(model()->liveReconnect()->gaveUp());
        QVERIFY(requestsUnder("/live/") >= 6);
        QVERIFY(test::waitFor([&] { return m_app.find("playerErrorCard") != nullptr; }));
        QQuickItem *back = m_app.find("playerErrorAction_back");
        QQuickItem *again = m_app.find("playerErrorAction_retry");
        QVERIFY(back && again);
        QVERIFY(again->property("filled").toBool());
        QVERIFY(!back->property("filled").toBool() && !back->property("flat").toBool());
        // Both labelled: wider than tall.
        QVERIFY(back->width() > back->height() && again->width() > again->height());
        QTest::qWait(300);
        m_app.shots().grab("live-gave-up");
        m_provider->clearFault("/live/");
        leavePlayer();
    }

    // A live server that stops: every later request is dropped at once. Each attempt ends on
    // the engine's refusal, never by its time limit (made far longer than the test waits), so
    // the give-up comes after the attempts' own waits (7.5 s) and little more.
    void aLiveServerThatStopsGivesUpWithoutWaitingOutTheAttempts() {
        LiveReconnect::timing.tickMs = 500;
        LiveReconnect::timing.stallMs = 2000;
        LiveReconnect::timing.bufferingStallMs = 2500;
        LiveReconnect::timing.attemptReadyMs = 10 * vexo::test::kHangMs;
        const auto restore = qScopeGuard([] { LiveReconnect::timing = LiveReconnect::Timing(); });
        const qint64 size = readAll(m_media.filePath("601.ts")).size();
        m_provider->setFault("/live/", test::Fault::stallBody(size / 8));
        m_provider->clearRequests();
        const ItemPtr news = item(AppState::instance()->catalog()->channels().front()->key);
        PageRoute r{QString::fromLatin1(route::player), news, {news}, std::nullopt, false};
        openPlayer(r);
        QVERIFY(test::waitFor([&] { return model()->started(); }, vexo::test::kHangMs));
        m_provider->setFault("/live/", test::Fault::drop());
        QVERIFY(test::waitFor([&] { return model()->liveReconnect()->reconnecting(); }, vexo::test::kHangMs));
        QElapsedTimer took;
        took.start();
        QVERIFY2(test::waitFor([&] { return model()->failed(); }, vexo::test::kHangMs),
                 qPrintable(model()->reconnectingText()));
        qInfo() << "gave up after" << took.elapsed() << "ms";
        QVERIFY(model()->liveReconnect()->gaveUp());
        QVERIFY(requestsUnder("/live/") >= 6);
        m_provider->clearFault("/live/");
        leavePlayer();
    }

    void pictureInPictureOpensByItselfWhenTheWindowIsMinimised() {
        auto *pipHost = qApp->findChild<PipWindowHost *>();
        QVERIFY(pipHost);
        const ItemPtr film = item("movie:501");
        PageRoute r{QString::fromLatin1(route::player), film, {}, std::nullopt, false};
        auto target = std::make_shared<VodTarget>();
        target->item = film;
        r.vod = target;
        openPlayer(r);
        QVERIFY(test::waitFor([&] { return model()->started() && position() > 500; }, vexo::test::kHangMs));
        // Playing in front: automatic entry is armed with the video's own ratio (320 x 240).
        QVERIFY(test::waitFor([&] { return pipHost->autoArmed(); }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return model()->background()->armedAspect() == std::pair(4, 3); }, vexo::test::kHangMs));

        m_app.window()->showMinimized();
        QVERIFY(test::waitFor([&] { return pipHost->showing(); }, vexo::test::kHangMs));
        QQuickWindow *small = pipHost->window();
        QVERIFY(QTest::qWaitForWindowExposed(small));
        QCOMPARE(small->size(), QSize(PipWindowHost::kWidth, PipWindowHost::kWidth * 3 / 4));
        QVERIFY(test::waitFor([&] { return model()->background()->pipShowing(); }, vexo::test::kHangMs));
        // The small window shows the title's moving picture while it plays on.
        QImage first;
        QVERIFY(test::waitFor([&] {
            first = small->grabWindow();
            const QColor c = first.pixelColor(first.width() / 2, first.height() / 2);
            return c.red() + c.green() + c.blue() > 60;
        }, vexo::test::kHangMs));
        const qint64 at = position();
        QVERIFY(test::waitFor([&] { return position() > at + 1000; }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return small->grabWindow() != first; }, vexo::test::kHangMs));
        const QString shot = m_app.shots().dir() + "/pip-auto-entry.png";
        QVERIFY(small->grabWindow().save(shot));
        qInfo() << "screenshot" << shot;

        // Back to the player: the big window comes back with the picture, still playing.
        pipHost->close(true);
        QVERIFY(test::waitFor([&] { return !small->isVisible() && !model()->background()->pipShowing(); }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return m_app.window()->visibility() != QWindow::Minimized; }, vexo::test::kHangMs));
        QTest::qWait(int(PlayerBackground::kPipCloseWaitMs) + 200);
        QVERIFY(!model()->background()->background()->inBackground());
        const qint64 back = position();
        QVERIFY(test::waitFor([&] { return position() > back + 500; }, vexo::test::kHangMs));
        auto *output = qobject_cast<VideoOutput *>(model()->activeOutput());
        QVERIFY(output);
        // The big window's picture again: the software renderer draws at the window's size, or
        // the player went over to the GPU, which draws at the item's size (its last software
        // picture may still be the small window's then).
        auto *mpv = qobject_cast<MpvEngine *>(engine());
        QVERIFY(mpv);
        const QSize big = m_app.window()->size() * m_app.window()->devicePixelRatio();
        QVERIFY(test::waitFor([&] { return (mpv->drawsOnGpu() && !mpv->gpuSwitching()) || output->frame().size() == big; },
                              vexo::test::kHangMs));
        if (mpv->drawsOnGpu()) {
            // Left of the centre, clear of the controls: the moving picture, not black.
            const auto part = [&] {
                const QImage shot = m_app.window()->grabWindow();
                return shot.copy(int(shot.width() * 0.35), shot.height() / 2 - 40, 80, 80);
            };
            const auto lit = [](const QImage &img) {
                for (int y = 0; y < img.height(); y += 8)
                    for (int x = 0; x < img.width(); x += 8)
                        if (const QColor c = img.pixelColor(x, y); c.red() + c.green() + c.blue() > 60)
                            return true;
                return false;
            };
            QImage seen;
            QVERIFY(test::waitFor([&] { return lit(seen = part()); }, vexo::test::kHangMs));
            QVERIFY(test::waitFor([&] { return part() != seen; }, vexo::test::kHangMs));
        }
        qInfo() << "back on the" << (mpv->drawsOnGpu() ? "GPU" : "software") << "path";
        m_app.shots().grab("pip-back-to-player");
        leavePlayer();
        // Leaving disarms it.
        QVERIFY(test::waitFor([&] { return !pipHost->autoArmed(); }));
    }
};

QTEST_MAIN(TestPlayerRealGui)
#include "tst_player_real_gui.moc"
