// The TV player page's view-model: one source played full screen under the remote control.
// The page state (TvPlayerState) is shared by small parts, each over one subject: the spine
// here (creation, opening, the video listener, the spinner, the one-second tick, failures,
// side-list picks, panels and disposal), the overlay and back rule, the key dispatcher, the
// live part and the on-demand part. The QML page binds to the properties and hands in keys.
#pragma once

#include "features/subtitles/online_subtitle.h"
#include "tv/player/tv_player_options.h"
#include "tv/player/tv_player_spine.h"
#include "tv/player/tv_player_state.h"
#include "tv/toolkit/tv_clock_text.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include <memory>

namespace vexo {

class TvPlayerInterrupt;
class TvPlayerKeys;
class TvPlayerLive;
class TvPlayerOverlay;
class TvPlayerSubtitles;
class TvPlayerVod;

class TvPlayerController : public QObject, public TvPlayerSpine {
    Q_OBJECT
    Q_PROPERTY(bool live READ live CONSTANT)
    Q_PROPERTY(bool filePage READ filePage CONSTANT)
    Q_PROPERTY(QObject *output READ output NOTIFY outputChanged)
    Q_PROPERTY(QObject *video READ videoObject NOTIFY outputChanged)
    Q_PROPERTY(bool overlayVisible READ overlayVisible NOTIFY changed)
    Q_PROPERTY(bool spinnerShown READ spinnerShown NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool pinCover READ pinCover NOTIFY changed)
    Q_PROPERTY(bool pausedBadge READ pausedBadge NOTIFY changed)
    Q_PROPERTY(bool showsPause READ showsPause NOTIFY changed)
    Q_PROPERTY(bool panelOpen READ panelOpen NOTIFY changed)
    Q_PROPERTY(double subtitleInset READ subtitleInset NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString logo READ logo NOTIFY changed)
    Q_PROPERTY(QString guideLine READ guideLine NOTIFY changed)
    Q_PROPERTY(QString extrasLine READ extrasLine NOTIFY changed)
    Q_PROPERTY(QString statusChip READ statusChip NOTIFY changed)
    Q_PROPERTY(bool statusBusy READ statusBusy NOTIFY changed)
    Q_PROPERTY(QString qualityBadge READ qualityBadge NOTIFY changed)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString accountIssueLine READ accountIssueLine NOTIFY changed)
    Q_PROPERTY(QVariantList errorButtons READ errorButtons NOTIFY changed)
    Q_PROPERTY(QVariantList liveHint READ liveHint NOTIFY changed)
    Q_PROPERTY(QString reconnectChip READ reconnectChip NOTIFY changed)
    Q_PROPERTY(bool digitsShown READ digitsShown NOTIFY changed)
    Q_PROPERTY(QString digitsText READ digitsText NOTIFY changed)
    Q_PROPERTY(bool digitsNote READ digitsNote NOTIFY changed)
    Q_PROPERTY(bool volumeShown READ volumeShown NOTIFY changed)
    Q_PROPERTY(int volumePercent READ volumePercent NOTIFY changed)
    Q_PROPERTY(QObject *vod READ vodObject CONSTANT)
    Q_PROPERTY(bool lineMode READ lineMode NOTIFY changed)
    Q_PROPERTY(bool timelineShown READ timelineShown NOTIFY changed)
    Q_PROPERTY(double timelineFraction READ timelineFraction NOTIFY changed)
    Q_PROPERTY(QString timelineValue READ timelineValue NOTIFY changed)
    Q_PROPERTY(QString timelineWindow READ timelineWindow NOTIFY changed)
public:
    enum class KeyPhase { down, repeat, up };
    Q_ENUM(KeyPhase)

    TvPlayerController(TvPlayerScreen screen, TvPlayerServices services, QObject *parent = nullptr);
    ~TvPlayerController() override;

    const TvPlayerScreen &screen() const override { return m_screen; }
    const TvPlayerServices &services() const override { return m_services; }
    TvPlayerState &state() override { return s; }
    const TvPlayerState &state() const { return s; }
    TvPlayerOverlay &overlay() override { return *m_overlay; }
    TvPlayerKeys &keys() { return *m_keys; }
    TvPlayerLive &livePart() override { return *m_live; }
    TvPlayerVod &vod() override { return *m_vod; }
    TvPlayerInterrupt &interrupt() { return *m_interrupt; }
    TvPlayerSubtitles &subtitles() override { return *m_subtitles; }
    QObject *vodObject() const;
    TvVideo *video() const { return s.video.get(); }
    SettingsStore *settings() const override;
    UserStore *user() const override;

    // The page's life: create() sets up listeners and timers, firstFrame() runs the first open
    // once the page has drawn, dispose() ends it.
    void create();
    Q_INVOKABLE void firstFrame();
    void dispose();
    bool mounted() const override { return m_created && !m_disposed; }
    // The page's item, how it leaves (`popPage`) and the rest of its route are the spine's.
    QObject *object() override { return this; }
    QMetaObject::Connection onChanged(QObject *receiver, std::function<void()> action) override {
        return connect(this, &TvPlayerController::changed, receiver, std::move(action));
    }
    void focusPicture() override { Q_EMIT focusPlayer(); }
    void focusErrorCard() override { Q_EMIT focusCard(); }
    void askGuide() override { Q_EMIT guideRequested(); }

    // Opening a URL; completes when the open finished or failed (errors are swallowed).
    // False when no address could be had (the recorder's relay failed); open errors are swallowed.
    QCoro::Task<bool> openStream(QString url, bool live, std::optional<qint64> startMs = std::nullopt) override;
    void resetTracking(qint64 startMs) override;
    void track() override;
    void onVideo();
    void updateSpinner() override;
    void tick();
    void onFailed() override;
    void setNoAccount() override;
    Q_INVOKABLE void retry() override;
    void holdDownloadsForStream() override;
    void play(const TvPlayerPick &pick);
    QCoro::Task<std::optional<QVariant>> overPlayer(std::function<QCoro::Task<std::optional<QVariant>>()> show) override;
    void setPanelOpen(bool open);
    void refocus() override;
    bool onTop() const override;
    Q_INVOKABLE void exit() override;
    void disposeRetired() {}
    void redraw() override { Q_EMIT changed(); }

    // The failure state and the kinds of page.
    bool failed() const override;
    bool live() const override { return m_screen.live(); }
    bool filePage() const override { return m_screen.file(); }
    bool onDemand() const override { return !live(); }
    bool recordHistory() const override;
    // Whether what plays needs the adult PIN again once the lock closes: on a file page the
    // opener's test of the queued file now playing (none: the file it was opened with).
    bool asksPin() const override;

    // Back, from the page's key layer or the navigator: pops when the page may leave, else
    // closes the innermost thing. True when the page popped.
    Q_INVOKABLE bool back();
    Q_INVOKABLE bool mayPop() const;
    Q_INVOKABLE void handleBack();
    // One key event of the page's main focus; true when handled.
    Q_INVOKABLE bool key(int key, int phase, quint32 nativeScanCode = 0);
    // A key of the error card's own layer; true when handled.
    Q_INVOKABLE bool cardKey(int key, int phase);
    // A button of the error card: "retry", "source", "channels" or "leave".
    Q_INVOKABLE void cardAction(const QString &id);

    // What the page draws.
    QObject *output() const;
    QObject *videoObject() const;
    bool overlayVisible() const { return s.overlay && !s.panelOpen; }
    bool spinnerShown() const { return s.spinner && !failed(); }
    bool paused() const override;
    bool pausedBadge() const;
    bool showsPause() const;
    bool panelOpen() const { return s.panelOpen; }
    bool pinCover() const { return s.askingPin; }
    double subtitleInset() const { return overlayVisible() ? 130 : 36; }
    QString title() const override;
    QString logo() const;
    QString guideLine() const;
    QString extrasLine() const { return {}; }
    QString statusChip() const;
    bool statusBusy() const { return s.nextFileLoading; }
    QString qualityBadge() const;
    // Puts a prepared video on screen in place of the playing one, which it hands back.
    std::shared_ptr<TvVideo> swapVideo(std::shared_ptr<TvVideo> video) override;
    qint64 positionMs() const;
    qint64 durationMs() const;
    QString timeText() const;
    double progress() const;
    QString errorMessage() const;
    QString accountIssueLine() const;
    QVariantList errorButtons() const;
    QVariantList liveHint() const;
    QString reconnectChip() const;
    bool digitsShown() const;
    QString digitsText() const;
    bool digitsNote() const;
    bool volumeShown() const { return s.volumeShown; }
    int volumePercent() const;
    bool upNextShown() const { return s.upNextShown; }
    // The live timeline, while the stream can go back.
    bool lineMode() const { return s.lineMode; }
    bool timelineShown() const;
    double timelineFraction() const;
    QString timelineValue() const;
    QString timelineWindow() const;

    // The options panel over the player; one at a time, its action runs after it has closed.
    void openTracks(bool focusSources = false) override;
    QCoro::Task<> showTracks(bool focusSources);
    // The live channel into the multiview, which replaces this page (tv_player_controller_multiview.cpp).
    QCoro::Task<> openMultiview();
    TvOptionsInputs tracksInputs(bool focusSources);
    // Shows the panel and completes with its action id; none: the panel's own page over the
    // navigator of `view`.
    std::function<QCoro::Task<std::optional<QString>>(TvPlayerOptions *panel)> tracksPanel;
    // The yellow and zoom keys: the next picture shape, with its note for a moment.
    void cycleAspect() override;
    // The side list, the right-edge panels and multiview over the player (tv_player_controller_side.cpp).
    void openSideList() override;
    QCoro::Task<> runSideList();
    void openGuide();
    void openInfo();
    void pickOnlineSubtitle();

Q_SIGNALS:
    void changed();
    void outputChanged();
    // Where the key focus goes: the picture layer or the card's first button.
    void focusPlayer();
    void focusCard();
    void tracksRequested(bool focusSources);
    void sideListRequested();
    void guideRequested();
    void infoRequested();
    void closed();

private:
    void startTicker();
    void startSaver();
    void releaseHold();

    TvPlayerScreen m_screen;
    TvPlayerServices m_services;
    TvPlayerState s;
    std::unique_ptr<TvPlayerOverlay> m_overlay;
    std::unique_ptr<TvPlayerKeys> m_keys;
    std::unique_ptr<TvPlayerLive> m_live;
    std::unique_ptr<TvPlayerVod> m_vod;
    std::unique_ptr<TvPlayerInterrupt> m_interrupt;
    std::unique_ptr<TvPlayerSubtitles> m_subtitles;
    QList<QMetaObject::Connection> m_links;
    QMetaObject::Connection m_videoLink;
    bool m_created = false;
    bool m_disposed = false;
    bool m_firstOpened = false;
};

}  // namespace vexo
