// The engine layer and the dual player on real libmpv ("vo" and "ao" null), with media served
// over 127.0.0.1.
#include "core/http_server.h"
#include "player/dual_player.h"
#include "player/mpv_engine.h"
#include "media_fixture.h"
#include "player_test_util.h"
#include "support/test_support.h"

#include <QFile>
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
    QString m_mp4, m_ts1, m_ts2;
    HttpServer m_server;
    QList<SeenRequest> m_seen;
    QList<QPointer<HttpExchange>> m_streams;  // paced "live" answers under way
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
        // Like a live source: no length, no ranges, bytes at about the pace they play.
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        auto bytes = std::make_shared<QByteArray>(f.readAll());
        ex->beginStream(200, {{"Content-Type", "video/mp2t"}});
        const qint64 piece = std::max<qint64>(bytes->size() / 100, 1024);
        auto offset = std::make_shared<qint64>(0);
        QPointer<HttpExchange> guard(ex);
        auto *timer = new QTimer(ex);
        connect(timer, &QTimer::timeout, ex, [guard, bytes, offset, piece, timer] {
            if (!guard || guard->peerGone())
                return timer->stop();
            // A head start the size of a player's probe, then the live pace.
            const qint64 n = *offset == 0 ? piece * 10 : piece;
            guard->write(bytes->mid(*offset, n));
            *offset += n;
            if (*offset >= bytes->size()) {
                timer->stop();
                guard->finish();
            }
        });
        timer->start(100);
    }

    QString url(const QString &path) const { return m_server.baseUrl() + path; }

    static bool waitNoEngines() {
        return test::waitFor([] { return MpvEngine::liveInstances() == 0; }, 10000);
    }

private Q_SLOTS:
    void initTestCase() {
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        m_mp4 = m_dir.filePath("movie.mp4");
        m_ts1 = m_dir.filePath("one.ts");
        m_ts2 = m_dir.filePath("two.ts");
        if (!test::makeMedia(m_mp4, 4) || !test::makeMedia(m_ts1, 10) || !test::makeMedia(m_ts2, 10))
            QFAIL("ffmpeg could not make the test media");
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
        QVERIFY(test::waitFor([&] { return engine->playing() && engine->position() > 1500; }, 8000));
        QVERIFY(qAbs(engine->duration() - 4000) < 200);
        QStringList types;
        for (const QVariant &t : engine->tracks())
            types << t.toMap().value("type").toString();
        QVERIFY(types.contains("video") && types.contains("audio"));
        QVERIFY(*test::await(engine->seekTo(3700)));
        QVERIFY(test::waitFor([&] { return completed; }, 8000));
        QVERIFY(!engine->playing());
        QVERIFY(test::await(engine->dispose()));
        QCOMPARE(MpvEngine::liveInstances(), 0);
        QVERIFY(!*test::await(engine->setEngineProperty("volume", "10")));  // quietly refused after
    }

    void stillFromAHeadlessEngine() {
        auto engine = createEngine(PlayerSlot::configFor(false));
        QVERIFY(test::await(engine->open(EngineMedia{m_mp4, std::nullopt, std::nullopt})));
        QVERIFY(test::waitFor([&] { return engine->position() > 300; }, 8000));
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
        QVERIFY(test::waitFor([&] { return errors.join('\n').contains("Failed to open media"); }, 10000));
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
            }, 8000));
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

    void forbiddenStreamSetsLastError() {
        DualPlayer player(true);
        QVERIFY(test::await(player.open(url("/forbidden.ts"))));
        QVERIFY(test::waitFor([&] { return DualPlayer::refusal().match(player.lastError()).hasMatch(); }, 10000));
        player.dispose();
    }
};

QTEST_MAIN(TestMpvEngine)
#include "tst_mpv_engine.moc"
