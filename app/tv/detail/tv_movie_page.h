// The TV page of one catalog movie: poster, title, the meta line, the watch row, plot, director
// and cast, Resume or Play, Play from start, download, favourite, watched and the user's own
// stars. It asks the provider once for the movie's info and, with the user's OMDb key, looks up
// the IMDb rating. Playing opens the TV player with the movies of the list it was opened from.
#pragma once

#include "core/json_file.h"
#include "data/catalog/catalog.h"
#include "data/stores/user_store.h"
#include "features/app_session.h"
#include "features/tv_downloads_adapter.h"
#include "tv/player/tv_player_screen.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class ImdbLookup;
class TvMyRating;
class TvUserDataListener;

// What the page reaches outside itself; every field may stay empty.
struct TvMoviePageServices {
    AppSession *app = nullptr;           // the app state when none is given
    std::shared_ptr<ImdbLookup> lookup;  // ImdbLookup::current() when none is given
    // Opens the player and completes when it has closed; tvPlayUntilClosed when none is given.
    std::function<QCoro::Task<>(QQuickItem *, TvPlayerScreen)> opener;
};

class TvMoviePage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString picture READ picture NOTIFY changed)
    Q_PROPERTY(QString plot READ plot NOTIFY changed)
    Q_PROPERTY(QString meta READ meta NOTIFY changed)
    Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
    Q_PROPERTY(bool hasUser READ hasUser CONSTANT)
    Q_PROPERTY(QString markLabel READ markLabel NOTIFY changed)
    Q_PROPERTY(bool markWatched READ markWatched NOTIFY changed)
    Q_PROPERTY(bool watched READ watched NOTIFY changed)
    Q_PROPERTY(QString watchedText READ watchedText NOTIFY changed)
    Q_PROPERTY(bool resumable READ resumable NOTIFY changed)
    Q_PROPERTY(QString resumeText READ resumeText NOTIFY changed)
    Q_PROPERTY(QString playText READ playText NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
    Q_PROPERTY(QString favoriteText READ favoriteText NOTIFY changed)
    Q_PROPERTY(bool downloadShown READ downloadShown NOTIFY changed)
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY downloadChanged)
    Q_PROPERTY(QString downloadState READ downloadState NOTIFY downloadChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadChanged)
    Q_PROPERTY(bool downloadBusy READ downloadBusy NOTIFY downloadChanged)
    Q_PROPERTY(QObject *rating READ ratingObject CONSTANT)
    Q_PROPERTY(bool infoLoaded READ infoLoaded NOTIFY changed)
public:
    TvMoviePage(MoviePtr movie, ItemList list, TvMoviePageServices services = {}, QObject *parent = nullptr);
    ~TvMoviePage() override;

    // The page's item, and whether it is still shown (results arriving after are dropped).
    QPointer<QQuickItem> view;
    std::function<bool()> shown;
    // Starts the listeners, the info request and the ratings pull; once.
    void start();

    const MoviePtr &movie() const { return m_movie; }
    const std::optional<Json> &info() const { return m_info; }
    const std::optional<QString> &imdb() const { return m_imdb; }
    QString itemKey() const { return m_movie->key; }

    QString title() const { return m_movie->title; }
    QString picture() const;
    QString plot() const;
    QString meta() const;
    QVariantList facts() const;
    bool hasUser() const { return user() != nullptr; }
    QString markLabel() const;
    bool markWatched() const;
    bool watched() const;
    QString watchedText() const;
    std::optional<qint64> resumePosition() const;
    bool resumable() const { return resumePosition().has_value(); }
    QString resumeText() const;
    QString playText() const;
    bool favorite() const;
    QString favoriteText() const;
    // A downloads adapter is installed and a profile is open.
    bool downloadShown() const;
    // The active profile's download of the movie (never a failed one).
    std::optional<TvDownload> downloadRow() const;
    QString downloadText() const;
    QString downloadState() const;
    double downloadProgress() const;
    bool downloadBusy() const { return m_downloadBusy; }
    // Without a download: the pre-check, then the start (busy meanwhile); completes with it.
    QCoro::Task<> startDownload();
    TvMyRating *rating() const { return m_rating; }
    QObject *ratingObject() const;
    bool infoLoaded() const { return m_info.has_value(); }
    // The runtime of the info in ms; 0 without one.
    qint64 runtimeMs() const;

    // What Play at `startMs` opens.
    TvPlayerScreen playScreen(qint64 startMs) const;
    // Resume at the stored position, or play from the start; completes when the player closed.
    QCoro::Task<> playTask(qint64 startMs);
    Q_INVOKABLE void play(bool resume);
    Q_INVOKABLE void toggleWatched();
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void download();

Q_SIGNALS:
    void changed();
    void downloadChanged();

private:
    QCoro::Task<> loadInfo();
    QCoro::Task<> loadImdb(Json info);
    UserStore *user() const;
    bool isShown() const { return !shown || shown(); }
    const Json *infoMap() const { return m_info ? &*m_info : nullptr; }

    MoviePtr m_movie;
    ItemList m_list;
    QPointer<AppSession> m_app;
    QPointer<UserStore> m_store;
    std::shared_ptr<ImdbLookup> m_lookup;
    TvUserDataListener *m_listener = nullptr;
    TvMyRating *m_rating = nullptr;
    std::optional<Json> m_info;
    std::optional<QString> m_imdb;
    bool m_started = false;
    bool m_downloadBusy = false;
};

// Pushes the movie's page over the navigator of `context` and completes when it has closed.
QCoro::Task<> tvOpenMovie(QQuickItem *context, MoviePtr movie, ItemList list);

}  // namespace vexo
