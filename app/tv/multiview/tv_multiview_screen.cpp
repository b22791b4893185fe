/*
 * Runs the page where up to four live channels play side by side, with sound from the focused tile
 * alone. Keys and taps lead to pick(), zap() or options(), which hand a channel to assign(); that
 * checks the account's limit and calls open() to start the tile's video. A one-second ticker
 * watches the tiles and reopens a stream that ended, failed or stalled. Hiding the app, the sleep
 * timer and the adult lock go through stopAll(), and reopenStopped() brings the tiles back. Since
 * opens and dialogs are awaited, code after each wait checks that the page and its tile are still
 * the ones it began with.
 */
#include "tv/multiview/tv_multiview_screen.h"

#include "tv/player/tv_side_list.h"

#include "core/clock.h"
#include "data/catalog/content_guard.h"
#include "data/iptv_source.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "player/sleep_timer.h"
#include "player/tv_video.h"
#include "state/nav/navigator.h"
#include "tv/player/tv_side_list.h"
#include "tv/shell/tv_root_model.h"
#include "tv/toolkit/tv_adult_pin.h"
#include "tv/toolkit/tv_keys.h"
#include "tv/toolkit/tv_watched.h"

#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

#include <cmath>

namespace vexo {

using namespace Qt::StringLiterals;

namespace {

// The ticker fires once a second, so the tick counts below read as seconds.
constexpr qint64 kTickMs = 1000;
constexpr qint64 kChromeMs = 5000;
constexpr qint64 kNoteMs = 4000;
// A position must move by more than this between two ticks to count as playing on.
constexpr qint64 kProgressMs = 300;
// A stream that claims to play is given up after eight still ticks; one that reports buffering
// gets ten.
constexpr int kStallTicks = 8;
constexpr int kStallTicksBuffering = 10;
constexpr int kErrorTicks = 3;
// Reopens in a row without progress before a tile is shown as failed.
constexpr int kReopens = 3;
// Slack for comparing tile edges, so rounding in the layout ratios does not make two touching
// tiles look overlapped or apart.
constexpr double kEps = 0.001;

const QUrl kPage(u"qrc:/qt/qml/Vexo/tv/multiview/TvMultiviewScreen.qml"_s);

QString noAccountNote() {
    return tr2(u"Add an IPTV account to play channels, movies and series."_s,
               u"Kanal, film ve dizi oynatmak için bir IPTV hesabı ekleyin."_s);
}

}  // namespace

// Used by move() to recognise a step straight back. The case for right breaks out to the shared
// return at the end, so every path yields a value.
TvMvDirection tvMvOpposite(TvMvDirection d) {
    switch (d) {
    case TvMvDirection::up:
        return TvMvDirection::down;
    case TvMvDirection::down:
        return TvMvDirection::up;
    case TvMvDirection::left:
        return TvMvDirection::right;
    case TvMvDirection::right:
        break;
    }
    return TvMvDirection::left;
}

// Finds the tile an arrow key leads to. In a plain two by two grid, going right from tile 0 finds
// tile 1 (gap 0, shared height, rank 1) and tile 3 (gap 0, no shared height, rank 2), so tile 1
// wins. Returns none at the edge of the page or for an index outside the list.
std::optional<int> tvMultiviewNeighbour(const std::vector<MvRect> &rects, int from, TvMvDirection direction,
                                        std::optional<int> preferred) {
    if (from < 0 || from >= int(rects.size()))
        return std::nullopt;
    const MvRect &c = rects[size_t(from)];
    const bool horizontal = direction == TvMvDirection::left || direction == TvMvDirection::right;
    struct Best {
        int index;
        int rank;
        double gap;
        double offset;
    };
    std::optional<Best> best;
    for (int i = 0; i < int(rects.size()); ++i) {
        if (i == from)
            continue;
        const MvRect &t = rects[size_t(i)];
        double gap = 0;
        switch (direction) {
        case TvMvDirection::up:
            gap = c.top - t.bottom;
            break;
        case TvMvDirection::down:
            gap = t.top - c.bottom;
            break;
        case TvMvDirection::left:
            gap = c.left - t.right;
            break;
        case TvMvDirection::right:
            gap = t.left - c.right;
            break;
        }
        // The gap is the distance from the starting tile's edge to the candidate's facing edge; a
        // negative one means the candidate is not wholly on that side.
        if (gap < -kEps)
            continue;
        // The shared extent across the direction of travel: height for left and right, width for
        // up and down. It is zero or negative when the two tiles only meet diagonally.
        const double overlap = horizontal ? std::min(c.bottom, t.bottom) - std::max(c.top, t.top)
                                          : std::min(c.right, t.right) - std::max(c.left, t.left);
        const double offset = horizontal ? std::abs((c.top + c.bottom) / 2 - (t.top + t.bottom) / 2)
                                         : std::abs((c.left + c.right) / 2 - (t.left + t.right) / 2);
        // Rank 0 is the preferred tile if it shares an edge range, 1 any other tile that does, 2 a
        // diagonal one. With one tall tile left and two stacked on the right, going left from the
        // lower one and then right again returns to the lower one, although both have the same gap
        // and offset.
        const int rank = overlap > kEps ? (preferred && *preferred == i ? 0 : 1) : 2;
        const Best cand{i, rank, gap, offset};
        bool better = !best;
        // Rank decides first, then the gap, then the distance between centres. On a full tie the
        // earlier index stays, as a later tile must be strictly better.
        if (best) {
            if (rank != best->rank)
                better = rank < best->rank;
            else if (std::abs(gap - best->gap) > kEps)
                better = gap < best->gap;
            else
                better = offset < best->offset - kEps;
        }
        if (better)
            best = cand;
    }
    if (!best)
        return std::nullopt;
    return best->index;
}

// Indexes count from 0 and names from 1, so index 0 is Screen 1.
QString tvMultiviewScreenName(int index) {
    return tr2(u"Screen "_s + QString::number(index + 1), QString::number(index + 1) + u". Ekran"_s);
}

// A limit of 1 is spelled out as "one stream" in the English text only; the Turkish text puts the
// number in for every limit.
QString tvMultiviewLimitNote(int max) {
    const QString phrase = max == 1 ? u"one stream"_s : QString::number(max) + u" streams"_s;
    return tr2(u"Your account allows "_s + phrase + u" at a time. Clear a screen to add another channel."_s,
               u"Hesabınız aynı anda "_s + QString::number(max) +
                   u" yayına izin veriyor. Başka bir kanal eklemek için önce bir ekranı boşaltın."_s);
}

TvMultiviewServices TvMultiviewServices::standard() {
    TvMultiviewServices s;
    s.player = TvPlayerServices::standard();
    s.player.adultGate = nullptr;  // asked with the page as context below
    // Asks for a channel in the player's side list and turns the answer into a pick; a closed list
    // or an item that is not a channel gives none.
    s.pick = [](QQuickItem *context, ChannelPtr current) -> QCoro::Task<std::optional<TvPlayerPick>> {
        // The side list without action rows; a channel comes with its category's channels.
        TvSideListSetup setup;
        setup.current = current;
        setup.live = true;
        const std::optional<PlayerPick> pick = co_await showTvSideList(context, std::move(setup));
        const ChannelPtr channel = pick ? std::dynamic_pointer_cast<const Channel>(pick->item) : nullptr;
        if (!channel)
            co_return std::nullopt;
        TvPlayerPick p;
        p.item = channel;
        p.channels = pick->channels;
        co_return p;
    };
    s.options = &showTvMultiviewOptions;
    s.gateUp = [] { return AdultLock::instance()->gateUp(); };
    s.gatePassed = []() -> QCoro::Task<> { co_await AdultLock::instance()->gatePassed(); };
    s.askPin = [](QQuickItem *context) -> QCoro::Task<bool> {
        co_return co_await tvAskAdultPin(context, tr2(u"Enter the PIN for adult content."_s, u"Yetişkin içerik için PIN'i girin."_s));
    };
    s.appShown = [] { AdultLock::instance()->appShown(); };
    return s;
}

// Each slot gets a tile object here, and fresh() replaces it by another, so a slot is never null
// and the other methods read it unchecked. The given channel is only kept; firstFrame() opens it.
TvMultiviewModel::TvMultiviewModel(ChannelPtr channel, std::vector<ChannelPtr> channels, TvMultiviewServices services,
                                   QObject *parent)
    : QObject(parent), m_channel(std::move(channel)), m_channels(std::move(channels)), m_s(std::move(services)) {
    for (auto &t : m_tiles)
        t = std::make_shared<TvMvTile>();
    m_count = multiviewStoredCount(settings());
    m_chromeTimer = Clock::timer();
    m_noteTimer = Clock::timer();
    m_ticker = Clock::timer();
}

TvMultiviewModel::~TvMultiviewModel() { dispose(); }

SettingsStore *TvMultiviewModel::settings() const { return m_s.player.settings ? m_s.player.settings() : nullptr; }

bool TvMultiviewModel::hasSource() const { return m_s.player.source && m_s.player.source(); }

// Runs once. The flag also tells dispose() whether a wake lock was taken and has to be given back.
void TvMultiviewModel::start() {
    if (m_started)
        return;
    m_started = true;
    if (m_s.player.closeSmallWindow)
        m_s.player.closeSmallWindow();
    if (m_s.player.wakeLock)
        m_s.player.wakeLock(true);
    startTicker();
    m_links << connect(SleepTimer::instance(), &SleepTimer::fired, this, &TvMultiviewModel::onSleep);
    // On desktop these signals are not connected, so hiding the window does not stop the tiles
    // there.
    if (m_s.player.lifecycle && m_s.player.platformTag != u"desktop"_s) {
        m_links << connect(m_s.player.lifecycle, &AppLifecycle::hidden, this, &TvMultiviewModel::onAppHidden);
        m_links << connect(m_s.player.lifecycle, &AppLifecycle::shown, this, &TvMultiviewModel::onAppShown);
    }
    m_links << connect(AdultLock::instance(), &AdultLock::changed, this, &TvMultiviewModel::onAdultLock);
    showChrome();
}

// Holds the first stream back until the page has drawn once. Later calls do nothing, and a channel
// already put into tile 0 is kept.
void TvMultiviewModel::firstFrame() {
    if (!shown() || m_firstFramed)
        return;
    m_firstFramed = true;
    if (!m_sleepStopped && m_s.player.wakeLock)
        m_s.player.wakeLock(true);
    if (m_channel && !m_tiles[0]->channel) {
        // Set before assign() so that zapping from the first channel stays within the list it came
        // with.
        m_tiles[0]->channels = m_channels;
        assign(0, m_channel);
    }
}

// Reached from the route's release and again from the destructor, so the second call must find
// nothing left to do.
void TvMultiviewModel::dispose() {
    if (m_disposed)
        return;
    const bool wasStarted = m_started;
    m_disposed = true;
    m_chromeTimer->stop();
    m_noteTimer->stop();
    m_ticker->stop();
    for (const auto &c : m_links)
        disconnect(c);
    m_links.clear();
    for (auto &t : m_tiles) {
        // An open() still waiting for this tile sees the changed number, or the disposed flag, and
        // leaves the released video alone.
        ++t->generation;
        if (t->video)
            t->video->dispose();
        t->video.reset();
    }
    // A model deleted before start() never took the lock, so it must not release one.
    if (wasStarted && m_s.player.wakeLock)
        m_s.player.wakeLock(false);
}

// Each firing arms the next one before it does its work; the check for a disposed page ends the
// chain.
void TvMultiviewModel::startTicker() {
    m_ticker->start(kTickMs, [this] {
        if (m_disposed)
            return;
        startTicker();
        tick();
    });
}

// The page draws its tiles from the revision, so a change made without this call may stay unseen.
void TvMultiviewModel::redraw() {
    ++m_revision;
    Q_EMIT changed();
}

// Tile rectangles for the current count, from the saved layout and its ratios; without a settings
// store, the first layout for that count.
std::vector<MvRect> TvMultiviewModel::rects() const {
    const SettingsStore *st = settings();
    if (!st)
        return multiviewLayouts(m_count).front().rects();
    return multiviewLayoutFor(st, m_count).build(multiviewRatiosFor(st, m_count));
}

// Counts the tiles in use that hold a channel, failed and stopped ones included, so those still
// take up a place in the account's limit.
int TvMultiviewModel::active() const {
    int n = 0;
    for (int i = 0; i < m_count; ++i)
        n += bool(m_tiles[size_t(i)]->channel);
    return n;
}

// Returns 0 when the limit is unknown or not positive, and callers take 0 as no limit.
int TvMultiviewModel::maxConn() const {
    const std::optional<AccountInfo> a = m_s.player.account ? m_s.player.account() : std::nullopt;
    return a && a->maxConnections && *a->maxConnections > 0 ? *a->maxConnections : 0;
}

bool TvMultiviewModel::full() const { return maxConn() > 0 && active() >= maxConn(); }

// True as soon as one tile in use holds a guarded channel; without a guard nothing asks.
bool TvMultiviewModel::asksPin() const {
    const ContentGuard *g = m_s.player.guard ? m_s.player.guard() : nullptr;
    if (!g)
        return false;
    for (int i = 0; i < m_count; ++i)
        if (const ChannelPtr &c = m_tiles[size_t(i)]->channel; c && g->guards(*c))
            return true;
    return false;
}

// --- Chrome and notes.

void TvMultiviewModel::showChrome() {
    // Every call begins the five seconds anew, so the chrome stays up while keys keep coming.
    m_chromeTimer->stop();
    if (!m_chromeVisible) {
        m_chromeVisible = true;
        redraw();
    }
    m_chromeTimer->start(kChromeMs, [this] {
        // With no channel on the page, or after the sleep timer, the chrome stays up. Nothing arms
        // the timer again from here; the next showChrome() does.
        if (!shown() || active() == 0 || m_sleepStopped)
            return;
        m_chromeVisible = false;
        redraw();
    });
}

// There is one note at a time: a new text replaces the old at once, and the timer clears it later.
void TvMultiviewModel::say(const QString &text) {
    m_note = text;
    m_noteTimer->start(kNoteMs, [this] {
        m_note.clear();
        redraw();
    });
    redraw();
}

// --- Assigning and opening.

bool TvMultiviewModel::mayFill(const TvMvTile &t) {
    // Callers may go on only when this returns true; on false the reason is already on screen as a
    // note.
    if (!hasSource()) {
        say(noAccountNote());
        return false;
    }
    // A tile that plays may always change; an empty one adds a stream.
    if (!t.channel && full()) {
        say(tvMultiviewLimitNote(maxConn()));
        return false;
    }
    return true;
}

QCoro::Task<> TvMultiviewModel::assign(int index, ChannelPtr channel) {
    std::shared_ptr<TvMvTile> t = m_tiles[size_t(index)];
    if (!mayFill(*t))
        co_return;
    // Choosing the channel that already plays leaves its stream untouched. If that tile failed or
    // was stopped, the same choice goes on and opens it again.
    if (t->channel && t->channel->key == channel->key && !t->failed && !t->stopped && t->video)
        co_return;
    t->channel = channel;
    t->failed = false;
    t->stopped = false;
    // A chosen channel starts with all its reopens, whatever the one before used up.
    t->reopens = 0;
    redraw();
    SettingsStore *st = settings();
    UserStore *user = m_s.player.user ? m_s.player.user() : nullptr;
    // Goes into the recent channels only when the user lets history be recorded, and before it is
    // known whether the stream opens.
    if (st && st->recordHistory() && user)
        user->addRecent(RecentEntry{channel->key, Clock::nowMs(), std::nullopt, std::nullopt});
    showChrome();
    co_await open(index);
}

// Starts or restarts the stream of the tile's channel. It does not touch reopens, because
// reconnect() counts its attempts there across several opens.
QCoro::Task<> TvMultiviewModel::open(int index) {
    std::shared_ptr<TvMvTile> t = m_tiles[size_t(index)];
    std::shared_ptr<IptvSource> source = m_s.player.source ? m_s.player.source() : nullptr;
    if (!t->channel || !source || m_disposed)
        co_return;
    // The video is made once per tile and used again for later channels, so its signal is
    // connected once as well.
    if (!t->video) {
        t->video = m_s.player.makeVideo ? m_s.player.makeVideo() : std::make_shared<MediaKitVideo>();
        // The tiles draw from the revision: a buffering change must move it, or the spinner
        // would stay (or stay away) until something else redraws the page.
        std::weak_ptr<TvMvTile> weak = t;
        // The tile owns the video and the video's connection owns this function; a shared pointer
        // in it would keep all of them alive for good, hence the weak one. Changes other than
        // buffering emit the signal without moving the revision.
        m_links << connect(t->video.get(), &TvVideo::changed, this, [this, weak] {
            const std::shared_ptr<TvMvTile> tile = weak.lock();
            const bool buffering = tile && tile->video && tile->video->buffering();
            if (tile && buffering != tile->shownBuffering) {
                tile->shownBuffering = buffering;
                redraw();
                return;
            }
            Q_EMIT changed();
        });
    }
    // Numbers this attempt. If the tile is at 3 when a second open() makes it 4, the first one
    // finds 4 after its wait and gives up, so the newer open decides the tile's state.
    const int gen = ++t->generation;
    t->opening = true;
    // The new stream may start at any position, so the health check must take a new starting value
    // instead of comparing with the old stream.
    t->lastPosition.reset();
    t->progressed = false;
    t->stillTicks = 0;
    t->errorTicks = 0;
    // Sets the volume before the stream opens, so a tile without focus does not sound for a
    // moment.
    applyAudio();
    redraw();
    std::shared_ptr<TvVideo> video = t->video;
    QPointer<TvMultiviewModel> self(this);
    QString url;
    // If the address lookup throws, or the channel has no variants, the address stays empty and
    // the tile is marked failed further down.
    try {
        if (!t->channel->variants.empty())
            url = source->liveUrl(t->channel->variants.front().streamId);
    } catch (...) {
    }
    if (!url.isEmpty()) {
        try {
            co_await video->open(url, true);
        } catch (...) {
        }
    }
    // The page may be gone after the wait, so the guarded pointer is tested before any member is
    // read. The other tests catch a closed page, a newer open or a stop, and a tile that was
    // emptied or replaced.
    if (!self || m_disposed || t->generation != gen || t->video != video || m_tiles[size_t(index)] != t)
        co_return;
    t->opening = false;
    // No address to open: no player error would ever come, so the tile says so at once.
    if (url.isEmpty())
        t->failed = true;
    // Covers an open begun while the app is hidden or after the sleep timer: the stream is stopped
    // at once and marked, so that reopenStopped() starts it later.
    if (m_hidden || m_sleepStopped) {
        t->stopped = true;
        video->stop();
    }
    applyAudio();
    redraw();
}

// Goes over all four slots, and the focused one alone gets full volume. Whatever moves the focus
// has to call this.
void TvMultiviewModel::applyAudio() {
    for (int i = 0; i < 4; ++i)
        if (const auto &v = m_tiles[size_t(i)]->video)
            v->setVolume(i == m_focused ? 1.0 : 0.0);
}

// --- Health check.

void TvMultiviewModel::tick() {
    // While the page is hidden, asleep or waiting for a PIN the tiles are stopped on purpose, and
    // the check would take that for a stall.
    if (!shown() || m_hidden || m_sleepStopped || m_askingPin)
        return;
    for (int i = 0; i < m_count; ++i) {
        TvMvTile &t = *m_tiles[size_t(i)];
        if (!t.channel || !t.video || t.opening || t.failed || t.stopped)
            continue;
        TvVideo &v = *t.video;
        const qint64 pos = v.position();
        // The first look only records the position. From 10000, a position of 10300 still counts
        // as standing still and 10301 as progress; a jump backwards counts as standing still.
        if (!t.lastPosition || pos > *t.lastPosition + kProgressMs) {
            if (t.lastPosition) {
                t.progressed = true;
                // A stream that moves again has recovered, so its next trouble gets all the
                // reopens again.
                t.reopens = 0;
            }
            t.lastPosition = pos;
            t.stillTicks = 0;
        } else {
            ++t.stillTicks;
        }
        // Counts ticks in a row with an error and no playback; one tick without that sets it back
        // to 0, so a brief error that the player survives does no harm.
        if (v.lastError() && !v.playing())
            ++t.errorTicks;
        else
            t.errorTicks = 0;
        // Counts only once the stream has moved, so a slow start is not taken for a stall. Stuck
        // at one position while playing, it is reopened at the eighth still tick, while buffering
        // at the tenth.
        const bool stalled = t.progressed && (v.playing() || v.buffering()) &&
                             t.stillTicks >= (v.buffering() ? kStallTicksBuffering : kStallTicks);
        // A live channel has no proper end, so a completed stream is reopened like a broken one.
        if (v.completed() || t.errorTicks >= kErrorTicks || stalled)
            reconnect(i);
    }
}

void TvMultiviewModel::reconnect(int index) {
    TvMvTile &t = *m_tiles[size_t(index)];
    // With reopens at 0, 1 and 2 the stream is opened again; at 3 the tile fails and waits for a
    // retry or another channel.
    if (t.reopens < kReopens) {
        ++t.reopens;
        open(index);
        return;
    }
    t.failed = true;
    redraw();
}

// --- Stopping and resuming.

void TvMultiviewModel::stopAll() {
    for (int i = 0; i < m_count; ++i) {
        TvMvTile &t = *m_tiles[size_t(i)];
        if (!t.channel || !t.video)
            continue;
        // Channel and video stay in the tile; this mark is what reopenStopped() looks for.
        t.stopped = true;
        // Makes an open() still under way give up, so it cannot clear or change the state set
        // here.
        ++t.generation;
        t.opening = false;
        t.video->stop();
    }
}

void TvMultiviewModel::reopenStopped() {
    for (int i = 0; i < m_count; ++i) {
        TvMvTile &t = *m_tiles[size_t(i)];
        if (!t.stopped || !t.channel)
            continue;
        // Cleared before opening, because open() may set it again when the page is hidden or
        // asleep.
        t.stopped = false;
        open(i);
    }
}

void TvMultiviewModel::onAppHidden() {
    if (m_hidden || !shown())
        return;
    // Set before the tiles stop; it also keeps a second hidden signal from stopping them again.
    m_hidden = true;
    stopAll();
    redraw();
}

void TvMultiviewModel::onAppShown() {
    // Called even when this page was not marked hidden, and before gateUp() is read below.
    if (m_s.appShown)
        m_s.appShown();
    if (!m_hidden || !shown())
        return;
    // Must be cleared before anything reopens, or open() would stop each stream again.
    m_hidden = false;
    // With a guarded channel on the page, or the gate up, nothing plays until askPinAgain() has
    // been passed; it reopens the tiles itself.
    if (asksPin() || (m_s.gateUp && m_s.gateUp())) {
        askPinAgain();
        return;
    }
    if (!m_sleepStopped)
        reopenStopped();
    redraw();
}

// Stops every tile, lets the screen sleep and keeps the chrome up with a note. The page stays like
// this until wake().
void TvMultiviewModel::onSleep() {
    if (!shown())
        return;
    m_sleepStopped = true;
    stopAll();
    if (m_s.player.wakeLock)
        m_s.player.wakeLock(false);
    // Without this, a hide already under way would still be pending while the chrome has to stay.
    m_chromeTimer->stop();
    m_chromeVisible = true;
    say(tr2(u"Sleep timer stopped playback."_s, u"Uyku zamanlayıcısı oynatmayı durdurdu."_s));
}

void TvMultiviewModel::wake() {
    // Has to come before reopenStopped(), because open() stops whatever it opens while this flag
    // is set.
    m_sleepStopped = false;
    if (m_s.player.wakeLock)
        m_s.player.wakeLock(true);
    reopenStopped();
    showChrome();
    redraw();
}

void TvMultiviewModel::onAdultLock() {
    // While hidden nothing is asked; onAppShown() makes the same check when the app comes back.
    if (!shown() || m_hidden || m_askingPin)
        return;
    if (asksPin() || (m_s.gateUp && m_s.gateUp()))
        askPinAgain();
}

// Stops the tiles, waits for the app's gate if it is up, then asks the page's own PIN if a guarded
// channel is on it. A refusal closes the page.
QCoro::Task<> TvMultiviewModel::askPinAgain() {
    if (m_askingPin)
        co_return;
    QPointer<TvMultiviewModel> self(this);
    // Set before the first wait, so another lock signal cannot start a second prompt, and the
    // health check rests meanwhile.
    m_askingPin = true;
    stopAll();
    redraw();
    if (m_s.gateUp && m_s.gateUp() && m_s.gatePassed)
        co_await m_s.gatePassed();
    if (!self || !shown())
        co_return;
    bool passed = true;
    // Looked up after the gate has passed, not before. With no way to ask, the answer counts as
    // refused.
    if (asksPin())
        passed = m_s.askPin ? co_await m_s.askPin(view) : false;
    if (!self || !shown())
        co_return;
    if (!passed) {
        if (closePage)
            closePage();
        co_return;
    }
    m_askingPin = false;
    // After the sleep timer the tiles stay stopped even with the right PIN; wake() starts them.
    if (!m_sleepStopped)
        reopenStopped();
    showChrome();
    redraw();
}

// --- Tile operations.

void TvMultiviewModel::fresh(int index) {
    // Puts a new tile object in the slot instead of emptying the old one. A dialog or open still
    // holding the old pointer sees that the slot no longer matches and drops its result.
    std::shared_ptr<TvMvTile> &t = m_tiles[size_t(index)];
    ++t->generation;
    if (t->video)
        t->video->dispose();
    t = std::make_shared<TvMvTile>();
}

void TvMultiviewModel::focusTile(int index) {
    showChrome();
    if (index < 0 || index >= m_count)
        return;
    m_focused = index;
    // Only a step by arrow key leaves a way back; after a direct jump the next arrow goes by
    // position alone.
    m_cameFrom.reset();
    // The maximized view follows the focus, and ends if the newly focused tile has no channel to
    // show.
    if (m_maximized) {
        if (m_tiles[size_t(index)]->channel)
            m_maximized = index;
        else
            m_maximized.reset();
    }
    applyAudio();
    redraw();
}

void TvMultiviewModel::toggleMaximized(int index) {
    // An empty tile cannot be maximized, but leaving the maximized view works from any tile.
    if (!m_maximized && !m_tiles[size_t(index)]->channel)
        return;
    m_maximized = m_maximized ? std::nullopt : std::optional<int>(index);
    m_focused = index;
    applyAudio();
    redraw();
}

void TvMultiviewModel::clear(int index) {
    // Copied before the tile is replaced, as the note below still needs its name.
    const ChannelPtr c = m_tiles[size_t(index)]->channel;
    if (!c)
        return;
    fresh(index);
    if (m_maximized == index)
        m_maximized.reset();
    redraw();
    say(tr2(u"Removed "_s + c->name, c->name + u" kaldırıldı"_s));
}

void TvMultiviewModel::retry(int index) {
    TvMvTile &t = *m_tiles[size_t(index)];
    if (!t.channel)
        return;
    t.failed = false;
    t.stopped = false;
    // A retry by the user gets all the automatic reopens again.
    t.reopens = 0;
    redraw();
    open(index);
}

void TvMultiviewModel::setCount(int n) {
    n = multiviewCountOf(n);
    // Going from four tiles to two releases the videos of tiles 2 and 3, so their channels no
    // longer count towards the limit and are not restored later.
    for (int i = n; i < 4; ++i)
        fresh(i);
    m_count = n;
    // The focused tile may just have gone; tile 0 exists for every count.
    if (m_focused >= n)
        m_focused = 0;
    m_cameFrom.reset();
    m_maximized.reset();
    applyAudio();
    redraw();
}

// Returns false when the key was used up by leaving the maximized view, and true when the page
// itself may close.
bool TvMultiviewModel::back() {
    if (m_maximized) {
        m_maximized.reset();
        applyAudio();
        showChrome();
        redraw();
        return false;
    }
    return true;
}

// --- Focus and keys.

void TvMultiviewModel::move(TvMvDirection d) {
    showChrome();
    if (m_maximized)
        return;
    // Only a step straight back prefers the tile it came from: right after left, but not down
    // after left.
    const std::optional<int> preferred =
        m_lastMove && *m_lastMove == tvMvOpposite(d) ? m_cameFrom : std::nullopt;
    const std::optional<int> to = tvMultiviewNeighbour(rects(), m_focused, d, preferred);
    if (!to)
        return;
    // Stored before the focus moves, as it names the tile being left.
    m_cameFrom = m_focused;
    m_lastMove = d;
    m_focused = *to;
    applyAudio();
    redraw();
}

bool TvMultiviewModel::key(int k, int phase) {
    // OK acts on release, because only then is it clear that it was not held. The first repeat
    // opens the options, and the release that follows does nothing.
    if (tvIsOkKey(k)) {
        if (phase == down) {
            m_okDown = true;
            m_okHeld = false;
        } else if (phase == repeat) {
            if (m_okDown && !m_okHeld) {
                m_okHeld = true;
                options();
            }
        } else {
            // A release counts only if its press arrived here, so letting go of an OK pressed in a
            // dialog does not open the picker.
            if (m_okDown && !m_okHeld)
                onOk();
            m_okDown = m_okHeld = false;
        }
        return true;
    }
    const bool isDown = phase == down;
    if (tvIsMenuKey(k) || k == Qt::Key_Info) {
        if (phase == up)
            return false;
        if (isDown)
            options();
        return true;
    }
    std::optional<TvMvDirection> dir;
    switch (k) {
    case Qt::Key_Left:
        dir = TvMvDirection::left;
        break;
    case Qt::Key_Right:
        dir = TvMvDirection::right;
        break;
    case Qt::Key_Up:
        dir = TvMvDirection::up;
        break;
    case Qt::Key_Down:
        dir = TvMvDirection::down;
        break;
    default:
        break;
    }
    if (dir || tvDigitOf(k) || k == Qt::Key_ChannelUp || k == Qt::Key_ChannelDown || k == Qt::Key_MediaPlay ||
        k == Qt::Key_MediaTogglePlayPause) {
        if (phase == up)
            return false;
        // Repeats are taken but ignored, so a held arrow moves one tile and a held channel key
        // changes one channel.
        if (!isDown)
            return true;
        if (dir)
            move(*dir);
        else if (const std::optional<int> digit = tvDigitOf(k)) {
            // Digit 1 is tile 0. With two tiles, 0 and 3 to 9 do nothing, yet the key still counts
            // as handled.
            if (*digit >= 1 && *digit - 1 < m_count)
                focusTile(*digit - 1);
        } else if (k == Qt::Key_ChannelUp || k == Qt::Key_ChannelDown)
            zap(k == Qt::Key_ChannelUp ? 1 : -1);
        else if (m_sleepStopped)
            wake();
        return true;
    }
    return false;
}

void TvMultiviewModel::onOk() {
    showChrome();
    // After the sleep timer the first OK only starts the tiles again; the next one opens the
    // picker.
    if (m_sleepStopped) {
        wake();
        return;
    }
    pick(m_focused);
}

// A tap on another tile gives it the focus, and a tap on the focused one opens the picker. A
// secondary tap focuses first, because options() works on the focused tile.
void TvMultiviewModel::tap(int index, bool secondary) {
    if (index < 0 || index >= m_count)
        return;
    if (secondary) {
        focusTile(index);
        options();
    } else if (index == m_focused) {
        pick(index);
    } else {
        focusTile(index);
    }
}

// Changes the focused tile to the channel a step away. The index and tile are kept from the start,
// as the focus may move while a PIN is asked.
QCoro::Task<> TvMultiviewModel::zap(int step) {
    showChrome();
    const int index = m_focused;
    std::shared_ptr<TvMvTile> t = m_tiles[size_t(index)];
    if (!t->channel || m_dialogOpen)
        co_return;
    // The list the channel was picked from comes first; all live channels serve only when the tile
    // has none.
    std::vector<ChannelPtr> list = t->channels;
    std::shared_ptr<const void> owner;
    if (list.empty() && m_s.player.liveChannels) {
        auto [items, keep] = m_s.player.liveChannels();
        // Holds what came with the items until this coroutine ends, past the waits below.
        owner = keep;
        for (const ItemPtr &it : items)
            if (auto c = std::dynamic_pointer_cast<const Channel>(it))
                list.push_back(c);
    }
    const ChannelPtr current = t->channel;
    // A channel missing from the list has no neighbours to step to. This also rules out an empty
    // list, so the division below never meets zero.
    if (std::none_of(list.begin(), list.end(), [&](const ChannelPtr &c) { return c->key == current->key; }))
        co_return;
    const ContentGuard *g = m_s.player.guard ? m_s.player.guard() : nullptr;
    ChannelPtr target = g ? g->zapTarget(list, current, step) : nullptr;
    if (!target) {
        const auto at = std::find_if(list.begin(), list.end(), [&](const ChannelPtr &c) { return c->key == current->key; });
        const int n = int(list.size());
        // Wraps at both ends. With five channels, one step back from place 0 gives -1, and adding
        // 5 makes it 4; one step on from place 4 gives 0.
        target = list[size_t(((int(at - list.begin()) + step) % n + n) % n)];
    }
    if (g && g->guards(*target)) {
        QPointer<TvMultiviewModel> self(this);
        m_dialogOpen = true;
        bool entered = false;
        if (m_s.player.adultGate)
            entered = co_await m_s.player.adultGate(target);
        else
            entered = co_await tvAdultGate(view, target);
        if (!self)
            co_return;
        m_dialogOpen = false;
        // The count or the tile may have changed behind the prompt; the channel must not land in a
        // slot that now holds something else.
        if (!shown() || index >= m_count || m_tiles[size_t(index)] != t)
            co_return;
        if (view)
            view->forceActiveFocus();
        // Without the PIN the guard is asked for another target with its last argument set. It may
        // give none, and then the tile keeps its channel.
        if (!entered)
            target = g->zapTarget(list, current, step, true);
    }
    if (target)
        co_await assign(index, target);
}

QCoro::Task<> TvMultiviewModel::pick(int index) {
    if (m_dialogOpen)
        co_return;
    std::shared_ptr<TvMvTile> t = m_tiles[size_t(index)];
    // Asked before the list opens, so someone at the account's limit gets the note at once and not
    // after choosing.
    if (!mayFill(*t))
        co_return;
    QPointer<TvMultiviewModel> self(this);
    // One dialog at a time: this holds back pick(), options() and zap() until the answer is there.
    m_dialogOpen = true;
    // Keeps the chrome from hiding behind the open list; showChrome() starts the countdown again
    // afterwards.
    m_chromeTimer->stop();
    std::optional<TvPlayerPick> got;
    if (m_s.pick)
        got = co_await m_s.pick(view, t->channel);
    if (!self)
        co_return;
    m_dialogOpen = false;
    if (!shown())
        co_return;
    if (view)
        view->forceActiveFocus();
    showChrome();
    const ChannelPtr c = got ? std::dynamic_pointer_cast<const Channel>(got->item) : nullptr;
    // Choosing nothing, a smaller count or a replaced tile each leave the page as it is.
    if (!c || index >= m_count || m_tiles[size_t(index)] != t)
        co_return;
    // Kept with the tile so that zap() steps through the list this channel was chosen from.
    t->channels = got->channels;
    co_await assign(index, c);
}

QCoro::Task<> TvMultiviewModel::options() {
    if (m_dialogOpen)
        co_return;
    // The action belongs to the tile the panel opened for, even if the focus moves while it is
    // open.
    const int index = m_focused;
    std::shared_ptr<TvMvTile> t = m_tiles[size_t(index)];
    QPointer<TvMultiviewModel> self(this);
    m_dialogOpen = true;
    m_chromeTimer->stop();
    std::optional<QString> action;
    if (m_s.options)
        action = co_await m_s.options(view, this, index, optionRows(index));
    if (!self)
        co_return;
    m_dialogOpen = false;
    if (!shown())
        co_return;
    if (view)
        view->forceActiveFocus();
    showChrome();
    if (action)
        actOn(index, t, *action);
}

void TvMultiviewModel::actOn(int index, const std::shared_ptr<TvMvTile> &was, const QString &action) {
    // The panel can lower the count while it is open. If it opened for tile 3 and the page now has
    // two tiles, the action is dropped.
    if (index >= m_count || m_tiles[size_t(index)] != was)
        return;
    if (action == u"max"_s)
        toggleMaximized(index);
    else if (action == u"pick"_s)
        pick(index);
    else if (action == u"retry"_s)
        retry(index);
    else if (action == u"clear"_s)
        clear(index);
}

// --- What the page draws.

QList<TvOption> TvMultiviewModel::optionRows(int index) const {
    // An empty tile offers only the choice of a channel; one with a channel also full screen and
    // clear, and a failed one retry. The middle text of each option is the action that actOn()
    // compares.
    const TvMvTile &t = *m_tiles[size_t(index)];
    QList<TvOption> rows;
    if (t.channel)
        rows << (m_maximized ? TvOption{u"\u25A6"_s, u"max"_s, tr2(u"All screens"_s, u"Tüm ekranlar"_s)}
                             : TvOption{u"\u2922"_s, u"max"_s, tr2(u"Full screen"_s, u"Tam ekran"_s)});
    rows << TvOption{u"\u25C9"_s, u"pick"_s,
                     t.channel ? tr2(u"Change channel"_s, u"Kanalı değiştir"_s) : tr2(u"Choose a channel"_s, u"Kanal seç"_s)};
    if (t.failed)
        rows << TvOption{u"\u21BB"_s, u"retry"_s, tr2(u"Try again"_s, u"Tekrar dene"_s)};
    if (t.channel)
        rows << TvOption{u"\u2715"_s, u"clear"_s, tr2(u"Clear this screen"_s, u"Pencereyi boşalt"_s)};
    return rows;
}

QVariantList TvMultiviewModel::hints() const {
    QVariantList out;
    auto hint = [&](const QString &key, const QString &label) { out << QVariantMap{{u"key"_s, key}, {u"label"_s, label}}; };
    // Arrows do nothing in the maximized view, so their hint is left out there and the one for
    // Back is added.
    if (!m_maximized)
        hint(u"◄ ► ▲ ▼"_s, tr2(u"Pick a screen"_s, u"Ekran seç"_s));
    hint(u"OK"_s, m_tiles[size_t(m_focused)]->channel ? tr2(u"Change channel"_s, u"Kanalı değiştir"_s)
                                                       : tr2(u"Choose a channel"_s, u"Kanal seç"_s));
    hint(tr2(u"Hold OK"_s, u"OK basılı"_s), tr2(u"Options"_s, u"Seçenekler"_s));
    if (m_maximized)
        hint(tr2(u"Back"_s, u"Geri"_s), tr2(u"All screens"_s, u"Tüm ekranlar"_s));
    return out;
}

// Empty when the account gives no limit; two channels with a limit of four read as 2/4.
QString TvMultiviewModel::connections() const {
    const int max = maxConn();
    if (max <= 0)
        return {};
    const QString n = QString::number(active()) + u"/"_s + QString::number(max);
    return tr2(u"Connections: "_s + n, u"Bağlantı: "_s + n);
}

QVariantMap TvMultiviewModel::tileView(int index) const {
    QVariantMap m;
    if (index < 0 || index >= 4)
        return m;
    // Any of the four slots may be asked for, also one beyond the count; it is then reported as
    // not in use.
    const TvMvTile &t = *m_tiles[size_t(index)];
    const std::vector<MvRect> r = rects();
    const bool inUse = index < m_count && (!m_maximized || *m_maximized == index);
    // The layout has rectangles for the tiles in use only, so a slot beyond them gets a default
    // one.
    MvRect rect = index < int(r.size()) ? r[size_t(index)] : MvRect{};
    if (m_maximized)
        rect = MvRect{};
    m[u"inUse"_s] = inUse;
    m[u"left"_s] = rect.left;
    m[u"top"_s] = rect.top;
    m[u"right"_s] = rect.right;
    m[u"bottom"_s] = rect.bottom;
    m[u"maximized"_s] = m_maximized == index;
    m[u"focused"_s] = index == m_focused;
    m[u"empty"_s] = !t.channel;
    m[u"name"_s] = t.channel ? t.channel->name : QString();
    m[u"failed"_s] = t.failed;
    // A failed tile shows no spinner, even if its player still reports buffering.
    m[u"spinner"_s] = t.channel && t.video && !t.failed && (t.opening || t.video->buffering());
    m[u"accessible"_s] = tvMultiviewScreenName(index) + u": "_s + (t.channel ? t.channel->name : tr2(u"Choose a channel"_s, u"Kanal seç"_s));
    return m;
}

QObject *TvMultiviewModel::output(int index) const {
    if (index < 0 || index >= 4)
        return nullptr;
    const TvMvTile &t = *m_tiles[size_t(index)];
    QObject *out = t.channel && t.video ? t.video->output() : nullptr;
    // Handed to QML through a call, which would otherwise give it to the garbage collector.
    if (out)
        QQmlEngine::setObjectOwnership(out, QQmlEngine::CppOwnership);
    return out;
}

// --- Opening the page.

QCoro::Task<> tvOpenMultiview(QQuickItem *context, ChannelPtr channel, std::vector<ChannelPtr> channels, bool replace,
                              TvMultiviewServices services) {
    if (services.player.platformTag == u"tizen"_s)
        co_return;
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    // Without a context, or outside any navigator, the page opens over the app's root.
    if (!nav)
        nav = TvRootModel::instance()->navigator();
    if (!nav)
        co_return;
    // Read before the push, as the new page becomes the current route afterwards.
    QPointer<NavRoute> before = nav->currentRoute();
    auto *model = new TvMultiviewModel(std::move(channel), std::move(channels), std::move(services));
    QPointer<NavRoute> route = nav->pushUrl(kPage, {{u"model"_s, QVariant::fromValue<QObject *>(model)}},
                                            int(NavRoute::Kind::page), true);
    // The model has no parent yet, so if the page did not load it must be deleted here.
    if (!route || !route->item()) {
        delete model;
        co_return;
    }
    // From here on the page's item owns the model and deletes it.
    model->setParent(route->item());
    model->view = route->item();
    QPointer<Navigator> navigator(nav);
    // Closes the page even with a dialog on top: whatever lies above goes first, then the page
    // itself. If the route is already gone, nothing is popped.
    model->closePage = [navigator, route] {
        if (!navigator || !route || !navigator->contains(route))
            return;
        navigator->popUntil(route);
        if (navigator->currentRoute() == route)
            navigator->popWith(QVariant(), false);
    };
    QPointer<TvMultiviewModel> page(model);
    // While a tile is maximized the page refuses to be popped, and the refusal signal below calls
    // back(), so the first Back returns to all tiles and the next one closes the page.
    route->addPopGuard([page] { return !page || !page->maximized(); });
    QObject::connect(route, &NavRoute::popRefused, model, [page] {
        if (page)
            page->back();
    });
    // Ends the streams when the route is released, without waiting for the item to be deleted.
    QObject::connect(route, &NavRoute::released, model, &TvMultiviewModel::dispose);
    // Comes after view and closePage are set, because a lock signal, connected here, can lead to
    // askPinAgain(), which uses both.
    model->start();
    // The former page goes only once the new one is up, so a failed push leaves the user where
    // they were.
    if (replace && before && nav->contains(before))
        nav->remove(before);
    // The caller's task completes when the page has closed, not when it has opened.
    co_await route->result();
}

}  // namespace vexo
