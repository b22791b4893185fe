// A real app state over a private data folder and key store, with fake IPTV sources whose series
// information the test decides, for the tests of the shell's account-bound parts.
#pragma once

#include "data/stores/profile_store.h"
#include "state/app_state.h"
#include "support/fake_iptv_source.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"

#include <QCoro/QCoroFuture>
#include <QtTest>

#include <functional>

namespace vexo::test {

// A fake source whose series answers can be held back, replaced or made to fail while the test
// runs. A closed gate keeps a request waiting until the test opens it.
class SeriesSource : public FakeIptvSource {
public:
    // Answers the series info, or throws what `fail` gives.
    std::function<Json(qint64)> info;
    // When set, this wins over info.
    std::function<std::exception_ptr()> fail;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    int asks = 0;

    using FakeIptvSource::FakeIptvSource;
    QCoro::Task<Json> seriesInfo(qint64 id) override {
        ++asks;
        // The gate and both functions are copied before the wait. A request under way keeps the
        // answers that were set when it was asked, and no member is read after it resumes.
        std::shared_ptr<Gate> g = gate;
        auto info = this->info;
        auto fail = this->fail;
        if (g->closed)
            co_await qCoro(g.get(), &Gate::opened);
        if (fail)
            std::rethrow_exception(fail());
        // Without an info function the answer is an empty object, not a failure.
        co_return info ? info(id) : Json::object();
    }
};

inline Profile shellProfile(const QString &id, const QString &name) {
    return Profile(id, name, "http://127.0.0.1:1", "user", "pass", ProfileKind::xtream);
}

// Call start() first, then open() or openAndIdle(). The data folder and key store are declared
// before the state, so they exist when it is built.
struct ShellApp {
    DataDir data;
    SecureStoreSession secure{QStringLiteral("shell")};
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    QHash<QString, std::shared_ptr<FakeIptvSource::Script>> scripts;
    QHash<QString, std::shared_ptr<SeriesSource>> sources;
    // Runs on a new source before the app state receives it, so it must be set before the profile
    // is opened.
    std::function<void(SeriesSource &)> prepare;

    std::shared_ptr<FakeIptvSource::Script> script(const QString &id) {
        // Made on first use, so a test can change a profile's script before its source exists; the
        // source is later given the same object.
        auto &s = scripts[id];
        if (!s)
            s = std::make_shared<FakeIptvSource::Script>();
        return s;
    }

    bool start(const QList<Profile> &profiles) {
        // Installed before init(). A profile's newer source replaces its older one in the map.
        state->sourceFactory = [this](const Profile &p) -> std::shared_ptr<IptvSource> {
            auto s = std::make_shared<SeriesSource>(script(p.id()));
            if (prepare)
                prepare(*s);
            sources.insert(p.id(), s);
            return s;
        };
        if (!await(state->init()))
            return false;
        for (const Profile &p : profiles) {
            const auto written = await(state->profiles().upsert(p));
            // Two levels: the outer is empty when the wait gave no result, and a value inside is
            // the error of the write.
            if (!written || written->has_value())
                return false;
        }
        return true;
    }

    bool open(const Profile &p) {
        QFuture<void> f = state->openProfile(p);
        return waitFor([&] { return f.isFinished(); });
    }
    bool openAndIdle(const Profile &p) {
        // The future of openProfile() can finish while lists still load, so the phase is watched
        // as well.
        return open(p) && waitFor([&] { return state->phase() != LoadPhase::refreshing && state->phase() != LoadPhase::loadingCache; });
    }

    // Waits for a refresh of the state.
    std::optional<RefreshOutcome> refresh() {
        auto run = [](QFuture<RefreshOutcome> f) -> QCoro::Task<RefreshOutcome> { co_return co_await f; };
        return await(run(state->refresh()));
    }

    ~ShellApp() {
        // Requests held at a gate are let go and given time to end before the state they belong to
        // is destroyed.
        for (auto &s : scripts) {
            s->loginGate->open();
            s->downloadGate->open();
        }
        for (auto &s : sources)
            s->gate->open();
        settle(50);
        if (state->hasSettings()) {
            // A copy, since remove() changes the list being walked.
            const QList<Profile> saved = state->profiles().profiles();
            for (const Profile &p : saved)
                await(state->profiles().remove(p.id()));
        }
        // Done by hand because the scripts and sources, declared after the state, would otherwise
        // be destroyed before it.
        state.reset();
    }
};

}  // namespace vexo::test
