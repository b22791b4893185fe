/*
 * Lists the folders of one home media server, turns each entry into a row for the view and opens
 * what is activated: a subfolder, the picture viewer or the network player. setServer starts the
 * chain: openFolder settles the address and password, browses the last crumb, and setEntries hands
 * the sorted listing to the model. The listing and playing steps are coroutines, so after a wait
 * they check through a QPointer that the browser still exists before they touch its members. A
 * file without a playable address is first downloaded below tempRoot, one subfolder per attempt,
 * and older downloads are pruned.
 */
#include "ui/servers/server_browser.h"

#include "core/clock.h"
#include "core/failure_text.h"
#include "core/redact.h"
#include "data/errors.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/media/media_source_service.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_resume.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "ui/media/media_preview.h"
#include "ui/netplayer/network_player_screen.h"
#include "ui/pin/adult_pin.h"
#include "ui/sheets/app_sheet.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace vexo {

namespace {

// Keeps the folder names of two attempts apart even when both start within the same microsecond.
std::atomic<qint64> g_fetchCounter{1};

// Brings paths to one separator, so pruneFetched can compare them as plain text.
QString slashed(QString path) { return path.replace(QLatin1Char('\\'), QLatin1Char('/')); }

// Runs one download into a fresh subfolder of the root. The result is a file, an error, or neither
// of them, which means cancelled; fetchInto and playEntry both rely on that third form.
QCoro::Task<FetchResult> attempt(QString root, QString name, ServerBrowser::FetchOp fetch, std::function<bool()> cancelled,
                                 bool keepPrevious) {
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // The start time in microseconds plus the counter, so the seventh attempt of a run ends in
    // "-7". With a folder of its own, the file can keep a readable name without meeting another
    // download of the same name.
    const QString sub = root + QLatin1Char('/') + QString::number(micros) + QLatin1Char('-') +
                        QString::number(g_fetchCounter.fetch_add(1));
    QDir().mkpath(sub);
    const QString file = sub + QLatin1Char('/') + ServerBrowser::cleanName(name);
    // The exception is carried on as a value: the cleanup below runs first, and the caller decides
    // whether to retry, show or rethrow it.
    std::exception_ptr failure;
    try {
        co_await fetch(file);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (QFileInfo::exists(sub))
            QDir(sub).removeRecursively();
        // A failure seen after a cancel is reported as the cancel, so no error message follows and
        // fetchInto does not try again.
        if (cancelled && cancelled())
            co_return FetchResult{};
        co_return FetchResult{std::nullopt, failure};
    }
    // The fetch may also end normally although it was cancelled; its file is no longer wanted and
    // goes with its folder.
    if (cancelled && cancelled()) {
        QDir(sub).removeRecursively();
        co_return FetchResult{};
    }
    // The new file is the one to spare, so its folder stays while the other items under the root
    // go. With keepPrevious they stay too, because the player may still be reading one of them.
    if (!keepPrevious)
        ServerBrowser::pruneFetched(root, file);
    co_return FetchResult{file, nullptr};
}

// The network player's own road: the folder's context for subtitles beside the video.
QCoro::Task<> playInNetworkPlayer(ShellCtx ctx, ServerBrowser::PlayRequest r, std::function<bool(const QueuedFile *)> asksPin) {
    SubtitleFolder folder;
    folder.connection = r.endpoint;
    folder.password = r.password;
    folder.folderId = r.folderId;
    folder.folderTitle = r.folderTitle;
    folder.path = r.path;
    folder.entries = r.entries;
    NetworkPlayerScreen screen;
    screen.url = r.url;
    screen.title = r.title;
    screen.queue = r.queue;
    screen.resumeKey = r.resumeKey;
    screen.subtitleFolder = folder;
    screen.startMs = r.startMs;
    screen.asksPin = std::move(asksPin);
    co_await openNetworkPlayer(std::move(ctx), std::move(screen));
}

// Declared ahead because queued() calls it above its definition.
QCoro::Task<std::optional<QString>> resolveQueued(QPointer<ServerBrowser> browser, MediaSourceService *service,
                                                  MediaConnection endpoint, std::optional<QString> password, MediaEntry entry,
                                                  std::function<bool()> gone);

QString reachError() { return tr2(QStringLiteral("Couldn't reach this server."), QString::fromUtf8("Bu sunucuya ulaşılamadı.")); }

}  // namespace

// askResume, askPin, showPictures and play are static function values: replacing one changes it
// for all browsers at once. An empty answer from askResume makes playEntry give up, while 0 starts
// the file at the beginning.
std::function<QCoro::Task<std::optional<qint64>>(QQuickItem *, QString, qint64)> ServerBrowser::askResume =
    [](QQuickItem *context, QString title, qint64 positionMs) { return vexo::askResume(context, std::move(title), positionMs); };

std::function<QCoro::Task<bool>(QQuickItem *, QString)> ServerBrowser::askPin = [](QQuickItem *context, QString prompt) {
    return askAdultPin(context, std::move(prompt));
};

std::function<void(QQuickItem *, std::vector<ViewerImage>, int)> ServerBrowser::showPictures =
    [](QQuickItem *context, std::vector<ViewerImage> images, int index) {
        if (context)
            openImageViewer(context, std::move(images), index);
    };

std::function<QCoro::Task<>(ShellCtx, ServerBrowser::PlayRequest, std::function<bool(const QueuedFile *)>)> ServerBrowser::play =
    [](ShellCtx ctx, PlayRequest r, std::function<bool(const QueuedFile *)> asksPin) {
        return playInNetworkPlayer(std::move(ctx), std::move(r), std::move(asksPin));
    };

// The model is a child of this object and gets its rows through itemAt; setEntries tells it how
// many there are.
ServerBrowser::ServerBrowser(QObject *parent)
    : QObject(parent),
      m_service(MediaSourceService::instance()),
      m_model(new ServerEntriesModel([this](int row) { return itemAt(row); }, this)) {
    // Every change may touch what a row shows.
    connect(this, &ServerBrowser::changed, m_model, &ServerEntriesModel::refresh);
}

// The list is replaced as a whole and never edited in place. A PlayRequest shares the same
// pointer, so the player keeps the listing it was started from while the browser moves on to
// another folder.
void ServerBrowser::setEntries(QList<MediaEntry> entries) {
    // The rows follow at once: the view's bindings hear `changed` before any connection does.
    m_entries = std::make_shared<const QList<MediaEntry>>(std::move(entries));
    m_model->reset(int(m_entries->size()));
}

QAbstractItemModel *ServerBrowser::entryModel() const { return m_model; }

// The flag is shared with the running download, which can outlive the browser; setting it here
// asks that download to stop.
ServerBrowser::~ServerBrowser() {
    if (m_fetchCancelled)
        *m_fetchCancelled = true;
}

void ServerBrowser::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
    // The page's route exists once the navigator has pushed it.
    QMetaObject::invokeMethod(this, &ServerBrowser::guardBack, Qt::QueuedConnection);
}

// Takes effect once: m_guarded prevents a second guard and a second popRefused connection when the
// view is set again. Without a route it returns before setting the flag, so a later setView can
// try again.
void ServerBrowser::guardBack() {
    NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr;
    if (!route || m_guarded)
        return;
    m_guarded = true;
    // The route may ask its guard after the browser has been destroyed; the guard then lets the
    // page close.
    QPointer<ServerBrowser> self(this);
    // The page closes only at the top of the server; a back request below goes up a folder.
    route->addPopGuard([self] { return !self || (self->m_crumbs.size() < 2 && !self->m_picked); });
    // A refused pop becomes one step back inside the browser: the end of picking if that is on,
    // otherwise one folder up.
    connect(route, &NavRoute::popRefused, this, [this] { back(); });
}

// Built on first use and then kept. It stays null as long as there is no view, which is why
// playEntry and openFilesView test it before showing a toast.
ShellCtx ServerBrowser::ctx() {
    if (!m_ctx && m_view)
        m_ctx = shellContextFor(m_view);
    return m_ctx;
}

// Until a context has been built, having a view counts as being shown.
bool ServerBrowser::shown() const { return m_ctx ? m_ctx->mounted() : bool(m_view); }

// A value of another type is ignored and the present server stays.
void ServerBrowser::setServerValue(const QVariant &server) {
    if (server.canConvert<MediaConnection>())
        setServer(server.value<MediaConnection>());
}

void ServerBrowser::setServer(MediaConnection server) {
    m_server = std::move(server);
    // The first crumb is the server itself and has no folder id. From here on the list is never
    // empty, so last() and first() can be used without a check; a size of 1 means the top of the
    // server.
    m_crumbs = {Crumb{std::nullopt, m_server->name().isEmpty() ? m_server->host() : m_server->name()}};
    TvMediaResume *resume = TvMediaResume::homeMediaResume();
    // These objects are shared and setServer may run again; UniqueConnection prevents a second
    // connection, which would emit changed() twice for one event.
    connect(resume, &TvMediaResume::changed, this, &ServerBrowser::changed, Qt::UniqueConnection);
    MediaPosters &posters = homeMediaPosters();
    connect(&posters, &MediaPosters::changed, this, &ServerBrowser::changed, Qt::UniqueConnection);
    connect(&posters, &MediaPosters::scanChanged, this, &ServerBrowser::changed, Qt::UniqueConnection);
    // A QCoro task starts at once and runs on when its Task object is dropped. The load therefore
    // does not hold up the listing below, which is started in the same way.
    if (!resume->loaded()) {
        QCoro::Task<> loading = resume->load();
    }
    QCoro::Task<> t = openFolder();
}

QString ServerBrowser::title() const {
    if (m_picked)
        return QString::number(pickedCount()) + tr2(QStringLiteral(" selected"), QString::fromUtf8(" seçildi"));
    if (m_crumbs.size() <= 1)
        return m_server ? (m_server->name().isEmpty() ? m_server->host() : m_server->name()) : QString();
    return m_crumbs.last().name;
}

QStringList ServerBrowser::crumbNames() const {
    QStringList out;
    for (const Crumb &c : m_crumbs)
        out << c.name;
    return out;
}

QString ServerBrowser::errorText() const {
    if (!m_error)
        return {};
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    return mediaFailureText(m_error, l10n).value_or(friendlyError(m_error, l10n));
}

// A failure that mediaFailureText knows is titled as a sign-in problem, any other as an
// unreachable server. errorText makes the same distinction, so title and text agree.
QString ServerBrowser::errorTitle() const {
    if (m_error && mediaFailureText(m_error, UiLanguage::instance()->l10n()))
        return tr2(QStringLiteral("Couldn't sign in to this server."), QString::fromUtf8("Bu sunucuya giriş yapılamadı."));
    return tr2(QStringLiteral("Couldn't reach this server."), QString::fromUtf8("Bu sunucuya ulaşılamadı."));
}

// The grid is the default while there are no settings to read; canSwitchView is false in that
// state.
bool ServerBrowser::grid() const {
    AppState *app = AppState::instance();
    return !app || !app->hasSettings() || app->settings().homeMediaGrid();
}

bool ServerBrowser::canSwitchView() const {
    AppState *app = AppState::instance();
    return app && app->hasSettings();
}

bool ServerBrowser::dlnaEndpoint() const { return m_endpoint && m_endpoint->type() == MediaSourceType::dlna; }

// The server must be open over DLNA and also have an outside view, because that view is what
// openFilesView switches to.
bool ServerBrowser::canManageFiles() const { return dlnaEndpoint() && m_server && m_server->outsideView().has_value(); }

// Uses the id of the server as it was set, not that of the endpoint, so the server part of the key
// does not change with the address in use.
QString ServerBrowser::resumeKey(const MediaEntry &entry) const {
    return TvMediaResume::keyFor(m_server ? m_server->id() : QString(), entry.id);
}

// Without a lock nothing is guarded. openEntry asks for the PIN on true, and playEntry leaves
// guarded entries out of the queue.
bool ServerBrowser::guarded(const MediaEntry &entry) const {
    AdultLock *lock = AdultLock::instance();
    return lock && lock->guardsRecordingFile(entry.id, entry.name, entry.isDir);
}

QVariantList ServerBrowser::items() const {
    QVariantList out;
    out.reserve(m_entries->size());
    for (int i = 0; i < m_entries->size(); ++i)
        out.append(itemAt(i));
    return out;
}

// Combines the entry with state that changes after the listing, such as progress, posters and
// picks, so a row has to be built again after changed(). An index out of range gives an empty map.
QVariantMap ServerBrowser::itemAt(int i) const {
    if (i < 0 || i >= m_entries->size())
        return {};
    const MediaEntry &e = (*m_entries)[i];
    const QString serverId = m_server ? m_server->id() : QString();
    TvMediaResume *resume = TvMediaResume::homeMediaResume();
    MediaPosters &posters = homeMediaPosters();
    const QString watchedText = tr2(QStringLiteral("Watched"), QString::fromUtf8("İzlendi"));
    // Frames are grabbed from the address the player would get, and never over the outside address
    // in the media view. A server that needs a sign-in (SMB, WebDAV and FTP with a user) is reached
    // through the loopback relay, which the card's loader asks for.
    const bool frames = m_endpoint && (!m_outsideActive || m_filesView);
    const bool direct = m_endpoint && m_endpoint->streamsDirectly();
    {
        const bool video = e.isVideo();
        // An entry that counts as both image and video is treated as a video; openEntry and
        // openImage decide the same way, so the row's kind matches what opens.
        const bool picture = e.isImage() && !video;
        const QString kind = e.isDir ? QStringLiteral("folder")
                             : picture ? QStringLiteral("picture")
                             : video   ? QStringLiteral("video")
                             : e.isMedia() ? QStringLiteral("audio")
                                           : QStringLiteral("file");
        const QString key = resumeKey(e);
        const bool watched = video && resume->isWatched(key);
        const std::optional<double> progress = video ? resume->progressOf(key) : std::nullopt;
        const std::optional<MediaPoster> poster = posters.posterOf(serverId, e.id);
        QString thumb;
        const auto http = [](const std::optional<QString> &u) { return u && u->startsWith(QLatin1String("http")); };
        // The server's own art wins, and a picture without art shows its own file. A video never
        // uses its address as the thumb; it is left to the frame fields below.
        if (http(e.artUrl))
            thumb = *e.artUrl;
        else if (picture && http(e.url))
            thumb = *e.url;
        // A progress of -1 means none is known, which keeps 0 usable as a value. frameUrl and
        // relayFrame exclude each other: a video without a thumb gets its http address when the
        // endpoint streams directly, and the relay flag when it does not. The key changes when a
        // poster arrives, because it then names the poster image instead of the entry.
        return QVariantMap{
            {QStringLiteral("index"), i},
            {QStringLiteral("id"), e.id},
            {QStringLiteral("name"), e.name},
            {QStringLiteral("dir"), e.isDir},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("meta"), metaText(e)},
            {QStringLiteral("runtime"), e.durationMs && !e.isDir
                                            ? formatRuntime(UiLanguage::instance()->l10n(), std::chrono::milliseconds(*e.durationMs))
                                            : QString()},
            {QStringLiteral("watched"), watched},
            {QStringLiteral("progress"), progress.value_or(-1.0)},
            {QStringLiteral("poster"), poster ? poster->imageUrl : QString()},
            {QStringLiteral("thumb"), thumb},
            {QStringLiteral("key"), poster ? QStringLiteral("poster:") + poster->imageUrl
                                           : QStringLiteral("mt:") + serverId + QLatin1Char(':') + e.id},
            {QStringLiteral("a11y"), watched ? e.name + QStringLiteral(", ") + watchedText : e.name},
            {QStringLiteral("frameUrl"), frames && direct && video && thumb.isEmpty() && http(e.url) ? *e.url : QString()},
            {QStringLiteral("relayFrame"), frames && !direct && video && thumb.isEmpty()},
            {QStringLiteral("durationMs"), double(e.durationMs.value_or(0))},
            {QStringLiteral("picked"), m_picked && m_picked->contains(e.id)},
        };
    }
}

// ---- the address and the listing

QCoro::Task<> ServerBrowser::pickEndpoint() {
    if (!m_server)
        co_return;
    // The browser can be destroyed during a wait, so members are read only after self has been
    // tested.
    QPointer<ServerBrowser> self(this);
    MediaSourceService *service = m_service;
    const MediaSourceService::Endpoint chosen = co_await service->activeEndpoint(*m_server);
    // The order matters: shown() reads members, so self has to be tested first.
    if (!self || !shown())
        co_return;
    // Compares inside with outside, not the addresses themselves. A first pick counts as a change;
    // a pick that stays on the same side keeps the crumbs and the password.
    const bool changedNow = !m_endpoint || chosen.outside != m_outsideActive;
    m_endpoint = chosen.conn;
    m_outsideActive = chosen.outside;
    if (changedNow) {
        // The password is stored per connection, so a switch of address needs its own. This is a
        // second wait and needs a second test of self.
        const std::optional<QString> password = co_await service->store()->password(chosen.conn);
        if (!self)
            co_return;
        m_password = password;
        m_passwordLoaded = true;
        // The open path was built on the former address, so after a switch only the server's own
        // crumb stays and openFolder lists the top.
        if (m_crumbs.size() > 1)
            m_crumbs = {m_crumbs.first()};
    }
    Q_EMIT changed();
}

// Lists the folder of the last crumb. The address is picked when there is none yet; with repick it
// is picked again, but only for a server reached both ways and outside the file view, which has to
// stay on its outside address.
QCoro::Task<> ServerBrowser::openFolder(bool repick) {
    if (!m_server)
        co_return;
    QPointer<ServerBrowser> self(this);
    MediaSourceService *service = m_service;
    if (!m_endpoint || (repick && m_server->reach() == MediaReach::both && !m_filesView)) {
        if (shown()) {
            m_loading = true;
            Q_EMIT changed();
        }
        co_await pickEndpoint();
        if (!self)
            co_return;
    }
    // Covers an endpoint whose password has not arrived yet, for instance when a second openFolder
    // starts while pickEndpoint still waits for the store. A flag is needed because having no
    // password is a valid result.
    if (!m_passwordLoaded) {
        const std::optional<QString> password = co_await service->store()->password(m_endpoint.value_or(*m_server));
        if (!self)
            co_return;
        m_password = password;
        m_passwordLoaded = true;
    }
    if (!shown() || !m_endpoint)
        co_return;
    m_loading = true;
    m_error = nullptr;
    Q_EMIT changed();
    // Numbers the listings so that only the newest one counts. If folder A is number 1 and the
    // user opens B as number 2 before A has answered, A's answer finds 2 here and is dropped,
    // whichever comes first. Clearing m_loading is then left to the newer call.
    const int generation = ++m_listGeneration;
    QList<MediaEntry> listed;
    std::exception_ptr failure;
    try {
        listed = co_await service->browse(*m_endpoint, m_crumbs.last().id, m_password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !shown() || generation != m_listGeneration)
        co_return;
    if (failure) {
        // The screen shows a friendly text; the log keeps what the server or the client said.
        qWarning().noquote() << "A home media listing failed:" << redactUrls(failureText(failure));
        m_error = failure;
        m_loading = false;
        // The old rows go as well, so the error does not stand beside the entries of another
        // folder.
        setEntries({});
        Q_EMIT changed();
        co_return;
    }
    // Entries that compare equal keep the order the server sent. Sorting has to come before
    // setEntries, because the row indexes the view sends back refer to the stored order.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const MediaEntry &a, const MediaEntry &b) { return compareMediaEntries(a, b) < 0; });
    setEntries(std::move(listed));
    m_loading = false;
    Q_EMIT changed();
    // Has to follow setEntries, since it reads m_entries; the rows are already shown and do not
    // wait for posters.
    fillPosters();
}

void ServerBrowser::fillPosters() {
    AppState *app = AppState::instance();
    if (!m_server || !app || !app->hasSettings() || !app->settings().homeMediaPostersAuto())
        return;
    QList<PosterEntry> entries;
    for (const MediaEntry &e : *m_entries)
        entries.append(PosterEntry{e.id, e.name, e.isDir, e.isVideo()});
    // The ids from the top down to this folder. The top has no id and gives an empty string, so a
    // path of top, Films and Drama yields three items, the first of them empty.
    QStringList pathIds;
    for (const Crumb &c : m_crumbs)
        pathIds << c.id.value_or(QString());
    QCoro::Task<> filling = homeMediaPosters().fillFolder(m_server->id(), std::move(entries), m_crumbs.last().name, pathIds);
}

// ---- entries

void ServerBrowser::activate(int index) {
    if (index < 0 || index >= m_entries->size())
        return;
    // While picking is on, activating a row only changes its pick and opens nothing.
    if (m_picked) {
        togglePicked(index);
        return;
    }
    QCoro::Task<> t = openEntry((*m_entries)[index]);
}

// The entry is taken by value because a new listing may replace m_entries while the PIN is being
// asked.
QCoro::Task<> ServerBrowser::openEntry(MediaEntry entry) {
    QPointer<ServerBrowser> self(this);
    // Asked before the kind of the entry is looked at, so a guarded folder or picture needs the
    // PIN just as a video does.
    if (guarded(entry)) {
        const bool ok = co_await askPin(m_view, tr2(QStringLiteral("Enter the PIN for adult content."),
                                                    QString::fromUtf8("Yetişkin içerik için PIN'i girin.")));
        if (!ok || !self || !self->shown())
            co_return;
    }
    if (entry.isDir)
        enter(entry);
    else if (entry.isImage() && !entry.isVideo())
        openImage(entry);
    else
        co_await playEntry(entry);
}

// The picks belong to the folder being left, so picking ends here. changed() goes out before the
// listing starts, which lets the title and the crumbs move at once.
void ServerBrowser::enter(const MediaEntry &entry) {
    m_crumbs.append(Crumb{entry.id, entry.name});
    m_picked.reset();
    Q_EMIT changed();
    QCoro::Task<> t = openFolder();
}

bool ServerBrowser::goUp() {
    if (m_crumbs.size() < 2)
        return false;
    m_crumbs.removeLast();
    Q_EMIT changed();
    QCoro::Task<> t = openFolder();
    return true;
}

// Undoes one level, picking before folders. False means that the browser is at the top with
// nothing picked, the same state in which the pop guard lets the page close.
bool ServerBrowser::back() {
    if (m_picked) {
        endPicking();
        return true;
    }
    return goUp();
}

// Picks the address again, since the one in use may be what failed.
void ServerBrowser::retry() { QCoro::Task<> t = openFolder(true); }

// The address is picked again only at the top. Deeper down a switch would throw the user out of
// the open folder, so there the same folder is simply listed anew.
void ServerBrowser::refresh() { QCoro::Task<> t = openFolder(m_crumbs.size() == 1); }

void ServerBrowser::toggleView() {
    AppState *app = AppState::instance();
    if (app && app->hasSettings()) {
        app->settings().setHomeMediaGrid(!app->settings().homeMediaGrid());
        Q_EMIT changed();
    }
}

// Gives the viewer all pictures of the folder and the place of the chosen one among them, not
// among the entries: with a folder, a video, A and B in the list, choosing B gives 1.
void ServerBrowser::openImage(const MediaEntry &entry) {
    std::vector<ViewerImage> images;
    int start = 0;
    MediaSourceService *service = m_service;
    const MediaConnection endpoint = m_endpoint.value_or(*m_server);
    const std::optional<QString> password = m_password;
    for (const MediaEntry &e : *m_entries) {
        if (!e.isImage() || e.isVideo())
            continue;
        if (e.id == entry.id)
            start = int(images.size());
        ViewerImage v;
        v.title = e.name;
        if (e.url && e.url->startsWith(QLatin1String("http")))
            v.url = *e.url;
        v.load = [service, endpoint, e, password]() -> QCoro::Task<std::optional<QByteArray>> {
            // The outer lambda is no coroutine; it passes its captures as arguments to a
            // captureless one, whose frame then owns the copies. A coroutine lambda with captures
            // would read them from the lambda object, which may be gone when it resumes.
            // attachLoader and attachFrameLoader follow the same pattern.
            return [](MediaSourceService *s, MediaConnection c, MediaEntry e,
                      std::optional<QString> p) -> QCoro::Task<std::optional<QByteArray>> {
                try {
                    co_return co_await s->fetchBytes(c, e, kPictureLimit, p);
                } catch (...) {
                    // A failed fetch becomes an empty result, so the viewer gets no exception from
                    // this loader.
                    co_return std::nullopt;
                }
            }(service, endpoint, e, password);
        };
        images.push_back(std::move(v));
    }
    showPictures(m_view, std::move(images), start);
}

// Entry, address and password are copied now, so the loader keeps fetching the same file even
// after a new listing has given the index to another entry. A wrong object type or an outdated
// index is ignored.
void ServerBrowser::attachLoader(QObject *preview, int index) {
    auto *item = qobject_cast<MediaPreviewItem *>(preview);
    if (!item || index < 0 || index >= m_entries->size() || !m_server)
        return;
    const MediaEntry e = (*m_entries)[index];
    MediaSourceService *service = m_service;
    const MediaConnection endpoint = m_endpoint.value_or(*m_server);
    const std::optional<QString> password = m_password;
    item->setLoader([service, endpoint, e, password]() -> QCoro::Task<ThumbBytes> {
        return [](MediaSourceService *s, MediaConnection c, MediaEntry e, std::optional<QString> p) -> QCoro::Task<ThumbBytes> {
            try {
                co_return co_await s->fetchBytes(c, e, kThumbLimit, p);
            } catch (...) {
                co_return std::nullopt;
            }
        }(service, endpoint, e, password);
    });
}

// Serves the rows marked relayFrame: it first asks the service for a playable address and then
// grabs a frame from that.
void ServerBrowser::attachFrameLoader(QObject *preview, int index) {
    auto *item = qobject_cast<MediaPreviewItem *>(preview);
    if (!item || index < 0 || index >= m_entries->size() || !m_server)
        return;
    const MediaEntry e = (*m_entries)[index];
    MediaSourceService *service = m_service;
    const MediaConnection endpoint = m_endpoint.value_or(*m_server);
    const std::optional<QString> password = m_password;
    item->setLoader([service, endpoint, e, password]() -> QCoro::Task<ThumbBytes> {
        return [](MediaSourceService *s, MediaConnection c, MediaEntry e, std::optional<QString> p) -> QCoro::Task<ThumbBytes> {
            try {
                const Playback playback = co_await s->playbackFor(c, e, p);
                // Without an address the video would have to be downloaded as a whole, which is
                // not done for a preview.
                if (!playback.url)
                    co_return std::nullopt;
                co_return co_await MediaThumbs::grabFrame(*playback.url, e.durationMs);
            } catch (...) {
                co_return std::nullopt;
            }
        }(service, endpoint, e, password);
    });
}

double ServerBrowser::cardHeightFor(double width, double textScale, bool photo) const {
    return cardHeight(width, gridColumns(width, photo), photo, textScale);
}

// ---- playing

QueuedFile ServerBrowser::queued(const MediaEntry &entry) {
    QPointer<ServerBrowser> self(this);
    MediaSourceService *service = m_service;
    const MediaConnection endpoint = m_endpoint.value_or(*m_server);
    const std::optional<QString> password = m_password;
    QueuedFile f;
    f.id = entry.id;
    f.title = entry.name;
    f.image = entry.artUrl;
    f.resumeKey = resumeKey(entry);
    // Nothing is fetched yet; the work starts when resolve is called. It uses the address and
    // password of this moment, so a later switch of view does not redirect a queue that already
    // exists.
    f.resolve = [self, service, endpoint, password, entry](std::function<bool()> gone) {
        return resolveQueued(self, service, endpoint, password, entry, std::move(gone));
    };
    // The opened item becomes the playing one and the other downloads are deleted. When url is a
    // stream address, it lies in no download folder and so nothing is spared. The pruning needs no
    // browser and runs even when that is gone.
    f.opened = [self](const QString &url) {
        if (self)
            self->m_playingPath = url;
        pruneFetched(tempRoot(), url);
    };
    return f;
}

namespace {
QCoro::Task<std::optional<QString>> resolveQueued(QPointer<ServerBrowser> browser, MediaSourceService *service,
                                                  MediaConnection endpoint, std::optional<QString> password, MediaEntry entry,
                                                  std::function<bool()> gone) {
    const Playback pb = co_await service->playbackFor(endpoint, entry, password);
    if (pb.url)
        co_return pb.url;
    // A DLNA item without an address is reported as not playable instead of being downloaded.
    if (endpoint.type() == MediaSourceType::dlna)
        co_return std::nullopt;
    // The item now playing may be a downloaded file, so earlier downloads are kept at first.
    // Naming it here lets fetchInto clear the others and try once more after a local file error.
    const std::optional<QString> keep = browser ? browser->playingPath() : std::nullopt;
    const FetchResult r = co_await ServerBrowser::fetchInto(
        ServerBrowser::tempRoot(), entry.name,
        [service, endpoint, entry, gone, password](QString file) {
            return service->downloadTo(endpoint, entry, file, gone, {}, password);
        },
        gone, true, keep);
    // Errors go on to the caller as exceptions; a cancel has no error and simply returns no file.
    if (r.error)
        std::rethrow_exception(r.error);
    co_return r.file;
}
}  // namespace

// The order is the resume question, the address, a download if one is needed, and then the player.
// The page may close during each of these waits, so each is followed by its own check.
QCoro::Task<> ServerBrowser::playEntry(MediaEntry entry) {
    if (!m_server || !m_endpoint)
        co_return;
    QPointer<ServerBrowser> self(this);
    ShellCtx c = ctx();
    MediaSourceService *service = m_service;
    const QString key = resumeKey(entry);
    qint64 start = 0;
    if (const std::optional<qint64> at = TvMediaResume::homeMediaResume()->resumeAt(key)) {
        const std::optional<qint64> answer = co_await askResume(m_view, entry.name, *at);
        if (!self || !self->shown() || !answer)
            co_return;
        start = *answer;
    }
    // Guarded entries are kept out, so the queue cannot run into them. This also drops a guarded
    // entry that was just opened with the PIN: queueFor then does not find it and the file plays
    // without a queue.
    QList<MediaEntry> pool;
    for (const MediaEntry &e : *m_entries)
        if (!guarded(e))
            pool.append(e);
    std::optional<PlayQueue<QueuedFile>> queue = queueFor(pool, entry, [this](const MediaEntry &e) { return queued(e); });
    // One copy serves the address request and the player, so both use the same address even if
    // m_endpoint changes during a wait.
    const MediaConnection endpoint = *m_endpoint;
    Playback pb;
    // The failure is only noted here, because self has to be checked before the toast can be
    // shown.
    bool reached = true;
    try {
        pb = co_await service->playbackFor(endpoint, entry, m_password);
    } catch (...) {
        reached = false;
    }
    if (!self || !self->shown())
        co_return;
    if (!reached) {
        if (c)
            c->toast(reachError(), true);
        co_return;
    }
    QString url;
    // Without an address the whole file has to be on disk before the player opens.
    if (pb.url) {
        url = *pb.url;
    } else {
        const FetchResult r = co_await downloadToTemp(entry);
        if (!self || !self->shown())
            co_return;
        // No file and no error together mean that the download was cancelled, which needs no
        // message.
        if (!r.file) {
            if (r.error && c)
                c->toast(tr2(QStringLiteral("Couldn't download the file to play it: "),
                             QString::fromUtf8("Dosya oynatmak için indirilemedi: ")) +
                             friendlyError(r.error, UiLanguage::instance()->l10n()),
                         true);
            co_return;
        }
        url = *r.file;
    }
    // Remembered so that later downloads made with keepPrevious know which file to spare.
    m_playingPath = url;
    PlayRequest request;
    request.url = url;
    request.title = entry.name;
    request.queue = std::move(queue);
    request.resumeKey = key;
    request.startMs = start;
    request.entries = m_entries;
    request.endpoint = endpoint;
    request.password = m_password;
    request.folderId = m_crumbs.last().id;
    request.folderTitle = m_crumbs.last().name;
    // Starts at 1 to leave out the server's own crumb: top, Films and Drama give Films and Drama.
    for (int i = 1; i < m_crumbs.size(); ++i)
        request.path << m_crumbs[i].name;
    const QString startedId = entry.id;
    const QString startedName = entry.name;
    // Holds two strings and not the browser, so it does not depend on the page's lifetime. The
    // lock is looked up on each call, and a null file stands for the entry that was started here.
    auto asksPin = [startedId, startedName](const QueuedFile *file) {
        AdultLock *lock = AdultLock::instance();
        if (!lock)
            return false;
        return file ? lock->guardsRecordingFile(file->id, file->title) : lock->guardsRecordingFile(startedId, startedName);
    };
    co_await play(c, std::move(request), asksPin);
    // Playing may have changed progress and watched marks, so the rows are built again.
    if (self)
        Q_EMIT self->changed();
}

// Setting the flag is only a request: the download notices it later and removes its folder itself.
// The view is told at once and does not wait for that.
void ServerBrowser::cancelFetch() {
    if (m_fetchCancelled)
        *m_fetchCancelled = true;
    if (m_fetching) {
        m_fetching = false;
        Q_EMIT fetchChanged();
    }
}

QCoro::Task<FetchResult> ServerBrowser::downloadToTemp(MediaEntry entry) {
    QPointer<ServerBrowser> self(this);
    // A flag of its own for each download, so a late cancel cannot hit another one. The browser
    // keeps the latest flag for cancelFetch and the destructor.
    auto cancelled = std::make_shared<bool>(false);
    m_fetchCancelled = cancelled;
    m_fetching = true;
    // -1 stands for an unknown share; fetchToTemp reports the same value while the total size is
    // missing.
    m_fetchFraction = -1;
    m_fetchName = entry.name;
    Q_EMIT fetchChanged();
    const FetchResult r = co_await fetchToTemp(
        entry, [cancelled] { return *cancelled; }, false,
        [self](double fraction) {
            if (self) {
                self->m_fetchFraction = fraction;
                Q_EMIT self->fetchChanged();
            }
        });
    // Only the download whose flag is still the current one may end the display. Comparing the
    // pointers shows whether a newer download has taken over in the meantime.
    if (self && self->m_fetchCancelled == cancelled && self->m_fetching) {
        self->m_fetching = false;
        Q_EMIT self->fetchChanged();
    }
    co_return r;
}

QCoro::Task<FetchResult> ServerBrowser::fetchToTemp(MediaEntry entry, std::function<bool()> cancelled, bool keepPrevious,
                                                    std::function<void(double)> onProgress) {
    MediaSourceService *service = m_service;
    const MediaConnection endpoint = m_endpoint.value_or(*m_server);
    const std::optional<QString> password = m_password;
    // A file to spare is named only with keepPrevious; otherwise fetchInto clears the root before
    // it starts.
    const std::optional<QString> keep = keepPrevious ? m_playingPath : std::nullopt;
    MediaSourceService::ProgressFn progress = [onProgress](qint64 received, std::optional<qint64> total) {
        if (!onProgress)
            return;
        // 50 of 200 bytes gives 0.25. A missing or zero total gives -1, which also avoids a
        // division by zero.
        onProgress(total && *total > 0 ? double(received) / double(*total) : -1.0);
    };
    co_return co_await fetchInto(
        tempRoot(), entry.name,
        [service, endpoint, entry, cancelled, progress, password](QString file) {
            return service->downloadTo(endpoint, entry, file, cancelled, progress, password);
        },
        cancelled, keepPrevious, keep);
}

// ---- the file view of a DLNA server

void ServerBrowser::manageFiles() { QCoro::Task<> t = openFilesView(); }

void ServerBrowser::mediaView() { QCoro::Task<> t = closeFilesView(); }

QCoro::Task<> ServerBrowser::openFilesView() {
    if (!m_server || !m_server->outsideView())
        co_return;
    QPointer<ServerBrowser> self(this);
    ShellCtx c = ctx();
    const MediaConnection view = *m_server->outsideView();
    // The outside view is set directly, without pickEndpoint. m_filesView then keeps openFolder
    // from picking again, so retry and refresh stay on this address.
    m_filesView = true;
    m_outsideActive = true;
    m_endpoint = view;
    const std::optional<QString> password = co_await m_service->store()->password(view);
    if (!self)
        co_return;
    m_password = password;
    m_passwordLoaded = true;
    if (!shown())
        co_return;
    // The path so far was built on the media address, so the file view begins at the top.
    m_crumbs = {m_crumbs.first()};
    Q_EMIT changed();
    if (c)
        c->toast(tr2(QStringLiteral("File view: the disk is opened over WebDAV (its outside address) so files can be deleted and "
                                    "moved. The button at the top right brings back the media view."),
                     QString::fromUtf8("Dosya görünümü: silme ve taşıma için disk WebDAV ile (dış adresiyle) açıldı. Medya "
                                       "görünümüne sağ üstteki düğmeyle dönebilirsiniz.")));
    co_await openFolder();
}

QCoro::Task<> ServerBrowser::closeFilesView() {
    m_filesView = false;
    // Without an endpoint openFolder has to pick one, and pickEndpoint counts that as a change and
    // loads the password that belongs to it.
    m_endpoint.reset();
    m_outsideActive = false;
    m_passwordLoaded = false;
    m_crumbs = {m_crumbs.first()};
    Q_EMIT changed();
    co_await openFolder();
}

// ---- rules

QString ServerBrowser::sizeText(qint64 bytes) {
    static const char *units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = double(bytes);
    int d = 0;
    // Stops at index 4, the last unit, so 2048 TB stays 2048 TB.
    while (v >= 1024 && d < 4) {
        v /= 1024;
        ++d;
    }
    // One decimal below 10, but never for plain bytes: 1536 gives "1.5 KB", 20480 gives "20 KB"
    // and 5 gives "5 B".
    const QString number = v < 10 && d > 0 ? QString::number(v, 'f', 1) : QString::number(qRound64(v));
    return number + QLatin1Char(' ') + QLatin1String(units[d]);
}

// An unknown size or runtime is left out and leaves no stray separator; a folder has no text at
// all.
QString ServerBrowser::metaText(const MediaEntry &entry) {
    if (entry.isDir)
        return {};
    QStringList parts;
    if (entry.size)
        parts << sizeText(*entry.size);
    if (entry.durationMs)
        parts << formatRuntime(UiLanguage::instance()->l10n(), std::chrono::milliseconds(*entry.durationMs));
    return parts.join(QStringLiteral(" · "));
}

// Subfolders may stand beside the pictures, but one other file makes the answer false. An empty
// folder, or one with nothing but subfolders, is no photo folder either.
bool ServerBrowser::isPhotoFolder(const QList<MediaEntry> &entries) {
    bool anyPicture = false;
    for (const MediaEntry &e : entries) {
        const bool picture = e.isImage() && !e.isVideo();
        if (!e.isDir && !picture)
            return false;
        anyPicture = anyPicture || picture;
    }
    return anyPicture;
}

// A width of 800 gives 6 poster columns (800 / 120 = 6.67) or 4 photo columns (800 / 190 = 4.2).
// The lower limits of 3 and 2 also keep cardHeight from dividing by zero on a very narrow view.
int ServerBrowser::gridColumns(double width, bool photo) {
    const int columns = int(std::floor(width / (photo ? 190.0 : 120.0)));
    return std::clamp(columns, photo ? 2 : 3, 10);
}

// Takes columns + 1 gaps of 12 off the width, shares the rest out and turns it into a height by
// the aspect. For 800, 6 poster columns and a text scale of 1: (800 - 84) / 6 = 119.3 wide, 179
// high, plus 56 for text and 18 fixed, 253 in all. Only the text part grows with the scale.
double ServerBrowser::cardHeight(double width, int columns, bool photo, double textScale) {
    const double aspect = photo ? 16.0 / 9.0 : 2.0 / 3.0;
    const double picture = (width - (columns + 1) * 12.0) / columns / aspect;
    return picture + (2 * 14.0 + 12.0) * 1.4 * textScale + 18.0;
}

// Keeps ASCII letters, digits, space, "_", "." and "-", and puts "_" for each other UTF-16 unit:
// "Film: Ü.mkv" becomes "Film_ _.mkv". Slashes are replaced too, so the result is a single path
// component.
QString ServerBrowser::cleanName(const QString &name) {
    QString out;
    out.reserve(name.size());
    for (const QChar ch : name) {
        const char16_t u = ch.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.' ||
                        u == '-' || u == ' ';
        out += ok ? ch : QLatin1Char('_');
    }
    // Never "." or ".." (the fetch folder or its parent), never empty.
    bool onlyDots = true;
    // An empty name never enters the loop, so it counts as only dots and also becomes "_".
    for (const QChar ch : out)
        if (ch != QLatin1Char('.'))
            onlyDots = false;
    return onlyDots ? QStringLiteral("_") : out;
}

// The shared folder is used only when it is a real directory owned by this user. If a link, a file
// or another user's folder has that name, a private folder is made once and used for the rest of
// the run.
QString ServerBrowser::tempRoot() {
    static QString privateRoot;
    const QString shared = QDir::tempPath() + QStringLiteral("/vexotv_net");
    QFileInfo fi(shared);
    // exists() follows links and reports a dangling one as missing, so the link itself has to be
    // tested as well.
    if (!fi.exists() && !fi.isSymLink()) {
        if (QDir().mkdir(shared))
            QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // QFileInfo caches what it read, so without this the folder just made would still look
        // missing below.
        fi.refresh();
    }
    if (fi.isDir() && !fi.isSymLink() && fi.ownerId() == uint(::getuid()))
        return shared;
    if (privateRoot.isEmpty()) {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vexotv_net-XXXXXX"));
        // mkdtemp fills in the X characters in place and creates the folder with access for the
        // owner only. If it fails, privateRoot stays empty and the next call tries again.
        if (char *made = ::mkdtemp(pattern.data()))
            privateRoot = QFile::decodeName(made);
    }
    return privateRoot;
}

QCoro::Task<FetchResult> ServerBrowser::fetchInto(QString root, QString name, FetchOp fetch, std::function<bool()> cancelled,
                                                  bool keepPrevious, std::optional<QString> keep) {
    // The old downloads are removed before the new one starts, so their space is available to it.
    if (!keepPrevious)
        pruneFetched(root);
    FetchResult first = co_await attempt(root, name, fetch, cancelled, keepPrevious);
    if (first.file || !first.error)
        co_return first;
    // A second attempt is made only if it has a chance: the error came from the local file system,
    // the file to spare is known, and at least one old download was really deleted. A network
    // error is returned as it is.
    if (keepPrevious && keep && isFileSystemError(first.error) && pruneFetched(root, keep) > 0)
        co_return co_await attempt(root, name, fetch, cancelled, keepPrevious);
    co_return first;
}

// Deletes what lies directly under the root, except the folder that holds keep, and returns how
// many items went. fetchInto takes 0 as a sign that a retry is pointless; an empty or missing root
// also gives 0.
int ServerBrowser::pruneFetched(const QString &root, const std::optional<QString> &keep) {
    const QFileInfo rootInfo(root);
    if (root.isEmpty() || !rootInfo.isDir())
        return 0;
    const QDir dir(root);
    // Hidden and System are included because broken links and special files would otherwise not be
    // listed and would stay behind.
    const QFileInfoList items = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    const std::optional<QString> kept = keep ? std::optional<QString>(slashed(*keep)) : std::nullopt;
    int deleted = 0;
    for (const QFileInfo &item : items) {
        const QString path = slashed(dir.filePath(item.fileName()));
        // The added slash makes whole folder names count: a kept file in "12-34" does not spare
        // the folder "12-3".
        if (kept && kept->startsWith(path + QLatin1Char('/')))
            continue;
        bool ok = false;
        if (item.isSymLink() || !item.isDir())
            ok = QFile::remove(path);  // a link goes, never what it points to
        else
            ok = QDir(path).removeRecursively();
        if (ok)
            ++deleted;
    }
    return deleted;
}

// Builds a queue of the folder's videos in listing order. The index is the place within the queue:
// for a folder, a.mkv, a song and b.mkv with b.mkv chosen, the queue holds two items and the index
// is 1.
std::optional<PlayQueue<QueuedFile>> ServerBrowser::queueFor(const QList<MediaEntry> &entries, const MediaEntry &chosen,
                                                             const std::function<QueuedFile(const MediaEntry &)> &toQueued) {
    if (chosen.isDir || !chosen.isVideo())
        return std::nullopt;
    auto items = std::make_shared<std::vector<QueuedFile>>();
    int index = -1;
    for (const MediaEntry &e : entries) {
        if (e.id == chosen.id) {
            index = int(items->size());
            items->push_back(toQueued(e));
        } else if (!e.isDir && e.isVideo()) {
            items->push_back(toQueued(e));
        }
    }
    // The chosen entry is not in the list, as happens when playEntry has left out a guarded one.
    if (index < 0)
        return std::nullopt;
    return PlayQueue<QueuedFile>(std::move(items), index);
}

// The type behind an exception_ptr can only be found by throwing it again and catching it. No
// error at all counts as false, so fetchInto does not retry on it.
bool ServerBrowser::isFileSystemError(const std::exception_ptr &error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const LocalFileException &) {
        return true;
    } catch (const std::filesystem::filesystem_error &) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace vexo
