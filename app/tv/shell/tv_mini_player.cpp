/*
 * Keeps one video alive outside its player page, from `show` until it leaves through `take` or
 * ends in `close`. Both exits empty `m_video` before they run `release`, which puts back the
 * remote's focus, ends the hint and runs the release callback; only `close` also stops and
 * disposes the video. A finished video, a hidden or paused app and the app's quitting lead to
 * `close` too. State changes reach QML through `notify`, which holds the signal back while a frame
 * is being built.
 */
#include "tv/shell/tv_mini_player.h"

#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "features/recording/tv_recorder.h"
#include "platform/lifecycle.h"
#include "platform/screen_wake_lock.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "tv/shell/tv_root_model.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace vexo {

namespace {

SettingsStore *loadedSettings() {
    AppState *state = AppState::instance();
    return state && state->hasSettings() ? &state->settings() : nullptr;
}

}  // namespace

TvMiniPlayer::Services TvMiniPlayer::Services::standard() {
    Services s;
    s.wakeLock = [](bool on) { ScreenWakeLock::instance()->setOn(on); };
    s.stopCaptures = [](const TvVideo *video) { TvRecorder::instance()->stopIf(video); };
    s.lifecycle = [] { return AppLifecycle::instance(); };
    s.sizePercent = []() -> int {
        SettingsStore *settings = loadedSettings();
        return settings ? settings->tvMiniSize() : 33;
    };
    return s;
}

TvMiniPlayer *TvMiniPlayer::instance() {
    static TvMiniPlayer *mini = [] {
        auto *m = new TvMiniPlayer(Services::standard());
        // The window's size follows the setting while it shows.
        if (SettingsStore *settings = loadedSettings())
            connect(settings, &SettingsStore::changed, m, &TvMiniPlayer::sizeChanged);
        return m;
    }();
    return mini;
}

TvMiniPlayer *TvMiniPlayer::create(QQmlEngine *, QJSEngine *) {
    TvMiniPlayer *m = instance();
    QQmlEngine::setObjectOwnership(m, QQmlEngine::CppOwnership);
    return m;
}

TvMiniPlayer::TvMiniPlayer(Services services, QObject *parent) : QObject(parent), m_services(std::move(services)) {}

TvMiniPlayer::~TvMiniPlayer() {
    // Members are destroyed before the QObject base drops its connections, so these are cut first;
    // a signal raised in between would run a lambda on a half-destroyed object.
    disconnect(m_videoLink);
    disconnect(m_frameStart);
    disconnect(m_frameEnd);
}

bool TvMiniPlayer::enabled() {
    SettingsStore *settings = loadedSettings();
    return !settings || settings->tvMiniPlayer();
}

// An unlisted value falls back instead of being rounded: a stored 45 gives 33, not 40 or 50.
int TvMiniPlayer::sizeOf(int stored) {
    switch (stored) {
    case 25:
    case 33:
    case 40:
    case 50:
    case 66: return stored;
    default: return 33;
    }
}

int TvMiniPlayer::sizePercent() const { return sizeOf(m_services.sizePercent ? m_services.sizePercent() : 33); }

QObject *TvMiniPlayer::videoObject() const { return m_video.get(); }

QObject *TvMiniPlayer::output() const { return m_video ? m_video->output() : nullptr; }

// Showing the held video again runs its earlier release callback and drops its close callback,
// while the argument keeps it alive until it is stored with the new ones. An empty `video` only
// closes what the window holds.
void TvMiniPlayer::show(std::shared_ptr<TvVideo> video, QString title, CloseCallback onClose, PageBuilder pageBuilder,
                        std::function<void()> onRelease) {
    // The same video shown again stays playing; any other one is closed first.
    if (video && video == m_video)
        take();
    else
        close();
    if (!video)
        return;
    m_video = std::move(video);
    m_title = std::move(title);
    m_pageBuilder = std::move(pageBuilder);
    m_onClose = std::move(onClose);
    m_onRelease = std::move(onRelease);
    if (m_services.wakeLock) {
        try {
            m_services.wakeLock(true);
        } catch (...) {
        }
    }
    TvVideo *v = m_video.get();
    // `v` is compared with the held video so that a late signal of an earlier one cannot close its
    // successor.
    m_videoLink = connect(v, &TvVideo::changed, this, [this, v] {
        if (m_video.get() == v && v->completed())
            close();
    });
    followLifecycle();
    startHint();
    notify();
}

void TvMiniPlayer::followLifecycle() {
    if (m_lifecycleFollowed)
        return;
    // Set once and not reset, so later shows add no second connection; services replaced
    // afterwards do not change the lifecycle that is followed.
    m_lifecycleFollowed = true;
    if (AppLifecycle *life = m_services.lifecycle ? m_services.lifecycle() : nullptr) {
        connect(life, &AppLifecycle::hidden, this, &TvMiniPlayer::close);
        connect(life, &AppLifecycle::paused, this, &TvMiniPlayer::close);
    }
    // Detached: the app's view goes away with the process.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &TvMiniPlayer::close);
}

void TvMiniPlayer::startHint() {
    m_hintShown = true;
    if (m_hintTimer)
        m_hintTimer->stop();
    // Each show gets the full 6000 ms; the earlier timer is stopped so that it cannot end the new
    // hint early.
    m_hintTimer = Clock::timer();
    QPointer<TvMiniPlayer> self(this);
    m_hintTimer->start(kHintMs, [self] {
        if (!self || !self->m_hintShown)
            return;
        self->m_hintShown = false;
        self->notify();
    });
}

std::shared_ptr<TvVideo> TvMiniPlayer::take() {
    if (!m_video)
        return nullptr;
    disconnect(m_videoLink);
    // The close callback is dropped without running, since the video goes on elsewhere. `m_video`
    // is empty before `release`, so the release callback already sees a window without a video.
    std::shared_ptr<TvVideo> video = std::move(m_video);
    m_pageBuilder = nullptr;
    m_onClose = nullptr;
    release();
    notify();
    return video;
}

QCoro::Task<> TvMiniPlayer::resume(Navigator *navigator) {
    if (!m_pageBuilder || !m_video || !navigator)
        co_return;
    // `take` clears the stored builder and runs callbacks, so the builder is copied and the
    // navigator held weakly first.
    PageBuilder build = m_pageBuilder;
    QPointer<Navigator> nav(navigator);
    std::shared_ptr<TvVideo> video = take();
    if (!video || !nav)
        co_return;
    QPointer<NavRoute> route = build(nav, std::move(video));
    if (!route)
        co_return;
    co_await route->result();
}

void TvMiniPlayer::resumeFrom(QQuickItem *context) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        nav = TvRootModel::instance()->navigator();
    resume(nav);
}

void TvMiniPlayer::close() {
    if (!m_video)
        return;
    // Captures stop while the video is still held. `m_video` is then emptied before the close
    // callback runs, so a nested `close` returns at once, and the callback gets the video before
    // `stop` and `dispose`.
    CloseCallback onClose = std::move(m_onClose);
    if (m_services.stopCaptures)
        m_services.stopCaptures(m_video.get());
    disconnect(m_videoLink);
    std::shared_ptr<TvVideo> video = std::move(m_video);
    m_pageBuilder = nullptr;
    m_onClose = nullptr;
    if (onClose)
        onClose(*video);
    release();
    if (m_services.wakeLock) {
        try {
            m_services.wakeLock(false);
        } catch (...) {
        }
    }
    // A failing `stop` must not keep `dispose` and the final `notify` from running.
    try {
        video->stop();
    } catch (...) {
    }
    video->dispose();
    notify();
}

void TvMiniPlayer::release() {
    if (m_focused) {
        m_focused = false;
        restoreFocus();
    }
    if (m_hintTimer)
        m_hintTimer->stop();
    m_hintShown = false;
    // Emptied before the call, so a callback that leads back here cannot run twice.
    std::function<void()> onRelease = std::exchange(m_onRelease, nullptr);
    if (onRelease)
        onRelease();
}

void TvMiniPlayer::focus() {
    if (!m_video || m_focused)
        return;
    // Read before `notify`: a listener may move the focus into the window, and the item to return
    // to would be lost.
    m_focusBefore = m_window ? m_window->activeFocusItem() : nullptr;
    m_focused = true;
    notify();
}

void TvMiniPlayer::unfocus() {
    if (!m_focused)
        return;
    m_focused = false;
    restoreFocus();
    notify();
}

void TvMiniPlayer::restoreFocus() {
    QPointer<QQuickItem> node = m_focusBefore;
    m_focusBefore = nullptr;
    if (!node)
        return;
    // After the window's buttons have gone from the next frame.
    QTimer::singleShot(0, this, [node] {
        if (node && node->window() && node->isVisible() && node->isEnabled())
            node->forceActiveFocus(Qt::OtherFocusReason);
    });
    if (m_window)
        m_window->update();
}

QQuickWindow *TvMiniPlayer::window() const { return m_window; }

void TvMiniPlayer::setWindow(QQuickWindow *window) {
    if (m_window == window)
        return;
    disconnect(m_frameStart);
    disconnect(m_frameEnd);
    m_window = window;
    m_inFrame = false;
    if (!window)
        return;
    // The GUI thread's part of a frame runs from the animations to the end of the scene's sync.
    m_frameStart = connect(window, &QQuickWindow::afterAnimating, this, [this] { m_inFrame = true; },
                           Qt::DirectConnection);
    // Direct, because the threaded render loop emits this on the render thread while the GUI
    // thread is blocked; queued, the flag would stay set beyond the sync.
    m_frameEnd = connect(window, &QQuickWindow::afterSynchronizing, this, [this] { m_inFrame = false; },
                         Qt::DirectConnection);
}

void TvMiniPlayer::notify() {
    if (!m_inFrame) {
        Q_EMIT changed();
        return;
    }
    // Items must not change while the frame builds its scene: after the frame, with one more.
    if (m_notifyPending)
        return;
    m_notifyPending = true;
    // One pending shot covers all further calls in this frame; it runs from the event loop, after
    // the sync.
    QTimer::singleShot(0, this, [this] {
        m_notifyPending = false;
        m_inFrame = false;
        Q_EMIT changed();
    });
    if (m_window)
        m_window->update();
}

}  // namespace vexo
