/*
 * Turns the moves of a seek pointer into preview pictures, with at most one grab running at a
 * time. request() keeps just the newest position, and maybeCapture() either grabs it now or sets
 * the retry timer, which leads back to maybeCapture(). capture() makes the engine on demand, waits
 * for its shared opening, grabs, hands the picture to onFrame and then turns to a position that
 * came in meanwhile. endScrub() leaves the engine up for kReleaseMs, so the next drag on the same
 * address can reuse it. Waits with a time limit are a Race in which the work settles 0 and the
 * timer settles 1.
 */
#include "player/seek_thumbnailer.h"

#include "core/clock.h"
#include "player/player_slot.h"
#include "player/race.h"
#include "player/seek.h"

namespace vexo {

namespace {

// The task's result, or none when it failed or did not finish within `ms`.
template <typename T>
QCoro::Task<std::optional<T>> within(QCoro::Task<T> task, qint64 ms) {
    auto race = Race::makeShared();
    auto out = std::make_shared<std::optional<T>>();
    // The coroutine gets everything as parameters, which are kept in its frame; captures would die
    // with the temporary lambda at its first suspension. After a timeout it runs on, so the result
    // goes to shared storage rather than to a local of within().
    [](QCoro::Task<T> t, std::shared_ptr<Race> r, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> {
        try {
            *o = co_await std::move(t);
        } catch (...) {
        }
        r->settle(0);
    }(std::move(task), race, out);
    std::unique_ptr<ClockTimer> bound = Clock::timer();
    bound->start(ms, [race] { race->settle(1); });
    if (co_await Race::wait(race) != 0)
        co_return std::nullopt;
    // A task that threw also settles 0, but leaves `out` empty, so the caller gets none here too.
    co_return std::optional<T>(*out);
}

// True means that the task ended within `ms`, even when it ended by throwing.
QCoro::Task<bool> withinVoid(QCoro::Task<> task, qint64 ms) {
    auto race = Race::makeShared();
    [](QCoro::Task<> t, std::shared_ptr<Race> r) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        r->settle(0);
    }(std::move(task), race);
    std::unique_ptr<ClockTimer> bound = Clock::timer();
    bound->start(ms, [race] { race->settle(1); });
    co_return co_await Race::wait(race) == 0;
}

}  // namespace

// ---- the hidden engine

MpvThumbnailEngine::~MpvThumbnailEngine() { dispose(); }

QCoro::Task<bool> MpvThumbnailEngine::open(QString url) {
    EngineConfig config;
    config.bufferSize = 8388608;
    config.logLevel = QStringLiteral("error");
    config.protocols = PlayerSlot::configFor(false).protocols;
    config.muted = true;
    try {
        m_player = createEngine(config);
    } catch (const EngineError &) {
        co_return false;
    }
    // This copy keeps the player alive across the waits below, since dispose() may empty m_player
    // during any of them.
    std::shared_ptr<EnginePlayer> p = m_player;
    if (!p)
        co_return false;
    p->setFrameSize(QSize(320, 180));  // drawn small: nobody looks at it
    co_await p->setVolume(0);
    if (p->isNative()) {
        // Set before the address is opened, so that the cache, network and decoder settings
        // already hold for that opening.
        static const char *const tuning[][2] = {{"hr-seek", "yes"}, {"hr-seek-framedrop", "yes"}, {"cache", "no"},
                                                {"network-timeout", "10"}, {"user-agent", "Vexo Streamer/1.0"},
                                                {"hwdec", "no"}};
        for (const auto &pair : tuning)
            co_await p->setEngineProperty(QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1]));
    }
    // The same request headers as the player on screen: a provider that checks them would
    // refuse the preview otherwise.
    try {
        co_await p->open(PlayerSlot::media(url, std::nullopt), false);
    } catch (const EngineError &) {
        co_return false;
    }
    if (p->isDisposed())
        co_return false;
    // The check and the connect have no wait between them, so a duration that arrives in the
    // meantime can't be missed.
    if (p->duration() <= 0) {
        auto known = Race::makeShared();
        const auto c = QObject::connect(p.get(), &EnginePlayer::durationChanged, known.get(), [known](qint64 ms) {
            if (ms > 0)
                known->settle(0);
        });
        std::unique_ptr<ClockTimer> bound = Clock::timer();
        bound->start(kDurationWaitMs, [known] { known->settle(1); });
        co_await Race::wait(known);  // running out of time is no failure
        // The connected lambda holds the Race, which would otherwise stay around as long as the
        // connection does.
        QObject::disconnect(c);
    }
    co_return !p->isDisposed();
}

// The limits add up: a grab gives up after about 4000 + 80 + 3000 = 7080 ms at worst. The player
// is checked again after the pause because it may have been disposed of by then.
QCoro::Task<QByteArray> MpvThumbnailEngine::grab(qint64 positionMs) {
    std::shared_ptr<EnginePlayer> p = m_player;
    if (!p || p->isDisposed())
        co_return QByteArray();
    if (!co_await withinVoid(mpvSeek(p.get(), positionMs, SeekMode::exact), kSeekBoundMs))
        co_return QByteArray();
    co_await Clock::delay(kFrameSettleMs);
    if (p->isDisposed())
        co_return QByteArray();
    const std::optional<QByteArray> jpeg = co_await within(p->screenshotJpeg(), kStillBoundMs);
    co_return jpeg.value_or(QByteArray());
}

void MpvThumbnailEngine::dispose() {
    // Taken out of the member first, so a dispose() reached from within p->dispose() finds nothing
    // left to do.
    std::shared_ptr<EnginePlayer> p = std::move(m_player);
    m_player.reset();
    if (p)
        p->dispose();
}

// ---- pacing

SeekThumbnailer::SeekThumbnailer(Hooks hooks, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_retry(Clock::timer()), m_release(Clock::timer()) {
    if (!m_hooks.makeEngine)
        m_hooks.makeEngine = [] { return std::make_shared<MpvThumbnailEngine>(); };
}

SeekThumbnailer::~SeekThumbnailer() { dispose(); }

void SeekThumbnailer::request(const QString &url, qint64 positionMs) {
    if (m_disposed)
        return;
    // A drag that resumes within kReleaseMs keeps the engine that is already open.
    m_release->stop();
    // This must come before m_wanted is set below, because reset() clears it. The drag's own state
    // survives, so a drag that has had its first grab doesn't wait for the pointer to rest again.
    if (url != m_url) {
        m_url = url;
        reset();
    }
    const qint64 now = Clock::monotonicMs();
    if (!m_dragStart)
        m_dragStart = now;
    m_lastRequest = now;
    m_wanted = positionMs;
    maybeCapture();
}

// While a grab runs this does nothing; capture() calls it again at its end if a position is
// waiting.
void SeekThumbnailer::maybeCapture() {
    if (m_disposed || m_capturing || !m_wanted)
        return;
    const qint64 now = Clock::monotonicMs();
    // Spacing counts from the start of the last grab: one begun 100 ms ago leaves 334 - 100 = 234
    // ms to wait.
    qint64 wait = m_lastGrabStart ? kSpacingMs - (now - *m_lastGrabStart) : 0;
    if (!m_grabbedInDrag && m_dragStart && m_lastRequest) {
        // The first grab of a drag: once the pointer rests, or soon after the drag began.
        const qint64 settle = kSettleMs - (now - *m_lastRequest);
        const qint64 first = kSpacingMs - (now - *m_dragStart);
        // With a drag 300 ms old and a move just now, settle is 150 and first is 34, so the wait
        // is 34 ms. A pointer that never rests therefore can't hold back the first picture beyond
        // kSpacingMs.
        wait = std::max(wait, std::min(settle, first));
    }
    if (wait > 0) {
        retryIn(wait);
        return;
    }
    if (m_hooks.busy && m_hooks.busy()) {
        retryIn(kBusyRetryMs);
        return;
    }
    m_retry->stop();
    capture(*m_wanted);
}

void SeekThumbnailer::retryIn(qint64 ms) {
    m_retry->start(ms, [this] { maybeCapture(); });
}

// Static and fed with shared pointers, so it can finish after the thumbnailer is gone. It settles
// `done` on failure as well, or the captures waiting for it would hang.
QCoro::Task<> SeekThumbnailer::runOpening(std::shared_ptr<ThumbnailEngine> engine, QString url,
                                         std::shared_ptr<Opening> opening) {
    bool ok = false;
    try {
        ok = co_await engine->open(url);
    } catch (...) {
        ok = false;
    }
    // Set before settling, because the waiters read it as soon as they resume.
    opening->ok = ok;
    opening->done->settle(0);
}

QCoro::Task<> SeekThumbnailer::capture(qint64 positionMs) {
    if (!m_url)
        co_return;
    // The object may be destroyed during any wait below; members may be touched afterwards only if
    // this is still set.
    QPointer<SeekThumbnailer> self(this);
    const QString url = *m_url;
    // All of this happens before the first wait, so a request() arriving during the grab sees it
    // as running and just leaves its position in m_wanted.
    m_capturing = true;
    m_lastGrabStart = Clock::monotonicMs();
    m_grabbedInDrag = true;
    m_wanted.reset();
    if (!m_engine) {
        m_engine = m_hooks.makeEngine();
        m_opening.reset();
    }
    std::shared_ptr<ThumbnailEngine> engine = m_engine;
    if (!m_opening) {
        m_opening = std::make_shared<Opening>();
        m_opening->done = Race::makeShared();
        runOpening(engine, url, m_opening);  // every grab of this address shares it
    }
    std::shared_ptr<Opening> opening = m_opening;
    co_await Race::wait(opening->done);
    QByteArray picture;
    if (!opening->ok) {
        // During the wait a new address may have dropped this engine and another may stand in its
        // place; only our own is cleared. The next capture then starts with a fresh engine.
        if (self && m_engine == engine) {
            m_engine.reset();
            m_opening.reset();
        }
        engine->dispose();
    } else if (self && m_engine == engine) {
        try {
            picture = co_await engine->grab(positionMs);
        } catch (...) {
            picture.clear();
        }
    }
    if (!self)
        co_return;
    // Cleared before maybeCapture() is called below, which would otherwise return at once.
    m_capturing = false;
    if (m_disposed)
        co_return;
    // A picture of an address no longer shown is dropped; a newer position still gets its turn.
    if (m_url == url && !picture.isEmpty() && m_hooks.onFrame)
        m_hooks.onFrame(picture);
    if (m_wanted)
        maybeCapture();
}

// m_lastGrabStart is kept, so a new drag that follows quickly still respects the spacing.
void SeekThumbnailer::endScrub() {
    if (m_disposed)
        return;
    m_retry->stop();
    m_wanted.reset();
    m_dragStart.reset();
    m_lastRequest.reset();
    m_grabbedInDrag = false;
    m_release->start(kReleaseMs, [this] {
        reset();
        m_url.reset();
    });
}

void SeekThumbnailer::reset() {
    m_retry->stop();
    m_wanted.reset();
    m_lastGrabStart.reset();
    dropEngine();
}

// A capture still waiting holds its own references to the engine and the opening, and notices the
// change by comparing m_engine.
void SeekThumbnailer::dropEngine() {
    std::shared_ptr<ThumbnailEngine> engine = std::move(m_engine);
    m_engine.reset();
    m_opening.reset();
    if (engine)
        engine->dispose();
}

void SeekThumbnailer::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_retry->stop();
    m_release->stop();
    dropEngine();
}

}  // namespace vexo
