// The on-demand TV player on the real TV program under Xvfb with real libmpv: OK pauses and
// plays, right jumps, fast-forward scans and moves the picture, the early up-next card at a
// clip's credits chapter starts the next episode of the provider fixture with "Play now", and
// a short episode's end card counts down and plays the next one by itself.
#include "../player/media_fixture.h"
#include "core/pbkdf2.h"
#include "data/iptv_source.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "support/x_keys.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_open.h"
#include "tv/player/tv_player_vod.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "ui/ui_shots.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickItem>
#include <QtTest>

#include <functional>
#include <optional>

using namespace vexo;

namespace {

// The fixture's series paths for the account's user name and password.
class FixtureSource : public IptvSource {
public:
    explicit FixtureSource(test::ProviderFixture *f) : m_f(f) {}
    QCoro::Task<AccountInfo> login() override { co_return AccountInfo{}; }
    QCoro::Task<qint64> downloadLists(QString, CancelTest, Progress) override { co_return 0; }
    QCoro::Task<bool> loadIndex(QString) override { co_return false; }
    QString liveUrl(qint64) const override { return {}; }
    QString movieUrl(qint64, QString) const override { return {}; }
    QString episodeUrl(QString id, QString ext) const override {
        return m_f->baseUrl() + "/series/" + m_f->username() + "/" + m_f->password() + "/" + id + "." + ext;
    }
    QCoro::Task<Json> vodInfo(qint64) override { co_return Json::object(); }
    QCoro::Task<Json> seriesInfo(qint64) override { co_return Json::object(); }
    QCoro::Task<Json> shortEpg(qint64, int) override { co_return Json::array(); }
    std::optional<StreamHeaders> headersFor(QString) const override { return std::nullopt; }
    bool isStreamHost(QString) const override { return false; }
    void close() override {}

private:
    test::ProviderFixture *m_f;
};

Episode episode(const QString &id, int n, const QString &title) {
    Episode e;
    e.id = id;
    e.season = 1;
    e.episodeNum = n;
    e.title = title;
    e.containerExtension = "mkv";
    return e;
}

}  // namespace

class TestTvPlayerVodGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::ProviderFixture> m_provider;
    QTemporaryDir m_media;
    QPointer<TvPlayerController> m_page;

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
    void send(int k, QEvent::Type type, bool repeat = false) {
        const QString text = k == Qt::Key_Return ? QStringLiteral("\r") : QString();
        QKeyEvent e(type, k, Qt::NoModifier, text, repeat);
        QGuiApplication::sendEvent(window(), &e);
    }
    void key(int k) {
        send(k, QEvent::KeyPress);
        send(k, QEvent::KeyRelease);
    }
    QByteArray centreHash() const {
        const QImage shot = window()->grabWindow();
        const QImage part = shot.copy(shot.width() / 4, shot.height() / 4, shot.width() / 2, shot.height() / 2);
        return QCryptographicHash::hash(
            QByteArrayView(reinterpret_cast<const char *>(part.constBits()), part.sizeInBytes()),
            QCryptographicHash::Md5);
    }
    QColor centre() const {
        const QImage shot = window()->grabWindow();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }
    TvPlayerController *openEpisode(const QString &id, qint64 startMs = 0) {
        TvPlayerScreen screen;
        auto show = std::make_shared<Series>();
        show->key = "series:31";
        show->seriesId = 31;
        show->name = show->title = "Fixture Show";
        screen.item = show;
        screen.playlist = {episode(id, 1, "Pilot"), episode(id == "e1" ? "e2" : "s2", 2, "The Return")};
        screen.episode = screen.playlist[0];
        screen.startMs = startMs;
        TvPlayerServices services = TvPlayerServices::standard();
        auto source = std::make_shared<FixtureSource>(m_provider.get());
        services.source = [source] { return source; };
        m_page = tvOpenPlayer(nullptr, screen, services);
        return m_page;
    }
    bool requested(const QString &file) const {
        const QList<test::ProviderFixture::Seen> &seen = m_provider->requests();
        return std::any_of(seen.begin(), seen.end(), [&](const auto &r) { return r.path.endsWith("/" + file); });
    }
    void leave(TvPlayerController *page) {
        QPointer<TvPlayerController> alive(page);
        if (alive && alive->popPage)
            alive->popPage();
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
    }
private Q_SLOTS:
    // A failed step leaves no page behind for the next one.
    void cleanup() {
        if (m_page && m_page->popPage)
            m_page->popPage();
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
    }
    // A page left playing goes on in the small window; every test starts without one.
    void init() { TvMiniPlayer::instance()->close(); }
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // Episode 1: a moving test picture of 40 s whose credits chapter starts at 0:18 (the card
        // would otherwise come 10 s before the end);
        // episode 2: plain blue. The short series: an 8 s episode before a blue one.
        QVERIFY(test::makeMedia(m_media.filePath("pattern.mp4"), 40, {}, "320x180"));
        QVERIFY(test::withChapters(m_media.filePath("pattern.mp4"), m_media.filePath("e1.mkv"),
                                   {{0, "Chapter 1"}, {18000, "End Credits"}}, 40000));
        QVERIFY(test::makeMedia(m_media.filePath("blue.mp4"), 30, "blue", "320x180"));
        QVERIFY(test::withChapters(m_media.filePath("blue.mp4"), m_media.filePath("e2.mkv"), {{0, "Chapter 1"}}, 30000));
        QVERIFY(test::makeMedia(m_media.filePath("short.mp4"), 8, {}, "320x180"));
        QVERIFY(test::withChapters(m_media.filePath("short.mp4"), m_media.filePath("s1.mkv"), {{0, "Chapter 1"}}, 8000));
        m_provider = std::make_unique<test::ProviderFixture>();
        for (const auto &[file, name] : {std::pair{"e1.mkv", "e1.mkv"}, std::pair{"e2.mkv", "e2.mkv"},
                                         std::pair{"s1.mkv", "s1.mkv"}, std::pair{"s2.mkv", "e2.mkv"}}) {
            QFile f(m_media.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            m_provider->setStreamBodyFor(file, f.readAll());
        }

        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        QVERIFY(test::waitFor([&] { return find("tvApp") != nullptr; }));
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-player-vod"));
        m_shots->attach(window());
    }

    void pauseJumpAndScan() {
        TvPlayerController *page = openEpisode("e1");
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing() && page->positionMs() > 1000; }));
        // OK brings the overlay, a second OK pauses, a third plays.
        key(Qt::Key_Return);
        QVERIFY(page->overlayVisible());
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !page->video()->playing(); }));
        QVERIFY(test::waitFor([&] { return find("tvPlayerPauseBadge") != nullptr; }));
        // Down puts the focus on the bar; right reaches "next", which the series has.
        key(Qt::Key_Down);
        key(Qt::Key_Right);
        QCOMPARE(page->vod().barFocusValue(), 1);
        m_shots->grab("bar-next-focused");
        QVERIFY(test::waitFor([&] { return find("tvBarPrev") && find("tvBarNext"); }));
        QVERIFY(find("tvBarNext")->isEnabled());
        key(Qt::Key_Up);
        QCOMPARE(page->vod().barFocusValue(), -2);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return page->video()->playing(); }));
        // Right jumps 5 s.
        const qint64 before = page->positionMs();
        key(Qt::Key_Right);
        QVERIFY(test::waitFor([&] { return page->positionMs() >= before + 4500; }));
        QVERIFY(page->positionMs() < before + 8000);

        // Fast-forward scans: paused, the badge up, the picture moves with each step.
        const qint64 scanFrom = page->positionMs();
        send(Qt::Key_AudioForward, QEvent::KeyPress);
        QCOMPARE(page->vod().scanSpeed(), 8);
        QVERIFY(test::waitFor([&] { return find("tvScanBadge") != nullptr; }));
        QVERIFY(test::waitFor([&] { return !page->video()->playing(); }));
        test::settle(300);
        const QByteArray frame = centreHash();
        QVERIFY(test::waitFor([&] { return page->positionMs() >= scanFrom + 3000; }));
        QVERIFY(test::waitFor([&] { return centreHash() != frame; }));
        QVERIFY(!page->video()->playing());
        send(Qt::Key_AudioForward, QEvent::KeyRelease);
        m_shots->grab("scan-badge");
        // OK ends the scan playing where it stood.
        key(Qt::Key_Return);
        QVERIFY(!page->vod().scan());
        QVERIFY(test::waitFor([&] { return page->video()->playing(); }));
        QVERIFY(find("tvScanBadge") == nullptr);
        leave(page);
    }

    // Right, then Left, held on the X server, which repeats them at its own rate: the scan starts
    // at the first repeat and the later ones keep its speed; OK plays on. Each key is held until
    // the scan has got somewhere, not for a set time: a busy machine stretches a set time, and a
    // scan held into the credits stops there, paused, for the up-next card.
    void heldArrowsScanAtOneSpeed() {
        test::XKeys x;
        QVERIFY2(x.ok(), "no X display with the test extension");
        QVERIFY(x.focus(window()));
        TvPlayerController *page = openEpisode("e1");
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing() && page->positionMs() > 1000; }));
        // The key held until `reached`, the server repeating it meanwhile; the fastest scan seen.
        const auto holdUntil = [&](int k, const std::function<bool()> &reached) {
            int fastest = 0;
            QElapsedTimer held;
            held.start();
            x.down(k);
            for (;;) {
                if (const std::optional<int> speed = page->vod().scan())
                    fastest = std::max(fastest, std::abs(*speed));
                if (reached() || held.elapsed() > test::kHangMs)
                    break;
                QTest::qWait(20);
            }
            x.up(k);
            return fastest;
        };
        // Right until the scan has taken a step (3.2 s at 8×), far from the credits at 0:18.
        const qint64 from = page->positionMs();
        std::optional<qint64> scanFrom;
        QCOMPARE(holdUntil(Qt::Key_Right,
                           [&] {
                               const std::optional<qint64> at = page->vod().scanPos();
                               if (at && !scanFrom)
                                   scanFrom = at;
                               return at && *at >= *scanFrom + 3000;
                           }),
                 8);
        QCOMPARE(page->vod().scan(), std::optional<int>(8));
        x.tap(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !page->vod().scan() && page->video()->playing(); }));
        QVERIFY(!page->vod().cardShown());
        QVERIFY(page->positionMs() > from + 3000);
        // Left from there, at -8 until the start, where the scan ends and it plays.
        bool scanned = false;
        QCOMPARE(holdUntil(Qt::Key_Left,
                           [&] {
                               scanned = scanned || page->vod().scan();
                               return scanned && page->positionMs() < 2000;
                           }),
                 8);
        QVERIFY(test::waitFor([&] { return !page->vod().scan() && page->video()->playing(); }));
        QVERIFY(page->positionMs() < 5000);
        leave(page);
    }

    void theCreditsCardPlaysTheNextEpisode() {
        TvPlayerController *page = openEpisode("e1", 14'000);
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing(); }));
        QVERIFY(!page->vod().cardShown());
        QVERIFY(test::waitFor([&] { return page->vod().schedule().triggerMs() == 18'000; }));
        QVERIFY(test::waitFor([&] { return page->vod().cardShown(); }));
        QVERIFY2(page->positionMs() >= 17'500 && page->positionMs() < 25'000, qPrintable(QString::number(page->positionMs())));
        QVERIFY(page->vod().nextEarly());
        QVERIFY(test::waitFor([&] { return focused() == "tvNextPlay"; }));
        QVERIFY(test::waitFor([&] { return find("tvPlayerNextCard") && find("tvPlayerNextCard")->opacity() == 1; }));
        QCOMPARE(find("tvNextHeadline")->property("text").toString(), QString("S1 E2 · The Return"));
        QVERIFY(find("tvNextCountdown")->property("text").toString().startsWith("Starts in "));
        m_shots->grab("up-next-early");
        // Right moves to "Cancel", left back; OK on "Play now" starts episode 2.
        key(Qt::Key_Right);
        QCOMPARE(focused(), QString("tvNextCancel"));
        key(Qt::Key_Left);
        QCOMPARE(focused(), QString("tvNextPlay"));
        key(Qt::Key_Return);
        QVERIFY(!page->vod().cardShown());
        QCOMPARE(page->state().episode->id, QString("e2"));
        QVERIFY(test::waitFor([&] { return requested("e2.mkv"); }));
        QVERIFY(test::waitFor([&] {
            const QColor c = centre();
            return c.blue() > 180 && c.red() < 80 && c.green() < 80;
        }));
        QVERIFY(!page->failed());
        leave(page);
    }

    void aShortEpisodesEndCardCountsDownAndPlaysTheNext() {
        TvPlayerController *page = openEpisode("s1");
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing(); }));
        QVERIFY(test::waitFor([&] { return page->vod().cardShown(); }));
        QVERIFY(!page->vod().nextEarly());  // 8 s: no early card
        QVERIFY(page->video()->completed());
        QVERIFY(test::waitFor([&] { return find("tvPlayerNextCard") && find("tvPlayerNextCard")->opacity() == 1; }));
        QVERIFY(test::waitFor([&] { return page->vod().countdown() <= 8; }));
        m_shots->grab("up-next-end");
        QVERIFY(test::waitFor([&] { return page->state().episode->id == "s2"; }));
        QVERIFY(test::waitFor([&] { return requested("s2.mkv"); }));
        QVERIFY(test::waitFor([&] {
            const QColor c = centre();
            return c.blue() > 180 && c.red() < 80 && c.green() < 80;
        }));
        QVERIFY(!page->vod().cardShown());
        leave(page);
    }

    void cleanupTestCase() {
        m_shots.reset();
        m_app.reset();
        AdultLock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTvPlayerVodGui)
#include "tst_tv_player_vod_gui.moc"
