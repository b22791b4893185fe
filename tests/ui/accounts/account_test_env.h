// Surroundings for tests of the account pages: records pushed pages, closes, toasts and the
// questions asked, and answers them as the test says (the PIN through the real adult lock).
#pragma once

#include "features/adult_lock.h"
#include "ui/accounts/account_env.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <vector>

namespace vexo::test {

class AccountTestEnv : public AccountEnv {
public:
    struct Pushed {
        PageRoute route;
        std::shared_ptr<QPromise<QVariant>> promise;
        bool done = false;
    };

    AppState *appState = nullptr;
    AdultLock *lock = nullptr;
    ShellNav *shellNav = nullptr;
    bool isMounted = true;
    bool back = false;
    int backs = 0, popsToFirst = 0, focusDrops = 0;
    std::vector<QVariant> closes;
    std::vector<Pushed> pushed;
    QStringList toasts, errorToasts;
    // The questions asked, in order ("confirm: <title>", "pin: <message>").
    QStringList asked;
    QString lastConfirmMessage;
    bool confirmAnswer = true;
    // What the user types into the PIN dialog; none cancels it. Checked by the lock itself.
    std::optional<QString> typedPin;

    AppState *app() const override { return appState ? appState : AccountEnv::app(); }
    AdultLock *adultLock() const override { return lock ? lock : AccountEnv::adultLock(); }
    ShellNav *nav() const override { return shellNav ? shellNav : AccountEnv::nav(); }
    bool mounted() const override { return isMounted; }
    void dropFocus() override { ++focusDrops; }
    QCoro::Task<QVariant> push(PageRoute route) override {
        auto promise = std::make_shared<QPromise<QVariant>>();
        promise->start();
        QFuture<QVariant> f = promise->future();
        pushed.push_back({std::move(route), promise});
        co_await f;
        co_return f.resultCount() > 0 ? f.result() : QVariant();
    }
    // Closes the newest open pushed page with a value.
    void answerPush(const QVariant &value) {
        for (auto it = pushed.rbegin(); it != pushed.rend(); ++it)
            if (!it->done) {
                it->done = true;
                it->promise->addResult(value);
                it->promise->finish();
                return;
            }
    }
    void finishAll() {
        while (std::any_of(pushed.begin(), pushed.end(), [](const Pushed &p) { return !p.done; }))
            answerPush(QVariant());
    }
    void close(const QVariant &result) override { closes.push_back(result); }
    bool canGoBack() const override { return back; }
    void goBack() override { ++backs; }
    void popToFirst() override { ++popsToFirst; }
    QCoro::Task<bool> confirm(QString title, QString message, QString, QString) override {
        asked << QStringLiteral("confirm: ") + title;
        lastConfirmMessage = message;
        co_return confirmAnswer;
    }
    QCoro::Task<bool> askPin(QString message) override {
        AdultLock *l = adultLock();
        if (!l->hasPin())
            co_return true;
        asked << QStringLiteral("pin: ") + message;
        if (!typedPin)
            co_return false;
        const PinCheck check = co_await l->check(*typedPin, false);
        co_return check == PinCheck::ok;
    }
    void toast(const QString &text, bool error) override { (error ? errorToasts : toasts) << text; }
};

}  // namespace vexo::test
