// The folders and files of one saved home media server: a breadcrumb walk, a grid or a list
// with watched marks, progress and folder posters, pictures in the viewer, and every file
// played in the network player: from its own address, through the loopback relay, or after a
// fetch into the temporary folder that is pruned so fetches do not pile up.
#pragma once

#include "features/media/media_connection.h"
#include "features/media/media_entry.h"
#include "features/media/posters/media_posters.h"
#include "player/play_queue.h"
#include "ui/shell/shell_context.h"
#include "ui/servers/server_entries_model.h"
#include "ui/viewer/image_viewer_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AppLocalizations;
class MediaSourceService;
struct MoveTargetArgs;

// How the fetch of a file ended: the local file, or the error; both none when it was cancelled.
struct FetchResult {
    std::optional<QString> file;
    std::exception_ptr error;
};

class ServerBrowser : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool outsideActive READ outsideActive NOTIFY changed)
    Q_PROPERTY(QStringList crumbs READ crumbNames NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
    Q_PROPERTY(bool grid READ grid NOTIFY changed)
    Q_PROPERTY(bool canSwitchView READ canSwitchView NOTIFY changed)
    Q_PROPERTY(bool photoFolder READ photoFolder NOTIFY changed)
    Q_PROPERTY(bool dlnaEndpoint READ dlnaEndpoint NOTIFY changed)
    Q_PROPERTY(bool canManageFiles READ canManageFiles NOTIFY changed)
    Q_PROPERTY(bool filesView READ filesView NOTIFY changed)
    // The listed entries as rows with one role, "entry": a map of index, id, name, dir, kind
    // ("folder", "picture", "video", "audio", "file"), meta, runtime, watched, progress (-1:
    // none), poster, thumb, key, a11y, picked, and the frameUrl and durationMs of a video whose
    // frame a card may grab. A row's map is made when the view shows the row.
    Q_PROPERTY(QAbstractItemModel *entryModel READ entryModel CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // The fetch dialog: shown, fraction (-1 unknown) and the file's name.
    Q_PROPERTY(bool fetching READ fetching NOTIFY fetchChanged)
    Q_PROPERTY(double fetchFraction READ fetchFraction NOTIFY fetchChanged)
    Q_PROPERTY(QString fetchName READ fetchName NOTIFY fetchChanged)
    // Pick mode: on, how many listed entries are picked, and whether "Select" is offered.
    Q_PROPERTY(bool picking READ picking NOTIFY changed)
    Q_PROPERTY(int pickedCount READ pickedCount NOTIFY changed)
    Q_PROPERTY(bool canSelect READ canSelect NOTIFY changed)
public:
    struct Crumb {
        std::optional<QString> id;
        QString name;
    };

    static constexpr qint64 kPictureLimit = 62914560;  // 60 MiB
    static constexpr qint64 kThumbLimit = 26214400;    // 25 MiB

    // Replaceable for tests: the resume question, the PIN question and the picture viewer.
    static std::function<QCoro::Task<std::optional<qint64>>(QQuickItem *context, QString title, qint64 positionMs)> askResume;
    static std::function<QCoro::Task<bool>(QQuickItem *context, QString prompt)> askPin;
    static std::function<void(QQuickItem *context, std::vector<ViewerImage> images, int index)> showPictures;
    // Hands a file to the network player; by default openNetworkPlayer.
    struct PlayRequest {
        QString url;
        QString title;
        std::optional<PlayQueue<QueuedFile>> queue;
        QString resumeKey;
        qint64 startMs = 0;
        std::shared_ptr<const QList<MediaEntry>> entries;
        MediaConnection endpoint;
        std::optional<QString> password;
        std::optional<QString> folderId;
        QString folderTitle;
        QStringList path;
    };
    static std::function<QCoro::Task<>(ShellCtx ctx, PlayRequest request, std::function<bool(const QueuedFile *)> asksPin)> play;
    // The folder a move goes to (by default MoveTarget::open); none when the user left.
    static std::function<QCoro::Task<std::optional<QString>>(ShellCtx ctx, MoveTargetArgs args)> pickTarget;

    explicit ServerBrowser(QObject *parent = nullptr);
    ~ServerBrowser() override;

    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }
    void setService(MediaSourceService *service) { m_service = service; }
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    // The saved server; starts reading its top folder.
    void setServer(MediaConnection server);
    Q_INVOKABLE void setServerValue(const QVariant &server);

    QString title() const;
    bool outsideActive() const { return m_outsideActive; }
    QStringList crumbNames() const;
    const QList<Crumb> &crumbs() const { return m_crumbs; }
    bool loading() const { return m_loading; }
    bool failed() const { return bool(m_error); }
    QString errorText() const;
    // "Couldn't reach this server.", or that the sign-in was held back when that is the cause.
    QString errorTitle() const;
    bool grid() const;
    // The view switch needs the settings store.
    bool canSwitchView() const;
    bool photoFolder() const { return isPhotoFolder(*m_entries); }
    bool dlnaEndpoint() const;
    bool canManageFiles() const;
    bool filesView() const { return m_filesView; }
    QAbstractItemModel *entryModel() const;
    int count() const { return int(m_entries->size()); }
    // The row map of the listed entry at `index` (see entryModel), and all of them in order.
    QVariantMap itemAt(int index) const;
    QVariantList items() const;
    const QList<MediaEntry> &entries() const { return *m_entries; }
    const std::optional<MediaConnection> &endpoint() const { return m_endpoint; }
    const std::optional<QString> &password() const { return m_password; }
    const std::optional<QString> &playingPath() const { return m_playingPath; }
    bool fetching() const { return m_fetching; }
    double fetchFraction() const { return m_fetchFraction; }
    QString fetchName() const { return m_fetchName; }
    QString resumeKey(const MediaEntry &entry) const;

    Q_INVOKABLE void activate(int index);
    Q_INVOKABLE bool goUp();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleView();
    Q_INVOKABLE void manageFiles();
    Q_INVOKABLE void mediaView();
    Q_INVOKABLE void cancelFetch();
    // A back request: true when it was used here (went up), false when the page may close.
    Q_INVOKABLE bool back();
    // Gives a picture tile without a URL the reader of its bytes (25 MiB at most).
    Q_INVOKABLE void attachLoader(QObject *preview, int index);
    // A video card's frame grabbed through the address the player would get (the relay).
    Q_INVOKABLE void attachFrameLoader(QObject *preview, int index);
    // Grid geometry for QML.
    // The grid passes `photo` (bound to photoFolder) so that its layout follows a new listing.
    Q_INVOKABLE int columnsFor(double width, bool photo) const { return gridColumns(width, photo); }
    Q_INVOKABLE double cardHeightFor(double width, double textScale, bool photo) const;

    QCoro::Task<> openFolder(bool repick = false);
    QCoro::Task<> openEntry(MediaEntry entry);
    QCoro::Task<> playEntry(MediaEntry entry);
    QCoro::Task<> openFilesView();
    QCoro::Task<> closeFilesView();

    // ---- rules without state

    static QString sizeText(qint64 bytes);
    static QString metaText(const MediaEntry &entry);
    static bool isPhotoFolder(const QList<MediaEntry> &entries);
    static int gridColumns(double width, bool photo);
    static double cardHeight(double width, int columns, bool photo, double textScale);
    // The entry's name with every character but ASCII letters, digits, "_", ".", "-" and " "
    // replaced by "_"; a name that is empty or only dots becomes "_".
    static QString cleanName(const QString &name);
    // The shared "vexotv_net" folder of the temporary directory when it is a real folder of
    // this user (made when missing), else a private folder of this process.
    static QString tempRoot();
    using FetchOp = std::function<QCoro::Task<>(QString file)>;
    static QCoro::Task<FetchResult> fetchInto(QString root, QString name, FetchOp fetch, std::function<bool()> cancelled,
                                              bool keepPrevious = false, std::optional<QString> keep = std::nullopt);
    static int pruneFetched(const QString &root, const std::optional<QString> &keep = std::nullopt);
    static std::optional<PlayQueue<QueuedFile>> queueFor(const QList<MediaEntry> &entries, const MediaEntry &chosen,
                                                         const std::function<QueuedFile(const MediaEntry &)> &toQueued);
    static bool isFileSystemError(const std::exception_ptr &error);

    // ---- file actions and pick mode

    bool picking() const { return m_picked.has_value(); }
    int pickedCount() const;
    bool canSelect() const { return !m_loading && !m_error && !m_entries->isEmpty(); }
    // The listed entries that are picked, in listing order.
    QList<MediaEntry> pickedEntries() const;
    Q_INVOKABLE void startPicking();
    Q_INVOKABLE void endPicking();
    Q_INVOKABLE void togglePicked(int index);
    // Picks every listed entry, or clears the set when all are picked (pick mode stays).
    Q_INVOKABLE void selectAll();
    // The file menu of a listed entry (outside pick mode).
    Q_INVOKABLE void openMenu(int index);
    // A button of the pick-action bar: "watched", "unwatched", "move" or "delete".
    Q_INVOKABLE void pickAction(const QString &action);

    // The file menu's results for the entry, in the menu's order.
    QStringList menuFor(const MediaEntry &entry) const;
    QCoro::Task<> fileMenu(MediaEntry entry);
    // What a result of the file menu does.
    QCoro::Task<> applyMenu(MediaEntry entry, QString choice);
    QCoro::Task<> markEntries(QList<MediaEntry> entries, bool watched);
    QCoro::Task<> markPosters(MediaEntry entry, std::optional<PosterKind> kind, bool again = false);
    QCoro::Task<> moveEntries(QList<MediaEntry> entries);
    QCoro::Task<> deleteEntries(QList<MediaEntry> entries);
    // The name of a move's target: the server's at the top, else the last part of its id.
    QString folderName(const QString &folderId) const;
    static QString doneCountPrefix(int done, int total, const AppLocalizations &l10n);
    static QString deleteQuestion(const QList<MediaEntry> &entries, const AppLocalizations &l10n);
    // A listed folder over an endpoint without reading a server (rule tests).
    void setListingForTest(MediaConnection server, MediaConnection endpoint, QList<MediaEntry> entries);

Q_SIGNALS:
    void viewChanged();
    void changed();
    void fetchChanged();

private:
    ShellCtx ctx();
    bool shown() const;
    void guardBack();
    QCoro::Task<> pickEndpoint();
    void fillPosters();
    void enter(const MediaEntry &entry);
    void openImage(const MediaEntry &entry);
    QCoro::Task<FetchResult> downloadToTemp(MediaEntry entry);
    QCoro::Task<FetchResult> fetchToTemp(MediaEntry entry, std::function<bool()> cancelled, bool keepPrevious,
                                         std::function<void(double)> onProgress);
    QueuedFile queued(const MediaEntry &entry);
    bool guarded(const MediaEntry &entry) const;
    QCoro::Task<QList<PosterEntry>> posterList(QString folderId);
    void actionFailed(int done, int total, const std::exception_ptr &error);
    // Puts a new listing in place, the model's rows with it.
    void setEntries(QList<MediaEntry> entries);

    QPointer<QQuickItem> m_view;
    ShellCtx m_ctx;
    MediaSourceService *m_service = nullptr;
    std::optional<MediaConnection> m_server;
    QList<Crumb> m_crumbs;
    std::shared_ptr<const QList<MediaEntry>> m_entries = std::make_shared<const QList<MediaEntry>>();
    bool m_loading = true;
    std::exception_ptr m_error;
    std::optional<QString> m_password;
    bool m_passwordLoaded = false;
    std::optional<MediaConnection> m_endpoint;
    bool m_outsideActive = false;
    bool m_filesView = false;
    std::optional<QString> m_playingPath;
    bool m_fetching = false;
    double m_fetchFraction = -1;
    QString m_fetchName;
    std::shared_ptr<bool> m_fetchCancelled;
    int m_listGeneration = 0;
    bool m_guarded = false;
    std::optional<QSet<QString>> m_picked;
    ServerEntriesModel *m_model = nullptr;
};

}  // namespace vexo

Q_DECLARE_METATYPE(vexo::MediaConnection)
