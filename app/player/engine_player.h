// The engine layer every player, preview and thumbnail goes through: one EnginePlayer per
// engine instance, its video output, and the factory that makes them (tests install a fake).
#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vexo {

using HeaderMap = QMap<QString, QString>;

// What an engine is created with; everything else stays at the engine's defaults.
struct EngineConfig {
    qint64 bufferSize = 32 * 1024 * 1024;  // forward and back demuxer cache, bytes
    QString logLevel = QStringLiteral("error");
    QStringList protocols;  // empty: the engine's own list
    bool muted = false;
    // https certificates are checked unless the user turned that off.
    bool verifyTls = true;
    // What a native engine is set to before any media: by the engine itself as it starts (off
    // the UI thread), so the first media need not wait for answers. A refused one is skipped.
    // Other engines are not given them.
    QList<QPair<QString, QString>> startProperties;
};

// One media to open: the URL, where to start (none: the beginning or the live edge), and
// extra request headers.
struct EngineMedia {
    QString url;
    std::optional<qint64> startMs;
    std::optional<HeaderMap> headers;
};

class EngineError : public std::exception {
public:
    explicit EngineError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    QString text() const { return m_text; }

private:
    QString m_text;
    QByteArray m_utf8;
};

// One engine instance. State arrives as signals on the UI thread; every engine call is
// asynchronous. After dispose() every call fails quietly.
class EnginePlayer : public QObject {
    Q_OBJECT
public:
    ~EnginePlayer() override;

    // False for backends the tuning tables do not apply to.
    virtual bool isNative() const { return true; }

    // Sets an engine property from its text form; false when the engine refused it.
    virtual QCoro::Task<bool> setEngineProperty(QString name, QString value) = 0;
    // The property's text form, or none when it cannot be read.
    virtual QCoro::Task<std::optional<QString>> getEngineProperty(QString name) = 0;
    // Runs an engine command; false when it failed.
    virtual QCoro::Task<bool> command(QStringList args) = 0;
    // Reports the property's text form through enginePropertyChanged from now on (the engine
    // first reports its present value); false when it cannot be observed.
    virtual bool observeEngineProperty(const QString &name) { Q_UNUSED(name); return false; }
    // Hands the media to the engine; throws EngineError when the engine refuses it.
    virtual QCoro::Task<> open(EngineMedia media, bool play = true) = 0;
    // The current frame as JPEG; empty when there is none or it failed.
    virtual QCoro::Task<QByteArray> screenshotJpeg() = 0;
    // Stops playback at once and ends the engine instance (its teardown runs off the UI
    // thread and never waits for anything on screen). Never throws.
    virtual QCoro::Task<> dispose() = 0;
    // The latest picture, drawn at the size last asked; none without video output.
    virtual QImage videoFrame() const { return {}; }
    virtual void setFrameSize(QSize pixels) { Q_UNUSED(pixels); }

    QCoro::Task<bool> play();
    QCoro::Task<bool> pause();
    QCoro::Task<bool> stop();
    QCoro::Task<bool> setVolume(double volume);
    QCoro::Task<bool> seekTo(qint64 ms);

    bool isDisposed() const { return m_disposed; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    bool playing() const { return m_playing; }
    bool buffering() const { return m_buffering; }
    bool completed() const { return m_completed; }
    QVariantList tracks() const { return m_tracks; }
    // The current cue, cut at kMaxCueChars characters.
    QString subtitleText() const { return m_subtitle; }
    // Far over any real cue (two lines of some forty characters), and drawn at once.
    static constexpr qsizetype kMaxCueChars = 1000;

Q_SIGNALS:
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void playingChanged(bool playing);
    void bufferingChanged(bool buffering);
    void completedChanged(bool completed);
    void tracksChanged(const QVariantList &tracks);
    void subtitleTextChanged(const QString &text);
    // Engine error lines and end-of-file errors, already redacted.
    void errorOccurred(const QString &text);
    // A new picture is ready (engines without video output: a frame reached the output).
    void frameRendered();
    void disposing();
    // An observed property changed; an empty value when it has none.
    void enginePropertyChanged(const QString &name, const QString &value);

protected:
    explicit EnginePlayer(QObject *parent = nullptr) : QObject(parent) {}
    void markDisposed();
    void updatePosition(qint64 ms);
    void updateDuration(qint64 ms);
    void updatePlaying(bool on);
    void updateBuffering(bool on);
    void updateCompleted(bool on);
    void updateTracks(const QVariantList &tracks);
    void updateSubtitle(const QString &text);
    void reportError(const QString &text);

private:
    bool m_disposed = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    bool m_playing = false;
    bool m_buffering = false;
    bool m_completed = false;
    QVariantList m_tracks;
    QString m_subtitle;
};

// The video output bound to one engine: what the video item draws and the source of the
// first-rendered-frame signal. The engine draws whether or not an item shows it.
class VideoOutput : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasFirstFrame READ hasFirstFrame NOTIFY firstFrameRendered)
public:
    VideoOutput(std::shared_ptr<EnginePlayer> player, bool hwdec);
    EnginePlayer *player() const { return m_player.data(); }
    bool hwdec() const { return m_hwdec; }
    bool hasFirstFrame() const { return m_firstFrame; }
    // The latest picture; none once the engine is gone.
    QImage frame() const;
    // The pixel size of the item showing it, so the engine draws at that size.
    void setFrameSize(QSize pixels);

Q_SIGNALS:
    void firstFrameRendered();
    void frameChanged();
    // The engine is going away: an item bound to it lets go now.
    void released();

private:
    void noteFrame();

    QPointer<EnginePlayer> m_player;
    bool m_hwdec;
    bool m_firstFrame = false;
};

using EngineFactory = std::function<std::shared_ptr<EnginePlayer>(const EngineConfig &)>;

// Creates an engine through the installed factory (libmpv unless a test installed one).
// libmpv (0.35) can stop reading for good when a track is switched while a file is still
// starting: the switch's refresh seek lands before playback began, and the picture stands with
// nothing playing. Preferred tracks are chosen just then, as the track list arrives, so a switch
// first waits here for the start (or until boundMs passed).
QCoro::Task<> untilEngineStarted(QPointer<EnginePlayer> player, qint64 boundMs = 15000);

std::shared_ptr<EnginePlayer> createEngine(const EngineConfig &config);
// The same without holding the UI thread while the engine starts.
QCoro::Task<std::shared_ptr<EnginePlayer>> createEngineLater(EngineConfig config);
void setEngineFactory(EngineFactory factory);  // empty restores libmpv

// Engine objects are QObjects living on the UI thread: shared ownership ends in deleteLater.
template <typename T>
std::shared_ptr<T> makeEngineShared(T *object) {
    return std::shared_ptr<T>(object, [](T *o) { o->deleteLater(); });
}

}  // namespace vexo
