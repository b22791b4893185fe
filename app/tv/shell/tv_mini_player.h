// The TV's small window: a playing video goes on at the bottom right, with its sound, while the
// user browses. One process-wide model; the layer (TvMiniPlayerLayer.qml) draws it over every
// TV route and steers the remote's arrows into and out of it. The TV player hands its video in
// when it is backed out of (`show`) and takes it back for full screen (`take`, `resume`).
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>

class QQuickItem;
class QQuickWindow;
class QQmlEngine;
class QJSEngine;

namespace vexo {

class AppLifecycle;
class ClockTimer;
class NavRoute;
class Navigator;
class TvVideo;

class TvMiniPlayer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvMiniPlayer)
    QML_SINGLETON
    Q_PROPERTY(bool holdsVideo READ holdsVideo NOTIFY changed)
    Q_PROPERTY(QObject *video READ videoObject NOTIFY changed)
    Q_PROPERTY(QObject *output READ output NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool focused READ focused NOTIFY changed)
    Q_PROPERTY(bool hintShown READ hintShown NOTIFY changed)
    Q_PROPERTY(int sizePercent READ sizePercent NOTIFY sizeChanged)
public:
    static constexpr qint64 kHintMs = 6000;

    // Runs when the window closes with its video (the player's progress saver).
    using CloseCallback = std::function<void(TvVideo &video)>;
    // Pushes the full player page that adopts the video on the navigator; its route.
    using PageBuilder = std::function<NavRoute *(Navigator *navigator, std::shared_ptr<TvVideo> video)>;

    // What the window reaches outside itself; standard() is the running app's.
    struct Services {
        std::function<void(bool on)> wakeLock;
        // Stops every capture tied to the video (recording, rolling buffer, time shift, replay).
        std::function<void(const TvVideo *video)> stopCaptures;
        // Hide, pause and detach close the window; none: nothing follows the app.
        std::function<AppLifecycle *()> lifecycle;
        // The setting "tvMiniSize"; none while no settings are loaded.
        std::function<int()> sizePercent;
        static Services standard();
    };

    static TvMiniPlayer *instance();
    static TvMiniPlayer *create(QQmlEngine *, QJSEngine *);
    explicit TvMiniPlayer(Services services, QObject *parent = nullptr);
    ~TvMiniPlayer() override;

    // Replaces what the window reaches (tests of the process's window).
    void setServices(Services services) { m_services = std::move(services); }

    // The setting "tvMini"; true while no settings are loaded.
    static bool enabled();

    // Puts a playing video into the window; what it held before is closed first.
    void show(std::shared_ptr<TvVideo> video, QString title, CloseCallback onClose, PageBuilder pageBuilder,
              std::function<void()> onRelease = {});
    // Lets go of the video without stopping it (the wake lock stays on for the adopting page).
    std::shared_ptr<TvVideo> take();
    // Takes the video and pushes its full player page; completes when that page is popped.
    QCoro::Task<> resume(Navigator *navigator);
    // Saves, stops and disposes the video and closes the window.
    Q_INVOKABLE void close();
    // The remote's focus into the window and back to where it was.
    Q_INVOKABLE void focus();
    Q_INVOKABLE void unfocus();
    // Full Screen from QML: resume on the navigator that holds `context` (the TV root's when none).
    Q_INVOKABLE void resumeFrom(QQuickItem *context);

    bool holdsVideo() const { return bool(m_video); }
    TvVideo *video() const { return m_video.get(); }
    QObject *videoObject() const;
    QObject *output() const;
    QString title() const { return m_title; }
    bool focused() const { return m_focused; }
    bool hintShown() const { return m_hintShown; }
    int sizePercent() const;
    // The window the remote's focus lives in (the layer sets it).
    void setWindow(QQuickWindow *window);
    QQuickWindow *window() const;

    // Window size as a share of the screen: one of 25, 33, 40, 50, 66; anything else is 33.
    static int sizeOf(int stored);

Q_SIGNALS:
    void changed();
    void sizeChanged();

private:
    void release();
    void restoreFocus();
    void notify();
    void startHint();
    void followLifecycle();

    Services m_services;
    std::shared_ptr<TvVideo> m_video;
    QString m_title;
    PageBuilder m_pageBuilder;
    CloseCallback m_onClose;
    std::function<void()> m_onRelease;
    QMetaObject::Connection m_videoLink;
    bool m_lifecycleFollowed = false;
    std::unique_ptr<ClockTimer> m_hintTimer;
    bool m_focused = false;
    bool m_hintShown = false;
    QPointer<QQuickItem> m_focusBefore;
    QPointer<QQuickWindow> m_window;
    std::atomic<bool> m_inFrame = false;  // set from the render thread while the GUI thread waits
    bool m_notifyPending = false;
    QMetaObject::Connection m_frameStart, m_frameEnd;
};

}  // namespace vexo
