// Anonymous usage counts, only while the user allows them (the setting "usageAnalytics"). No
// event carries anything that names the user, the device, the account or an item: names come
// from an allow-list and every property value from a short fixed list.
#pragma once

#include "platform/lifecycle.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class JsonFile;
class Profile;
class SettingsStore;
class StatsSender;

enum class MediaKind { live, vod, local };
QString mediaKindText(MediaKind kind);  // "live", "vod", "local"

enum class PlaylistSource { xtream, m3uUrl, m3uFile };
QString playlistSourceText(PlaylistSource source);  // "xtream", "m3u_url", "m3u_file"
PlaylistSource playlistSourceOf(const Profile &profile);

struct AnalyticsContext {
    QString platform;          // "macos", "android_tv" or "tizen"
    QString deviceClass;       // "desktop" or "tv"
    QString channel;           // "store" or "test"
    QString language;          // "tr", "en" or "other"
    std::optional<QString> tvPlatform;  // "android_tv" or "tizen" on a TV build

    // `tvBuild` is "android-tv" or "tizen" (ignored on the desktop). `channelName` is the build's
    // channel name (none set: "store"); `locale` the device locale name ("tr_TR").
    static AnalyticsContext detect(bool desktop, const QString &tvBuild = {}, const QString &channelName = {},
                                   const QString &locale = {});
};

class Analytics : public QObject {
    Q_OBJECT
public:
    using ConsentReader = std::function<std::optional<bool>()>;
    using SenderFactory = std::function<StatsSender *(const AnalyticsContext &context)>;

    static Analytics *instance();
    explicit Analytics(QObject *parent = nullptr);
    ~Analytics() override;

    // Keeps the arguments, listens to the settings, re-checks consent and waits until no start
    // is queued or running.
    QCoro::Task<> init(ConsentReader consent, SettingsStore *settings, std::optional<AnalyticsContext> context,
                       QString supportFolder);

    // Makes the sender of each start; the default one posts to the build's statistics service.
    void setSenderFactory(SenderFactory factory) { m_senderFactory = std::move(factory); }
    // The lifecycle followed from the next start on (default: the process-wide one).
    void setLifecycle(AppLifecycle *lifecycle) { m_lifecycleSource = lifecycle; }

    // With a count, or without a profile id, "playlist_added" goes at once; with only a profile
    // id the source waits for the profile's first catalog count.
    void playlistAdded(PlaylistSource source, std::optional<qint64> itemCount = std::nullopt,
                       std::optional<QString> profileId = std::nullopt);
    // A catalog refresh of the profile finished with this many items (none: it failed, and a
    // waiting source keeps waiting).
    void catalogLoaded(const QString &profileId, std::optional<qint64> itemCount = std::nullopt);
    void favoriteAdded(MediaKind kind);
    void favoriteAdded(const QString &mediaKind);  // "live" or "vod" from the user store
    void playbackStarted(MediaKind kind);
    void playback30Seconds(MediaKind kind);

    bool running() const { return m_sender != nullptr; }
    bool starting() const { return m_starting; }
    StatsSender *sender() const { return m_sender; }

    // Size bucket of "playlist_added".
    static std::optional<QString> sizeBucket(std::optional<qint64> itemCount);
    // "YYYY-MM-DD" of the local date now.
    static QString today();

    // Back to a fresh object: stops, forgets the settings and closes the stats file; for tests.
    void reset();

Q_SIGNALS:
    void startsIdle();

private:
    void onConsent();
    QCoro::Task<> start();
    void capture(const QString &name, const QMap<QString, QString> &props = {});
    void userEvent(const QString &name, const QMap<QString, QString> &props = {});
    void checkDay();
    void newSession();
    void onHide();
    void onShow();
    void sendPendingPlaylists();
    void stopRunning();

    ConsentReader m_consent;
    QPointer<SettingsStore> m_settings;
    QMetaObject::Connection m_settingsConnection;
    std::optional<AnalyticsContext> m_context;
    QString m_supportFolder;
    SenderFactory m_senderFactory;
    StatsSender *m_sender = nullptr;
    bool m_starting = false;
    std::unique_ptr<JsonFile> m_stats;
    QPointer<AppLifecycle> m_lifecycleSource;
    QList<QMetaObject::Connection> m_lifecycleConnections;
    std::optional<qint64> m_hiddenSinceMs;
    QMap<QString, PlaylistSource> m_pendingPlaylists;
};

// Turns a player's position reports into "playback_started" and "playback_30_seconds".
class PlaybackTracker {
public:
    explicit PlaybackTracker(MediaKind kind, Analytics *analytics = Analytics::instance());
    void position(qint64 ms);
    // Another source or a seek: the next report only sets the position.
    void sourceChanged() { m_last.reset(); }
    bool started() const { return m_started; }
    bool done() const { return m_done; }

private:
    MediaKind m_kind;
    QPointer<Analytics> m_analytics;
    bool m_started = false;
    bool m_done = false;
    qint64 m_playedMs = 0;
    std::optional<qint64> m_last;
};

}  // namespace vexo
