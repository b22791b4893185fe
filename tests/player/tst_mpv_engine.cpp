// The engine layer and the dual player on real libmpv ("vo" and "ao" null), with media served
// over 127.0.0.1.
#include "core/http_server.h"
#include "player/dual_player.h"
#include "player/mpv_engine.h"
#include "fixtures/paced_live.h"
#include "media_fixture.h"
#include "player_test_util.h"
#include "support/test_support.h"

#include <QFile>
#include <QScopeGuard>
#include <QUrl>
#include <QTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using test::start;

namespace {

struct SeenRequest {
    QString path;
    QByteArray userAgent;
    HttpHeaderList headers;
};

}  // namespace

class TestMpvEngine : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_mp4, m_ts1, m_ts2, m_segment;
    HttpServer m_server;
    QList<SeenRequest> m_seen;
    QList<QPointer<HttpExchange>> m_streams;  // paced "live" answers under way
    std::unique_ptr<test::PacedLive> m_live1, m_live2;
    bool m_singleConnection = false;

    void serveLive(HttpExchange *ex, const QString &file) {
        // A provider that allows one stream at a time refuses a second one (the same stream may
        // be asked again, for a range).
        m_streams.removeIf([](const QPointer<HttpExchange> &e) { return !e || e->peerGone() || e->isFinished(); });
        const bool other = std::any_of(m_streams.begin(), m_streams.end(), [&](const QPointer<HttpExchange> &e) {
            return e->request().path != ex->request().path;
        });
        if (m_singleConnection && other) {
            ex->respond(403, "Forbidden", "text/plain");
            return;
        }
        m_streams << ex;
        (file == m_ts1 ? *m_live1 : *m_live2).serve(ex);
    }

    QString url(const QString &path) const { return m_server.baseUrl() + path; }

    static QByteArray hlsList(const QString &segment) {
        return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:4.0,\n" +
               segment.toUtf8() + "\n#EXT-X-ENDLIST\n";
    }

    static bool waitNoEngines() {
        return test::waitFor([] { return MpvEngine::liveInstances() == 0; }, 10000);
    }

private Q_SLOTS:
    void initTestCase() {
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        m_mp4 = m_dir.filePath("movie.mp4");
        m_ts1 = m_dir.filePath("one.ts");
        m_ts2 = m_dir.filePath("two.ts");
        m_segment = m_dir.filePath("segment.ts");
        if (!test::makeMedia(m_mp4, 4) || !test::makeMedia(m_ts1, 10) || !test::makeMedia(m_ts2, 10) ||
            !test::makeMedia(m_segment, 4))
            QFAIL("ffmpeg could not make the test media");
        for (auto [path, live] : {std::pair{m_ts1, &m_live1}, std::pair{m_ts2, &m_live2}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            *live = std::make_unique<test::PacedLive>(f.readAll(), 10000);
        }
        QVERIFY(m_server.listen());
        m_server.route("/", [this](HttpExchange *ex) {
            const HttpRequest &r = ex->request();
            m_seen << SeenRequest{r.path, r.header("User-Agent"), r.headers};
            if (r.path == "/movie.mp4")
                ex->respondFile(m_mp4, "video/mp4");
            else if (r.path == "/live/1.ts")
                serveLive(ex, m_ts1);
            else if (r.path == "/live/2.ts")
                serveLive(ex, m_ts2);
            else if (r.path == "/hls/segment.ts")
                ex->respondFile(m_segment, "video/mp2t");
            else if (r.path == "/hls/network.m3u8")
                ex->respondBytes(hlsList(url("/hls/segment.ts")), "application/vnd.apple.mpegurl");
            else if (r.path == "/hls/local.m3u8")
                ex->respondBytes(hlsList(QUrl::fromLocalFile(m_segment).toString()), "application/vnd.apple.mpegurl");
            else if (r.path == "/forbidden.ts")
                ex->respond(403, "Forbidden", "text/plain");
            else
                ex->respond(404);
        });
    }

    void cleanup() {
        PlayerSlot::headersFor = &PlayerSlot::noHeaders;
        DualPlayer::sequentialOnly = false;
        m_singleConnection = false;
        QVERIFY(waitNoEngines());
    }

    void filePlaysAndReportsState() {
        auto engine = createEngine(PlayerSlot::configFor(false));
        QVERIFY(test::await(PlayerSlot::tune(engine, false)));
        QCOMPARE(*test::await(engine->getEngineProperty("user-agent")), std::optional<QString>("Vexo Streamer/1.0"));
        QCOMPARE(*test::await(engine->getEngineProperty("ytdl")), std::optional<QString>("no"));
        QCOMPARE(*test::await(engine->getEngineProperty("load-scripts")), std::optional<QString>("no"));
        QCOMPARE(*test::await(engine->getEngineProperty("tls-verify")), std::optional<QString>("yes"));
        QVERIFY(!*test::await(engine->setEngineProperty("no-such-property", "1")));
        QVERIFY(*test::await(engine->setEngineProperty("volume", "30")));
        bool completed = false;
        connect(engine.get(), &EnginePlayer::completedChanged, this, [&](bool c) { completed = completed || c; });
        QVERIFY(test::await(engine->open(EngineMedia{m_mp4, 1000, std::nullopt})));
        QVERIFY(test::waitFor([&] { return engine->playing() && engine->position() > 1500; }, vexo::test::kHangMs));
        QVERIFY(qAbs(engine->duration() - 4000) < 200);
        QStringList types;
        for (const QVariant &t : engine->tracks())
            types << t.toMap().value("type").toString();
        QVERIFY(types.contains("video") && types.contains("audio"));
        QVERIFY(*test::await(engine->seekTo(3700)));
        QVERIFY(test::waitFor([&] { return completed; }, vexo::test::kHangMs));
        QVERIFY(!engine->playing());
        QVERIFY(test::await(engine->dispose()));
        QCOMPARE(MpvEngine::liveInstances(), 0);
        QVERIFY(!*test::await(engine->setEngineProperty("volume", "10")));  // quietly refused after
    }

    // A slot's engine starts with its tuning in place, set as it starts rather than asked for
    // afterwards; a refused setting is skipped and the rest hold, and the engine plays.
    void aSlotsEngineStartsTuned() {
        auto slot = test::await(PlayerSlot::create(QString(), false, true, false));
        QVERIFY(slot && *slot);
        std::shared_ptr<EnginePlayer> engine = (*slot)->player;
        auto value = [&](const char *name) { return *test::await(engine->getEngineProperty(name)); };
        QCOMPARE(value("user-agent"), std::optional<QString>("Vexo Streamer/1.0"));
        QCOMPARE(value("demuxer-lavf-probesize"), std::optional<QString>("2000000"));
        QCOMPARE(value("hwdec"), std::optional<QString>("auto-safe"));
        QCOMPARE(value("hr-seek-framedrop"), std::optional<QString>("yes"));
        QCOMPARE(value("vid"), std::optional<QString>("no"));
        QVERIFY(test::await(PlayerSlot::dispose(*slot)));

        EngineConfig config = PlayerSlot::configFor(false);
        config.startProperties = {{"no-such-option", "1"}, {"user-agent", "Other/2"}};
        auto other = createEngine(config);
        QCOMPARE(*test::await(other->getEngineProperty("user-agent")), std::optional<QString>("Other/2"));
        QVERIFY(test::await(other->open(EngineMedia{m_mp4, std::nullopt, std::nullopt})));
        QVERIFY(test::waitFor([&] { return other->playing() && other->position() > 500; }, vexo::test::kHangMs));
        QVERIFY(test::await(other->dispose()));
    }

    void stillFromAHeadlessEngine() {
        auto engine = createEngine(PlayerSlot::configFor(false));
        QVERIFY(test::await(engine->open(EngineMedia{m_mp4, std::nullopt, std::nullopt})));
        QVERIFY(test::waitFor([&] { return engine->position() > 300; }, vexo::test::kHangMs));
        auto jpeg = test::await(engine->screenshotJpeg());
        QVERIFY(jpeg && jpeg->startsWith("\xFF\xD8"));
        QImage image = QImage::fromData(*jpeg, "JPEG");
        QCOMPARE(image.size(), QSize(320, 240));
        test::await(engine->dispose());
    }

    void errorTextsAreRedacted() {
        auto engine = createEngine(PlayerSlot::configFor(true));
        QStringList errors;
        connect(engine.get(), &EnginePlayer::errorOccurred, this, [&](const QString &e) { errors << e; });
        QVERIFY(test::await(engine->open(EngineMedia{"http://viewer:hunter2@127.0.0.1:1/live.ts?token=s3cret",
                                                     std::nullopt, std::nullopt})));
        QVERIFY(test::waitFor([&] { return errors.join('\n').contains("Failed to open media"); }, vexo::test::kHangMs));
        const QString all = errors.join('\n');
        QVERIFY2(!all.contains("hunter2") && !all.contains("s3cret"), qPrintable(all));
        test::await(engine->dispose());
    }

    void loopbackMovieCarriesHookHeaders() {
        PlayerSlot::headersFor = [](const QString &) -> std::optional<HeaderMap> {
            return HeaderMap{{"X-Provider-Token", "abc123"}, {"Referer", "http://panel.example/"},
                             {"X-Split", "a\r\nX-Injected: 1"}};
        };
        m_seen.clear();
        {
            DualPlayer player(false);
            QVERIFY(test::await(player.open(url("/movie.mp4"))));
            QVERIFY(test::waitFor([&] {
                auto s = player.active();
                return s && s->player->playing() && s->player->position() > 500;
            }, vexo::test::kHangMs));
            player.dispose();
        }
        QVERIFY(waitNoEngines());
        QVERIFY(!m_seen.isEmpty());
        const SeenRequest &r = m_seen.first();
        QCOMPARE(r.path, QString("/movie.mp4"));
        QCOMPARE(r.userAgent, QByteArray("Vexo Streamer/1.0"));
        auto header = [&](const QByteArray &name) {
            for (const auto &[k, v] : r.headers)
                if (k.compare(name, Qt::CaseInsensitive) == 0)
                    return v;
            return QByteArray();
        };
        QCOMPARE(header("X-Provider-Token"), QByteArray("abc123"));
        QCOMPARE(header("Referer"), QByteArray("http://panel.example/"));
        QVERIFY(header("X-Injected").isEmpty());
        QVERIFY(header("X-Split").isEmpty());
    }

    void parallelSwitchKeepsAPicture() {
        DualPlayer player(true);
        QVERIFY(test::await(player.open(url("/live/1.ts"))));
        auto playing = test::await(player.waitPlaying(10000), 15000);
        QVERIFY(playing && *playing);
        bool everEmpty = false;
        bool sawPending = false;
        connect(&player, &DualPlayer::changed, this, [&] {
            everEmpty = everEmpty || !player.active();
            sawPending = sawPending || player.pending();
        });
        auto switched = test::await(player.switchTo(url("/live/2.ts")), 25000);
        QVERIFY(switched && *switched);
        QVERIFY(!everEmpty);
        QVERIFY(sawPending);
        QCOMPARE(player.active()->url, url("/live/2.ts"));
        QVERIFY(!player.switching());
        QVERIFY(!DualPlayer::sequentialOnly);
        player.dispose();
        QVERIFY(waitNoEngines());
    }

    void refusedSecondStreamFallsBackToSequential() {
        m_singleConnection = true;
        DualPlayer player(true);
        QVERIFY(test::await(player.open(url("/live/1.ts"))));
        auto playing = test::await(player.waitPlaying(10000), 15000);
        QVERIFY(playing && *playing);
        bool sawStill = false;
        bool sawEmpty = false;
        connect(&player, &DualPlayer::changed, this, [&] {
            sawStill = sawStill || player.hasFreezeFrame();
            sawEmpty = sawEmpty || !player.active();
        });
        auto switched = test::await(player.switchTo(url("/live/2.ts")), 25000);
        QVERIFY(switched && *switched);
        QVERIFY(sawEmpty);  // the old engine went before the new one
        QVERIFY(sawStill);  // with the old picture standing in
        QVERIFY(!player.hasFreezeFrame());
        QVERIFY(DualPlayer::sequentialOnly);
        QCOMPARE(player.active()->url, url("/live/2.ts"));
        int refused = 0;
        for (const auto &s : m_seen)
            refused += s.path == "/live/2.ts";
        QVERIFY(refused >= 2);  // refused in parallel, served after
        player.dispose();
        QVERIFY(waitNoEngines());
    }

    // The paced live answer loops a 2 s file without end: the engine plays on past the file's
    // length with its clock carried on; frozen, it runs dry and waits; dropped, the stream ends.
    void aPacedLiveStreamPlaysOnPastItsFile() {
        const QString file = m_dir.filePath("short.ts");
        QVERIFY(test::makeMedia(file, 2));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        test::PacedLive live(f.readAll(), 2000);
        HttpServer server;
        QVERIFY(server.listen());
        server.route("/", [&](HttpExchange *ex) { live.serve(ex); });
        auto engine = createEngine(PlayerSlot::configFor(false));
        QVERIFY(test::await(PlayerSlot::tune(engine, true)));
        bool completed = false;
        connect(engine.get(), &EnginePlayer::completedChanged, this, [&](bool c) { completed = completed || c; });
        QVERIFY(test::await(engine->open(EngineMedia{server.baseUrl() + "/live.ts", 0, std::nullopt})));
        QVERIFY(test::waitFor([&] { return engine->position() > 4500; }, vexo::test::kHangMs));
        QVERIFY(!completed);
        QCOMPARE(live.running(), 1);
        live.freeze();
        // Once what was buffered has played, the engine waits for more.
        QVERIFY(test::waitFor([&] { return engine->buffering(); }, vexo::test::kHangMs));
        const qint64 stood = engine->position();
        live.drop();
        QVERIFY(test::waitFor([&] { return completed || live.running() == 0; }, vexo::test::kHangMs));
        QCOMPARE(live.running(), 0);
        QVERIFY(engine->position() < stood + 1000);
        test::await(engine->dispose());
    }

    void reconnectInPlaceReportsPlaying() {
        DualPlayer player(true);
        QVERIFY(test::await(player.open(url("/live/1.ts"))));
        auto playing = test::await(player.waitPlaying(10000), 15000);
        QVERIFY(playing && *playing);
        // Far enough in that the new connection's start lies well behind.
        QVERIFY(test::waitFor([&] { return player.active()->player->position() > 5000; }, vexo::test::kHangMs));
        EnginePlayer *engine = player.active()->player.get();
        auto reopened = test::await(player.reopenInPlace(url("/live/1.ts")), 10000);
        QVERIFY(reopened && *reopened);
        QCOMPARE(player.active()->player.get(), engine);  // the same engine
        auto again = test::await(player.waitPlaying(4000), 8000);
        QVERIFY(again && *again);
        QVERIFY(engine->position() < 4500);  // the new file's position
        player.dispose();
        QVERIFY(waitNoEngines());
    }

    // Local files only for media that is itself local: a network list cannot reach them.
    void hlsSegments_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("plays");
        QTest::newRow("network list, network segment") << "/hls/network.m3u8" << true;
        QTest::newRow("network list, local segment") << "/hls/local.m3u8" << false;
        QTest::newRow("local list, local segment") << "local" << true;
    }
    void hlsSegments() {
        QFETCH(QString, list);
        QFETCH(bool, plays);
        QString media = url(list);
        if (list == "local") {
            media = m_dir.filePath("local.m3u8");
            QFile f(media);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(hlsList(QUrl::fromLocalFile(m_segment).toString()));
        }
        m_seen.clear();
        auto engine = createEngine(PlayerSlot::configFor(false));
        auto disposeAlways = qScopeGuard([&] { test::await(engine->dispose()); });
        QVERIFY(test::await(PlayerSlot::tune(engine, false)));
        qint64 furthest = 0;
        bool ended = false;
        QStringList errors;
        connect(engine.get(), &EnginePlayer::positionChanged, this, [&](qint64 ms) { furthest = std::max(furthest, ms); });
        connect(engine.get(), &EnginePlayer::completedChanged, this, [&](bool c) { ended = ended || c; });
        connect(engine.get(), &EnginePlayer::errorOccurred, this, [&](const QString &e) { errors << e; });
        QVERIFY(test::await(engine->open(EngineMedia{media, std::nullopt, std::nullopt})));
        if (plays) {
            QVERIFY2(test::waitFor([&] { return furthest > 500; }, vexo::test::kHangMs), qPrintable(errors.join('\n')));
        } else {
            // The list was fetched, its segment never read: nothing plays and the media ends.
            QVERIFY(test::waitFor([&] { return ended || errors.join('\n').contains("Failed to open media"); }, vexo::test::kHangMs));
            test::settle(500);
            QCOMPARE(furthest, 0);
            QVERIFY(!engine->playing());
            QVERIFY(std::any_of(m_seen.begin(), m_seen.end(), [&](const SeenRequest &r) { return r.path == list; }));
        }
    }

    // One engine going from a local list to a network one and back: each media gets the list of
    // protocols it needs, though an open with the same list does not set it again.
    void protocolsFollowEachMediaOnOneEngine() {
        const QString local = m_dir.filePath("local.m3u8");
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(hlsList(QUrl::fromLocalFile(m_segment).toString()));
        f.close();
        auto engine = createEngine(PlayerSlot::configFor(false));
        auto disposeAlways = qScopeGuard([&] { test::await(engine->dispose()); });
        QVERIFY(test::await(PlayerSlot::tune(engine, false)));
        qint64 furthest = 0;
        bool ended = false;
        connect(engine.get(), &EnginePlayer::positionChanged, this, [&](qint64 ms) { furthest = std::max(furthest, ms); });
        connect(engine.get(), &EnginePlayer::completedChanged, this, [&](bool c) { ended = ended || c; });
        connect(engine.get(), &EnginePlayer::errorOccurred, this, [&](const QString &e) {
            ended = ended || e.contains("Failed to open media");
        });
        const std::pair<QString, bool> steps[] = {{url("/hls/network.m3u8"), true}, {url("/hls/network.m3u8"), true},
                                                  {local, true},
                                                  {url("/hls/local.m3u8"), false},
                                                  {local, true}};
        for (const auto &[media, plays] : steps) {
            furthest = 0;
            ended = false;
            QVERIFY(test::await(engine->open(EngineMedia{media, std::nullopt, std::nullopt})));
            if (plays) {
                QVERIFY2(test::waitFor([&] { return furthest > 500; }, vexo::test::kHangMs), qPrintable(media));
            } else {
                QVERIFY(test::waitFor([&] { return ended; }, vexo::test::kHangMs));
                QCOMPARE(furthest, 0);
            }
        }
    }

    void forbiddenStreamSetsLastError() {
        DualPlayer player(true);
        QVERIFY(test::await(player.open(url("/forbidden.ts"))));
        QVERIFY(test::waitFor([&] { return DualPlayer::refusal().match(player.lastError()).hasMatch(); }, vexo::test::kHangMs));
        player.dispose();
    }

    // Engines that start at once each find their sound output (or none) and play: on a machine
    // without a sound device they go down the whole list of outputs together, as multiview does.
    void engineStartedTogetherAllPlay() {
        MpvEngine::setGlobalOptions({{"vo", "null"}});
        auto restore = qScopeGuard([] { MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}}); });
        for (int round = 0; round < 8; ++round) {
            std::vector<std::shared_ptr<EnginePlayer>> engines;
            for (int i = 0; i < 4; ++i)
                engines.push_back(createEngine(PlayerSlot::configFor(false)));
            for (const auto &e : engines)
                start(e->open(EngineMedia{m_mp4, 0, std::nullopt}));
            const bool all = test::waitFor([&] {
                return std::all_of(engines.begin(), engines.end(), [](const auto &e) { return e->playing() && e->position() > 300; });
            }, vexo::test::kHangMs);
            QVERIFY2(all, qPrintable(QString("round %1: an engine never played").arg(round)));
            for (const auto &e : engines)
                QVERIFY(test::await(e->dispose()));
        }
    }
};

QTEST_MAIN(TestMpvEngine)
#include "tst_mpv_engine.moc"
