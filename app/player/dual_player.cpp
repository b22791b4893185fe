/*
 * Plays streams through slots, each with an engine player and its video output: one active, and
 * one pending that a switch fills and then trades in. open() replaces the active slot; switchTo()
 * readies a second stream beside the first and swaps once it moves; switchSequential() closes the
 * first before it makes the second. Each runs under a number from raiseGeneration() and checks it
 * again after its waits, so a newer call or dispose() makes the older one stop. The tasks can
 * outlive the object, which is why they test a QPointer to it before they touch a member.
 */
#include "player/dual_player.h"

#include "core/clock.h"
#include "player/race.h"

#include <algorithm>
#include <exception>

namespace vexo {

// Set when a sequential retry works after a parallel switch failed, and by noteStall().
bool DualPlayer::sequentialOnly = false;
// The default answers false, so refreshFromMemory() stays false until a host puts in another
// function.
std::function<bool()> DualPlayer::videoOutputSwaps = &DualPlayer::never;

namespace {


// Disposal that nobody waits for; the task runs on by itself.
void disposeDetached(SlotPtr slot) {
    // The returned task is dropped, not awaited: a QCoro task starts at once and runs on without
    // its Task object.
    if (slot)
        PlayerSlot::dispose(std::move(slot));
}

// Runs beside the timer of switchSequential(). The shared pointers keep player, race and buffer
// alive until the screenshot arrives, even if the switch has long gone on without it.
QCoro::Task<> captureStill(std::shared_ptr<EnginePlayer> player, std::shared_ptr<Race> race,
                           std::shared_ptr<QByteArray> out) {
    const QByteArray jpeg = co_await player->screenshotJpeg();
    // A picture that comes after the time limit is dropped. Code 1 means there is a still, 0 that
    // there is none.
    if (!race->settled()) {
        *out = jpeg;
        race->settle(jpeg.isEmpty() ? 0 : 1);
    }
}

}  // namespace

const QRegularExpression &DualPlayer::refusal() {
    // "HTTP error 404" matches through its words although 404 is not in the number list. A bare
    // number must stand alone: 503 matches, 5030 does not.
    static const QRegularExpression re(QStringLiteral(R"(failed to open|http error|forbidden|\b(403|429|5\d\d)\b)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A slot in the making: whoever comes first, open() or disposal, takes it.
struct DualPlayer::Prepared {
    // The video setting the slot is made with; open() compares it with the setting of its own
    // time.
    bool video = true;
    bool done = false;
    // Set by dispose() while the slot is still being made; the making task then disposes the slot
    // itself.
    bool abandoned = false;
    SlotPtr slot;
    // Kept here because nobody awaits the making task; takePrepared() throws it on to the caller
    // of open().
    std::exception_ptr error;
    std::shared_ptr<Completion> ready = std::shared_ptr<Completion>(new Completion, [](Completion *c) { c->deleteLater(); });
};

DualPlayer::DualPlayer(bool live, bool singleConnection, QObject *parent)
    : QObject(parent), m_live(live), m_singleConnection(singleConnection) {}

DualPlayer::~DualPlayer() { dispose(); }

// The function is tested before it is called, since calling an empty std::function throws.
bool DualPlayer::refreshFromMemory() const {
    return !m_live && m_singleConnection && videoOutputSwaps && videoOutputSwaps();
}

// The signal ends a waitReady() under way at once. The number goes up first, so whoever the signal
// wakes already finds its own number outdated.
quint64 DualPlayer::raiseGeneration() {
    ++m_generation;
    Q_EMIT generationMoved();
    return m_generation;
}

void DualPlayer::notify() {
    if (!m_disposed)
        Q_EMIT changed();
}

void DualPlayer::watchErrors(const SlotPtr &slot) {
    // The slot owns the player and the player's connection owns the lambda, so a strong pointer in
    // it would keep the slot alive for good.
    std::weak_ptr<PlayerSlot> weak = slot;
    connect(slot->player.get(), &EnginePlayer::errorOccurred, this, [this, weak](const QString &text) {
        auto s = weak.lock();
        if (m_disposed || !s || s != m_active)
            return;
        m_lastError = text;
        notify();
    });
}

void DualPlayer::prepare() {
    // Only the first open() gains from this: with a slot already active or in the making, the call
    // does nothing.
    if (m_prepared || m_active || m_disposed)
        return;
    auto prepared = std::make_shared<Prepared>();
    prepared->video = m_videoEnabled;
    m_prepared = prepared;
    // Detached: it ends by itself and hands its slot to open() or disposes it.
    [](std::shared_ptr<Prepared> p, bool live, bool refresh) -> QCoro::Task<> {
        try {
            p->slot = co_await PlayerSlot::create(QString(), live, refresh, p->video);
        } catch (...) {
            p->error = std::current_exception();
        }
        p->done = true;
        if (p->abandoned)
            co_await PlayerSlot::dispose(std::exchange(p->slot, nullptr));
        p->ready->complete();
    }(prepared, m_live, refreshFromMemory());
}

// Static, and works only on the shared state, because the DualPlayer may be gone when the wait
// ends. With `done` already set it must not wait, as the signal has been sent and will not come
// again.
QCoro::Task<SlotPtr> DualPlayer::takePrepared(std::shared_ptr<Prepared> p, QString url) {
    if (!p->done)
        co_await qCoro(p->ready.get(), &Completion::done);
    if (p->error)
        std::rethrow_exception(p->error);
    SlotPtr slot = std::exchange(p->slot, nullptr);
    slot->url = url;
    co_return slot;
}

QCoro::Task<> DualPlayer::open(QString url, std::optional<qint64> startMs) {
    QPointer<DualPlayer> self(this);
    const quint64 g = raiseGeneration();
    m_lastError.clear();
    // An open supersedes a running switch: its flag and still must not stay behind (the
    // switch disposes its own pending slot when it sees the new generation).
    m_switching = false;
    m_freezeFrame.clear();
    notify();
    // Taken out of the member before any wait, so a second open() cannot use the same slot.
    std::shared_ptr<Prepared> prepared = std::exchange(m_prepared, nullptr);
    const bool video = prepared ? prepared->video : m_videoEnabled;
    SlotPtr slot = prepared ? co_await takePrepared(std::move(prepared), url)
                            : co_await PlayerSlot::create(url, m_live, refreshFromMemory(), video);
    // Someone newer took over while the slot was made. It was never shown, so it is disposed here.
    if (!self || !current(g)) {
        co_await PlayerSlot::dispose(slot);
        co_return;
    }
    SlotPtr old = std::exchange(m_active, slot);
    notify();
    // setVideoEnabled() reaches only the active slot, so a change made while this one was in the
    // making is caught up here. Prepared with video on and turned off since: `video` is true, the
    // setting false, and the slot is switched off.
    if (m_videoEnabled != video)
        co_await PlayerSlot::setVideo(slot->player, m_videoEnabled);
    co_await PlayerSlot::dispose(old);
    // The slot is in m_active by now, so it is not disposed here: the open(), switch or dispose()
    // that took over does that.
    if (!self || !current(g))
        co_return;
    watchErrors(slot);
    // Not awaited: the engine takes its calls in order, so the volume is in before the media,
    // and the media goes out a turn of the event loop earlier.
    slot->player->setVolume(m_volume);
    co_await slot->player->open(PlayerSlot::media(url, startMs));
}

QCoro::Task<bool> DualPlayer::switchTo(QString url, bool allowSequentialFallback, bool force,
                                       std::optional<qint64> startMs, qint64 readyMs) {
    QPointer<DualPlayer> self(this);
    // The address already plays and no other slot is pending, so the generation stays and running
    // waits go on. `force` skips this shortcut.
    if (!force && m_active && m_active->url == url && !m_pending)
        co_return true;
    const quint64 g = raiseGeneration();
    m_switching = true;
    notify();
    if (sequentialOnly)
        co_return co_await switchSequential(url, g, startMs, readyMs);

    disposeDetached(std::exchange(m_pending, nullptr));
    SlotPtr slot;
    std::exception_ptr notCreated;
    try {
        slot = co_await PlayerSlot::create(url, m_live, refreshFromMemory(), m_videoEnabled);
    } catch (...) {
        notCreated = std::current_exception();
    }
    if (notCreated) {
        // As with a refused open: the switch ends, the old picture stays.
        if (self && current(g)) {
            m_switching = false;
            notify();
        }
        std::rethrow_exception(notCreated);
    }
    if (!self || !current(g)) {
        co_await PlayerSlot::dispose(slot);
        co_return false;
    }
    m_pending = slot;
    // Not awaited: the engine takes its calls in order, so it is silent before the media comes.
    slot->player->setVolume(0);
    bool ready = false;
    if (self && current(g)) {
        notify();
        // A refused connection can end the open before the wait for the first frame begins.
        auto refused = std::make_shared<bool>(false);
        const QMetaObject::Connection early =
            connect(slot->player.get(), &EnginePlayer::errorOccurred, slot->player.get(), [refused](const QString &text) {
                if (refusal().match(text).hasMatch())
                    *refused = true;
            });
        // C++ allows no co_await inside a catch block and the slot's disposal is awaited, so the
        // exception is carried out of it and thrown again afterwards.
        std::exception_ptr failure;
        try {
            co_await slot->player->open(PlayerSlot::media(url, startMs));
        } catch (...) {
            failure = std::current_exception();
        }
        disconnect(early);
        if (failure) {
            // A refused open must not leave a dead pending slot and a switch that never ends.
            if (self) {
                // A newer switch may have put its own slot here; only this one's is cleared.
                if (m_pending == slot)
                    m_pending.reset();
                if (m_generation == g) {
                    m_switching = false;
                    notify();
                }
            }
            co_await PlayerSlot::dispose(slot);
            std::rethrow_exception(failure);
        }
        // With failFast, a refusal or an early end of the stream ends the wait, so the sequential
        // fallback need not sit out the time limit.
        ready = !*refused && co_await waitReady(slot, g, true, readyMs);
    }
    if (!self) {
        co_await PlayerSlot::dispose(slot);
        co_return false;
    }
    if (ready && current(g)) {
        // Not awaited either: the picture changes now, the sound with the engine's next turn.
        slot->player->setVolume(m_volume);
        if (self && current(g)) {
            SlotPtr old = std::exchange(m_active, slot);
            m_pending.reset();
            m_switching = false;
            m_lastError.clear();
            watchErrors(slot);
            notify();
            // noteStall() measures from here.
            m_lastParallelSwap = Clock::nowMs();
            // The old slot lives on for 250 ms after the swap. Nothing past this line touches a
            // member, so it is disposed even if the DualPlayer goes meanwhile.
            co_await Clock::delay(250);
            co_await PlayerSlot::dispose(old);
            co_return true;
        }
        if (!self) {
            co_await PlayerSlot::dispose(slot);
            co_return false;
        }
    }
    if (m_pending == slot)
        m_pending.reset();
    co_await PlayerSlot::dispose(slot);
    if (!self)
        co_return false;
    if (m_generation == g) {
        m_switching = false;
        notify();
    }
    // Only a stream that never got ready is tried again, and only if nobody has switched since. If
    // the retry works, the source is taken as one that cannot serve two streams, and later
    // switches skip the parallel attempt.
    if (!ready && allowSequentialFallback && current(g)) {
        const quint64 g2 = raiseGeneration();
        const bool ok = co_await switchSequential(url, g2, startMs, readyMs);
        if (ok)
            sequentialOnly = true;
        co_return ok;
    }
    co_return false;
}

// The caller has already set m_switching and raised the generation to `g`. A still of the last
// frame covers the gap between the two slots.
QCoro::Task<bool> DualPlayer::switchSequential(QString url, quint64 g, std::optional<qint64> startMs,
                                               qint64 readyMs) {
    QPointer<DualPlayer> self(this);
    if (m_active && m_videoEnabled) {
        auto race = Race::makeShared();
        auto still = std::make_shared<QByteArray>();
        auto timer = Clock::timer();
        // The still may delay the switch by 600 ms at most; after that it goes on without one.
        timer->start(600, [race] { race->settle(0); });
        captureStill(m_active->player, race, still);
        const int code = co_await Race::wait(race);
        timer->stop();
        if (!self)
            co_return false;
        // A still taken for a superseded switch must not stand over the newer stream.
        if (code == 1 && !still->isEmpty() && current(g))
            m_freezeFrame = *still;
    }
    // Nothing has been closed yet, so a superseded switch leaves the active slot to the newer
    // call.
    if (!current(g))
        co_return false;
    SlotPtr old = std::exchange(m_active, nullptr);
    notify();
    co_await PlayerSlot::dispose(old);
    if (!self || !current(g))
        co_return false;
    SlotPtr slot;
    std::exception_ptr notCreated;
    try {
        slot = co_await PlayerSlot::create(url, m_live, refreshFromMemory(), m_videoEnabled);
    } catch (...) {
        notCreated = std::current_exception();
    }
    if (notCreated) {
        if (self && current(g)) {
            m_freezeFrame.clear();
            m_switching = false;
            notify();
        }
        std::rethrow_exception(notCreated);
    }
    if (!self || !current(g)) {
        co_await PlayerSlot::dispose(slot);
        co_return false;
    }
    m_active = slot;
    watchErrors(slot);
    // The screen binds the new output before its media opens.
    notify();
    co_await slot->player->setVolume(m_volume);
    if (!self || !current(g))
        co_return false;
    std::exception_ptr failure;
    try {
        co_await slot->player->open(PlayerSlot::media(url, startMs));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The still and the switch flag go with the failed open; the screen shows the error.
        if (self && current(g)) {
            m_freezeFrame.clear();
            m_switching = false;
            notify();
        }
        std::rethrow_exception(failure);
    }
    // No failFast here: the old stream is closed and there is no fallback to hurry to. If the
    // result is false, the new slot stays active all the same.
    const bool ready = co_await waitReady(slot, g, false, readyMs);
    if (self && current(g)) {
        m_freezeFrame.clear();
        m_switching = false;
        notify();
        co_return ready;
    }
    co_return false;
}

// Several events race to settle one result: 1 for a first picture, 0 for giving up. A picture
// alone is not enough; waitAdvancing() must then see the position move.
QCoro::Task<bool> DualPlayer::waitReady(SlotPtr slot, quint64 g, bool failFast, qint64 readyMs) {
    QPointer<DualPlayer> self(this);
    const qint64 start = Clock::nowMs();
    const qint64 deadline = start + readyMs;
    // Without video no first frame can be expected, so only the position counts.
    if (!m_videoEnabled)
        co_return co_await waitAdvancing(slot, g, deadline, false);
    auto race = Race::makeShared();
    // The lambdas take a plain pointer: the race is also their context object, so the connections
    // end with it.
    Race *r = race.get();
    EnginePlayer *player = slot->player.get();
    if (failFast) {
        connect(player, &EnginePlayer::completedChanged, r, [r](bool done) {
            if (done)
                r->settle(0);
        });
        connect(player, &EnginePlayer::errorOccurred, r, [r](const QString &text) {
            if (refusal().match(text).hasMatch())
                r->settle(0);
        });
    }
    connect(slot->controller.get(), &VideoOutput::firstFrameRendered, r, [r] { r->settle(1); });
    // The stream may have ended before the connections above were made, and that signal would be
    // missed. The first frame is checked again below for the same reason.
    if (failFast && player->completed())
        r->settle(0);
    // A superseded or disposed attempt ends now rather than at its deadline.
    connect(player, &EnginePlayer::disposing, r, [r] { r->settle(0); });
    connect(this, &DualPlayer::generationMoved, r, [r] { r->settle(0); });
    if (slot->controller->hasFirstFrame())
        r->settle(1);
    // A server that refuses or stays silent ends the wait at `readyMs`; a stream the engine has
    // opened by then has the whole readiness limit to show its first picture.
    const qint64 fullMs = std::max(readyMs, kReadyMs);
    std::shared_ptr<ClockTimer> longer = Clock::timer();
    auto timer = Clock::timer();
    timer->start(readyMs, [race, longer, fullMs, readyMs, p = QPointer<EnginePlayer>(player)] {
        if (p && p->playing() && fullMs > readyMs)
            longer->start(fullMs - readyMs, [race] { race->settle(0); });
        else
            race->settle(0);
    });
    // With readyMs 5000, a picture at 2 s leaves the stream until 7 s to move, one at 12 s until
    // 17 s, and one at 18 s only until the full limit of 20 s.
    const int code = co_await Race::wait(race);
    timer->stop();
    longer->stop();
    QObject::disconnect(player, nullptr, r, nullptr);
    if (!self)
        co_return false;
    // After the first picture the stream must move within the bound (or what is left of the limit).
    if (code == 1)
        co_return co_await waitAdvancing(slot, g, std::max(deadline, std::min(Clock::nowMs() + readyMs, start + fullMs)),
                                         false);
    co_return false;
}

QCoro::Task<bool> DualPlayer::waitAdvancing(SlotPtr slot, quint64 g, qint64 deadline, bool requireActive) {
    QPointer<DualPlayer> self(this);
    EnginePlayer *player = slot->player.get();
    qint64 base = player->position();
    // `self` is tested first, because current() and m_active read members. The slot held by value
    // keeps `player` valid throughout.
    while (self && Clock::nowMs() < deadline && current(g) && !player->isDisposed() &&
           (!requireActive || m_active == slot)) {
        // A new file (a reopen) starts its position again: progress counts from there.
        base = std::min(base, player->position());
        // From a start at 60000 the position must pass 60250. If a reopen drops it to 0, the base
        // becomes 0 and 251 is enough.
        if (player->playing() && !player->buffering() && player->position() > base + 250)
            co_return true;
        co_await Clock::delay(80);
    }
    co_return false;
}

// Keeps the slot, its engine and its output and only loads other media. Unlike open(), it reports
// a failed load as false and does not throw.
QCoro::Task<bool> DualPlayer::reopenInPlace(QString url, std::optional<qint64> startMs) {
    QPointer<DualPlayer> self(this);
    if (!m_active || m_disposed)
        co_return false;
    cancelPending();
    // Raised even when there was no switch to cancel, so that waits on the old media end.
    const quint64 g = raiseGeneration();
    m_lastError.clear();
    SlotPtr slot = m_active;
    slot->url = url;
    notify();
    bool failed = false;
    try {
        co_await slot->player->open(PlayerSlot::media(url, startMs));
    } catch (...) {
        failed = true;
    }
    if (failed || !self)
        co_return false;
    co_return current(g);
}

QCoro::Task<bool> DualPlayer::waitPlaying(qint64 timeoutMs) {
    if (!m_active || m_disposed)
        co_return false;
    // Uses the present generation without raising it: waiting supersedes nothing, but a later open
    // or switch ends the wait with false.
    co_return co_await waitAdvancing(m_active, m_generation, Clock::nowMs() + timeoutMs, true);
}

// Returns true if the stall came within 30 s of a parallel swap; the stall is then put down to the
// second stream and switches turn sequential. The time is cleared, so one swap counts once.
bool DualPlayer::noteStall() {
    if (!m_lastParallelSwap)
        return false;
    if (Clock::nowMs() - *m_lastParallelSwap > 30000)
        return false;
    m_lastParallelSwap.reset();
    sequentialOnly = true;
    return true;
}

SlotPtr DualPlayer::takePending() {
    // A switch can run with no pending slot, while its slot is being made or when it is
    // sequential. It is ended too, though there is nothing to hand back.
    if (!m_pending && !m_switching)
        return nullptr;
    raiseGeneration();
    SlotPtr taken = std::exchange(m_pending, nullptr);
    m_switching = false;
    m_freezeFrame.clear();
    notify();
    return taken;
}

void DualPlayer::cancelPending() { disposeDetached(takePending()); }

void DualPlayer::clearFreezeFrame() {
    if (m_freezeFrame.isEmpty())
        return;
    m_freezeFrame.clear();
    notify();
}

void DualPlayer::setVideoEnabled(bool on) {
    if (m_videoEnabled == on)
        return;
    m_videoEnabled = on;
    // A switch under way may be waiting for a first picture that will not come without video.
    if (!on)
        cancelPending();
    notify();
    if (m_active)
        PlayerSlot::setVideo(m_active->player, on);
}

void DualPlayer::setVolume(double volume) {
    // 130 becomes 100 and -5 becomes 0. A pending slot stays silent and takes this value when it
    // is swapped in.
    m_volume = std::clamp(volume, 0.0, 100.0);
    notify();
    if (m_active)
        m_active->player->setVolume(m_volume);
}

void DualPlayer::dispose() {
    if (m_disposed)
        return;
    // Set before the generation moves, so the tasks that the signal wakes find current() false,
    // and notify() sends nothing more.
    m_disposed = true;
    raiseGeneration();
    if (const std::shared_ptr<Prepared> p = std::exchange(m_prepared, nullptr)) {
        // A finished slot is disposed here; one still in the making is left to its task, which
        // sees this flag.
        p->abandoned = true;
        if (p->done)
            disposeDetached(std::exchange(p->slot, nullptr));
    }
    disposeDetached(std::exchange(m_active, nullptr));
    disposeDetached(std::exchange(m_pending, nullptr));
}

}  // namespace vexo
