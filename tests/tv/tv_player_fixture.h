// The TV player page's test fixture: a page over a fake engine on the manual clock, with every
// service of its own (settings, source, account, adult guard and PIN, download hold, wake lock).
#pragma once

#include "../player/player_test_util.h"
#include "analytics/analytics.h"
#include "core/clock.h"
#include "data/catalog/content_guard.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "platform/lifecycle.h"
#include "player/fake_engine.h"
#include "player/tv_video.h"
#include "support/fake_iptv_source.h"
#include "support/test_support.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_keys.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_overlay.h"
#include "tv/player/tv_player_vod.h"

#include <QSet>
#include <QTemporaryDir>

namespace vexo::test {

using Phase = TvPlayerKeys::Phase;

// Guards the channels named in `guarded`; a zap moves along the list, wrapping, and passes over
// guarded channels while `hidden` is set or when asked to.
struct FakeGuard : ContentGuard {
    QSet<QString> guarded;
    bool hidden = false;
    // A channel is guarded by its exact key, so tests insert "live:2" rather than the bare id "2".
    bool guards(const CatalogItem &item) const override { return guarded.contains(item.key); }
    bool guardsCategory(Section, const QString &) const override { return false; }
    ItemList visibleItems(const ItemList &list) const override { return list; }
    // Finds the current channel by key, then tries the places `step`, 2 × `step` and so on away
    // from it, returning the first one allowed.
    ChannelPtr zapTarget(const std::vector<ChannelPtr> &channels, const ChannelPtr &current, int step,
                         bool skipGuarded = false) const override {
        const int n = int(channels.size());
        // Stays 0 when `current` is not in the list, so the walk then counts from the first
        // channel. With duplicate keys the last match wins.
        int at = 0;
        for (int i = 0; i < n; ++i)
            if (channels[size_t(i)]->key == current->key)
                at = i;
        // Running k up to n brings the walk back to the starting place last, so a list of one
        // channel yields that channel itself unless it is passed over.
        for (int k = 1; k <= n; ++k) {
            // The remainder of a negative number is negative in C++, hence the added n and second
            // remainder. From place 0 of 3 with step -1: -1 % 3 is -1, plus 3 is 2, so the zap
            // wraps to the last channel.
            const ChannelPtr &c = channels[size_t((((at + k * step) % n) + n) % n)];
            if ((skipGuarded || hidden) && guards(*c))
                continue;
            return c;
        }
        // Reached when each place tried was passed over, and for an empty list, where the loop
        // never runs and so never divides by zero.
        return current;
    }
};


// The variants are numbered from 100 whatever the channel: `channel("1", 3)` gets 100 "HD", 101
// "FHD" and 102 "FHD". Two channels therefore share these numbers, and only the key and group key
// tell them apart.
inline ChannelPtr channel(const QString &id, int variants = 1) {
    auto c = std::make_shared<Channel>();
    c->key = "live:" + id;
    c->groupKey = id;
    c->name = "Channel " + id;
    for (int i = 0; i < variants; ++i)
        c->variants.push_back(LiveVariant{100 + i, c->name, i ? "FHD" : "HD", i + 1, std::nullopt});
    return c;
}

// The key and the stream id come from the same number, so `movie(7)` has the key "movie:7" and
// stream id 7.
inline MoviePtr movie(qint64 id) {
    auto m = std::make_shared<Movie>();
    m->key = "movie:" + QString::number(id);
    m->streamId = id;
    m->name = m->title = "Film " + QString::number(id);
    m->containerExtension = "mkv";
    return m;
}

// The result points to a non-const Series, so a test can go on filling it in.
inline std::shared_ptr<Series> series(qint64 id) {
    auto s = std::make_shared<Series>();
    s->key = "series:" + QString::number(id);
    s->seriesId = id;
    s->name = s->title = "Show " + QString::number(id);
    return s;
}

// The playing channel is the same object as the first list entry. With two entries, a step of 1 or
// -1 from it lands on channel 2 either way.
inline TvPlayerScreen liveScreen(int variants = 1) {
    TvPlayerScreen s;
    s.channel = channel("1", variants);
    s.channels = {s.channel, channel("2")};
    return s;
}

inline TvPlayerScreen movieScreen() {
    TvPlayerScreen s;
    s.item = movie(7);
    return s;
}

// The title stays "a.mkv" whatever address is passed.
inline TvPlayerScreen fileScreen(const QString &url = "http://127.0.0.1:1/a.mkv") {
    TvPlayerScreen s;
    s.fileUrl = url;
    s.fileTitle = "a.mkv";
    return s;
}


// One page over a fake engine with every service of its own.
struct Page {
    // Members are destroyed in reverse order, so the manual clock and the fake engines, declared
    // first, outlive everything that may still use them.
    ManualClockScope scope;
    FakeEngineScope fakes;
    // Declared before `settings`, so the folder is removed only after the store writing into it is
    // gone.
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> settings;
    std::shared_ptr<IptvSource> source;
    std::optional<AccountInfo> account;
    AppLifecycle lifecycle;
    // This flag and the ones below are read by the service lambdas at each call, so a test can
    // change them while the page is running.
    bool a11y = false;
    bool downloadsSetUp = true;
    bool activeDownload = false;
    int downloadPauses = 0;
    int downloadResumes = 0;
    // Each wake lock call in order, repeats included, so a test can see redundant calls as well as
    // the latest state.
    QList<bool> wake;
    FakeGuard guard;
    bool pinEntered = true;
    int pinAsks = 0;
    // Null unless a test sets it, and the `user` service then returns null.
    std::unique_ptr<UserStore> user;
    std::shared_ptr<const void> catalogOwner = std::make_shared<int>(0);
    ItemList liveList;  // the catalog's whole live list
    int smallWindowCloses = 0;
    int pops = 0;
    int trackers = 0;
    // The recorder the page talks to (none: one that captures nothing) and other services.
    TvPlayerRecorder *recorder = nullptr;
    // Must be set in `before`, like `recorder`: the constructor calls services() once, right after
    // that hook, and later changes do not reach the controller.
    std::function<void(TvPlayerServices &)> tweak;
    std::unique_ptr<TvPlayerController> c;

    // The settings and source exist before `before` runs, so the hook can replace them or fill
    // them in. The pop handler is set ahead of create(), so a pop during creation is counted too.
    // The first open is left to open().
    explicit Page(TvPlayerScreen screen, const std::function<void(Page &)> &before = {}) {
        settings = std::make_unique<SettingsStore>(dir.filePath("settings.json"), SecureStore(nullptr));
        source = std::make_shared<test::FakeIptvSource>(std::make_shared<test::FakeIptvSource::Script>());
        if (before)
            before(*this);
        c = std::make_unique<TvPlayerController>(std::move(screen), services());
        c->popPage = [this] { ++pops; };
        c->create();
    }
    ~Page() {
        // The controller goes first because its services capture this Page. The spin then runs
        // while the clock, engine and other members are still alive.
        c.reset();
        test::spin();
    }

    // The lambdas capture `this` and read the members when called, so the Page must outlive
    // whatever holds the returned services.
    TvPlayerServices services() {
        TvPlayerServices s;
        s.settings = [this] { return settings.get(); };
        s.user = [this] { return user.get(); };
        s.source = [this] { return source; };
        s.account = [this] { return account; };
        s.downloads.available = [this] { return downloadsSetUp; };
        s.downloads.hasActive = [this] { return activeDownload; };
        s.downloads.pauseForPlayback = [this] { ++downloadPauses; };
        s.downloads.resumeAfterPlayback = [this] { ++downloadResumes; };
        s.wakeLock = [this](bool on) { wake << on; };
        s.accessibleNavigation = [this] { return a11y; };
        s.lifecycle = &lifecycle;
        s.closeSmallWindow = [this] { ++smallWindowCloses; };
        s.makeVideo = [] { return std::make_shared<MediaKitVideo>(); };
        // Counts the request and hands back a null tracker.
        s.tracker = [this](int) {
            ++trackers;
            return std::unique_ptr<PlaybackTracker>();
        };
        s.guard = [this]() -> const ContentGuard * { return &guard; };
        // Keeps the list's order and drops guarded channels only while `hidden` is set, except the
        // one playing. With channel 2 guarded and hidden, watching 1 gives {1}, while watching 2
        // gives {1, 2}.
        s.shownChannels = [this](const std::vector<ChannelPtr> &list, const ChannelPtr &current) {
            std::vector<ChannelPtr> out;
            for (const ChannelPtr &c : list)
                if (!guard.hidden || !guard.guards(*c) || (current && c->key == current->key))
                    out.push_back(c);
            return out;
        };
        // Answers without showing a PIN pad: the ask is counted and `pinEntered` is the result.
        s.adultGate = [this](ItemPtr) -> QCoro::Task<bool> {
            ++pinAsks;
            co_return pinEntered;
        };
        s.liveChannels = [this]() -> std::pair<ItemList, std::shared_ptr<const void>> {
            return {liveList, catalogOwner};
        };
        s.platformTag = "android-tv";
        s.recorder = recorder;
        // Runs last, so it can override any service set above.
        if (tweak)
            tweak(s);
        return s;
    }

    ManualClock &clock() { return scope.clock; }
    FakeEngine *engine() { return fakes.last(); }
    TvPlayerState &s() { return c->state(); }
    TvVideo *video() { return c->video(); }

    // The first frame: the first open runs and finishes.
    void open() {
        c->firstFrame();
        test::spin();
    }
    void advance(qint64 ms) {
        clock().advance(ms);
        test::spin();
    }
    // Whole ticks of the page's one-second timer, `each` run after every tick.
    void ticks(int n, const std::function<void()> &each = {}) {
        // Separate one-second steps, not one long jump, let `each` see the state between ticks.
        for (int i = 0; i < n; ++i) {
            advance(1000);
            if (each)
                each();
        }
    }
    bool key(int k, Phase phase = Phase::down) { return c->key(k, int(phase)); }
    bool pausedEngine() { return engine()->value("pause") == "yes"; }
};

// The tick on which `happened` first holds, counting from 1; 0 when it never did in `limit`.
inline int tickWhen(Page &p, int limit, const std::function<bool()> &happened) {
    // The condition is tested only after a tick, so one that already held beforehand gives 1, not
    // 0.
    for (int i = 1; i <= limit; ++i) {
        p.advance(1000);
        if (happened())
            return i;
    }
    return 0;
}


}  // namespace vexo::test
