/*
 * Runs live playback on a DualPlayer as coroutines tied together by one counter, m_liveGen. Each
 * channel start or restart raises it and keeps its own value; after a wait it compares the two
 * through holds() and ends quietly when a newer start, a leave or a closed screen has overtaken
 * it. A zap picks a target and hands it to startChannel, which opens a first channel directly but
 * holds a later one as pending until the switch succeeds, and otherwise falls back to the old one.
 * Listeners learn of the state through changed(), and playback that ended is passed to the
 * reconnect hook.
 */
#include "player/live_road.h"

#include "core/clock.h"
#include "core/log.h"
#include "data/stores/user_store.h"
#include "data/catalog/content_guard.h"

#include <algorithm>
#include <utility>

namespace vexo {

LiveRoad::LiveRoad(DualPlayer *dp, Hooks hooks, QObject *parent) : QObject(parent), m_dp(dp), m_hooks(std::move(hooks)) {}

// A start suspended in a wait finds its generation outdated on resuming and returns without
// touching the state. The player's own open or switch is not cancelled here. The signal goes out
// only when a pending channel was dropped.
void LiveRoad::raiseGeneration() {
    ++m_liveGen;
    if (m_pendingChannel) {
        m_pendingChannel = nullptr;
        Q_EMIT changed();
    }
}

// The pending channel is taken out first, so listeners of the signal already see the final state.
// Raising the counter keeps the interrupted startChannel from calling onChannelShown a second
// time, which would record the channel in the history twice.
void LiveRoad::settlePending(bool adopt) {
    const ChannelPtr pending = std::exchange(m_pendingChannel, nullptr);
    ++m_liveGen;
    if (adopt && pending)
        onChannelShown(pending);
    else
        Q_EMIT changed();
}

bool LiveRoad::pendingOnScreen() const {
    if (!m_pendingChannel || !m_dp || !m_dp->switching())
        return false;
    // Only variant 0 is compared, so a direct switch to a preferred variant with another address
    // gives false.
    const std::optional<QString> url = urlOf(m_pendingChannel, 0);
    const SlotPtr active = m_dp->active();
    return url && active && active->url == *url;
}

QCoro::Task<> LiveRoad::restartLive() {
    QPointer<LiveRoad> self(this);
    const ChannelPtr channel = m_channel;
    const std::optional<QString> url = urlOf(channel, m_variantIndex);
    if (!url || !m_dp)
        co_return;
    // Raised before the open, so an older start still waiting cannot overwrite the result of this
    // one.
    const int gen = ++m_liveGen;
    m_released = false;
    Q_EMIT changed();
    const bool ok = co_await openUrl(*url);
    if (!self || !ok || !holds(gen))
        co_return;
    if (m_hooks.showing)
        m_hooks.showing(channel, gen);
}

void LiveRoad::setNoSource(bool on) {
    if (m_noSource == on)
        return;
    m_noSource = on;
    Q_EMIT changed();
}

// True also means that m_dp is set, so callers use it without a check of their own until their
// next wait.
bool LiveRoad::holds(int generation) const { return m_dp && m_liveGen == generation && isOpen(); }

// Gives none for a null channel and for an index outside the list, so a caller that got an address
// may index the variants with the same number.
std::optional<QString> LiveRoad::urlOf(const ChannelPtr &channel, int index) const {
    if (!channel || index < 0 || index >= int(channel->variants.size()) || !m_hooks.liveUrl)
        return std::nullopt;
    return m_hooks.liveUrl(channel->variants[size_t(index)]);
}

QString LiveRoad::defaultAddress() const { return urlOf(m_channel, 0).value_or(QString()); }

// The address is taken by value because the coroutine can outlive the caller's string. No member
// is used after the wait, so this object may be gone by then; callers must test their own pointer
// before going on.
QCoro::Task<bool> LiveRoad::openUrl(QString url) {
    QPointer<DualPlayer> dp = m_dp;
    if (!dp)
        co_return false;
    if (m_hooks.clearStarted)
        m_hooks.clearStarted();
    try {
        co_await dp->open(url);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("live"), QStringLiteral("open failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

// A refused switch and a thrown standard exception both come back as false. Unlike openUrl, it
// leaves the first-frame mark alone.
QCoro::Task<bool> LiveRoad::switchUrl(QString url) {
    QPointer<DualPlayer> dp = m_dp;
    if (!dp)
        co_return false;
    try {
        co_return co_await dp->switchTo(url);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("live"), QStringLiteral("switch failed: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<bool> LiveRoad::waitFirstFrame(qint64 timeoutMs, int generation, bool noSlotFails) {
    Q_UNUSED(noSlotFails);
    QPointer<LiveRoad> self(this);
    const qint64 deadline = Clock::monotonicMs() + timeoutMs;
    while (true) {
        // The pointer is tested first, since holds() reads members of an object that may have been
        // destroyed during the delay.
        if (!self || !holds(generation))
            co_return false;
        VideoOutput *out = m_dp->activeFirstFrame();
        if (!out)
            co_return false;  // no slot: nothing to wait for
        // Tested before the error and the deadline, so a picture that is there counts even then. A
        // caller that cares about errors has to look at lastError() itself.
        if (out->hasFirstFrame())
            co_return true;
        if (!m_dp->lastError().isEmpty() || Clock::monotonicMs() >= deadline)
            co_return false;
        // Polls every 20 ms at most; with 5 ms left it waits only 5.
        co_await Clock::delay(std::min<qint64>(20, deadline - Clock::monotonicMs()));
    }
}

// Resets the variant to 0, so a caller that opened another one must set m_variantIndex afterwards.
// With no recordHistory hook the channel is recorded.
void LiveRoad::onChannelShown(const ChannelPtr &channel) {
    m_channel = channel;
    m_variantIndex = 0;
    UserStore *u = m_hooks.user ? m_hooks.user() : nullptr;
    if (u && (!m_hooks.recordHistory || m_hooks.recordHistory()))
        u->addRecent(RecentEntry{channel->key, Clock::nowMs(), std::nullopt, std::nullopt});
    Q_EMIT changed();
}

QCoro::Task<> LiveRoad::startChannel(ChannelPtr channel, bool initial, bool keepControls) {
    QPointer<LiveRoad> self(this);
    if (!channel || channel->variants.empty())
        co_return;
    // Resolved before anything else changes: a channel without an address leaves the generation
    // and the running stream as they are.
    const std::optional<QString> defaultUrl = urlOf(channel, 0);
    if (!defaultUrl) {
        setNoSource(true);
        co_return;
    }
    if (m_hooks.openQuietly)
        m_hooks.openQuietly(keepControls);

    std::optional<int> preferred;
    UserStore *u = m_hooks.user ? m_hooks.user() : nullptr;
    // A stored label that no variant carries leaves the preference empty; of two equal labels the
    // first wins.
    if (const std::optional<QString> label = u ? u->preferredQuality(channel->key) : std::nullopt) {
        for (size_t i = 0; i < channel->variants.size(); ++i)
            if (channel->variants[i].label == *label) {
                preferred = int(i);
                break;
            }
    }
    // With the third variant preferred, a sequential player opens index 2 at once. Otherwise index
    // 0 opens first and index 2 follows by a second switch further down.
    const bool direct = DualPlayer::sequentialOnly && preferred && *preferred > 0;
    int target = direct ? *preferred : 0;
    QString address = *defaultUrl;
    if (direct)
        address = urlOf(channel, *preferred).value_or(*defaultUrl);

    const int gen = ++m_liveGen;
    const ChannelPtr previous = initial ? nullptr : m_channel;
    // Kept for fallBack, which must reopen the old channel on the variant it was playing.
    const int previousIndex = m_variantIndex;
    m_released = false;
    m_noSource = false;
    if (!previous)
        onChannelShown(channel);
    else
        m_pendingChannel = channel;
    Q_EMIT changed();

    if (!previous) {
        bool ok = co_await openUrl(address);
        // The object can be destroyed during any wait, so this test comes before members are read.
        if (!self)
            co_return;
        if (direct) {
            if (ok)
                ok = co_await waitFirstFrame(kDirectFirstFrameMs, gen);
            if (!self || !holds(gen))
                co_return;
            // A first frame does not rule out an engine error, so both are checked before the
            // preferred variant is accepted.
            if (!ok || !m_dp->lastError().isEmpty()) {
                target = 0;
                co_await openUrl(*defaultUrl);
                if (!self)
                    co_return;
            }
        }
        // A failed open does not end the start: the channel stays the current one and the showing
        // hook still runs.
        if (!holds(gen))
            co_return;
        m_variantIndex = target;
        Q_EMIT changed();
    } else {
        bool ok = co_await switchUrl(address);
        if (!self)
            co_return;
        if (!ok && direct && holds(gen)) {
            target = 0;
            ok = co_await switchUrl(*defaultUrl);
            if (!self)
                co_return;
        }
        if (!holds(gen))
            co_return;
        // Cleared before the outcome is handled, so the signals sent from here on no longer report
        // a channel being opened.
        m_pendingChannel = nullptr;
        if (!ok) {
            co_await fallBack(channel, previous, previousIndex);
            co_return;
        }
        onChannelShown(channel);
        m_variantIndex = target;
        Q_EMIT changed();
    }

    if (!holds(gen))
        co_return;
    if (m_hooks.showing)
        m_hooks.showing(channel, gen);
    if (direct || !preferred || *preferred <= 0)
        co_return;
    // The result is ignored on purpose: after a time-out the preferred variant is still tried, as
    // long as the generation holds.
    co_await waitFirstFrame(kPreferredFirstFrameMs, gen, false);
    if (!self || !holds(gen))
        co_return;
    const std::optional<QString> preferredUrl = urlOf(channel, *preferred);
    if (!preferredUrl)
        co_return;
    const bool switched = co_await switchUrl(*preferredUrl);
    if (!self || !holds(gen))
        co_return;
    if (switched) {
        m_variantIndex = *preferred;
        // The default stream is reopened only when the failed switch left no active slot or an
        // error; m_variantIndex is still 0 then.
        Q_EMIT changed();
    } else if (!m_dp->active() || !m_dp->lastError().isEmpty()) {
        co_await openUrl(*defaultUrl);
    } else {
        afterSwitch();
    }
}

QCoro::Task<> LiveRoad::fallBack(ChannelPtr failed, ChannelPtr previous, int previousIndex) {
    QPointer<LiveRoad> self(this);
    toast(turkish() ? failed->name + QStringLiteral(" açılamadı. Şu anki kanalda kalındı.")
                    : failed->name + QStringLiteral(" couldn't be opened. You're still on the current channel."),
          true);
    if (!previous || previous->variants.empty())
        co_return;
    // The variant list may be shorter than the index: index 3 with two variants becomes 1.
    const int index = std::clamp(previousIndex, 0, int(previous->variants.size()) - 1);
    const std::optional<QString> url = urlOf(previous, index);
    const SlotPtr active = m_dp ? m_dp->active() : nullptr;
    // A sequential switch already closed the old stream: open it again.
    if (url && (!active || active->url != *url))
        co_await openUrl(*url);
    if (self && isOpen())
        Q_EMIT changed();
}

// Reads the generation without raising it, so a quality change never stops a channel start, while
// a start during the switch makes this result void.
QCoro::Task<> LiveRoad::applyQuality(int index) {
    QPointer<LiveRoad> self(this);
    const ChannelPtr channel = m_channel;
    const std::optional<QString> url = urlOf(channel, index);
    if (!url)
        co_return;
    const QString label = channel->variants[size_t(index)].label;
    if (UserStore *u = m_hooks.user ? m_hooks.user() : nullptr)
        u->setPreferredQuality(channel->key, label);  // kept even when the switch fails
    const int gen = m_liveGen;
    m_switchingTo = label;
    Q_EMIT changed();
    const bool ok = co_await switchUrl(*url);
    if (!self || !isOpen())
        co_return;
    // Cleared before the generation check; otherwise a channel start in between would leave the
    // switching text standing.
    m_switchingTo.reset();
    Q_EMIT changed();
    if (m_liveGen != gen)
        co_return;
    if (ok) {
        m_variantIndex = index;
        Q_EMIT changed();
    } else {
        toast(turkish() ? QStringLiteral("Bu kalite şu an açılamadı") : QStringLiteral("This quality can't be opened right now"),
              true);
        afterSwitch();
    }
}

// Asks for a reconnect only when live playback has no player left or its stream has completed; a
// stream still running is left alone.
void LiveRoad::afterSwitch() {
    if (!m_dp || !m_dp->live() || m_dp->switching())
        return;
    const SlotPtr active = m_dp->active();
    if (active && active->player && !active->player->completed())
        return;
    if (m_hooks.reconnect)
        m_hooks.reconnect();
}

namespace {

// The channel `step` places on, wrapping round; the current one when the list lacks it.
ChannelPtr plainTarget(const std::vector<ChannelPtr> &channels, const ChannelPtr &current, int step) {
    const auto it = std::find_if(channels.begin(), channels.end(), [&](const ChannelPtr &c) { return c->key == current->key; });
    if (it == channels.end() || channels.size() < 2)
        return current;
    const int n = int(channels.size());
    const int i = int(it - channels.begin());
    // The remainder keeps the sign in C++, hence the added n: from index 0 of 5, step -1 gives -1,
    // then 4.
    return channels[size_t(((i + step) % n + n) % n)];
}

}  // namespace

QCoro::Task<> LiveRoad::zap(int step) {
    // Steps count from the pending channel, so a second press during a switch moves on from the
    // channel being opened.
    const ChannelPtr current = currentChannel();
    if (m_channels.empty() || !current)
        co_return;
    const bool keep = m_hooks.controlsVisible && m_hooks.controlsVisible();
    ContentGuard *lock = m_hooks.lock ? m_hooks.lock() : nullptr;
    const ChannelPtr target = lock ? lock->zapTarget(m_channels, current, step) : plainTarget(m_channels, current, step);
    if (keep && m_hooks.scheduleHide)
        m_hooks.scheduleHide();
    if (!target)
        co_return;
    if (lock && lock->guards(*target)) {
        co_await zapAsking(target, step);
    } else if (target->key != current->key) {
        co_await startChannel(target, false, keep);
    }
}

QCoro::Task<> LiveRoad::zapAsking(ChannelPtr target, int step) {
    QPointer<LiveRoad> self(this);
    // Without an askGate hook the answer counts as a refusal.
    const bool granted = m_hooks.askGate ? co_await m_hooks.askGate(target) : false;
    if (!self)
        co_return;
    // Read again because the channel may have changed while the question was open.
    const ChannelPtr current = currentChannel();
    if (!granted) {
        ContentGuard *lock = m_hooks.lock ? m_hooks.lock() : nullptr;
        if (!isOpen() || !current || !lock)
            co_return;
        target = lock->zapTarget(m_channels, current, step, true);
    }
    if (!isOpen() || !target)
        co_return;
    // Skips the start when the target is already playing or being opened, which would only
    // interrupt it.
    const ChannelPtr against = m_pendingChannel ? m_pendingChannel : m_channel;
    if (!against || target->key != against->key)
        co_await startChannel(target, false, false);
}

QString LiveRoad::qualityLabel(const QString &label, bool turkish) {
    // Swaps just the first 8 characters, so "Standart 2" becomes "Standard 2".
    if (!turkish && label.startsWith(QLatin1String("Standart")))
        return QStringLiteral("Standard") + label.mid(8);
    return label;
}

QString LiveRoad::openingText() const {
    if (!m_pendingChannel)
        return {};
    return turkish() ? m_pendingChannel->name + QStringLiteral(" açılıyor…")
                     : QStringLiteral("Opening ") + m_pendingChannel->name + QStringLiteral("…");
}

QString LiveRoad::switchingText() const {
    // A channel being opened takes precedence, so at most one of the two texts is non-empty.
    if (m_pendingChannel || !m_switchingTo)
        return {};
    const QString label = qualityLabel(*m_switchingTo, turkish());
    return turkish() ? label + QStringLiteral(" kalitesine geçiliyor…") : QStringLiteral("Switching to ") + label + QStringLiteral("…");
}

}  // namespace vexo
