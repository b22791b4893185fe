// The media session bridge against a fake host on the messenger: incoming commands, what is
// sent and when, a host that serves nothing, and the bounded answer to the host's shutdown.
#include "core/clock.h"
#include "platform/host_link.h"
#include "player/player_media_session.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;

namespace {

struct FakeHost {
    abi::Messenger messenger;
    QList<abi::MethodCall> calls;
    explicit FakeHost(bool serves = true) {
        HostLink::attachMessenger(&messenger);
        if (serves)
            messenger.setHandler(abi::Side::Host, PlayerMediaSession::kChannel,
                                 [this](const abi::MethodCall &c, abi::Reply r) {
                                     calls << c;
                                     r(abi::MethodResult::success());
                                 });
    }
    ~FakeHost() { HostLink::detach(); }
    QStringList methods() const {
        QStringList m;
        for (const auto &c : calls)
            m << c.method;
        return m;
    }
    // Sends a call to the app and waits for its answer.
    std::optional<QVariant> ask(const QString &method, QVariant args = {}, int timeoutMs = 1000) {
        std::optional<QVariant> answer;
        messenger.send(abi::Side::Host, PlayerMediaSession::kChannel, {method, std::move(args)},
                       [&](abi::MethodResult r) { answer = r.value; });
        test::waitFor([&] { return answer.has_value(); }, timeoutMs);
        return answer;
    }
};

}  // namespace

class TestMediaSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandsFromCalls_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("expected");  // empty: no command
        QTest::newRow("play") << "command" << QVariantMap{{"action", "play"}} << "SessionCommand(play)";
        QTest::newRow("seek without position") << "command" << QVariantMap{{"action", "seekTo"}} << "";
        QTest::newRow("negative seek is 0")
            << "command" << QVariantMap{{"action", "seekTo"}, {"positionMs", -300}} << "SessionCommand(seekTo 0ms)";
        QTest::newRow("skip rounds") << "command" << QVariantMap{{"action", "skip"}, {"seconds", 9.6}}
                                     << "SessionCommand(skip 10s)";
        QTest::newRow("skip needs a number")
            << "command" << QVariantMap{{"action", "skip"}, {"seconds", "9"}} << "";
        QTest::newRow("audio event through command") << "command" << QVariantMap{{"action", "duck"}} << "";
        QTest::newRow("transport through audio") << "audio" << QVariantMap{{"event", "play"}} << "";
        QTest::newRow("audio with resume")
            << "audio" << QVariantMap{{"event", "interruptionEnded"}, {"shouldResume", true}}
            << "SessionCommand(interruptionEnded resume)";
        QTest::newRow("resume only when exactly true")
            << "audio" << QVariantMap{{"event", "focusGain"}, {"shouldResume", 1}} << "SessionCommand(focusGain)";
        QTest::newRow("unknown action") << "command" << QVariantMap{{"action", "rewind"}} << "";
        QTest::newRow("other method") << "poke" << QVariantMap{{"action", "play"}} << "";
    }
    void commandsFromCalls() {
        QFETCH(QString, method);
        QFETCH(QVariantMap, args);
        QFETCH(QString, expected);
        const auto c = SessionCommand::fromCall(method, args);
        QCOMPARE(c ? c->toString() : QString(), expected);
    }

    void nonMapArgumentsReadAsEmpty() {
        QVERIFY(!SessionCommand::fromCall("command", QVariant(5)));
        QVERIFY(!SessionCommand::fromCall("command", QVariantList{"play"}));
    }

    void commandsReachTheHolderOnly() {
        FakeHost host;
        PlayerMediaSession s;
        s.listen();
        QObject screen;
        QList<SessionCommand> got;
        // Nobody holds the session: a command goes nowhere.
        QVERIFY(host.ask("command", QVariantMap{{"action", "pause"}}));
        s.hold(&screen, [&](const SessionCommand &c) { got << c; }, {}, {"News"});
        QVERIFY(host.ask("command", QVariantMap{{"action", "pause"}, {"reason", "headset"}}));
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].action, SessionAction::pause);
        QCOMPARE(got[0].reason, std::optional<QString>("headset"));
        s.deactivate(&screen);
        QVERIFY(host.ask("command", QVariantMap{{"action", "play"}}));
        QCOMPARE(got.size(), 1);
    }

    void updatesAreSentWhenTheyTellSomethingNew() {
        ManualClockScope clock;
        FakeHost host;
        PlayerMediaSession s;
        s.listen();
        QObject screen, other;
        s.hold(&screen, {}, {}, {"Film", "", "http://127.0.0.1/a.png"});
        s.update(&screen, {true, 10'000, 60'000});
        QVERIFY(test::waitFor([&] { return host.calls.size() == 2; }));
        QCOMPARE(host.methods(), (QStringList{"activate", "update"}));
        QCOMPARE(host.calls[0].arguments.toMap().value("title"), QVariant("Film"));
        QCOMPARE(host.calls[1].arguments.toMap(),
                 (QVariantMap{{"playing", true}, {"positionMs", 10'000}, {"durationMs", 60'000}, {"rate", 1.0}}));

        // Half a second later, half a second further: nothing new.
        clock.clock.advance(500);
        s.update(&screen, {true, 10'500, 60'000});
        // A seek of 3 s within that time is news.
        s.update(&screen, {true, 13'500, 60'000});
        // So is a pause, at once.
        s.update(&screen, {false, 13'500, 60'000});
        // Another screen's updates are ignored while this one holds the session.
        s.update(&other, {true, 0, 1000});
        s.setArmed(&screen, false);  // already false
        s.setArmed(&screen, true);
        s.setArmed(&screen, true);
        test::settle(50);
        QCOMPARE(host.methods(), (QStringList{"activate", "update", "update", "update", "setArmed"}));
        QCOMPARE(host.calls[2].arguments.toMap().value("positionMs"), QVariant(13'500));
        QCOMPARE(host.calls[3].arguments.toMap().value("rate"), QVariant(0.0));
        QCOMPARE(host.calls[4].arguments.toMap(), (QVariantMap{{"armed", true}}));

        // A paused title sends again after a second; a forced update at once.
        clock.clock.advance(1000);
        s.update(&screen, {false, 13'500, 60'000});
        s.update(&screen, {false, 13'500, 60'000}, true);
        s.deactivate(&other);
        s.deactivate(&screen);
        s.update(&screen, {true, 0, 60'000}, true);
        test::settle(50);
        QCOMPARE(host.methods().mid(5), (QStringList{"update", "update", "deactivate"}));
        QVERIFY(!s.holder());
        QVERIFY(!s.armed());
    }

    void needsUpdate_data() {
        QTest::addColumn<bool>("lastPlaying");
        QTest::addColumn<qint64>("lastPos");
        QTest::addColumn<qint64>("lastDur");  // 0: none
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("dur");
        QTest::addColumn<bool>("expected");
        QTest::newRow("on pace") << true << 0LL << 0LL << 900LL << true << 900LL << 0LL << false;
        QTest::newRow("1.5 s ahead is still on pace") << true << 0LL << 0LL << 500LL << true << 2000LL << 0LL << false;
        QTest::newRow("more than 1.5 s ahead") << true << 0LL << 0LL << 500LL << true << 2001LL << 0LL << true;
        QTest::newRow("paused does not move") << false << 5000LL << 0LL << 900LL << false << 6600LL << 0LL << true;
        QTest::newRow("paused still") << false << 5000LL << 0LL << 900LL << false << 5000LL << 0LL << false;
        QTest::newRow("a second passed") << true << 0LL << 0LL << 1000LL << true << 1000LL << 0LL << true;
        QTest::newRow("playing changed") << true << 0LL << 0LL << 10LL << false << 10LL << 0LL << true;
        QTest::newRow("duration appears") << true << 0LL << 0LL << 10LL << true << 10LL << 5000LL << true;
        QTest::newRow("duration changes") << true << 0LL << 4000LL << 10LL << true << 10LL << 5000LL << true;
    }
    void needsUpdate() {
        QFETCH(bool, lastPlaying);
        QFETCH(qint64, lastPos);
        QFETCH(qint64, lastDur);
        QFETCH(qint64, elapsed);
        QFETCH(bool, playing);
        QFETCH(qint64, pos);
        QFETCH(qint64, dur);
        QFETCH(bool, expected);
        const auto opt = [](qint64 d) { return d > 0 ? std::optional<qint64>(d) : std::nullopt; };
        QCOMPARE(PlayerMediaSession::needsUpdate({lastPlaying, lastPos, opt(lastDur)}, 100'000,
                                                 {playing, pos, opt(dur)}, 100'000 + elapsed),
                 expected);
    }

    void aHostWithoutSessionSilencesTheBridge() {
        FakeHost host(false);
        PlayerMediaSession s;
        s.listen();
        QObject screen;
        s.hold(&screen, {}, {}, {"News"});
        QVERIFY(test::waitFor([&] { return s.supported().has_value(); }));
        QCOMPARE(s.supported(), std::optional<bool>(false));
        // Now a handler appears: the bridge no longer sends anything.
        host.messenger.setHandler(abi::Side::Host, PlayerMediaSession::kChannel,
                                  [&](const abi::MethodCall &c, abi::Reply r) {
                                      host.calls << c;
                                      r(abi::MethodResult::success());
                                  });
        s.update(&screen, {true, 0, std::nullopt}, true);
        s.setArmed(&screen, true);
        s.deactivate(&screen);
        test::settle(50);
        QVERIFY(host.calls.isEmpty());
    }

    void shutdownAnswers_data() {
        QTest::addColumn<int>("answerAfterMs");  // -1: no callback; -2: the callback fails
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("answeredAtMs");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("keepProcess");
        QTest::newRow("quick answer") << 1000 << true << 1000 << true << true;
        QTest::newRow("quick answer, let go") << 0 << false << 0 << true << false;
        QTest::newRow("too slow") << 4000 << true << 2500 << false << false;
        QTest::newRow("fails") << -2 << true << 0 << false << false;
        QTest::newRow("no callback") << -1 << false << 0 << false << false;
    }
    void shutdownAnswers() {
        QFETCH(int, answerAfterMs);
        QFETCH(bool, keep);
        QFETCH(int, answeredAtMs);
        QFETCH(bool, stopped);
        QFETCH(bool, keepProcess);
        ManualClockScope clock;
        FakeHost host;
        PlayerMediaSession s;
        s.listen();
        QObject screen;
        QList<SessionCommand> got;
        PlayerMediaSession::ShutdownHandler onShutdown;
        if (answerAfterMs >= 0)
            onShutdown = [answerAfterMs, keep]() -> QCoro::Task<bool> {
                co_await Clock::delay(answerAfterMs);
                co_return keep;
            };
        else if (answerAfterMs == -2)
            onShutdown = []() -> QCoro::Task<bool> {
                co_await Clock::delay(0);
                throw std::runtime_error("gone");
            };
        s.hold(&screen, [&](const SessionCommand &c) { got << c; }, onShutdown, {"News"});

        std::optional<QVariant> answer;
        host.messenger.send(abi::Side::Host, PlayerMediaSession::kChannel, {"shutdown", {}},
                            [&](abi::MethodResult r) { answer = r.value; });
        int at = 0;
        for (; at <= 5000 && !answer; at += 100) {
            test::settle(5);
            if (answer)
                break;
            clock.clock.advance(100);
        }
        test::settle(10);
        QVERIFY(answer);
        QVERIFY2(std::abs(at - answeredAtMs) <= 100, qPrintable(QString::number(at)));
        QCOMPARE(answer->toMap(), (QVariantMap{{"stopped", stopped}, {"keepProcess", keepProcess}}));
        if (answerAfterMs == -1) {
            QCOMPARE(got.size(), 1);
            QCOMPARE(got[0].action, SessionAction::stop);
            QCOMPARE(got[0].reason, std::optional<QString>("appClosing"));
        } else {
            QVERIFY(got.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestMediaSession)
#include "tst_media_session.moc"
