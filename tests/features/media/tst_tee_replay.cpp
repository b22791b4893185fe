// Replay of the relay's recording files and the time-shift ring, with raw socket clients and
// real libmpv and ffprobe against the live fixture: pausing at the live edge goes on byte for
// byte, a jump lands on a key frame, a second client takes the replay over, the end of the held
// upstream drains the client; the ring grows by segments, drops the oldest past its limit,
// empties its folder when stopped and keeps serving what it holds when the disk is full.
#include "core/clock.h"
#include "features/recording/live_tee.h"
#include "features/recording/tee_file.h"
#include "features/recording/tee_kept.h"
#include "features/recording/ts_scan.h"
#include "live_fixture.h"
#include "player/engine_player.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/player_slot.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

QStringList segmentsIn(const QString &dir) {
    QStringList names = QDir(dir).entryList({"*.ts"}, QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.split('.')[0].toInt() < b.split('.')[0].toInt(); });
    return names;
}

// Waits until the client's body stops growing for `quietMs`.
bool drained(RawClient &c, int quietMs = 600) {
    qsizetype last = -1;
    return test::waitFor(
        [&] {
            const qsizetype now = c.received.size();
            const bool still = now == last;
            last = now;
            test::settle(quietMs);
            return still;
        },
        test::kHangMs);
}

}  // namespace

class TestTeeReplay : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_clip;

    // Roughly `times` the clip's own rate, in 40 ms pieces.
    void pace(LiveFixture &up, double times) {
        up.pieceMs = 40;
        up.pieceBytes = qMax<qint64>(188, qint64(m_clip.size() / 10.0 / 25.0 * times) / 188 * 188);
    }

private Q_SLOTS:
    void initTestCase() {
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        QVERIFY2(test::makeMedia(m_dir.filePath("clip.ts"), 10), "ffmpeg could not make the clip");
        m_clip = fileBytes(m_dir.filePath("clip.ts"));
    }

    // Paused at the live edge, the client goes on from the recording exactly after its last
    // live byte; a second replayHere changes nothing.
    void replayHereGoesOnByteForByte() {
        LiveFixture up;
        up.clip = m_clip;
        up.pieceMs = 10;
        up.pieceBytes = 188 * 40;
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        QVERIFY(!tee.replayHere(url));  // nothing recorded yet
        QVERIFY(test::await(tee.recordTo(url, m_dir.filePath("here.ts"))));
        RawClient c(16 * 1024);
        QVERIFY(c.get(url));
        QVERIFY(test::waitFor([&] { return c.body().size() > 200000; }));
        // The player's cache fills before it pauses: its live upstream is held back already.
        c.stop();
        qint64 last = -1;
        QVERIFY(test::waitFor([&] {
            const qint64 now = tee.written(url);
            const bool still = now == last;
            last = now;
            test::settle(300);
            return still;
        }));
        QVERIFY(tee.replayHere(url));
        const auto replay = tee.entryOf(url)->replay;
        QVERIFY(tee.replayHere(url));
        QCOMPARE(tee.entryOf(url)->replay, replay);
        QCOMPARE(tee.feedCount(url), 1);
        QVERIFY(tee.isReplaying(url));
        QVERIFY(tee.replayNeeds(url, m_dir.filePath("here.ts")));
        const qint64 at = tee.written(url);  // the held upstream goes on filling the file
        QVERIFY(test::waitFor([&] { return tee.written(url) > at + 300000; }));
        c.resume();
        QVERIFY(test::waitFor([&] {
            c.resume();
            return c.body().size() > tee.written(url) - 100000 && c.body().size() > 800000;
        }));
        const QByteArray body = c.body();
        QVERIFY(body == up.stream(0, body.size()));
        QCOMPARE(up.connections, 1);
    }

    // A jump lands on the key frame before or after the time as asked, and starts with the
    // head; a time before the first index point lands near the start. A second client takes
    // the replay over from the next packet start; the first gets nothing more.
    void replayFromLandsOnAKeyFrame() {
        LiveFixture up;
        up.clip = m_clip;
        pace(up, 3);
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        const QString path = m_dir.filePath("jump.ts");
        QVERIFY(test::await(tee.recordTo(url, path)));
        RawClient live;
        QVERIFY(live.get(url));
        QVERIFY(test::waitFor([&] { return live.body().size() > 0; }));
        const auto entry = tee.entryOf(url);
        QVERIFY(test::waitFor([&] {
            const auto &index = entry->current->index;
            return index.size() > 6;
        }));
        const qint64 since = tee.recordedSince(url)->toMSecsSinceEpoch();
        const qint64 t = since + 1200;
        const qint64 d = entry->current->offsetAt(t);

        struct Case {
            qint64 time;
            bool after;
        };
        const QList<Case> cases{{t, false}, {t, true}, {since - 5000, false}};
        for (const Case &k : cases) {
            const std::optional<QDateTime> got = *test::await(tee.replayFrom(url, QDateTime::fromMSecsSinceEpoch(k.time), k.after));
            QVERIFY(got.has_value());
            const auto replay = entry->replay;
            QVERIFY(replay);
            const qint64 pos = replay->pos;
            QCOMPARE(got->toMSecsSinceEpoch(), *replay->teeFile->msAt(pos));
            const QByteArray file = fileBytes(path);
            const std::optional<TsKeyframes> keys = tsKeyframes(file);
            QVERIFY(keys && keys->offsets.size() > 2);
            const auto &o = keys->offsets;
            if (k.time < since) {
                QCOMPARE(pos, o.first());  // nothing before: the first key frame at the start
            } else if (k.after) {
                QCOMPARE(pos, *std::lower_bound(o.begin(), o.end(), d));
            } else {
                QCOMPARE(pos, *(std::upper_bound(o.begin(), o.end(), d) - 1));
            }
            const std::optional<TsKeyframeStart> start = tsKeyframeStart(QByteArrayView(file).sliced(pos));
            QVERIFY(start && start->offset == 0);  // the random access indicator at the position

            // The player opens the URL again: the head, then the file from the key frame.
            test::settle(300);  // what was on its way arrives
            const qsizetype liveHad = live.received.size();
            RawClient a;
            QVERIFY(a.get(url));
            QVERIFY(test::waitFor([&] { return a.body().size() > 376 + 188 * 50; }));
            const QByteArray got1 = a.body();
            QCOMPARE(got1.left(376), keys->head);
            QVERIFY(got1.mid(376, 188 * 50) == file.mid(pos, 188 * 50));
            QCOMPARE(tsKeyframeStart(got1)->offset, 376);
            QCOMPARE(live.received.size(), liveHad);  // parked: nothing more
            a.stop();
            live.socket.abort();
            test::settle(50);

            // A second client: the head, then from the next packet start after the first's.
            const qint64 firstAt = pos + got1.size() - 376;
            RawClient b;
            QVERIFY(b.get(url));
            QVERIFY(test::waitFor([&] { return b.body().size() > 376 + 188 * 20; }));
            a.resume();
            test::settle(300);
            const qsizetype aHad = a.received.size();
            test::settle(300);
            a.resume();
            QCOMPARE(a.received.size(), aHad);  // the first gets nothing more
            const QByteArray got2 = b.body();
            QCOMPARE(got2.left(376), keys->head);
            const qsizetype at = fileBytes(path).indexOf(got2.mid(376, 188 * 20), firstAt);
            QVERIFY2(at >= firstAt && at % 188 == 0, qPrintable(QString::number(at)));
            b.socket.abort();
            a.socket.abort();
        }
        QCOMPARE(up.connections, 1);
    }

    // When the held upstream ends for good, the client gets the rest of the recording and then
    // its response ends; the next request is live again on a new upstream.
    void theEndOfTheHeldUpstreamDrains() {
        LiveFixture up;
        up.clip = m_clip;
        up.pieceMs = 10;
        up.pieceBytes = 188 * 40;
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        QVERIFY(test::await(tee.recordTo(url, m_dir.filePath("end.ts"))));
        RawClient c(16 * 1024);
        QVERIFY(c.get(url));
        QVERIFY(test::waitFor([&] { return c.body().size() > 100000; }));
        QVERIFY(tee.replayHere(url));
        c.stop();
        test::settle(1200);  // older than 1 s: the drop is tried again once, then refused
        up.refuse = true;
        up.dropAll();
        QVERIFY(test::waitFor([&] { return tee.entryOf(url)->replay->ended; }));
        const qint64 all = tee.written(url);
        c.resume();
        QVERIFY(test::waitFor([&] {
            c.resume();
            return c.bodyEnded();
        }));
        QCOMPARE(qint64(c.body().size()), all);
        QVERIFY(c.body() == up.stream(0, all));
        QVERIFY(tee.entryOf(url)->replay->finished);
        up.refuse = false;
        const int before = up.connections;
        RawClient next;
        QVERIFY(next.get(url));
        QVERIFY(test::waitFor([&] { return next.body().size() > 0; }));
        QCOMPARE(up.connections, before + 1);
        QVERIFY(!tee.isReplaying(url));
    }

    // A paused client: the ring grows by 4 MiB segments and serves the bytes in order.
    void theRingKeepsWhatThePausedClientMissed() {
        LiveFixture up;
        up.clip = m_clip;
        up.pieceMs = 5;
        up.pieceBytes = 188 * 100;
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        const QString dir = m_dir.filePath("ring-order");
        RawClient c(16 * 1024);
        QVERIFY(c.get(url));
        QVERIFY(test::waitFor([&] { return c.body().size() > 50000; }));
        QVERIFY(*test::await(tee.startShift(url, dir, 1LL << 30)));
        QVERIFY(tee.isShifting(url));
        QVERIFY(*test::await(tee.startShift(url, dir, 5)));  // already: true, nothing changes
        QCOMPARE(tee.entryOf(url)->shift->limitBytes, 1LL << 30);
        QVERIFY(!tee.replayHere(url));
        QVERIFY(!test::await(tee.replayFrom(url, QDateTime::currentDateTime(), false))->has_value());
        c.stop();
        QVERIFY(test::waitFor([&] { return tee.shiftReceived(url) > 13 << 20; }));
        const QStringList segs = segmentsIn(dir);
        QVERIFY2(segs.size() >= 3 && segs[0] == "0.ts" && segs[1] == "1.ts", qPrintable(segs.join(',')));
        QVERIFY(test::waitFor([&] { return QFileInfo(dir + "/0.ts").size() >= TeeShift::kSegmentBytes; }));
        QVERIFY(QFileInfo(dir + "/0.ts").size() <= TeeShift::kSegmentBytes + 65537);  // less than a chunk more
        // All but what the sockets on the way hold (the kernel's send buffer takes megabytes).
        QVERIFY2(tee.shiftKept(url) > tee.shiftReceived(url) - (6 << 20),
                 qPrintable(QStringLiteral("kept %1 of %2").arg(tee.shiftKept(url)).arg(tee.shiftReceived(url))));
        c.resume();
        QVERIFY(test::waitFor([&] {
            c.resume();
            return c.body().size() > 14 << 20;
        }));
        const QByteArray body = c.body();
        QVERIFY(body == up.stream(0, body.size()));
        QVERIFY(!QFile::exists(dir + "/0.ts"));  // read: deleted
        QCOMPARE(up.connections, 1);
    }

    // Past the limit the oldest segment goes (shiftDropped answers true once); limit 0 keeps
    // the segment being written; stopShift ends the client and empties the folder.
    void theRingDropsAndStops() {
        LiveFixture up;
        up.clip = m_clip;
        up.pieceMs = 2;
        up.pieceBytes = 188 * 200;
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        const QString dir = m_dir.filePath("ring-drop");
        RawClient c(16 * 1024);
        QVERIFY(c.get(url));
        QVERIFY(test::waitFor([&] { return c.body().size() > 50000; }));
        QVERIFY(*test::await(tee.startShift(url, dir, 10 << 20)));
        c.stop();
        QVERIFY(test::waitFor([&] { return tee.shiftReceived(url) > 20 << 20; }));
        QVERIFY(tee.shiftDropped(url));
        QVERIFY(!tee.shiftDropped(url));
        QVERIFY(tee.shiftKept(url) <= (10 << 20) + TeeShift::kSegmentBytes + 65537);
        QVERIFY(!QFile::exists(dir + "/0.ts"));
        tee.setShiftLimit(url, 0);
        QCOMPARE(int(segmentsIn(dir).size()), 1);
        tee.setShiftLimit(url, -100);
        QCOMPARE(tee.entryOf(url)->shift->limitBytes, qint64(0));
        test::settle(200);
        QCOMPARE(int(segmentsIn(dir).size()), 1);
        QVERIFY(!tee.shiftFailed(url));
        QVERIFY(test::await(tee.stopShift(url)));
        QVERIFY(!tee.isShifting(url));
        QVERIFY(QDir(dir).exists());
        QVERIFY(segmentsIn(dir).isEmpty());
        c.resume();
        QVERIFY(test::waitFor([&] {
            c.resume();
            return c.bodyEnded();
        }));
        test::settle(100);
        QCOMPARE(up.openLive(), 0);
    }

    // Runs ringOnAFullDisk in a child with a small tmpfs mounted in its own mount namespace.
    void aFullDiskFailsTheRing() {
        const QString mount = m_dir.filePath("small");
        QVERIFY(QDir().mkpath(mount));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEXO_TEST_SMALL_DISK", mount);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("unshare", {"-m", "--propagation", "private", "sh", "-c",
                                "mount -t tmpfs -o size=6m vexo-small \"$0\" || exit 77; exec \"$1\" ringOnAFullDisk",
                                mount, QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForFinished(test::kHangMs * 2));
        const QByteArray out = child.readAll();
        if (child.exitCode() == 77 || (child.exitCode() != 0 && out.contains("unshare")))
            QSKIP("a private mount namespace cannot be made here");
        QVERIFY2(child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : TestTeeReplay::ringOnAFullDisk()"), out.constData());
    }

    void ringOnAFullDisk() {
        const QString mount = qEnvironmentVariable("VEXO_TEST_SMALL_DISK");
        if (mount.isEmpty())
            QSKIP("runs only in the child of aFullDiskFailsTheRing");
        LiveFixture up;
        up.clip = m_clip;
        up.pieceMs = 2;
        up.pieceBytes = 188 * 200;
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        RawClient c(16 * 1024);
        QVERIFY(c.get(url));
        QVERIFY(test::waitFor([&] { return c.body().size() > 50000; }));
        QVERIFY(*test::await(tee.startShift(url, mount + "/shift", 1LL << 30)));
        c.stop();
        QVERIFY(test::waitFor([&] { return tee.shiftFailed(url); }));
        c.resume();
        QVERIFY(drained(c));  // what was kept, then it waits
        c.resume();
        const QByteArray body = c.body();
        QVERIFY2(body.size() > 5 << 20, qPrintable(QString::number(body.size())));
        QVERIFY(body == up.stream(0, body.size()));
        QVERIFY(!c.bodyEnded());
    }

    // Real libmpv paused with replayHere and played on keeps its picture, on the one upstream.
    // A clip longer than the test: the fixture's loop back to its start would be a jump in time.
    void libmpvPausesAndPlaysOn() {
        const QString longClip = m_dir.filePath("long.ts");
        QVERIFY(test::makeMedia(longClip, 40));
        LiveFixture up;
        up.clip = fileBytes(longClip);
        up.pieceMs = 40;
        up.pieceBytes = qint64(up.clip.size() / 40.0 / 25.0 * 1.3) / 188 * 188;
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        QVERIFY(test::await(tee.recordTo(url, m_dir.filePath("mpv.ts"))));
        auto engine = createEngine(PlayerSlot::configFor(true));
        QVERIFY(test::await(PlayerSlot::tune(engine, true, false)));
        QStringList errors;
        QObject::connect(engine.get(), &EnginePlayer::errorOccurred, [&](const QString &e) { errors << e; });
        const auto frame = [&] {
            return test::await(engine->getEngineProperty("estimated-frame-number"))->value_or("0").toLongLong();
        };
        QVERIFY(test::await(engine->open(EngineMedia{url, std::nullopt, std::nullopt}), 20000));
        QVERIFY(test::waitFor([&] { return engine->playing() && engine->position() > 1500; }));
        QVERIFY(test::await(engine->pause()));
        QVERIFY(tee.replayHere(url));
        test::settle(2000);
        const qint64 at = engine->position();
        const qint64 frameAt = frame();
        QVERIFY(test::await(engine->play()));
        QVERIFY2(test::waitFor([&] { return engine->position() > at + 3000; }, 20000),
                 qPrintable(QStringLiteral("position %1 from %2").arg(engine->position()).arg(at)));
        QVERIFY2(frame() > frameAt + 60, qPrintable(QStringLiteral("frame %1 from %2").arg(frame()).arg(frameAt)));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QVERIFY(tee.isReplaying(url));
        QCOMPARE(up.connections, 1);
        QVERIFY(test::await(engine->dispose(), 15000));
    }

    // The bytes of a client paused through replayHere decode with continuous timestamps.
    void ffprobeSeesContinuousTimestamps() {
        LiveFixture up;
        up.clip = m_clip;
        pace(up, 2);
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        QVERIFY(test::await(tee.recordTo(url, m_dir.filePath("probe-rec.ts"))));
        RawClient c(16 * 1024);
        QVERIFY(c.get(url));
        QVERIFY(test::waitFor([&] { return c.body().size() > m_clip.size() / 5; }));
        QVERIFY(tee.replayHere(url));
        c.stop();
        test::settle(1000);
        c.resume();
        QVERIFY(test::waitFor([&] {
            c.resume();
            return c.body().size() > m_clip.size() * 6 / 10;
        }));
        const QString out = m_dir.filePath("probe.ts");
        {
            QFile f(out);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(c.body().left(m_clip.size() * 6 / 10));
        }
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=dts", "-of", "csv=p=0", out});
        QVERIFY(probe.waitForFinished(30000));
        QList<qint64> dts;
        for (const QByteArray &line : probe.readAllStandardOutput().split('\n'))
            if (const QByteArray v = line.split(',').first().trimmed(); !v.isEmpty())
                dts << v.toLongLong();
        QVERIFY2(dts.size() > 100, qPrintable(QString::number(dts.size())));
        for (int i = 1; i < dts.size(); ++i)
            QVERIFY2(dts[i] - dts[i - 1] == 3600, qPrintable(QStringLiteral("at %1: %2 → %3").arg(i).arg(dts[i - 1]).arg(dts[i])));
    }
};

QTEST_GUILESS_MAIN(TestTeeReplay)
#include "tst_tee_replay.moc"
