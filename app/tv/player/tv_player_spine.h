// What the parts of the TV player page reach of the page itself: its description, services and
// shared state, the other parts, and the few page actions they start. The controller is the one
// spine; the parts see only this, so none depends on the controller's own declarations.
#pragma once

#include "tv/player/tv_player_state.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class SettingsStore;
class TvPlayerLive;
class TvPlayerOverlay;
class TvPlayerSubtitles;
class TvPlayerVod;
class TvVideo;
class UserStore;

class TvPlayerSpine {
public:
    virtual ~TvPlayerSpine() = default;

    // The page's object: its lifetime, and where its change signal comes from.
    virtual QObject *object() = 0;
    // Calls `action` on every change of what the page draws, while `receiver` lives.
    virtual QMetaObject::Connection onChanged(QObject *receiver, std::function<void()> action) = 0;

    virtual const TvPlayerScreen &screen() const = 0;
    virtual const TvPlayerServices &services() const = 0;
    virtual TvPlayerState &state() = 0;
    virtual TvPlayerOverlay &overlay() = 0;
    virtual TvPlayerLive &livePart() = 0;
    virtual TvPlayerVod &vod() = 0;
    virtual TvPlayerSubtitles &subtitles() = 0;
    virtual SettingsStore *settings() const = 0;
    virtual UserStore *user() const = 0;

    virtual bool mounted() const = 0;
    virtual bool live() const = 0;
    virtual bool filePage() const = 0;
    virtual bool onDemand() const = 0;
    virtual bool failed() const = 0;
    virtual bool paused() const = 0;
    virtual bool onTop() const = 0;
    virtual bool recordHistory() const = 0;
    virtual bool asksPin() const = 0;
    virtual QString title() const = 0;

    virtual void redraw() = 0;
    virtual QCoro::Task<bool> openStream(QString url, bool live, std::optional<qint64> startMs = std::nullopt) = 0;
    virtual void resetTracking(qint64 startMs) = 0;
    virtual void track() = 0;
    virtual void updateSpinner() = 0;
    virtual void onFailed() = 0;
    virtual void setNoAccount() = 0;
    virtual void retry() = 0;
    virtual void holdDownloadsForStream() = 0;
    virtual QCoro::Task<std::optional<QVariant>> overPlayer(
        std::function<QCoro::Task<std::optional<QVariant>>()> show) = 0;
    virtual void refocus() = 0;
    virtual void exit() = 0;
    virtual std::shared_ptr<TvVideo> swapVideo(std::shared_ptr<TvVideo> video) = 0;
    virtual void openTracks(bool focusSources = false) = 0;
    virtual void openSideList() = 0;
    virtual void cycleAspect() = 0;
    // Where the key focus goes: the picture layer, the error card's first button; the guide panel.
    virtual void focusPicture() = 0;
    virtual void focusErrorCard() = 0;
    virtual void askGuide() = 0;

    // The page's item: the context of the dialogs the page asks (the adult PIN).
    QPointer<QQuickItem> view;
    // How the page leaves, whether its route is the top one (true when that cannot be told),
    // and closing every page above it (a refused PIN leaves from under them).
    std::function<void()> popPage;
    std::function<bool()> routeIsCurrent;
    std::function<void()> closeAbove;
};

// A part's weak handle on its page across a wait: empty once the page is gone.
class TvPlayerGuard {
public:
    explicit TvPlayerGuard(TvPlayerSpine &spine) : m_object(spine.object()), m_spine(&spine) {}
    explicit operator bool() const { return !m_object.isNull(); }
    bool operator!() const { return m_object.isNull(); }
    TvPlayerSpine *operator->() const { return m_spine; }
    TvPlayerSpine *data() const { return m_object ? m_spine : nullptr; }

private:
    QPointer<QObject> m_object;
    TvPlayerSpine *m_spine;
};

}  // namespace vexo
