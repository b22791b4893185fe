// The player screen model over fake engines on the manual clock, and the app opened on a fake
// provider, as the screen tests share them.
#pragma once

#include "data/stores/profile_store.h"
#include "player/fake_engine.h"
#include "player_test_util.h"
#include "state/app_state.h"
#include "support/fake_iptv_source.h"
#include "support/test_support.h"
#include "ui/player/player_screen_model.h"
#include "ui/shell/page_routes.h"

#include <QQuickItem>

#include <functional>
#include <memory>
#include <vector>

namespace vexo::test {

inline Profile fakeProfile(const QString &id) {
    return Profile(id, id, "http://127.0.0.1:1", "user", "pass", ProfileKind::xtream);
}

inline PageRoute liveRoute(const std::vector<ChannelPtr> &channels) {
    PageRoute r{QString::fromLatin1(route::player), channels.front(), {}, std::nullopt, false};
    r.list.assign(channels.begin(), channels.end());
    return r;
}

inline PageRoute vodRoute(const VodTarget &target, const ItemList &list = {}) {
    PageRoute r{QString::fromLatin1(route::player), target.item, list, std::nullopt, false};
    r.vod = std::make_shared<VodTarget>(target);
    return r;
}

// A started screen on a route; it closes when it goes.
struct FakeScreen {
    ManualClockScope scope;
    FakeEngineScope fakes;
    QQuickItem view;
    PlayerScreenModel model;
    ManualClock &clock() { return scope.clock; }
    FakeEngine *engine() { return fakes.last(); }

    explicit FakeScreen(const PageRoute &route, QSizeF size = {}) {
        if (!size.isEmpty())
            view.setSize(size);
        model.setRoute(QVariant::fromValue(route));
        model.setView(&view);
        model.start();
        pump(clock(), 50);
    }
    // The first frame shown and playing at `atMs`.
    void showPlaying(qint64 atMs = 0, qint64 settleMs = 50) {
        engine()->showFirstFrame();
        engine()->setPlayback(true, false, atMs);
        pump(clock(), settleMs);
    }
    ~FakeScreen() {
        model.closeNow();
        pump(clock(), 1000);
    }
};

// Saves `profiles`, makes every source a fake over `script` and opens the first profile; true
// once the open finished and `ready` holds.
inline bool openFakeProvider(const std::shared_ptr<FakeIptvSource::Script> &script, const QList<Profile> &profiles,
                             const std::function<bool()> &ready) {
    AppState *s = AppState::instance();
    s->sourceFactory = [script](const Profile &) { return std::make_shared<FakeIptvSource>(script); };
    if (!await(s->init()))
        return false;
    for (const Profile &p : profiles) {
        const auto written = await(s->profiles().upsert(p));
        if (!written || written->has_value())
            return false;
    }
    QFuture<void> f = s->openProfile(profiles.front());
    return waitFor([&] { return f.isFinished() && ready(); }, 10000);
}

inline void removeSavedProfiles() {
    AppState *s = AppState::instance();
    const QList<Profile> saved = s->profiles().profiles();
    for (const Profile &p : saved)
        await(s->profiles().remove(p.id()));
}

}  // namespace vexo::test
