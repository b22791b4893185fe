// Moving through a title on demand in the player screen: the seek bar's position and drag
// (the target held until its seek lands), the preview frames of the drag, the skip steps with
// their chained total and feedback bubble, and Play/Pause with replay at the end. One seek
// queue per screen, so presses and drags never pile up engine seeks.
#pragma once

#include "data/stores/player_shortcuts.h"
#include "player/seek.h"
#include "player/seek_thumbnailer.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;
class EnginePlayer;

class PlayerSeeking : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY positionChanged)
    // The position the bar shows: the drag's while one is held, else the player's.
    Q_PROPERTY(qint64 displayMs READ displayMs NOTIFY positionChanged)
    Q_PROPERTY(bool scrubbing READ scrubbing NOTIFY positionChanged)
    Q_PROPERTY(bool previewing READ previewing NOTIFY previewChanged)
    Q_PROPERTY(qint64 previewAtMs READ previewAtMs NOTIFY previewChanged)
    Q_PROPERTY(QString previewFrame READ previewFrame NOTIFY previewChanged)
    Q_PROPERTY(int previewRev READ previewRev NOTIFY previewChanged)
    // The preview box's size setting: 0 small, 1 medium, 2 large.
    Q_PROPERTY(int previewSize READ previewSize NOTIFY previewChanged)
    Q_PROPERTY(bool feedbackVisible READ feedbackVisible NOTIFY feedbackChanged)
    Q_PROPERTY(QString feedbackText READ feedbackText NOTIFY feedbackChanged)
    Q_PROPERTY(bool feedbackBack READ feedbackBack NOTIFY feedbackChanged)
    Q_PROPERTY(double feedbackAlign READ feedbackAlign NOTIFY feedbackChanged)
public:
    static constexpr qint64 kFeedbackMs = 850;

    struct Hooks {
        std::function<EnginePlayer *()> player;        // the active slot's, or none
        std::function<bool()> onDemand;
        std::function<QString()> vodUrl;
        // Frame previews may open a second connection (never on a one-connection account,
        // unless the title is a local file).
        std::function<bool()> secondConnectionAllowed;
        std::function<PlayerShortcuts()> shortcuts;
        std::function<bool()> turkish;
        std::function<bool()> controlsVisible;
        std::function<void()> scheduleHide;
        std::function<void()> cancelHide;
        std::function<void()> cancelNextUp;
        // Play on a stopped player, and after a title that ended early (both optional).
        std::function<bool()> released;
        std::function<void()> resumeStopped;
        std::function<bool()> endedEarly;
        std::function<void()> retry;
        // The hidden preview engine; empty: the engine layer's.
        SeekThumbnailer::EngineMaker makeThumbnailEngine;
    };
    explicit PlayerSeeking(Hooks hooks, QObject *parent = nullptr);
    ~PlayerSeeking() override;

    // The active player changed (or went).
    void attach(EnginePlayer *player);
    // Another title opens: queued and running seeks end, the chain restarts.
    void resetForTitle();
    void dispose();

    Q_INVOKABLE void scrubStart(double ms);
    Q_INVOKABLE void scrubTo(double ms);
    Q_INVOKABLE void scrubEnd(double ms);
    Q_INVOKABLE void seekBy(int seconds);
    Q_INVOKABLE void playPause();
    QCoro::Task<> playPauseTask();

    qint64 position() const;
    qint64 duration() const;
    qint64 displayMs() const;
    std::optional<double> scrubMs() const { return m_scrubMs; }
    bool scrubbing() const;
    bool previewing() const { return m_previewing; }
    qint64 previewAtMs() const { return m_previewAt.value_or(0); }
    QString previewFrame() const;
    QByteArray previewJpeg() const { return m_previewFrame; }
    int previewRev() const { return m_previewRev; }
    int previewSize() const { return int(shortcuts().previewSize()); }
    bool framePreview() const;
    bool feedbackVisible() const { return m_feedbackVisible; }
    QString feedbackText() const { return m_feedbackText; }
    bool feedbackBack() const { return m_feedbackBack; }
    double feedbackAlign() const { return m_feedbackBack ? -0.62 : 0.62; }
    SeekCoordinator *seeks();
    SeekAccumulator &skips() { return m_skips; }
    bool hasThumbnailer() const { return bool(m_thumbs); }

    // "+15 s", "−5 sn" (with the minus sign).
    static QString signedSeconds(int seconds, bool turkish);

Q_SIGNALS:
    void positionChanged();
    void previewChanged();
    void feedbackChanged();

private:
    EnginePlayer *player() const { return m_hooks.player ? m_hooks.player() : nullptr; }
    bool onDemand() const { return m_hooks.onDemand && m_hooks.onDemand(); }
    PlayerShortcuts shortcuts() const;
    void beginPreview();
    void updatePreview(qint64 ms);
    void endPreview();
    void showFeedback(int total);
    SeekThumbnailer *thumbs();

    Hooks m_hooks;
    QPointer<EnginePlayer> m_attached;
    QList<QMetaObject::Connection> m_subs;
    std::optional<double> m_scrubMs;
    bool m_previewing = false;
    std::optional<qint64> m_previewAt;
    QByteArray m_previewFrame;
    int m_previewRev = 0;
    SeekAccumulator m_skips;
    std::unique_ptr<SeekCoordinator> m_seeks;
    std::unique_ptr<SeekThumbnailer> m_thumbs;
    bool m_feedbackVisible = false;
    QString m_feedbackText;
    bool m_feedbackBack = false;
    std::unique_ptr<ClockTimer> m_feedbackTimer;
    bool m_disposed = false;
};

}  // namespace vexo
