// The state of a movie's page: the catalog's data at once, then the provider's movie info
// (backdrop, plot, director, cast, runtime, genre, release date), the audio languages learnt
// from it, the IMDb rating when the user keeps an OMDb key, and play, resume, favourites, My
// List, the watched mark and deleting the watch history.
#pragma once

#include "core/json_file.h"
#include "data/catalog/catalog.h"
#include "features/imdb_lookup.h"
#include "ui/shell/shell_context.h"
#include "ui/widgets/watch_mark.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace vexo {

class AccountBound;
class AppState;
class UserStore;

// Whether a stored progress offers "Resume": past 15 s and not finished.
bool resumableProgress(const std::optional<class Progress> &progress);

// The provider's audio languages of a movie info ("audio": a map, or a list of maps, whose
// "tags" hold a "language"), normalised, duplicates merged, in first-seen order.
QStringList infoAudioLanguages(const Json &info);

class MovieDetailModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QVariant route READ routeValue WRITE setRouteValue NOTIFY changed)
    Q_PROPERTY(QVariant item READ itemValue NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backdrop READ backdrop NOTIFY changed)
    Q_PROPERTY(QString poster READ poster NOTIFY changed)
    Q_PROPERTY(bool smallArt READ smallArt NOTIFY changed)
    Q_PROPERTY(QStringList facts READ facts NOTIFY changed)
    Q_PROPERTY(QString plot READ plot NOTIFY changed)
    Q_PROPERTY(QString director READ director NOTIFY changed)
    Q_PROPERTY(QStringList cast READ cast NOTIFY changed)
    Q_PROPERTY(double providerRating READ providerRating NOTIFY changed)
    Q_PROPERTY(QString providerRatingText READ providerRatingText NOTIFY changed)
    Q_PROPERTY(QString imdbRating READ imdbRating NOTIFY changed)
    Q_PROPERTY(QString imdbVotes READ imdbVotes NOTIFY changed)
    Q_PROPERTY(QString imdbId READ imdbId NOTIFY changed)
    Q_PROPERTY(QString originalTitle READ originalTitle NOTIFY changed)
    Q_PROPERTY(int langVerdict READ langVerdict NOTIFY changed)  // -1 none, else LangMatch
    Q_PROPERTY(QString langText READ langText NOTIFY changed)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
    Q_PROPERTY(bool watched READ watched NOTIFY changed)
    Q_PROPERTY(vexo::WatchMark watchMark READ watchMark NOTIFY changed)
    Q_PROPERTY(bool resumable READ resumable NOTIFY changed)
    Q_PROPERTY(QString resumeText READ resumeText NOTIFY changed)
    Q_PROPERTY(double progress READ progressFraction NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
public:
    explicit MovieDetailModel(QObject *parent = nullptr);
    ~MovieDetailModel() override;

    // Tests bring their own app state, context and lookup.
    void setServices(AppState *app, ShellCtx ctx, std::shared_ptr<ImdbLookup> lookup);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    // The movie and its neighbour list; starts the page once.
    void open(MoviePtr movie, std::optional<ItemList> neighbours);

    bool loading() const { return m_loading; }
    QString title() const;
    QString backdrop() const;
    QString poster() const;
    bool smallArt() const { return backdrop().isEmpty(); }
    QStringList facts() const;
    QString plot() const;
    QString director() const;
    QStringList cast() const;
    double providerRating() const;
    QString providerRatingText() const;
    QString imdbRating() const { return m_imdb ? m_imdb->rating : QString(); }
    QString imdbVotes() const { return m_imdb && m_imdb->votes ? *m_imdb->votes : QString(); }
    QString imdbId() const { return m_imdbId; }
    QString originalTitle() const { return s("o_name").value_or(QString()); }
    int langVerdict() const;
    QString langText() const;
    bool hasUser() const;
    bool favorite() const;
    bool watched() const;
    WatchMark watchMark() const;
    bool resumable() const;
    QString resumeText() const;
    double progressFraction() const;
    bool hasProgress() const;
    const std::optional<Json> &info() const { return m_info; }
    const MoviePtr &movie() const { return m_movie; }
    QString itemKey() const;

    Q_INVOKABLE void play(bool resume);
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void addToList();
    Q_INVOKABLE void toggleWatched();
    Q_INVOKABLE void deleteHistory();

    // The info value of a key as trimmed text; none when absent or blank.
    std::optional<QString> s(const char *key) const;

    QCoro::Task<> load();
    QCoro::Task<> playTask(bool resume);
    QCoro::Task<> deleteTask();

Q_SIGNALS:
    void viewChanged();
    void changed();

private:
    void learnLang(const Json &info);
    QCoro::Task<> loadImdb(Json info);
    UserStore *user() const;
    ShellCtx ctx() const;
    QVariant routeValue() const { return {}; }
    void setRouteValue(const QVariant &v);
    QVariant itemValue() const;
    std::optional<std::chrono::seconds> runtime() const;

    QPointer<AppState> m_app;
    ShellCtx m_ctx;
    std::shared_ptr<ImdbLookup> m_lookup;
    QPointer<QQuickItem> m_view;
    std::unique_ptr<AccountBound> m_binding;
    MoviePtr m_movie;
    std::optional<ItemList> m_neighbours;
    std::optional<Json> m_info;
    QString m_imdbId;
    std::optional<ImdbRating> m_imdb;
    bool m_loading = true;
    bool m_opened = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vexo
