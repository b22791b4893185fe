// The network player's state: what it plays (a file and the queue around it), the two-slot
// player it owns, the resume points it saves, the PIN asked again, the sleep timer, the error
// card, the up-next card and the moves through the queue, the controls with their timers, the
// keys and the pointer, and how it leaves. NetworkPlayerScreen.qml draws it.
#pragma once

#include "player/dual_player.h"
#include "player/open_playbacks.h"
#include "player/player_pip.h"
#include "player/stream_info.h"
#include "player/subtitle_session.h"
#include "player/up_next.h"
#include "ui/netplayer/network_player_screen.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include <memory>
#include <optional>

namespace vexo {

// These types are only named here, which is enough for pointers and references to them. A source
// file that builds, destroys or calls into one through a unique_ptr below needs its full
// definition.
class ClockTimer;
class MediaSessionLink;
class NavRoute;
class NetworkPlayerModel;
class NetworkPlayerSubtitles;
class PlaybackTracker;
class SubtitleDrawing;
class PlayerSeeking;
class TvMediaResume;

// The rows of the queue panel: every file of the screen's queue, the playing one marked.
class NetworkQueueModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int current READ current NOTIFY countChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY countChanged)
public:
    // The roles start one above Qt::UserRole so that they cannot clash with the built-in ones such
    // as Qt::DisplayRole.
    enum Role { TitleRole = Qt::UserRole + 1, PictureRole, PlayingRole, WatchedRole };
    // The scroll offset is counted in rows of this height, so rows drawn at another height would
    // start the list in the wrong place. With entry 5 playing, initialOffset() gives (5 - 2) * 64
    // = 192. Entries 0 to 2 give 0, because the difference is held at 0 or above.
    static constexpr int kRowHeight = 64;

    explicit NetworkQueueModel(NetworkPlayerModel *screen);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Calls rowCount() with its default, invalid parent, which stands for the top level of a flat
    // list.
    int count() const { return rowCount(); }
    int current() const;
    // "Playlist (N)".
    QString heading() const;
    // Where the list starts when the panel opens: the playing entry as the third row.
    Q_INVOKABLE double initialOffset() const { return double(std::max(current() - 2, 0) * kRowHeight); }
    // The screen's queue or its marks changed.
    void refresh();

Q_SIGNALS:
    // Notifies current and heading as well as count, so it has to be emitted when another entry
    // starts to play even if the number of rows stays the same.
    void countChanged();

private:
    // Plain back pointer that is not owned. The screen holds this model in a unique_ptr and so
    // outlives it.
    NetworkPlayerModel *m_screen;
};

// QObject has to stay the first base, because moc requires it; the two interfaces follow. QML
// reads the state through properties in four notify groups (input, state, chrome, player), so a
// field changed without its group's signal leaves the old value on the page. Input and view come
// first, then start(). After that, keys, pointer, timers and player events change the fields
// below.
class NetworkPlayerModel : public QObject, public OpenPlayback, public MpvPipHost {
    Q_OBJECT
    // A std::shared_ptr<const NetworkPlayerScreen>: what the page was opened with.
    Q_PROPERTY(QVariant screen READ screen WRITE setScreen NOTIFY inputChanged)
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY inputChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QObject *activeOutput READ activeOutput NOTIFY playerChanged)
    Q_PROPERTY(QObject *activePlayer READ activePlayer NOTIFY playerChanged)
    Q_PROPERTY(QString freezeFrame READ freezeFrame NOTIFY playerChanged)
    Q_PROPERTY(bool firstFrame READ firstFrame NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    // Maps with "id", "label" and "primary".
    Q_PROPERTY(QVariantList errorActions READ errorActions NOTIFY stateChanged)
    Q_PROPERTY(bool bufferingForced READ bufferingForced NOTIFY stateChanged)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY chromeChanged)
    Q_PROPERTY(bool cursorHidden READ cursorHidden NOTIFY chromeChanged)
    Q_PROPERTY(bool queueOpen READ queueOpen NOTIFY chromeChanged)
    Q_PROPERTY(double volume READ volume NOTIFY stateChanged)
    Q_PROPERTY(int aspect READ aspectValue NOTIFY stateChanged)
    Q_PROPERTY(bool windowFullscreen READ windowFullscreen NOTIFY stateChanged)
    // What the chrome shows (PlayerControls.qml's layout map).
    Q_PROPERTY(QVariantMap controls READ controls NOTIFY stateChanged)
    Q_PROPERTY(QObject *seeking READ seekingObject CONSTANT)
    Q_PROPERTY(QVariantList statusBadges READ statusBadges NOTIFY stateChanged)
    Q_PROPERTY(bool nextUpShown READ nextUpShown NOTIFY stateChanged)
    Q_PROPERTY(bool nextUpEarly READ nextUpEarly NOTIFY stateChanged)
    Q_PROPERTY(int nextUpLeft READ nextUpLeft NOTIFY stateChanged)
    Q_PROPERTY(QString nextUpTitle READ nextUpTitle NOTIFY stateChanged)
    Q_PROPERTY(QString nextUpPicture READ nextUpPicture NOTIFY stateChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY stateChanged)
    Q_PROPERTY(bool pinCover READ pinCover NOTIFY stateChanged)
    Q_PROPERTY(bool pipShowing READ pipShowing NOTIFY stateChanged)
    Q_PROPERTY(bool pipActive READ pipActive NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap subtitleStyle READ subtitleStyle NOTIFY stateChanged)
    Q_PROPERTY(QString subtitleEncoding READ subtitleEncoding NOTIFY stateChanged)
    Q_PROPERTY(QObject *queueModel READ queueModelObject CONSTANT)
public:
    static constexpr qint64 kProgressMs = 5000;
    static constexpr qint64 kPauseCheckMs = 300;
    static constexpr qint64 kPipCloseMs = 600;
    static constexpr int kCountdownSeconds = 10;
    static constexpr double kBarTop = 96;
    static constexpr double kBarBottom = 110;

    // The resume store the screens save to: by default the app's "tv_media_resume.json".
    static std::function<TvMediaResume *()> resumeStore;

    explicit NetworkPlayerModel(QObject *parent = nullptr);
    // Defined in the source file, because the unique_ptr members hold types that are only declared
    // here and deleting them needs the full types.
    ~NetworkPlayerModel() override;

    // Hands back the variant as it was given. The typed pointer m_in is kept beside it, so both
    // have to change together.
    QVariant screen() const { return m_inputValue; }
    void setScreen(const QVariant &value);
    // For tests and callers in C++.
    void setInput(NetworkPlayerScreen input);
    // Null before a view is set, and null again once the item is destroyed, since the field is a
    // QPointer.
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);

    // Opening: runs once the input and the view are set.
    Q_INVOKABLE void start();

    // Keys and pointer.
    Q_INVOKABLE bool key(int key, int modifiers, bool repeat);
    Q_INVOKABLE void tapDown(bool mouse = true);
    Q_INVOKABLE void click(double y, double height, bool mouse = true);
    Q_INVOKABLE void doubleClick(bool mouse = true);
    Q_INVOKABLE void wheel(double dy);
    Q_INVOKABLE void hoverAt(double y, double height);
    Q_INVOKABLE void hoverLeft();
    Q_INVOKABLE void setOverBar(bool over);
    Q_INVOKABLE void control(const QString &id);

    Q_INVOKABLE void showControls();
    Q_INVOKABLE void toggleControls();
    void scheduleHide();
    void cancelHide();
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seekBy(int seconds);
    Q_INVOKABLE void seekTo(qint64 ms);
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleFullscreen();
    Q_INVOKABLE void cycleAspect();
    Q_INVOKABLE void openQueue();
    Q_INVOKABLE void closeQueue();
    Q_INVOKABLE void openAudio();
    Q_INVOKABLE void openOptions();
    Q_INVOKABLE void openSubtitles();
    Q_INVOKABLE void back();
    Q_INVOKABLE void errorAction(const QString &id);
    Q_INVOKABLE void retry();

    // Up next and the queue.
    void checkUpNext();
    void startNextUp(const FileQueue &queue, bool early);
    void cancelNextUp(bool all = false);
    Q_INVOKABLE void dismissNextUp();
    Q_INVOKABLE void playNext(bool keepControls = false);
    Q_INVOKABLE void skipNext();
    Q_INVOKABLE void skipPrevious();
    Q_INVOKABLE void playFromList(int index, bool keepControls = false);
    void restart();
    void resumeStopped();

    // Picture in picture, from the hand-off.
    QString pipResumeUrl() const { return m_url; }
    void pipReturned();
    void pipStopped(qint64 positionMs, bool failed = false);

    // OpenPlayback
    QObject *playbackRoute() const override;
    bool closeNow(bool handOverDownloads = false) override;
    void saveNow() override { book(); }

    QString title() const { return m_title; }
    QString url() const { return m_url; }
    // Refers to the field itself, so what the caller sees changes when the screen's queue does.
    // Copy it to keep it across a move to another file or a co_await.
    const std::optional<FileQueue> &queue() const { return m_queue; }
    std::optional<QString> bookKey() const;
    EnginePlayer *enginePlayer() const;
    QObject *activeOutput() const;
    QObject *activePlayer() const;
    QString freezeFrame() const { return m_freezeUrl; }
    bool firstFrame() const { return m_firstFrame; }
    bool playing() const { return m_playing; }
    bool failed() const;
    QString errorTitle() const;
    QString errorMessage() const;
    QVariantList errorActions() const;
    bool bufferingForced() const;
    bool controlsVisible() const { return m_controlsVisible; }
    // The open queue panel keeps the cursor even when the controls are gone: controls off and
    // queue closed gives true, controls off and queue open gives false.
    bool cursorHidden() const { return !m_controlsVisible && !m_queueOpen; }
    bool queueOpen() const { return m_queueOpen; }
    double volume() const;
    VideoAspect aspect() const { return m_aspect; }
    // QML gets the enum as a plain number, so reordering VideoAspect changes what the page
    // receives.
    int aspectValue() const { return int(m_aspect); }
    bool windowFullscreen() const;
    bool fullscreenByScreen() const { return m_fullscreenByScreen; }
    QVariantMap controls() const;
    // Not inline, because PlayerSeeking is only declared here and turning its pointer into a
    // QObject pointer needs the full type.
    QObject *seekingObject() const;
    PlayerSeeking *seeking() const { return m_seeking.get(); }
    QVariantList statusBadges() const;
    // The queue held for the card is itself the flag: a value means the card is up, and there is
    // no separate bool to keep in step.
    bool nextUpShown() const { return m_cardQueue.has_value(); }
    bool nextUpEarly() const { return m_cardQueue && m_cardEarly; }
    // With a card up, exactly one of nextUpEarly() and endCardShown() is true. With no card both
    // are false, whatever m_cardEarly still holds.
    bool endCardShown() const { return m_cardQueue && !m_cardEarly; }
    // Returns the number even when no card is up, so it means something only together with
    // nextUpShown().
    int nextUpLeft() const { return m_secondsLeft; }
    QString nextUpTitle() const;
    QString nextUpPicture() const;
    bool preparing() const { return m_preparing; }
    bool pinCover() const { return m_pinCover; }
    bool pipShowing() const;
    bool pipActive() const;
    bool stopped() const { return m_stopped; }
    bool slept() const { return m_slept; }
    bool closing() const { return m_closing; }
    quint64 openGeneration() const { return m_openGen; }
    // No queue, an empty one and a queue of one file all give false; two files are the least that
    // make a list.
    bool hasList() const { return m_queue && m_queue->size() > 1; }
    bool hasNext() const;
    QVariantMap subtitleStyle() const;
    QString subtitleEncoding() const;
    QObject *queueModelObject() const;
    NetworkQueueModel *queueModel() const { return m_queueModel.get(); }
    // Null while no player exists, so callers have to check it.
    DualPlayer *dualPlayer() const { return m_dp.get(); }
    const UpNextSchedule &schedule() const { return m_schedule; }
    SubtitleSession &subtitles() { return m_subtitles; }
    // The subtitles found by themselves; none before the start.
    NetworkPlayerSubtitles *autoSubtitles() const { return m_auto.get(); }
    TvMediaResume *resume() const;

Q_SIGNALS:
    // Shared by screen and view, so a handler has to look at which of the two is set.
    void inputChanged();
    // Most properties share this signal, so one emit makes QML read all of them again, including
    // the maps and lists built by controls(), statusBadges() and errorActions(). Their getters
    // should stay cheap.
    void stateChanged();
    // cursorHidden depends on both the controls and the queue panel, so a change to either one has
    // to emit this.
    void chromeChanged();
    void playerChanged();

private:
    bool shown() const;
    // Stricter than shown(): it turns false as soon as m_closing is set, even if the page is still
    // shown.
    bool alive() const { return shown() && !m_closing; }
    void notify();
    // A coroutine that can pause at each co_await while keys, timers and closing go on. State read
    // before a pause may be out of date after it, and the coroutine does not keep this object
    // alive.
    QCoro::Task<> startStep();
    NavRoute *ensureRoute();
    void onPlayer();
    void attach(EnginePlayer *p);
    void dropSubs();
    void onPlaying(bool playing);
    void onCompleted();
    void onSleep();
    void onAdultLock();
    QCoro::Task<> askPinAgain();
    void playOnShown();
    void onAppShown();
    void onAppResumed();
    void onPipChanged(bool on);
    void book();
    void progressTick();
    void setControls(bool on);
    bool paused() const;
    int hideMs() const;
    void applyAspect(EnginePlayer *p);
    void syncPip();
    void pushSession(bool force = false);
    void releaseSession();
    void setWakeLock(bool on);
    // Empty means that no seek is pending, which differs from 0, a seek to the very start.
    std::optional<qint64> pendingSeekTarget() const;
    qint64 currentPosition() const;
    bool scrubbingOrSeeking() const;
    bool autoPlayNext() const;
    // The address is taken by value so that the coroutine keeps its own copy. A reference could
    // dangle or change once the caller has gone on.
    QCoro::Task<> readChapters(QString url);
    // The queue is a copy for the same reason: m_queue or m_cardQueue may be replaced while this
    // waits.
    QCoro::Task<> runPlayNext(FileQueue queue, bool keepControls);
    QCoro::Task<> runResumeStopped(std::optional<qint64> startMs);
    void tick();
    void restoreSubtitles();
    // Once the open is done: the automatic subtitles of a new file, or the same ones again.
    void afterOpen(QCoro::Task<> opening, bool newFile);

    QVariant m_inputValue;
    std::shared_ptr<const NetworkPlayerScreen> m_in;
    // A QPointer because the page owns the item and may destroy it first; it then reads as null
    // and does not dangle.
    QPointer<QQuickItem> m_view;
    QPointer<NavRoute> m_route;
    bool m_begun = false;
    bool m_registered = false;
    bool m_disposed = false;

    QString m_url;
    QString m_title;
    std::optional<FileQueue> m_queue;
    // Members are destroyed in reverse order, so the timers, subtitles, drawing, tracker, seeking
    // and picture in picture declared below go before the player. Moving this field down would
    // turn that order around.
    std::unique_ptr<DualPlayer> m_dp;
    // Watches the player without owning it and becomes null when that player is destroyed.
    QPointer<EnginePlayer> m_attached;
    // Handles of the signal connections, kept so that they can be undone one by one when the
    // player changes. Without them, an old player's signals would still arrive.
    QList<QMetaObject::Connection> m_subs;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    // The last duration above 0 of the file: at its end the engine reports none any more.
    qint64 m_fileDuration = 0;
    bool m_atEnd = false;  // played to its end (not a stream that broke off early)
    bool m_playing = false;
    bool m_firstFrame = false;
    bool m_gaveUp = false;  // the engine ended the file with an error
    bool m_controlsVisible = false;
    bool m_closing = false;
    bool m_stopped = false;
    // Empty when no position is known, so that a stop at 0 ms can be told from that.
    std::optional<qint64> m_stoppedAt;
    quint64 m_openGen = 0;
    bool m_pinCover = false;
    bool m_slept = false;
    bool m_hidden = false;
    std::unique_ptr<ClockTimer> m_progressTimer;
    std::unique_ptr<ClockTimer> m_pauseTimer;
    std::unique_ptr<ClockTimer> m_hideTimer;
    std::unique_ptr<ClockTimer> m_countdown;
    std::unique_ptr<ClockTimer> m_pipCloseTimer;
    AudioDelay m_audioDelay;
    MpvSpeed m_speed;
    SubtitleSession m_subtitles;
    std::unique_ptr<NetworkPlayerSubtitles> m_auto;
    // Our overlay draws text subtitles; the engine only picture tracks.
    std::unique_ptr<SubtitleDrawing> m_drawing;
    VideoAspect m_aspect = VideoAspect::fit;
    std::unique_ptr<PlaybackTracker> m_tracker;
    UpNextSchedule m_schedule;
    // Exposed to QML as a CONSTANT property, so a binding does not notice a replacement. The
    // object has to stay the same once the page has read it.
    std::unique_ptr<PlayerSeeking> m_seeking;
    QString m_freezeUrl;

    // Up next.
    std::optional<FileQueue> m_cardQueue;
    // Counts only while m_cardQueue has a value; the getters test that first, so a leftover value
    // here does no harm.
    bool m_cardEarly = false;
    // Starts at the full 10 seconds, so the first number read is 10 and not 0.
    int m_secondsLeft = kCountdownSeconds;
    bool m_preparing = false;
    std::optional<FileQueue> m_waitingNext;
    std::optional<std::pair<QString, QString>> m_waitingResolved;  // entry id, address
    QString m_chaptersReadUrl;

    // Controls.
    std::optional<double> m_hoverY;
    // Belongs to m_hoverY and is meaningless while that is empty. The two are set as a pair, since
    // a y says nothing about the lower edge without its height.
    double m_hoverHeight = 0;
    bool m_overBar = false;
    std::optional<bool> m_controlsAtPress;
    bool m_queueOpen = false;
    // Starts at 100, so there is a level to go back to even if none was stored before.
    double m_volumeBeforeMute = 100;
    bool m_fullscreenByScreen = false;

    std::unique_ptr<MpvPip> m_mpvPip;
    // A plain pointer, unlike its neighbours, so destroying the members does not delete it.
    MediaSessionLink *m_session = nullptr;
    // Declared last and so destroyed first, while the fields it can reach through its back pointer
    // still exist. Its property is CONSTANT too, so changes go through refresh() and not through a
    // new model.
    std::unique_ptr<NetworkQueueModel> m_queueModel;
};

}  // namespace vexo
