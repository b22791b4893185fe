// A view context for tests of the shell functions: it records pushed pages, toasts and focus
// drops, answers the PIN and yes/no questions as told, and lets the test close or dismiss the
// sheets and dialogs it was asked to show.
#pragma once

#include "ui/shell/sheet_model.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace vexo::test {

// Pages, sheets and dialogs suspend their caller on a Waiter that is also kept in pushed or shown,
// and the test ends the wait by finishing it. The PIN and yes/no questions are answered at once
// from the fields below. Other calls are counted or recorded.
class ShellTestContext : public ShellContext {
public:
    struct Waiter {
        QPromise<QVariant> promise;
        bool done = false;
        // A promise may be finished just once, but a sheet can both close itself and be ended by
        // finishAll(). The first answer counts and later ones are ignored.
        void finish(const QVariant &v) {
            if (done)
                return;
            done = true;
            promise.addResult(v);
            promise.finish();
        }
    };
    struct Pushed {
        PageRoute route;
        std::shared_ptr<Waiter> waiter;
    };
    struct Shown {
        // A guarded pointer: it turns null when the model is deleted, while its entry stays in the
        // list.
        QPointer<SheetModel> model;
        std::shared_ptr<Waiter> waiter;
        bool dialog = false;
    };
    struct Toast {
        QString text;
        bool error = false;
        bool operator==(const Toast &) const = default;
    };

    AppState *appState = nullptr;
    AdultLock *lock = nullptr;
    ShellNav *shellNav = nullptr;
    bool isMounted = true;
    double width = 1280;
    bool firstPage = true;
    int focusDrops = 0;
    int leaves = 0;
    // Asked with the item, so a test can let one through and refuse another. Accepts everything
    // until replaced.
    std::function<bool(const ItemPtr &)> pinAnswer = [](const ItemPtr &) { return true; };
    int pinAsks = 0;
    bool confirmAnswer = false;
    int confirms = 0;
    struct Asked {
        QString title, message, yes, no;
        bool destructive = false;
    };
    std::vector<Asked> asked;
    int popupPops = 0;
    int playerCloses = 0;
    std::vector<Pushed> pushed;
    std::vector<Shown> shown;
    std::vector<Toast> toasts;

    // This and the two getters below fall back to the base class while the test has set no object
    // of its own.
    AppState *app() const override { return appState ? appState : ShellContext::app(); }
    AdultLock *adultLock() const override { return lock ? lock : ShellContext::adultLock(); }
    ShellNav *nav() const override { return shellNav ? shellNav : ShellContext::nav(); }
    bool mounted() const override { return isMounted; }
    void dropFocus() override { ++focusDrops; }
    double windowWidth() const override { return width; }
    bool onFirstPage() const override { return firstPage; }

    // The page is recorded before the wait starts, so the test finds it in pushed as soon as the
    // caller is suspended. To return a value from the page, the test finishes that entry's waiter
    // with it.
    QCoro::Task<QVariant> push(PageRoute route) override {
        auto w = std::make_shared<Waiter>();
        w->promise.start();
        QFuture<QVariant> f = w->promise.future();
        pushed.push_back({std::move(route), w});
        co_await f;
        // A future that ended without a result would have nothing to read; the caller then gets an
        // empty QVariant, the same as for a dismissal.
        co_return f.resultCount() > 0 ? f.result() : QVariant();
    }
    QCoro::Task<QVariant> showSheet(QObject *model) override { return show(model, false); }
    QCoro::Task<QVariant> showDialog(QObject *model) override { return show(model, true); }
    QCoro::Task<bool> adultGate(ItemPtr item) override {
        // Counted before the answer, so refused questions are included.
        ++pinAsks;
        co_return pinAnswer(item);
    }
    QCoro::Task<bool> confirm(QString title, QString message, QString yes, QString no, bool destructive) override {
        ++confirms;
        // The texts are kept in the order asked, so a test can check the wording as well as the
        // number of questions.
        asked.push_back({title, message, yes, no, destructive});
        co_return confirmAnswer;
    }
    void popPopups() override { ++popupPops; }
    QCoro::Task<bool> closePlayers() override {
        ++playerCloses;
        co_return true;
    }
    void toast(const QString &text, bool error) override { toasts.push_back({text, error}); }
    void leaveRoute() override { ++leaves; }

    // The newest sheet or dialog still waiting for an answer.
    SheetModel *top() const {
        // Walks from the newest back and skips the answered ones: with A and B shown and B closed,
        // A is on top again.
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (!it->waiter->done)
                return it->model;
        return nullptr;
    }
    void dismissTop() {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (!it->waiter->done) {
                // An empty value stands for closing without a choice. Just the newest open one
                // ends; those beneath keep waiting.
                it->waiter->finish(QVariant());
                return;
            }
    }
    // Ends every wait, so no coroutine stays behind the test.
    void finishAll() {
        // Entries already answered are left as they are, since finish() does nothing the second
        // time.
        for (auto &p : pushed)
            p.waiter->finish(QVariant());
        for (auto &s : shown)
            s.waiter->finish(QVariant());
    }

private:
    // Shared by sheets and dialogs, which differ here just in the recorded flag. The model has to
    // be a SheetModel, as its closeRequested signal is what ends the wait.
    QCoro::Task<QVariant> show(QObject *model, bool dialog) {
        auto w = std::make_shared<Waiter>();
        w->promise.start();
        QFuture<QVariant> f = w->promise.future();
        auto *sheet = qobject_cast<SheetModel *>(model);
        // The lambda holds the waiter itself, so the promise lives as long as the connection. With
        // the sheet as context object, the connection ends when the sheet is deleted.
        QObject::connect(sheet, &SheetModel::closeRequested, sheet, [w](const QVariant &v) { w->finish(v); });
        shown.push_back({sheet, w, dialog});
        co_await f;
        co_return f.resultCount() > 0 ? f.result() : QVariant();
    }
};

}  // namespace vexo::test
