// The series page: loads the provider's series information, groups the episodes by season, and
// holds what the page shows (resume button, season chips, episode rows, pick mode, the info
// panel) and does (play, watched menus, season download, favourite, follow, collapse).
#pragma once

#include "data/catalog/catalog.h"
#include "core/json_file.h"
#include "ui/shell/shell_context.h"
#include "ui/widgets/account_bound.h"
#include "player/episode_list.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexo {

class AppLocalizations;
class FollowService;
class UserStore;

// One row of the episode list is exactly this high; the scroll arithmetic depends on it.
inline constexpr double kEpisodeRowHeight = 104;

// The series information answer, as the page reads it.
struct SeriesInfo {
    Json info = Json::object();  // the "info" object; empty when missing or not an object
    std::vector<Episode> episodes;
};
SeriesInfo readSeriesInfo(const Json &answer);

// The opening offset of a season's list for the row of `episodeId` (none: the top).
double episodeListOffset(const std::vector<Episode> &season, const std::optional<QString> &episodeId);

// The episode's title, or "Episode 5" / "Bölüm 5" when it has none.
QString episodeTitle(const AppLocalizations &l10n, const Episode &episode);
// "E5 · Episode 5" / "B5 · Bölüm 5" for an empty title.
QString episodeLabel(const AppLocalizations &l10n, const Episode &episode);
// "Play · S1 E4", "Resume · S2 E3", "Play first episode" and their Turkish forms.
QString resumeButtonLabel(const AppLocalizations &l10n, const std::optional<ResumeTarget> &target);
// "1 season" / "3 seasons" / "3 sezon", with a non-breaking space.
QString seasonCountText(const AppLocalizations &l10n, int seasons);
// "3 episodes added to the download queue." and its one-episode and Turkish forms.
QString seasonDownloadText(const AppLocalizations &l10n, int added);

class SeriesDetailModel : public AccountBound {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QString itemKey READ itemKey WRITE setItemKey NOTIFY seriesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(bool hasStore READ hasStore NOTIFY changed)
    Q_PROPERTY(bool hasEpisodes READ hasEpisodes NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QVariantList seasons READ seasons NOTIFY changed)
    Q_PROPERTY(int selectedSeason READ selectedSeason NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString listId READ listId NOTIFY changed)
    Q_PROPERTY(double listOffset READ listOffset NOTIFY changed)
    Q_PROPERTY(QVariantMap actions READ actions NOTIFY changed)
    Q_PROPERTY(bool picking READ picking NOTIFY changed)
    Q_PROPERTY(int pickedCount READ pickedCount NOTIFY changed)
    Q_PROPERTY(bool pickAllEnabled READ pickAllEnabled NOTIFY changed)
    Q_PROPERTY(QVariantMap info READ info NOTIFY changed)
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
    Q_PROPERTY(bool following READ following NOTIFY changed)
    Q_PROPERTY(QVariant cardItem READ cardItem NOTIFY seriesChanged)
public:
    explicit SeriesDetailModel(AppState *app = nullptr, QObject *parent = nullptr);
    ~SeriesDetailModel() override;

    // Tests bring their own context; by default the view's window serves it.
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }
    void setSeries(SeriesPtr series);
    // Loads the episodes and reads the collapsed state; QML does it when the component completes.
    void open();

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    QString itemKey() const { return m_series ? m_series->key : QString(); }
    void setItemKey(const QString &key);

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool canRetry() const;
    bool hasStore() const { return store() != nullptr; }
    bool hasEpisodes() const { return !m_seasons.isEmpty(); }
    QString emptyText() const;
    QVariantList seasons() const;
    int selectedSeason() const { return m_selected.value_or(-1); }
    QVariantList rows() const;
    QString listId() const;
    double listOffset() const { return m_offset; }
    QVariantMap actions() const;
    bool picking() const { return m_picked.has_value(); }
    int pickedCount() const { return m_picked ? int(m_picked->size()) : 0; }
    bool pickAllEnabled() const { return !selectedEpisodes().empty(); }
    QVariantMap info() const;
    bool collapsed() const { return m_collapsed; }
    bool favorite() const;
    bool following() const;
    QVariant cardItem() const;
    // Makes back requests end pick mode instead of leaving, once the page sits on its route.
    Q_INVOKABLE void guardBack();

    const std::vector<Episode> &episodes() const { return m_episodes; }
    std::vector<Episode> selectedEpisodes() const;
    std::optional<ResumeTarget> resumeTarget() const;
    QCoro::Task<> load();

    Q_INVOKABLE void retry();
    Q_INVOKABLE void selectSeason(int season);
    Q_INVOKABLE void tapEpisode(const QString &id);
    Q_INVOKABLE void holdEpisode(const QString &id);
    Q_INVOKABLE void holdSeason(int season);
    Q_INVOKABLE void openWatchedMenu();
    Q_INVOKABLE void playPrimary();
    Q_INVOKABLE void playFromStart();
    Q_INVOKABLE void deleteHistory();
    Q_INVOKABLE void downloadSeason();
    Q_INVOKABLE void togglePicked(const QString &id);
    Q_INVOKABLE void pickAll();
    Q_INVOKABLE void endPick();
    Q_INVOKABLE void markPicked(bool watched);
    Q_INVOKABLE void toggleCollapsed();
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void addToMyList();
    Q_INVOKABLE void bell();
    // A back request: ends pick mode and answers true (the page stays), else false.
    Q_INVOKABLE bool handleBack();

    // The actions, awaitable for tests.
    QCoro::Task<> tapEpisodeNow(QString id);
    QCoro::Task<> episodeMenuNow(QString id);
    QCoro::Task<> watchedMenuNow();
    QCoro::Task<> seasonMenuNow(int season);
    QCoro::Task<> playNow(Episode episode, qint64 startMs);
    QCoro::Task<> deleteHistoryNow();
    QCoro::Task<int> downloadSeasonNow();
    QCoro::Task<> bellNow();

    void onAccountChanged() override;
    void componentComplete() override { open(); }

    // The bell follows through this service; by default the process's.
    void setFollowService(FollowService *follows);

Q_SIGNALS:
    void viewChanged();
    void seriesChanged();
    void changed();

private:
    ShellCtx ctx() const;
    UserStore *store() const;
    const Episode *episodeById(const QString &id) const;
    void makeOffset(const std::optional<QString> &episodeId);
    void refresh();
    bool stillOn(const QPointer<UserStore> &store) const;

    QPointer<QQuickItem> m_view;
    ShellCtx m_ctx;
    QPointer<AppState> m_app;
    SeriesPtr m_series;
    Json m_info = Json::object();
    std::vector<Episode> m_episodes;
    QMap<int, std::vector<Episode>> m_seasons;
    std::optional<int> m_selected;
    std::optional<QSet<QString>> m_picked;
    double m_offset = 0;
    bool m_loading = true;
    bool m_failed = false;
    bool m_collapsed = false;
    bool m_opened = false;
    bool m_guarded = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QPointer<FollowService> m_follows;
};

}  // namespace vexo
