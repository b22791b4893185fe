/*
 * Runs the live side of the player page: opening and zapping channels, switching quality,
 * reconnecting, the guide line, typed numbers and the live keys. Channel changes meet in
 * openChannel, which resets the live state and raises s.liveGen; work started earlier compares its
 * saved number after waiting and gives up when it differs. A quality switch either loads a second
 * video beside the first or reopens in place, and an opening that fails goes to reconnectLive.
 * Coroutines test their TvPlayerGuard after a wait, before touching the page.
 */
#include "tv/player/tv_player_live.h"

#include "core/clock.h"
#include "core/redact.h"
#include "data/account_info.h"
#include "data/catalog/content_guard.h"
#include "data/iptv_source.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "l10n/ui_language.h"
#include "player/live_guide.h"
#include "player/tv_video.h"
#include "state/focus/tv_focus_engine.h"
#include "tv/player/tv_player_spine.h"
#include "tv/player/tv_player_overlay.h"
#include "tv/player/tv_player_subtitles.h"
#include "tv/player/tv_player_vod.h"
#include "tv/toolkit/tv_adult_pin.h"
#include "tv/toolkit/tv_channel_numbers.h"
#include "tv/toolkit/tv_keys.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// A reopen that has not moved within 1.5 s, or that ends or fails at once, is given up: five
// attempts with their waits then reach the error card within about 15 s of the stall.
constexpr qint64 kReconnectCheckMs = 250;
// Six checks of 250 ms make 1.5 s an attempt. Five attempts take 7.5 s of checks, and their waits
// of 0.5, 1, 1.5, 2 and 2.5 s add another 7.5 s.
constexpr int kReconnectChecks = 6;

QVariantMap hint(const QString &key, const QString &text) { return {{u"key"_s, key}, {u"text"_s, text}}; }

QString axisText(TvAxis axis) {
    return axis == TvAxis::channel ? tr2(u"Channel"_s, u"Kanal"_s) : tr2(u"Volume"_s, u"Ses"_s);
}

}  // namespace

// An exception and an empty address both become nullopt, so callers have one failure to handle.
// The message is redacted before logging because it may contain the stream's address.
std::optional<QString> tvLiveUrl(const IptvSource &source, qint64 streamId) {
    try {
        QString url = source.liveUrl(streamId);
        if (!url.isEmpty())
            return url;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Vexo][tvplayer] live address failed:" << redactUrls(QString::fromUtf8(e.what()));
    } catch (...) {
        qWarning().noquote() << "[Vexo][tvplayer] live address failed";
    }
    return std::nullopt;
}

// The stored quality wins while the channel still has a variant with that label; otherwise the
// highest rank does. Equal ranks keep the earlier one: ranks 1, 3, 3 give the second variant. A
// channel without variants gives a default LiveVariant.
LiveVariant tvPreferredVariant(const Channel &channel, const UserStore *user) {
    if (channel.variants.empty())
        return {};
    if (const std::optional<QString> label = user ? user->preferredQuality(channel.key) : std::nullopt)
        for (const LiveVariant &v : channel.variants)
            if (v.label == *label)
                return v;
    auto best = channel.variants.begin();
    for (auto it = channel.variants.begin(); it != channel.variants.end(); ++it)
        if (it->rank > best->rank)
            best = it;
    return *best;
}

TvPlayerLive::TvPlayerLive(TvPlayerSpine &page)
    : p(page), s(page.state()), m_digits([this] { commitDigits(); }) {}

// Clears the digits as well, since their callback runs commitDigits on this object.
void TvPlayerLive::dispose() {
    m_digits.clear();
    dropPending();
}

// With adopted set, s.video already plays this channel: nothing is opened, and the replay and time
// shift are left running. Otherwise the recorder is settled first, then the live state is reset,
// and only then is the stream opened.
void TvPlayerLive::openChannel(ChannelPtr channel, bool record, bool adopted) {
    if (!channel)
        return;
    TvPlayerRecorder *rec = p.services().recorder;
    TvVideo *video = s.video.get();
    // Compared by key, so reopening the same channel, as after the app was hidden, does not end
    // its recording here.
    const bool changes = !s.channel || s.channel->key != channel->key;
    if (!adopted && changes)
        rec->endReplay(video);
    s.timers[TvPlayerTimers::rewindApply].stop();
    s.rewindTo.reset();
    s.lineMode = false;
    if (rec->isBuffering(video))
        rec->bufferChannel(channel->name, channel->key);
    // A new opening ends the time shift even on the same channel, but the note is shown only when
    // the channel changes.
    if (!adopted && rec->isShifting(video)) {
        rec->stopShift();
        if (changes)
            noteRecord(tr2(u"Time shift ended; what was kept is deleted."_s, u"Zaman kaydırma bitti; kaydedilenler silindi."_s));
    }
    if (rec->recordingVideo() == video && video && changes) {
        rec->stopRecording();
        noteRecord(tr2(u"The channel changed, so the recording stopped."_s, u"Kanal değişti, kayıt durdu."_s));
    }

    dropPending();
    s.channel = channel;
    // An adopted stream keeps the tracks chosen before; a new one gets the preferred ones.
    s.tracksApplied = adopted;
    // Raised before openThenWatch takes its copy, so this opening carries the new number while
    // older loops and fetches see a mismatch.
    ++s.liveGen;
    s.livePaused = s.behindLive = false;
    s.liveFailed = s.reconnecting = false;
    s.reconnectTries = 0;
    s.reopenLive = false;
    s.nowTitle.reset();
    s.nextTitle.reset();
    std::shared_ptr<IptvSource> source = p.services().source ? p.services().source() : nullptr;
    if (!source) {
        p.setNoAccount();
        return;
    }
    s.variant = tvPreferredVariant(*channel, p.user());
    p.holdDownloadsForStream();
    if (adopted) {
        // An adopted stream is already moving, so tracking begins at its present position and it
        // counts as started at once.
        p.resetTracking(video ? video->position() : 0);
        s.started = true;
    } else if (const std::optional<QString> url = tvLiveUrl(*source, s.variant->streamId)) {
        p.subtitles().resetSubDelay();
        openThenWatch(*url, s.liveGen);
    } else {
        // No address for the stream: the reconnect series tries again and ends on the card.
        reconnectLive(false);
    }
    // Reopenings after hiding, sleep or a PIN pass record as false, so they add nothing to the
    // recent list.
    if (record && p.recordHistory())
        if (UserStore *u = p.user())
            u->addRecent(RecentEntry{channel->key, Clock::nowMs(), std::nullopt, std::nullopt});
    scheduleEpg(channel);
    if (p.onTop())
        p.focusPicture();
    showChannelBand();
}

// A relay address that cannot be had starts the reconnect series instead of leaving the page
// opening for ever.
QCoro::Task<> TvPlayerLive::openThenWatch(QString url, int liveGen) {
    TvPlayerGuard page(p);
    const bool opened = co_await p.openStream(url, true);
    // When s.liveGen has moved on, the failed opening belonged to an earlier request and must not
    // start reconnecting the present channel.
    if (!page || !p.mounted() || opened || s.liveGen != liveGen)
        co_return;
    reconnectLive(false);
}

void TvPlayerLive::showChannelBand() {
    const int seconds = p.overlay().shortcuts().channelInfoSeconds();
    // A setting of 0 seconds means no band at all.
    if (seconds > 0) {
        p.overlay().showOverlay();
        s.bandShown = true;
        p.overlay().armHide();
    } else {
        p.vod().openQuietly();
    }
}

void TvPlayerLive::scheduleEpg(const ChannelPtr &channel) {
    ClockTimer &timer = s.timers[TvPlayerTimers::guideFetch];
    // Stopped before the checks, so a fetch waiting for the previous channel is cancelled even
    // when this one has no guide. Zapping on within the delay therefore sends no request for the
    // channels passed.
    timer.stop();
    std::shared_ptr<IptvSource> source = p.services().source ? p.services().source() : nullptr;
    if (!source || !channel || channel->variants.empty())
        return;
    // A guide id on any variant is enough, though the request itself uses the first variant's
    // stream.
    const bool guided = std::any_of(channel->variants.begin(), channel->variants.end(),
                                    [](const LiveVariant &v) { return v.epgChannelId && !v.epgChannelId->isEmpty(); });
    if (!guided)
        return;
    const int gen = s.liveGen;
    const qint64 streamId = channel->variants.front().streamId;
    timer.start(kEpgDelayMs, [this, gen, streamId, source] {
        // The values are passed as parameters because a coroutine copies those into its own frame.
        // Captures would live in the timer's lambda, which may be gone before the answer arrives.
        [](TvPlayerLive *self, TvPlayerGuard page, int gen, qint64 streamId,
           std::shared_ptr<IptvSource> source) -> QCoro::Task<> {
            Json answer = Json::array();
            try {
                answer = co_await source->shortEpg(streamId, 2);
            } catch (...) {
                answer = Json::array();
            }
            // An answer for a channel left in the meantime is dropped, or its titles would appear
            // under the new one.
            if (!page || !page->mounted() || page->state().liveGen != gen)
                co_return;
            const NowNext titles = nowNextTitles(answer);
            if (!titles.any)
                co_return;
            page->state().nowTitle = titles.now;
            page->state().nextTitle = titles.next;
            page->redraw();
            Q_UNUSED(self);
        }(this, TvPlayerGuard(p), gen, streamId, source);
    });
}

QString TvPlayerLive::guideLine() const {
    if (!s.nowTitle)
        return {};
    if (s.nextTitle && !s.nextTitle->isEmpty())
        return tr2(u"Now: "_s, u"Şimdi: "_s) + *s.nowTitle + tr2(u"  •  Next: "_s, u"  •  Sonra: "_s) + *s.nextTitle;
    return tr2(u"Now: "_s, u"Şimdi: "_s) + *s.nowTitle;
}

// Does nothing while a PIN question from an earlier zap is open. The guard picks the target when
// it has one to offer; otherwise the neighbour in s.channels is taken.
void TvPlayerLive::zap(int step) {
    if (s.channels.empty() || !s.channel || s.zapAsking)
        return;
    cancelDigits();
    const ContentGuard *guard = p.services().guard ? p.services().guard() : nullptr;
    ChannelPtr target = guard ? guard->zapTarget(s.channels, s.channel, step) : nullptr;
    if (!target) {
        // Without a lock: the neighbour in the list, wrapping at both ends.
        const auto it = std::find_if(s.channels.begin(), s.channels.end(),
                                     [&](const ChannelPtr &c) { return c && c->key == s.channel->key; });
        const int n = int(s.channels.size());
        // A channel missing from the list counts as position 0, so a step of 1 leads to the second
        // entry.
        const int at = it == s.channels.end() ? 0 : int(it - s.channels.begin());
        // Adding n keeps the remainder from going negative: with 5 channels, position 0 and step
        // -1 give (-1 + 5) % 5 = 4, the last one. Position 4 and step 1 give 0.
        target = s.channels[size_t(((at + step) % n + n) % n)];
    }
    if (guard && guard->guards(*target)) {
        const int dir = step;
        // Runs only when the PIN is refused, so it works from the list and channel as they are at
        // that moment.
        openAsking(target, [this, dir]() -> ChannelPtr {
            const ContentGuard *g = p.services().guard ? p.services().guard() : nullptr;
            return g ? g->zapTarget(s.channels, s.channel, dir, true) : nullptr;
        });
        return;
    }
    openChannel(target);
}

// Opens the channel once the gate is passed. On a refusal it opens what orElse returns, or leaves
// the page as it is. s.zapAsking is set for the length of the question, so zap and commitDigits do
// not start a second one.
QCoro::Task<> TvPlayerLive::openAsking(ChannelPtr channel, std::function<ChannelPtr()> orElse) {
    TvPlayerGuard page(p);
    s.zapAsking = true;
    // Without a way to ask, a guarded channel stays closed.
    bool entered = false;
    if (p.services().adultGate)
        entered = co_await p.services().adultGate(channel);
    else if (p.view)
        entered = co_await tvAdultGate(p.view, channel);
    if (!page)
        co_return;
    s.zapAsking = false;
    if (!p.mounted())
        co_return;
    if (!entered)
        channel = orElse ? orElse() : nullptr;
    // The fallback may be the channel already on, which is then left running.
    if (channel && (!s.channel || channel->key != s.channel->key))
        openChannel(channel);
}

void TvPlayerLive::digit(int d) {
    // A new digit removes the note about the last number at once, and its timer with it, so an old
    // timeout cannot fire during the typing.
    s.timers[TvPlayerTimers::numberNote].stop();
    s.digitNote.reset();
    m_digits.type(d);
    s.typingNumber = m_digits.active();
    p.redraw();
}

void TvPlayerLive::noteDigits(const QString &text) {
    s.digitNote = text;
    s.timers[TvPlayerTimers::numberNote].start(2000, [this] {
        s.digitNote.reset();
        p.redraw();
    });
    p.redraw();
}

void TvPlayerLive::commitDigits() {
    // Taken and cleared before the checks, so the typed number leaves the screen even when no
    // channel opens.
    const std::optional<QString> typed = m_digits.take();
    s.typingNumber = false;
    p.redraw();
    if (!p.mounted() || !typed)
        return;
    const std::optional<qint64> number = DigitEntry::number(*typed);
    if (!number)
        return;
    const qint64 n = *number;
    // The number is looked up in the channels as shown, which the service may narrow or reorder;
    // the index found is therefore valid for shown, not for s.channels.
    std::vector<ChannelPtr> shown =
        p.services().shownChannels ? p.services().shownChannels(s.channels, s.channel) : s.channels;
    ItemList rows(shown.begin(), shown.end());
    ItemList whole;
    std::shared_ptr<const void> owner;
    if (p.services().liveChannels) {
        auto [list, keeper] = p.services().liveChannels();
        whole = std::move(list);
        owner = std::move(keeper);
    }
    // Gives the lookup a non-null owner when the service is absent or returns none.
    if (!owner)
        owner = std::make_shared<int>(0);
    const int index = tvIndexOfChannelNumber(rows, n, whole, owner);
    if (index < 0) {
        noteDigits(tr2(u"No channel "_s + QString::number(n) + u" in this list"_s,
                          u"Bu listede "_s + QString::number(n) + u" numaralı kanal yok"_s));
        return;
    }
    ChannelPtr channel = shown[size_t(index)];
    const ContentGuard *guard = p.services().guard ? p.services().guard() : nullptr;
    if (guard && guard->guards(*channel)) {
        if (!s.zapAsking)
            openAsking(channel);
        return;
    }
    // Typing the number of the channel already running only shows the controls. After an error or
    // a stop, the same number opens it again.
    if (s.channel && channel->key == s.channel->key && !p.failed() && liveRunning()) {
        p.overlay().showOverlay();
        return;
    }
    openChannel(channel);
}

void TvPlayerLive::cancelDigits() {
    m_digits.clear();
    if (s.typingNumber) {
        s.typingNumber = false;
        p.redraw();
    }
}

void TvPlayerLive::nudgeVolume(double step) {
    TvVideo *v = s.video.get();
    if (!v)
        return;
    // The video counts volume from 0 to 1 and the settings from 0 to 100. A step of 0.05 from 0.98
    // is cut to 1.0 and stored as 100.
    const double value = std::clamp(v->volume() + step, 0.0, 1.0);
    v->setVolume(value);
    if (SettingsStore *st = p.settings())
        st->setPlayerVolume(value * 100.0);
    s.volumeShown = true;
    s.timers[TvPlayerTimers::volumeBox].start(kVolumeBoxMs, [this] {
        if (!p.mounted())
            return;
        s.volumeShown = false;
        p.redraw();
    });
    p.overlay().showOverlay();
}

void TvPlayerLive::revealMaybePanel() {
    // Read before showOverlay, which would otherwise hide whether the controls were already up.
    // Unless focusPanelOnLive is set, the first press shows them and the next opens the list.
    const bool wasUp = s.overlay;
    p.overlay().showOverlay();
    if (p.overlay().shortcuts().focusPanelOnLive() || wasUp)
        p.openSideList();
}

// Static, so one failed switch beside the running video makes later switches, on other pages too,
// reopen in place.
bool TvPlayerLive::alongsideFailed = false;

// Switches to the variant at index; an index outside the channel's variants is ignored. The
// running picture is kept until the new stream moves when a second connection is possible, and
// otherwise the stream is reopened in place.
void TvPlayerLive::applySource(int index) {
    if (!s.channel || index < 0 || size_t(index) >= s.channel->variants.size())
        return;
    std::shared_ptr<IptvSource> source = p.services().source ? p.services().source() : nullptr;
    if (!source) {
        p.setNoAccount();
        return;
    }
    // One switch at a time: further picks wait until the busy mark is cleared.
    if (s.busySource)
        return;
    TvPlayerRecorder *rec = p.services().recorder;
    if (rec->isShifting(s.video.get())) {
        noteRecord(tr2(u"You are watching what was kept; go back to live with ⏩ first."_s,
                       u"Kayıttan izliyorsunuz; önce ⏩ ile canlıya dönün."_s));
        return;
    }
    const LiveVariant v = s.channel->variants[size_t(index)];
    // Saved before the test for the same stream, so picking the quality already playing still
    // makes it the preferred one.
    if (UserStore *u = p.user())
        u->setPreferredQuality(s.channel->key, v.label);
    if (s.variant && s.variant->streamId == v.streamId && !s.pendingVideo)
        return;
    const int g = ++s.liveGen;
    // Has to come before markSourceBusy, because dropPending clears the busy mark.
    dropPending();
    const auto &all = s.channel->variants;
    // Variants can share a stream, and the mark goes to the first of them: if 0 and 2 have the
    // same id, choosing 2 marks 0.
    const auto first = std::find_if(all.begin(), all.end(), [&](const LiveVariant &x) { return x.streamId == v.streamId; });
    markSourceBusy(int(first - all.begin()));
    const std::optional<QString> url = tvLiveUrl(*source, v.streamId);
    if (!url) {
        s.variant = v;
        s.liveFailed = s.reconnecting = false;
        s.reconnectTries = 0;
        reconnectLive(false);
        p.redraw();
        return;
    }
    // Two streams at once for a while: never on an account that allows one connection.
    const std::optional<AccountInfo> account = p.services().account ? p.services().account() : std::nullopt;
    // An account whose limit is unknown does not count as limited to one.
    const bool oneConnection = account && account->maxConnections && *account->maxConnections == 1;
    // Loading alongside only pays off with a started picture to keep on screen. A video being
    // captured is reopened in place instead.
    if (!alongsideFailed && s.started && !p.failed() && !s.opening && !rec->isCapturing(s.video.get()) &&
        !oneConnection && p.services().makeVideo) {
        s.pendingVariant = v;
        switchAlongside(*url, v, g);
        p.redraw();
        return;
    }
    s.variant = v;
    s.liveFailed = s.reconnecting = false;
    s.reconnectTries = 0;
    openThenWatch(*url, g);
    p.redraw();
}

// Opens the new quality silently in a second video and swaps it in once it plays steadily. If it
// is not ready within the limit, it is disposed of and the page's own video reopens with that
// quality.
QCoro::Task<> TvPlayerLive::switchAlongside(QString url, LiveVariant variant, int g) {
    TvPlayerGuard page(p);
    std::shared_ptr<TvVideo> video = p.services().makeVideo();
    if (!video)
        co_return;
    if (s.video) {
        video->setSubtitleBottom(s.video->subtitleBottom());
        video->setAspect(s.video->aspect());
        video->setSubtitleStyle(s.video->subtitleStyle());
    }
    s.pendingVideo = video;
    auto ready = std::make_shared<QPromise<bool>>();
    ready->start();
    auto done = std::make_shared<bool>(false);
    // Both the video's signal and the time limit may call this; the flag lets only the first
    // answer through, as the promise can be finished only once.
    auto finish = [ready, done](bool value) {
        if (*done)
            return;
        *done = true;
        ready->addResult(value);
        ready->finish();
    };
    TvVideo *raw = video.get();
    const QMetaObject::Connection check = QObject::connect(raw, &TvVideo::changed, raw, [raw, finish] {
        // Ready means playing without buffering and at least 400 ms in, so a stream that opens but
        // does not move is not swapped in.
        if (raw->playing() && !raw->buffering() && raw->position() >= 400)
            finish(true);
    });
    video->setVolume(0);
    // Not awaited, so the limit below runs while the stream opens. The coroutine has its own
    // shared_ptr, which keeps the video alive until open returns, even if the switch was dropped.
    [](std::shared_ptr<TvVideo> v, TvPlayerRecorder *rec, QString address, bool relay) -> QCoro::Task<> {
        try {
            address = co_await rec->liveUrl(v.get(), address, relay);
            co_await v->open(address, true);
        } catch (...) {
            // The 8 s limit settles a switch that cannot open.
        }
    }(video, p.services().recorder, url, relayLive());
    std::unique_ptr<ClockTimer> limit = Clock::timer();
    limit->start(kAlongsideLimitMs, [finish] { finish(false); });
    const bool ok = co_await ready->future();
    limit->stop();
    QObject::disconnect(check);
    // A different pendingVideo means dropPending took this one and has already disposed of it, so
    // nothing is left to clean up.
    if (!page || s.pendingVideo != video)
        co_return;
    s.pendingVideo.reset();
    // From here this coroutine has the only duty to dispose of the video, as s.pendingVideo no
    // longer names it.
    if (s.liveGen != g || !p.mounted()) {
        video->dispose();
        co_return;
    }
    s.pendingVariant.reset();
    if (!ok) {
        video->dispose();
        alongsideFailed = true;
        s.variant = variant;
        openThenWatch(url, g);
        p.redraw();
        co_return;
    }
    // From here s.variant and the tracking must describe the new video, so they are reset before
    // the old one is stopped.
    std::shared_ptr<TvVideo> old = p.swapVideo(video);
    s.variant = variant;
    if (old && p.services().recorder->isCapturing(old.get()))
        p.services().recorder->stopIf(old.get());
    ++s.openGen;
    s.opening = false;
    p.resetTracking(video->position());
    s.started = true;
    s.liveFailed = s.reconnecting = false;
    s.reconnectTries = 0;
    clearSourceBusy();
    p.updateSpinner();
    if (old) {
        old->stop();
        // An open panel may still point at the old video, as the one from openInfo does, so the
        // video is parked in s.retired instead of being disposed of now.
        if (s.panelOpen)
            s.retired.push_back(std::move(old));
        else
            old->dispose();
    }
    p.redraw();
}

// The mark ends by itself after kSourceBusyMs, so a switch that never settles cannot block further
// picks for good. A negative index marks nothing.
void TvPlayerLive::markSourceBusy(int index) {
    ClockTimer &timer = s.timers[TvPlayerTimers::sourceBusy];
    timer.stop();
    s.busySource = index >= 0 ? std::optional<int>(index) : std::nullopt;
    timer.start(kSourceBusyMs, [this] {
        if (p.mounted())
            clearSourceBusy();
    });
}

void TvPlayerLive::clearSourceBusy() {
    s.timers[TvPlayerTimers::sourceBusy].stop();
    if (!s.busySource)
        return;
    s.busySource.reset();
    if (p.mounted())
        p.redraw();
}

void TvPlayerLive::dropPending() {
    if (s.busySource)
        clearSourceBusy();
    // The move empties s.pendingVideo before the disposal; that is how a waiting switchAlongside
    // learns that its video was dropped.
    if (std::shared_ptr<TvVideo> video = std::move(s.pendingVideo)) {
        s.pendingVariant.reset();
        video->dispose();
    }
}

void TvPlayerLive::onVideoMoved() {
    // Covers a switch made in place, which is over once the reopened stream has started. A switch
    // alongside clears the mark itself, so a pending video leaves it standing.
    if (s.busySource && !s.pendingVideo && !s.pendingVariant && s.started && !s.opening)
        clearSourceBusy();
}

// Shown only with two or more variants. During a switch from FHD to 4K among three it reads "FHD →
// 4K (3 qualities)"; without a label only the count is left.
QString TvPlayerLive::qualityBadge() const {
    if (!s.channel || s.channel->variants.size() < 2)
        return {};
    const QString count = QString::number(s.channel->variants.size()) + tr2(u" qualities"_s, u" kalite"_s);
    QString label;
    if (s.pendingVariant)
        label = (s.variant ? s.variant->label : QString()) + u" → "_s + s.pendingVariant->label;
    else if (s.variant)
        label = s.variant->label;
    return label.isEmpty() ? count : label + u" ("_s + count + u")"_s;
}

// Tries to reopen the channel until it moves or the attempts run out, which brings up the error
// card. Only one series runs at a time, and once it has failed only a request by the user starts
// another.
QCoro::Task<> TvPlayerLive::reconnectLive(bool userRequested) {
    ++reconnectRequests;
    TvPlayerGuard page(p);
    if (!s.channel || s.reconnecting || !p.mounted() || (s.liveFailed && !userRequested))
        co_return;
    std::shared_ptr<IptvSource> source = p.services().source ? p.services().source() : nullptr;
    if (!source) {
        p.setNoAccount();
        co_return;
    }
    const int gen = s.liveGen;
    // page is tested first, because p and s refer to the page and must not be read after it is
    // gone.
    const auto gone = [&] { return !page || !p.mounted() || s.liveGen != gen; };
    s.reconnecting = true;
    s.liveFailed = false;
    s.reconnectTries = 0;
    p.updateSpinner();
    p.redraw();
    TvPlayerRecorder *rec = p.services().recorder;
    while (true) {
        if (gone())
            co_return;
        // Checked before the count is raised, so exactly kReconnectTries attempts are made before
        // the failure is reported.
        if (s.reconnectTries >= kReconnectTries) {
            s.reconnecting = false;
            s.liveFailed = true;
            p.updateSpinner();
            p.onFailed();
            co_return;
        }
        const int n = ++s.reconnectTries;
        p.redraw();
        // The wait grows with each attempt: 500 ms, then 1000, then 1500.
        co_await Clock::delay(qint64(n) * 500);
        if (gone())
            co_return;
        std::optional<QString> url;
        // A captured stream watched behind live goes on from the same point.
        if (const std::optional<qint64> behind = rec->replayBehind(s.video.get())) {
            url = co_await rec->seekBehind(s.video.get(), *behind);
            if (gone())
                co_return;
        }
        if (!url) {
            const LiveVariant v = s.variant ? *s.variant : tvPreferredVariant(*s.channel, p.user());
            url = tvLiveUrl(*source, v.streamId);
            if (!url)
                continue;  // a failed attempt, like a reopen that never moves
        }
        const bool opened = co_await p.openStream(*url, true);
        if (gone())
            co_return;
        if (!opened)
            continue;
        // The error text of an earlier attempt may still be set, so only a change from this value
        // counts as a new failure.
        const std::optional<QString> errorBefore = s.video ? s.video->lastError() : std::nullopt;
        for (int i = 0; i < kReconnectChecks; ++i) {
            if (gone())
                co_return;
            co_await Clock::delay(kReconnectCheckMs);
            if (gone())
                co_return;
            p.track();
            if (s.started && !(s.video && s.video->completed()))
                break;
            // Ended, or failed before it moved: nothing will come of waiting longer.
            if (s.video && (s.video->completed() || (!s.started && s.video->lastError() != errorBefore)))
                break;
        }
        if (gone())
            co_return;
        // The loop above ends on success, on failure or after its last check; this test tells them
        // apart, and a stream that has ended counts as failed even if it had started.
        if (!s.started || (s.video && s.video->completed()))
            continue;
        s.reconnecting = false;
        s.reconnectTries = 0;
        p.updateSpinner();
        p.redraw();
        co_return;
    }
}

QString TvPlayerLive::reconnectChip() const {
    if (!s.reconnecting || s.reconnectTries <= 0)
        return {};
    const QString n = QString::number(s.reconnectTries) + u"/"_s + QString::number(kReconnectTries);
    return tr2(u"Reconnecting ("_s + n + u")"_s, u"Yeniden bağlanıyor ("_s + n + u")"_s);
}

// Opening and reconnecting count as running, so typing the present channel's number does not
// restart a stream that is on its way.
bool TvPlayerLive::liveRunning() const {
    const TvVideo *v = s.video.get();
    return s.opening || s.reconnecting || (v && (v->playing() || v->buffering()));
}

bool TvPlayerLive::hasGuide() const {
    return p.live() && s.channel && p.services().source && p.services().source();
}

bool TvPlayerLive::canMultiview() const {
    return hasGuide() && p.services().platformTag != u"tizen"_s;
}

bool TvPlayerLive::yellowKey() const { return p.services().platformTag == u"android-tv"_s; }

// The order decides: a number being typed claims OK before the channel list can, and the rewind
// line gets its keys before the arrows zap. Several keys return true on repeats without acting, so
// that holding them does not reach the outer layers.
bool TvPlayerLive::onLiveKey(int key, TvPlayerKeys::Phase phase) {
    const bool down = phase == TvPlayerKeys::Phase::down;
    const TvAxes axes = tvLiveAxes(p.overlay().shortcuts().liveArrows());
    if (key == Qt::Key_ChannelUp) {
        if (down)
            zap(1);
        return down;
    }
    if (key == Qt::Key_ChannelDown) {
        if (down)
            zap(-1);
        return down;
    }
    if (const std::optional<int> d = tvDigitOf(key)) {
        if (down)
            digit(*d);
        return true;
    }
    if (tvIsOkKey(key) && m_digits.active()) {
        if (down)
            commitDigits();
        return true;
    }
    if (const std::optional<bool> line = onLineKey(key, phase))
        return *line;
    if (key == Qt::Key_Guide) {
        if (down && hasGuide())
            p.askGuide();
        return true;
    }
    // After the sleep timer the stream is stopped, so OK and play open the channel again instead
    // of showing the list or resuming a pause.
    if (s.slept && down && (tvIsOkKey(key) || key == Qt::Key_MediaPlay || key == Qt::Key_MediaTogglePlayPause)) {
        openChannel(s.channel, false);
        return true;
    }
    if (key == Qt::Key_VolumeUp || key == Qt::Key_VolumeDown) {
        if (!down)
            return false;
        nudgeVolume(key == Qt::Key_VolumeUp ? kVolumeStep : -kVolumeStep);
        return true;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        if (!down)
            return true;
        const bool right = key == Qt::Key_Right;
        if (axes.leftRight == TvAxis::none)
            revealMaybePanel();
        else if (axes.leftRight == TvAxis::channel)
            zap(right ? 1 : -1);
        else
            nudgeVolume(right ? kVolumeStep : -kVolumeStep);
        return true;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (!down)
            return true;
        // Up goes to the previous entry in the list, as on the list itself, while the ChannelUp
        // key steps forward.
        const bool up = key == Qt::Key_Up;
        // nudgeVolume also shows the overlay, so without the volumeShown test a second Down meant
        // for the volume would jump to the rewind line.
        if (!up && s.overlay && !s.panelOpen && rewindShown() && !s.volumeShown) {
            s.lineMode = true;
            p.overlay().showOverlay();
            p.redraw();
        } else if (axes.upDown == TvAxis::none)
            revealMaybePanel();
        else if (axes.upDown == TvAxis::channel)
            zap(up ? -1 : 1);
        else
            nudgeVolume(up ? kVolumeStep : -kVolumeStep);
        return true;
    }
    if (tvIsOkKey(key)) {
        if (!down)
            return false;
        revealMaybePanel();
        return true;
    }
    if (key == Qt::Key_AudioRewind || key == Qt::Key_AudioForward) {
        const bool forward = key == Qt::Key_AudioForward;
        // With a capture, each phase is passed on to rewindKey. Without one there is nothing to go
        // back to, so only a forward press does anything, returning to live.
        if (p.services().recorder->isCapturing(s.video.get()))
            rewindKey(phase, forward ? 1 : -1);
        else if (forward && down && (s.behindLive || s.livePaused))
            catchUpLive();
        return true;
    }
    if (key == Qt::Key_MediaRecord) {
        if (down)
            toggleRecord();
        return true;
    }
    if (!down)
        return false;
    if (tvIsPlayPauseKey(key)) {
        // The toggle key plays only when live is paused; the separate play and pause keys keep
        // their one meaning in either state.
        const bool play = key == Qt::Key_MediaPlay || (key == Qt::Key_MediaTogglePlayPause && s.livePaused);
        if (play)
            playLive();
        else
            pauseLive();
        return true;
    }
    return false;
}

// Keeps channel keys and typed numbers working over the live error card. Arrows are considered
// only when the caller asks for it, and only on an axis set to change channels.
bool TvPlayerLive::zapFromErrorCard(int key, TvPlayerKeys::Phase phase, bool arrows) {
    if (!p.live() || !s.liveFailed || s.noAccount || s.upNextShown)
        return false;
    const bool down = phase == TvPlayerKeys::Phase::down;
    if (key == Qt::Key_ChannelUp || key == Qt::Key_ChannelDown) {
        if (down)
            zap(key == Qt::Key_ChannelUp ? 1 : -1);
        return true;
    }
    if (const std::optional<int> d = tvDigitOf(key)) {
        if (down)
            digit(*d);
        return true;
    }
    if (tvIsOkKey(key) && m_digits.active()) {
        if (down)
            commitDigits();
        return true;
    }
    // With arrows false, a key not claimed by now goes back to the caller.
    if (!arrows || !down)
        return false;
    const TvAxes axes = tvLiveAxes(p.overlay().shortcuts().liveArrows());
    const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    if ((horizontal && axes.leftRight == TvAxis::channel) || (vertical && axes.upDown == TvAxis::channel)) {
        // The focus moves between the card's buttons first; an arrow that cannot move zaps.
        const int direction = key == Qt::Key_Left    ? TvFocusEngine::Left
                              : key == Qt::Key_Right ? TvFocusEngine::Right
                              : key == Qt::Key_Up    ? TvFocusEngine::Up
                                                     : TvFocusEngine::Down;
        if (p.view && TvFocusEngine::instance()->move(p.view.data(), direction))
            return true;
        zap(key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1);
        return true;
    }
    return false;
}

QVariantList TvPlayerLive::liveHint() const {
    const PlayerShortcuts sc = p.overlay().shortcuts();
    const QString step = QString::number(sc.singleSkipSeconds());
    // In line mode left and right move along the line, so its two hints replace the whole list.
    if (s.lineMode)
        return {hint(u"◄ ►"_s, tr2(u"±"_s + step + u" s"_s, u"±"_s + step + u" sn"_s)),
                hint(u"OK"_s, tr2(u"Done"_s, u"Bitti"_s))};
    QVariantList out;
    const TvPlayerRecorder *rec = p.services().recorder;
    const TvVideo *v = s.video.get();
    // The rewind hints take precedence; the way back to live is offered only when the rewind line
    // is not available.
    if (rewindShown())
        out << hint(u"⏪ ⏩"_s, tr2(u"±"_s + step + u" s"_s, u"±"_s + step + u" sn"_s))
            << hint(u"▼"_s, tr2(u"Rewind"_s, u"Geri Sar"_s));
    else if (s.behindLive || s.livePaused)
        out << hint(u"⏩"_s, tr2(u"Back to Live"_s, u"Canlıya Dön"_s));
    if (v && rec->recordingVideo() == v)
        out << hint(u"⏺"_s, tr2(u"Stop Recording"_s, u"Kaydı Durdur"_s));
    if (const std::optional<int> n = rec->bufferSeconds(v)) {
        const QString sec = QString::number(*n);
        out << hint(u"⏺"_s, tr2(u"Save the Last "_s + sec + u" s"_s, u"Son "_s + sec + u" sn'yi Kaydet"_s));
    }
    const bool many = s.channel && s.channel->variants.size() >= 2;
    out << hint(u"OK"_s, many ? tr2(u"Channel List / Quality, Audio & Subtitles"_s, u"Kanal Listesi / Kalite, Ses ve Altyazı"_s)
                              : tr2(u"Channel List / Audio, Subtitles & Picture"_s, u"Kanal Listesi / Ses, Altyazı ve Görüntü"_s));
    const TvAxes axes = tvLiveAxes(sc.liveArrows());
    if (axes.leftRight != TvAxis::none)
        out << hint(u"◄ ►"_s, axisText(axes.leftRight));
    if (axes.upDown != TvAxis::none)
        out << hint(u"▲ ▼"_s, axisText(axes.upDown));
    if (yellowKey())
        out << hint(tr2(u"Yellow"_s, u"Sarı"_s), tr2(u"Picture"_s, u"Görüntü"_s));
    return out;
}

}  // namespace vexo
