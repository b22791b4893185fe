// A fake host serving the two picture-in-picture channels on the messenger, a scripted player
// for the native hand-off and its screen side, shared by the picture-in-picture tests.
#pragma once

#include "core/clock.h"
#include "platform/host_link.h"
#include "player/av_pip_handoff.h"
#include "player/player_pip.h"
#include "support/test_support.h"

namespace vexo::test {

// Attaches its own messenger to HostLink for as long as it lives and detaches it at the end, so
// declare it ahead of the objects that talk over the channels. The handlers hold its address, so
// it must not be copied or moved. With `serves` false the messenger is attached but this host
// registers no handler on it.
struct FakeHost {
    abi::Messenger messenger;
    QList<QPair<QString, abi::MethodCall>> calls;  // channel, call
    bool attachAnswer = true;
    explicit FakeHost(bool serves = true) {
        HostLink::attachMessenger(&messenger);
        if (!serves)
            return;
        for (const char *ch : {PlayerPip::kChannel, MpvPip::kChannel}) {
            const QString channel = QString::fromLatin1(ch);
            messenger.setHandler(abi::Side::Host, channel, [this, channel](const abi::MethodCall &c, abi::Reply r) {
                // Recorded before the answer goes out, in one list for both channels, so the order
                // between them is kept too.
                calls << qMakePair(channel, c);
                if (c.method == "attach")
                    r(abi::MethodResult::success(attachAnswer));
                else if (c.method == "enter" || c.method == "allowed")
                    r(abi::MethodResult::success(true));
                else
                    r(abi::MethodResult::success());
            });
        }
    }
    ~FakeHost() { HostLink::detach(); }
    QList<abi::MethodCall> on(const char *channel) const {
        QList<abi::MethodCall> out;
        for (const auto &c : calls)
            if (c.first == QLatin1String(channel))
                out << c.second;
        return out;
    }
    QStringList methods(const char *channel) const {
        QStringList out;
        for (const auto &c : on(channel))
            out << c.method;
        return out;
    }
    void tell(const char *channel, const QString &method, QVariant args = {}) {
        messenger.send(abi::Side::Host, QString::fromLatin1(channel), {method, std::move(args)});
        // Lets the receiving side handle the message, so a test can check the effect straight
        // after the call.
        test::settle(10);
    }
};

struct NoHost : MpvPipHost {};

// The screen's player, scripted: each reopen answers from the list (true: playing).
class ScriptedPlayer : public AvPipPlayer {
public:
    // Used up from the front, and an empty list means failure: with {false, true} the first reopen
    // fails, the second plays and a third fails again.
    QList<bool> answers;
    qint64 reopenTakesMs = 0;
    QList<qint64> reopenedAt;
    QList<std::optional<qint64>> starts;
    int paused = 0;
    int freezeCleared = 0;
    QCoro::Task<bool> reopenInPlace(QString, std::optional<qint64> start) override {
        // Taken before the delay, so the list holds when each reopen began; `starts` has the
        // matching position at the same index.
        reopenedAt << Clock::monotonicMs();
        starts << start;
        // The delay runs on Clock, so under a manual clock the reopen finishes only when the test
        // moves time on. With 0 it completes without suspending.
        if (reopenTakesMs)
            co_await Clock::delay(reopenTakesMs);
        co_return answers.isEmpty() ? false : answers.takeFirst();
    }
    bool hasActiveSlot() const override { return true; }
    QCoro::Task<> open(QString, std::optional<qint64>) override { co_return; }
    QCoro::Task<bool> waitPlaying(qint64) override { co_return true; }
    void clearFreezeFrame() override { ++freezeCleared; }
    QCoro::Task<> pauseActive() override {
        ++paused;
        co_return;
    }
};

struct Host : AvPipHost {
    std::optional<QString> url = QStringLiteral("http://127.0.0.1:1/live.ts");
    bool single = false;
    std::optional<QString> trial;
    int returned = 0;
    // One entry for each stop, so a test can check the position, the failure flag and how often it
    // was called.
    QList<QPair<std::optional<qint64>, bool>> stopped;
    std::optional<QString> pipResumeUrl() override { return url; }
    bool pipSingleConnection() override { return single; }
    std::optional<QString> pipHlsTrial() override { return trial; }
    void pipReturned() override { ++returned; }
    void pipStopped(std::optional<qint64> position, bool failed) override { stopped << qMakePair(position, failed); }
};

// Moves the clock in slices of at most 50 ms, so work woken by one slice can run and set its next
// delay before time goes on. The last slice is cut to fit: 120 ms becomes 50, 50 and 20.
inline void step(ManualClock &clock, qint64 ms) {
    for (qint64 done = 0; done < ms; done += 50) {
        clock.advance(std::min<qint64>(50, ms - done));
        test::settle(2);
    }
}

}  // namespace vexo::test
