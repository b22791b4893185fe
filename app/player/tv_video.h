// The TV playbacks' video object: one engine player behind a change notifier, with tracks,
// delays, speed, volume and the picture's fit. The TV screens program against TvVideo and make
// it through tvVideoFactory; MediaKitVideo is the engine-backed one.
#pragma once

#include "data/stores/subtitle_style.h"
#include "player/engine_player.h"
#include "player/stream_info.h"

#include <QCoro/QCoroTask>
#include <QObject>

class QVariantAnimation;

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

struct TvTrack {
    QString id;
    std::optional<QString> language = std::nullopt;
    std::optional<QString> title = std::nullopt;
    bool operator==(const TvTrack &) const = default;
};

class TvVideo : public QObject {
    Q_OBJECT
    Q_PROPERTY(int aspect READ aspectValue NOTIFY changed)
    Q_PROPERTY(double subtitleBottom READ subtitleBottom WRITE setSubtitleBottom NOTIFY changed)
public:
    explicit TvVideo(QObject *parent = nullptr) : QObject(parent) {}

    VideoAspect aspect() const { return m_aspect; }
    int aspectValue() const { return int(m_aspect); }
    void setAspect(VideoAspect a);
    double subtitleBottom() const { return m_subtitleBottom; }
    void setSubtitleBottom(double px);
    // The look the engine draws text subtitles in, once one was set; stays across opens.
    const SubtitleStyle &subtitleStyle() const { return m_subtitleStyle ? *m_subtitleStyle : SubtitleStyle::defaults(); }
    void setSubtitleStyle(const SubtitleStyle &style);
    bool disposed() const { return m_disposed; }
    // Tells the listeners, only while not disposed.
    void notifyListeners();

    virtual QCoro::Task<> open(QString url, bool live, std::optional<qint64> startMs = std::nullopt) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seekTo(qint64 ms) = 0;
    virtual QCoro::Task<> setSpeed(double rate) = 0;
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual double volume() const = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual bool completed() const = 0;
    virtual bool playing() const = 0;
    virtual bool buffering() const = 0;
    // The engine's last error line since the last open; none until one came. It may carry the
    // stream's address, so the screens read it only as a flag.
    virtual std::optional<QString> lastError() const = 0;
    virtual QList<TvTrack> audioTracks() const = 0;
    virtual QList<TvTrack> subtitleTracks() const = 0;
    virtual std::optional<QString> audioTrackId() const = 0;
    virtual std::optional<QString> subtitleTrackId() const = 0;
    virtual QCoro::Task<> selectAudio(QString id) = 0;
    virtual QCoro::Task<> selectSubtitle(std::optional<QString> id) = 0;
    virtual QCoro::Task<> addSubtitle(QString text, std::optional<QString> language, std::optional<QString> title) = 0;
    virtual QCoro::Task<> setSubtitleDelay(double seconds) = 0;
    virtual QCoro::Task<> setAudioDelay(double seconds) = 0;
    virtual QCoro::Task<StreamInfo> streamInfo() = 0;
    // The media's chapters; empty when it has none or they cannot be read.
    virtual QCoro::Task<QList<MediaChapter>> chapters();
    // What QML shows: the engine's video output and the player of the subtitle overlay.
    virtual QObject *output() const = 0;
    virtual void dispose() = 0;

    // The engine text of a delay: clamped, one decimal, at least one decimal place ("-0.0").
    static QString delayText(double seconds, double limit);

Q_SIGNALS:
    void changed();

protected:
    virtual void applyAspect() {}
    virtual void applySubtitleStyle() {}
    virtual void applySubtitleBottom() {}
    void markDisposed() { m_disposed = true; }

private:
    VideoAspect m_aspect = VideoAspect::fit;
    double m_subtitleBottom = 24;
    std::optional<SubtitleStyle> m_subtitleStyle;
    bool m_disposed = false;
};

class MediaKitVideo : public TvVideo {
    Q_OBJECT
public:
    explicit MediaKitVideo(QObject *parent = nullptr);
    ~MediaKitVideo() override;

    EnginePlayer *player() const { return m_player.get(); }
    std::optional<QString> engineAid() const { return m_engineAid; }
    std::optional<QString> engineSid() const { return m_engineSid; }

    QCoro::Task<> open(QString url, bool live, std::optional<qint64> startMs = std::nullopt) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seekTo(qint64 ms) override;
    QCoro::Task<> setSpeed(double rate) override;
    QCoro::Task<> setVolume(double volume) override;
    double volume() const override { return m_volume; }
    qint64 position() const override;
    qint64 duration() const override;
    bool completed() const override;
    bool playing() const override;
    bool buffering() const override;
    std::optional<QString> lastError() const override { return m_lastError; }
    QList<TvTrack> audioTracks() const override;
    QList<TvTrack> subtitleTracks() const override;
    std::optional<QString> audioTrackId() const override;
    std::optional<QString> subtitleTrackId() const override;
    QCoro::Task<> selectAudio(QString id) override;
    QCoro::Task<> selectSubtitle(std::optional<QString> id) override;
    QCoro::Task<> addSubtitle(QString text, std::optional<QString> language, std::optional<QString> title) override;
    QCoro::Task<> setSubtitleDelay(double seconds) override;
    QCoro::Task<> setAudioDelay(double seconds) override;
    QCoro::Task<StreamInfo> streamInfo() override;
    QCoro::Task<QList<MediaChapter>> chapters() override;
    QObject *output() const override;
    void dispose() override;

protected:
    void applyAspect() override;
    void applySubtitleStyle() override;
    void applySubtitleBottom() override;

private:
    QCoro::Task<> refreshIds();
    void setEngineMargin(int px);

    std::shared_ptr<EnginePlayer> m_player;
    mutable std::shared_ptr<VideoOutput> m_controller;
    QList<QMetaObject::Connection> m_subs;
    std::optional<QString> m_lastError;
    std::optional<QString> m_engineAid;
    std::optional<QString> m_engineSid;
    // What the user chose; "auto" until then, when the engine's own pick counts.
    QString m_chosenAudio = QStringLiteral("auto");
    QString m_chosenSub = QStringLiteral("auto");
    double m_volume = 1.0;
    quint64 m_refreshGen = 0;
    // The engine's subtitle margin, moved to a new inset over a few frames.
    QVariantAnimation *m_marginMove = nullptr;
    int m_engineMargin = -1;
};

// Makes the TV playbacks' video objects; the TV start-up points it at MediaKitVideo.
using TvVideoFactory = std::function<std::unique_ptr<TvVideo>()>;
extern TvVideoFactory tvVideoFactory;

}  // namespace vexo
