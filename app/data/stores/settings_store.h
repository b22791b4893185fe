// Every user setting of the app, in settings.json, with typed getters, defaults and setters.
// Setters store the value, schedule a save 200 ms later and notify `changed`.
//
// The user's OMDb key is a secret: it lives in the secure store (under "omdb_key_v1"), read
// once by load(), never in settings.json nor in rawValues().
#pragma once

#include "core/json_file.h"
#include "data/stores/app_theme_variant.h"
#include "data/stores/player_shortcuts.h"
#include "data/stores/subtitle_style.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexo {

enum class AppBackdrop { plain, grain, glow, image };
QString appBackdropName(AppBackdrop backdrop);        // "plain", ...
QString appBackdropText(AppBackdrop backdrop);        // "AppBackdrop.plain", ...

enum class UsageAnalyticsAsk { none, firstRun, dialog };
QString usageAnalyticsAskText(UsageAnalyticsAsk ask);  // "UsageAnalyticsAsk.none", ...

// The framing of the custom backdrop picture.
class BackdropFrame {
public:
    struct Changes {
        std::optional<double> x;
        std::optional<double> y;
        std::optional<double> zoom;
        std::optional<double> dim;
    };

    BackdropFrame() = default;
    BackdropFrame(double x, double y, double zoom, std::optional<double> dim);

    double x() const { return m_x; }
    double y() const { return m_y; }
    double zoom() const { return m_zoom; }
    std::optional<double> dim() const { return m_dim; }

    // x and y are clamped to -1..1 and zoom to 1..4; dim is taken as given.
    BackdropFrame copyWith(const Changes &changes) const;

    bool operator==(const BackdropFrame &) const = default;

private:
    double m_x = 0;
    double m_y = 0;
    double m_zoom = 1;
    std::optional<double> m_dim;
};

size_t qHash(const BackdropFrame &frame, size_t seed = 0);

class SettingsStore : public QObject {
    Q_OBJECT
    // The two observable values the root views redraw on.
    Q_PROPERTY(int themeVariant READ themeVariantIndex NOTIFY themeVariantChanged)
    Q_PROPERTY(int backdrop READ backdropIndex NOTIFY backdropChanged)
public:
    static constexpr int kDebounceMs = 200;
    static constexpr const char *kOmdbSecureKey = "omdb_key_v1";
    static constexpr const char *kConsentVersion = "v3-2026-10-10";

    explicit SettingsStore(QString path, SecureStore secure = SecureStore(), QObject *parent = nullptr);
    ~SettingsStore() override;

    // Loads the file (never fails), sets the first-run flag and the two notifiers, and reads the
    // OMDb key from the secure store.
    QCoro::Task<> load();
    // Writes the file now.
    QCoro::Task<> flush();

    bool isFirstRun() const { return m_firstRun; }
    const QString &path() const { return m_file.path(); }

    // --- profiles and looks
    std::optional<QString> lastProfileId() const;
    void setLastProfileId(std::optional<QString> id);
    AppThemeVariant themeVariant();
    void setThemeVariant(AppThemeVariant variant);
    AppBackdrop backdrop();
    void setBackdrop(AppBackdrop backdrop);
    std::optional<QString> backdropImage() const;
    void setBackdropImage(std::optional<QString> path);
    BackdropFrame backdropFrame() const;
    void setBackdropFrame(const BackdropFrame &frame);

    // --- adult content
    bool showAdult() const;
    void setShowAdult(bool on);
    bool adultPinSet() const;
    void setAdultPinSet(bool on);
    bool adultPinAtLaunch() const;
    void setAdultPinAtLaunch(bool on);
    bool hideAdultWatched() const;
    void setHideAdultWatched(bool on);

    // --- catalog and browsing
    bool autoRefreshOnOpen() const;
    void setAutoRefreshOnOpen(bool on);
    bool mergeChannels() const;
    void setMergeChannels(bool on);
    bool syncHistory() const;
    void setSyncHistory(bool on);
    bool recordHistory() const;
    void setRecordHistory(bool on);
    bool showPosterTitles() const;
    void setShowPosterTitles(bool on);
    bool focusSearchOnOpen() const;
    void setFocusSearchOnOpen(bool on);
    bool sidebarOpen() const;
    void setSidebarOpen(bool on);
    int gridColumns() const;
    void setGridColumns(int columns);
    // Sections are "live", "movie" or "series"; a sort mode is the index of `SortMode`
    // (provider, az, za, recent, rating).
    int sortFor(const QString &section) const;
    void setSort(const QString &section, int sortMode);
    int matchFilter(const QString &section) const;
    void setMatchFilter(const QString &section, int filter);
    // "live", "movie", "series" or none.
    std::optional<QString> homeRecentSection() const;
    void setHomeRecentSection(std::optional<QString> section);
    bool tvRecentAll(const QString &section) const;
    void setTvRecentAll(const QString &section, bool on);

    // --- player and subtitles
    double playerVolume() const;
    void setPlayerVolume(double volume);
    SubtitleStyle subtitleStyle() const;
    void setSubtitleStyle(const SubtitleStyle &style);
    double subtitleScale() const;
    SubtitleStyle setSubtitleScale(double scale);
    QString subtitleEncoding() const;
    void setSubtitleEncoding(const QString &encoding);
    bool autoOnlineSubtitles() const;
    void setAutoOnlineSubtitles(bool on);
    QString onlineSubtitleSource() const;
    void setOnlineSubtitleSource(const QString &source);
    PlayerShortcuts playerShortcuts() const;
    void setPlayerShortcuts(const PlayerShortcuts &shortcuts);
    // The language preferences' JSON object (an empty object for no preferences).
    Json langPrefsJson() const;
    void setLangPrefsJson(const Json &prefs);
    bool autoPlayNext() const;
    void setAutoPlayNext(bool on);
    bool backgroundAudio() const;
    bool autoPip() const;

    // --- multiview
    int multiviewCount() const;
    void setMultiviewCount(int count);
    bool multiviewSetupDone() const;
    void setMultiviewSetupDone(bool done);  // always stores true
    int multiviewLayout(int count) const;
    void setMultiviewLayout(int count, int layout);
    std::optional<int> multiviewLayoutPortrait(int count) const;
    void setMultiviewLayoutPortrait(int count, std::optional<int> layout);
    // `which` 0, 1 or 2 picks the first, second or third divider.
    std::optional<double> multiviewRatio(int count, const QString &layoutName, int which = 0) const;
    void setMultiviewRatio(int count, const QString &layoutName, double ratio, int which = 0);

    // --- services
    QString omdbKey() const { return m_omdbKey; }
    void setOmdbKey(const QString &key);
    bool homeMediaPostersAuto() const;
    void setHomeMediaPostersAuto(bool on);
    bool homeMediaGrid() const;
    void setHomeMediaGrid(bool on);
    bool showHiddenFiles() const;
    void setShowHiddenFiles(bool on);

    // --- consent and reporting
    bool usageAnalytics() const;
    void setUsageAnalytics(bool allowed);  // via "settings"
    void setUsageAnalytics(bool allowed, const QString &via);
    bool usageAnalyticsChosen() const;
    UsageAnalyticsAsk usageAnalyticsAsk() const;
    bool crashReporting() const;
    void setCrashReporting(bool on);
    // Milliseconds since the epoch; none when the terms were not accepted.
    std::optional<qint64> offlineTermsAcceptedAt() const;
    void setOfflineTermsAcceptedAt(qint64 msSinceEpoch);

    // --- TV
    bool autostartOnBoot() const;
    void setAutostartOnBoot(bool on);
    bool tvMiniPlayer() const;
    void setTvMiniPlayer(bool on);
    int tvMiniSize() const;
    void setTvMiniSize(int percent);
    bool tvTimeShift() const;
    void setTvTimeShift(bool on);
    bool tvLiveCatchUpConfirm() const;
    void setTvLiveCatchUpConfirm(bool on);
    int tvBufferSeconds() const;
    void setTvBufferSeconds(int seconds);
    std::optional<QString> tvRecordTarget() const;
    void setTvRecordTarget(std::optional<QString> id);
    std::optional<QString> tvDownloadTarget() const;
    void setTvDownloadTarget(std::optional<QString> id);
    QStringList tvDiskWarned() const;
    void tvDiskWarn(const QString &diskId);
    std::optional<Json> tvDiskFormatting() const;
    void setTvDiskFormatting(std::optional<Json> request);

    // Merges settings (from another device) into the store; one save, one notification.
    void setAll(const Json &values);
    // Every stored key and value in stored order (a copy).
    Json rawValues() const;

    int themeVariantIndex();
    int backdropIndex();

Q_SIGNALS:
    // Any setting was stored.
    void changed();
    void themeVariantChanged();
    void backdropChanged();

private:
    void set(const char *key, Json value);
    void set(const std::string &key, Json value);
    bool getBool(const char *key, bool fallback) const;
    std::optional<qint64> getInt(const std::string &key) const;
    std::optional<double> getNum(const char *key) const;
    std::optional<QString> getText(const char *key) const;
    void setOptionalText(const char *key, const std::optional<QString> &value);
    AppThemeVariant readTheme() const;
    AppBackdrop readBackdrop() const;
    void setThemeNotifier(AppThemeVariant v);
    void setBackdropNotifier(AppBackdrop b);
    void storeOmdbKey(QString key);

    JsonFile m_file;
    SecureStore m_secure;
    bool m_firstRun = false;
    std::optional<AppThemeVariant> m_theme;
    std::optional<AppBackdrop> m_backdrop;
    QString m_omdbKey;
};

}  // namespace vexo
