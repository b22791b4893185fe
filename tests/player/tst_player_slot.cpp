/*
 * Checks how PlayerSlot prepares a playback engine, using a FakeEngine that records the properties
 * it is handed. The tune tests pass such an engine straight to PlayerSlot::tune and read the
 * record back, while the create test goes through PlayerSlot::create and reaches the new engine
 * through a FakeEngineScope. The media test covers the PlayerSlot::headersFor hook, which is
 * static and so shared by all the tests; cleanup therefore puts the default back after each one.
 */
#include "player/fake_engine.h"
#include "player/player_slot.h"
#include "player_test_util.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;

using Props = QList<QPair<QString, QString>>;

class TestPlayerSlot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The media test installs a lambda that refers to one of its own locals, so the hook must not
    // outlive that test, even when a check fails half-way.
    void cleanup() { PlayerSlot::headersFor = &PlayerSlot::noHeaders; }

    void tuneSetsTheTableInOrder_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("hwdec");
        QTest::addColumn<Props>("expected");
        const Props head{{"network-timeout", "15"},
                         {"user-agent", "Vexo Streamer/1.0"}};
        const Props tail{{"stream-lavf-o", "reconnect=1,reconnect_streamed=1,reconnect_delay_max=4"},
                         {"sub-auto", "fuzzy"}};
        Props live = head;
        // The expected table is a list of pairs because the order of the calls is compared too,
        // not just the final values. Live has smaller probe and read-ahead values than on-demand
        // (8 against 30 seconds) and three more entries after the shared tail.
        live << Props{{"demuxer-lavf-probesize", "500000"}, {"demuxer-lavf-analyzeduration", "0.6"},
                      {"cache", "yes"}, {"cache-pause-initial", "no"}, {"demuxer-readahead-secs", "8"},
                      {"hr-seek", "yes"}, {"hwdec", "auto-safe"}}
             << tail << Props{{"cache-secs", "6"}, {"demuxer-max-back-bytes", "4194304"}, {"cache-pause-wait", "0.2"}};
        Props vod = head;
        vod << Props{{"demuxer-lavf-probesize", "2000000"}, {"demuxer-lavf-analyzeduration", "2"},
                     {"cache", "yes"}, {"cache-pause-initial", "no"}, {"demuxer-readahead-secs", "30"},
                     {"hr-seek", "yes"}, {"hr-seek-framedrop", "yes"}, {"hwdec", "auto-safe"}}
            << tail;
        Props vodNoHw = vod;
        // Without hwdec the property must not be sent at all, rather than sent with some "off"
        // value; the other entries keep their order.
        vodNoHw.removeIf([](const auto &p) { return p.first == "hwdec"; });
        QTest::newRow("live") << true << true << live;
        QTest::newRow("on-demand") << false << true << vod;
        QTest::newRow("on-demand, no hwdec") << false << false << vodNoHw;
    }
    void tuneSetsTheTableInOrder() {
        QFETCH(bool, live);
        QFETCH(bool, hwdec);
        QFETCH(Props, expected);
        auto engine = makeEngineShared(new FakeEngine(EngineConfig{}));
        QVERIFY(test::await(PlayerSlot::tune(engine, live, hwdec)));
        QCOMPARE(engine->propertySets, expected);
    }

    void refusedPropertyIsSkipped() {
        auto engine = makeEngineShared(new FakeEngine(EngineConfig{}));
        engine->refused = {"stream-lavf-o", "network-timeout"};
        QVERIFY(test::await(PlayerSlot::tune(engine, true)));
        // The live table has 2 + 7 + 2 + 3 = 14 entries. Refused tries are recorded as well, so
        // the refusal of network-timeout, the very first entry, must not end the run.
        QCOMPARE(engine->propertySets.size(), 14);  // every one was tried
        QVERIFY(!engine->properties.contains("stream-lavf-o"));
        QCOMPARE(engine->value("sub-auto"), QString("fuzzy"));
        QCOMPARE(engine->value("demuxer-max-back-bytes"), QString("4194304"));
    }

    void tuneDoesNothingOnOtherBackends() {
        auto engine = makeEngineShared(new FakeEngine(EngineConfig{}));
        engine->native = false;
        QVERIFY(test::await(PlayerSlot::tune(engine, true)));
        QVERIFY(engine->propertySets.isEmpty());
    }

    void createConfiguresAndTunes_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<bool>("video");
        QTest::newRow("live") << true << false << true;
        QTest::newRow("on-demand, large cache, no video") << false << true << false;
    }
    void createConfiguresAndTunes() {
        QFETCH(bool, live);
        QFETCH(bool, refresh);
        QFETCH(bool, video);
        FakeEngineScope scope;
        auto slot = test::await(PlayerSlot::create("http://a/x.ts", live, refresh, video));
        QVERIFY(slot && *slot);
        FakeEngine *engine = scope.last();
        QCOMPARE((*slot)->player.get(), engine);
        QCOMPARE((*slot)->url, QString("http://a/x.ts"));
        // 16 MiB for live, 64 MiB for on-demand.
        QCOMPARE(engine->config.bufferSize, live ? 16777216 : 67108864);
        QCOMPARE(engine->config.logLevel, QString("error"));
        QCOMPARE(engine->config.protocols,
                 QStringList({"udp", "rtp", "tcp", "tls", "data", "file", "http", "https", "crypto"}));
        QVERIFY(!engine->config.muted);
        QVERIFY(engine->opened.isEmpty());  // nothing is opened yet
        QCOMPARE(engine->value("vid"), video ? QString("auto") : QString("no"));
        if (refresh) {
            // Starts four from the end and takes three, so the final call is left out: of 16
            // calls, indexes 12 to 14 are compared and 15 is not. The cache values must come this
            // late to override what the tuning set before.
            const Props last = engine->propertySets.mid(engine->propertySets.size() - 4, 3);
            QCOMPARE(last, (Props{{"stream-buffer-size", "64MiB"}, {"demuxer-max-bytes", "32MiB"},
                                  {"demuxer-max-back-bytes", "32MiB"}}));
        } else {
            QVERIFY(!engine->properties.contains("stream-buffer-size"));
        }
        // The engine must be gone once this wait ends, so the raw engine pointer may not be used
        // below.
        QVERIFY(test::await(PlayerSlot::dispose(*slot)));
        QCOMPARE(FakeEngine::liveInstances(), 0);
    }

    void mediaCarriesTheHookHeaders() {
        EngineMedia plain = PlayerSlot::media("http://a/1.ts", std::nullopt);
        QVERIFY(!plain.headers);
        QVERIFY(!plain.startMs);
        QStringList asked;
        // Installed after the first media call, which is why 1.ts is missing from the list
        // compared at the end.
        PlayerSlot::headersFor = [&](const QString &url) -> std::optional<HeaderMap> {
            asked << url;
            if (url.contains("none"))
                return std::nullopt;
            return HeaderMap{{"Referer", "http://panel/"}};
        };
        EngineMedia m = PlayerSlot::media("http://a/2.ts", 12000);
        QCOMPARE(m.headers->value("Referer"), QString("http://panel/"));
        QCOMPARE(*m.startMs, 12000);
        QVERIFY(!PlayerSlot::media("http://a/none.ts", std::nullopt).headers);
        QCOMPARE(asked, QStringList({"http://a/2.ts", "http://a/none.ts"}));  // read anew each time
    }
};

QTEST_MAIN(TestPlayerSlot)
#include "tst_player_slot.moc"
