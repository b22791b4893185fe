// The browser's file actions: the file menu, pick mode, watched marks, poster marks, moving and
// deleting entries on the server.
#include "features/media/media_source_service.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_resume.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "player/play_queue.h"
#include "ui/media/file_actions.h"
#include "ui/series/choice_sheet.h"
#include "ui/servers/move_target.h"
#include "ui/servers/server_browser.h"

#include <memory>
#include <vector>

namespace vexo {

namespace {

// Takes the state after the change, not the one before it: the toggle in applyMenu passes !was.
QString markedText(bool watched) {
    return watched ? tr2(QStringLiteral("Marked as watched"), QString::fromUtf8("İzlendi olarak işaretlendi"))
                   : tr2(QStringLiteral("Marked as unwatched"), QString::fromUtf8("İzlenmedi olarak işaretlendi"));
}

// The folder test comes first, so a folder is no video whatever its name looks like. menuFor,
// applyMenu and markEntries share this test, which keeps the offered choices and the marked
// entries in step.
bool isVideoEntry(const MediaEntry &e) { return !e.isDir && e.isVideo(); }

}  // namespace

// moveEntries asks for its target through this variable, so replacing it swaps the whole question.
// An answer of nullopt ends the move before the server is touched.
std::function<QCoro::Task<std::optional<QString>>(ShellCtx, MoveTargetArgs)> ServerBrowser::pickTarget =
    [](ShellCtx ctx, MoveTargetArgs args) { return MoveTarget::open(std::move(ctx), std::move(args)); };

// Builds the state a finished listing would leave: one root crumb without an id, an endpoint, a
// password counted as loaded, and no error. The crumb matters because moveEntries reads
// m_crumbs.first(), and canSelect() needs both loading and error cleared.
void ServerBrowser::setListingForTest(MediaConnection server, MediaConnection endpoint, QList<MediaEntry> entries) {
    m_server = std::move(server);
    m_crumbs = {Crumb{std::nullopt, m_server->name()}};
    m_endpoint = std::move(endpoint);
    m_passwordLoaded = true;
    setEntries(std::move(entries));
    m_loading = false;
    m_error = nullptr;
    Q_EMIT changed();
}

// ---- pick mode

int ServerBrowser::pickedCount() const {
    if (!m_picked)
        return 0;
    // Counts listed rows rather than taking the size of the set, so an id that is no longer listed
    // adds nothing. With {a, b, x} picked and a, b, c listed the result is 2.
    int n = 0;
    for (const MediaEntry &e : *m_entries)
        n += m_picked->contains(e.id) ? 1 : 0;
    return n;
}

QList<MediaEntry> ServerBrowser::pickedEntries() const {
    // The result holds copies, so an action can keep working on them after the listing has been
    // replaced. With pick mode off it is empty, which makes pickAction do nothing.
    QList<MediaEntry> out;
    if (m_picked)
        for (const MediaEntry &e : *m_entries)
            if (m_picked->contains(e.id))
                out.append(e);
    return out;
}

void ServerBrowser::startPicking() {
    // An empty set is not the same as no set: picking() tests whether the optional holds a value,
    // so this turns pick mode on with nothing picked. Picks from before are dropped.
    m_picked = QSet<QString>();
    Q_EMIT changed();
}

void ServerBrowser::endPicking() {
    if (!m_picked)
        return;
    m_picked.reset();
    Q_EMIT changed();
}

void ServerBrowser::togglePicked(int index) {
    if (!m_picked || index < 0 || index >= m_entries->size())
        return;
    const QString id = (*m_entries)[index].id;
    // QSet::remove returns true when the id was there, so one call both tests and unpicks; the
    // insert runs just for an id that was not picked.
    if (!m_picked->remove(id))
        m_picked->insert(id);
    Q_EMIT changed();
}

void ServerBrowser::selectAll() {
    if (!m_picked || m_entries->isEmpty())
        return;
    // Both sides count listed rows, so stale ids in the set cannot fake a full selection. With 2
    // of 3 picked the rest are added; the next call finds 3 of 3 and clears.
    if (pickedCount() == m_entries->size()) {
        // clear() empties the set but keeps the optional filled; reset() here would leave pick
        // mode.
        m_picked->clear();
    } else {
        for (const MediaEntry &e : *m_entries)
            m_picked->insert(e.id);
    }
    Q_EMIT changed();
}

void ServerBrowser::pickAction(const QString &action) {
    const QList<MediaEntry> picked = pickedEntries();
    if (picked.isEmpty())
        return;
    // Marks are tested before the DLNA check because they are written to TvMediaResume and change
    // no file on the server. Moving and deleting do change files, so a DLNA endpoint stops at the
    // next branch.
    if (action == QLatin1String("watched") || action == QLatin1String("unwatched")) {
        // A QCoro task starts at once and runs on after its Task object is gone, so dropping t at
        // the end of the block does not cancel the work. The other calls that keep a task in a
        // local t rely on the same thing.
        QCoro::Task<> t = markEntries(picked, action == QLatin1String("watched"));
    } else if (dlnaEndpoint()) {
        return;
    } else if (action == QLatin1String("move")) {
        QCoro::Task<> t = moveEntries(picked);
    } else if (action == QLatin1String("delete")) {
        QCoro::Task<> t = deleteEntries(picked);
    }
}

// ---- the file menu

QStringList ServerBrowser::menuFor(const MediaEntry &entry) const {
    QStringList out;
    const bool video = isVideoEntry(entry);
    if (video)
        out << QStringLiteral("watched");
    if (video) {
        // The current pointer below points into this copy, so the vector has to outlive the
        // videosUpTo call. An entry that is not in the listing leaves the pointer null.
        const std::vector<MediaEntry> all(m_entries->begin(), m_entries->end());
        const MediaEntry *current = nullptr;
        for (const MediaEntry &e : all)
            if (e.id == entry.id)
                current = &e;
        // The row is offered just when it would mark something; applyMenu runs the same search
        // again to collect the keys.
        if (!videosUpTo<MediaEntry>(all, current, isVideoEntry).empty())
            out << QStringLiteral("upTo");
    }
    if (entry.isDir) {
        const QString serverId = m_server ? m_server->id() : QString();
        // A folder that already has a mark can be refreshed or unmarked, an unmarked one can be
        // given either kind. The two pairs exclude each other, so changing the kind goes through
        // removing the mark first.
        if (homeMediaPosters().markOf(serverId, entry.id))
            out << QStringLiteral("refreshPosters") << QStringLiteral("unmarkPosters");
        else
            out << QStringLiteral("markMovie") << QStringLiteral("markSeries");
        out << QStringLiteral("insideOn") << QStringLiteral("insideOff");
    }
    out << QStringLiteral("pick");
    // The same limit as in pickAction: a DLNA endpoint gets neither move nor delete.
    if (!dlnaEndpoint())
        out << QStringLiteral("move") << QStringLiteral("delete");
    return out;
}

void ServerBrowser::openMenu(int index) {
    if (m_picked || index < 0 || index >= m_entries->size())
        return;
    // fileMenu takes the entry by value, so the menu keeps its own copy even if the listing
    // changes while the sheet is open.
    QCoro::Task<> t = fileMenu((*m_entries)[index]);
}

QCoro::Task<> ServerBrowser::fileMenu(MediaEntry entry) {
    ShellCtx c = ctx();
    if (!c || !m_server)
        co_return;
    // The page can be destroyed while the sheet is open. The QPointer turns null then, and it must
    // be tested before any member is used after the co_await.
    QPointer<ServerBrowser> self(this);
    // Read once, for the label and icon of the "watched" row. That row is a toggle under a single
    // id, so applyMenu reads the mark again to decide which way to switch.
    const bool watched = isVideoEntry(entry) && TvMediaResume::homeMediaResume()->isWatched(resumeKey(entry));
    std::vector<SheetRow> rows;
    // The ids from menuFor travel through the sheet unchanged and come back as the choice
    // applyMenu compares. A new action therefore needs a branch in menuFor, here and in applyMenu;
    // without one here its row has no text.
    for (const QString &id : menuFor(entry)) {
        SheetRow r;
        r.id = id;
        r.key = QStringLiteral("fileMenu-") + id;
        if (id == QLatin1String("watched")) {
            r.text = watched ? tr2(QStringLiteral("Mark as unwatched"), QString::fromUtf8("İzlenmedi olarak işaretle"))
                             : tr2(QStringLiteral("Mark as watched"), QString::fromUtf8("İzlendi olarak işaretle"));
            r.icon = watched ? QStringLiteral("remove_done") : QStringLiteral("check_circle");
        } else if (id == QLatin1String("upTo")) {
            r.text = tr2(QStringLiteral("Mark watched up to here"), QString::fromUtf8("Buraya kadar izlendi olarak işaretle"));
            r.icon = QStringLiteral("done_all");
        } else if (id == QLatin1String("markMovie")) {
            r.text = tr2(QStringLiteral("Movie folder (fetch posters)"), QString::fromUtf8("Film klasörü (afişleri getir)"));
            r.icon = QStringLiteral("movie");
        } else if (id == QLatin1String("markSeries")) {
            r.text = tr2(QStringLiteral("Series folder (fetch posters)"), QString::fromUtf8("Dizi klasörü (afişleri getir)"));
            r.icon = QStringLiteral("video_library");
        } else if (id == QLatin1String("refreshPosters")) {
            r.text = tr2(QStringLiteral("Refresh posters"), QString::fromUtf8("Afişleri yenile"));
            r.icon = QStringLiteral("refresh");
        } else if (id == QLatin1String("unmarkPosters")) {
            r.text = tr2(QStringLiteral("Remove the movie/series mark"), QString::fromUtf8("Film/Dizi işaretini kaldır"));
            r.icon = QStringLiteral("remove_circle");
        } else if (id == QLatin1String("insideOn")) {
            r.text = tr2(QStringLiteral("Mark everything inside as watched"),
                         QString::fromUtf8("İçindekilerin tümünü izlendi olarak işaretle"));
            r.icon = QStringLiteral("playlist_check");
        } else if (id == QLatin1String("insideOff")) {
            r.text = tr2(QStringLiteral("Mark everything inside as unwatched"),
                         QString::fromUtf8("İçindekilerin tümünü izlenmedi olarak işaretle"));
            r.icon = QStringLiteral("remove_done");
        } else if (id == QLatin1String("pick")) {
            r.text = tr2(QStringLiteral("Select"), QString::fromUtf8("Seç"));
            r.icon = QStringLiteral("checklist");
        } else if (id == QLatin1String("move")) {
            r.text = tr2(QStringLiteral("Move"), QString::fromUtf8("Taşı"));
            r.icon = QStringLiteral("folder_move");
        } else if (id == QLatin1String("delete")) {
            r.text = tr2(QStringLiteral("Delete"), QStringLiteral("Sil"));
            r.icon = QStringLiteral("delete");
            r.tone = QStringLiteral("danger");
        }
        rows.push_back(r);
    }
    // The sheet is handed over as a raw pointer, so this shared pointer in the coroutine frame
    // keeps it alive until the answer arrives.
    auto sheet = std::make_shared<ChoiceSheet>(entry.name, std::move(rows));
    const QVariant picked = co_await c->showSheet(sheet.get());
    // The order of the tests matters: self has to be known alive before shown() is called on it.
    // An invalid variant means that no row was chosen.
    if (!self || !self->shown() || !picked.isValid())
        co_return;
    co_await self->applyMenu(entry, picked.toString());
}

QCoro::Task<> ServerBrowser::applyMenu(MediaEntry entry, QString choice) {
    ShellCtx c = ctx();
    QPointer<ServerBrowser> self(this);
    TvMediaResume *resume = TvMediaResume::homeMediaResume();
    if (choice == QLatin1String("watched")) {
        // The old state is kept because both the new mark and the message are its opposite: a
        // watched file is set to false and reported as unwatched.
        const bool was = resume->isWatched(resumeKey(entry));
        resume->setWatched(resumeKey(entry), !was);
        Q_EMIT changed();
        if (c)
            c->toast(markedText(!was));
    } else if (choice == QLatin1String("upTo")) {
        // Searched afresh in the present listing instead of reusing what menuFor found, as the
        // listing may have changed while the sheet was open.
        const std::vector<MediaEntry> all(m_entries->begin(), m_entries->end());
        const MediaEntry *current = nullptr;
        for (const MediaEntry &e : all)
            if (e.id == entry.id)
                current = &e;
        QStringList keys;
        for (const MediaEntry &e : videosUpTo<MediaEntry>(all, current, isVideoEntry))
            keys << resumeKey(e);
        // This choice sets marks and does not toggle: videos in the range that were already
        // watched stay watched.
        resume->setWatchedMany(keys, true);
        Q_EMIT changed();
        if (c)
            c->toast(markedText(true));
    } else if (choice == QLatin1String("insideOn") || choice == QLatin1String("insideOff")) {
        // The folder goes in as a list of one; markEntries does the walk through its contents.
        co_await markEntries({entry}, choice == QLatin1String("insideOn"));
    } else if (choice == QLatin1String("markMovie")) {
        co_await markPosters(entry, PosterKind::movie);
    } else if (choice == QLatin1String("markSeries")) {
        co_await markPosters(entry, PosterKind::series);
    } else if (choice == QLatin1String("refreshPosters")) {
        // The stored kind is read back so that a refresh keeps the folder a movie or a series
        // folder. The final true makes the scan retry titles that were missed before.
        const std::optional<PosterKind> kind = homeMediaPosters().markOf(m_server ? m_server->id() : QString(), entry.id);
        co_await markPosters(entry, kind, true);
    } else if (choice == QLatin1String("unmarkPosters")) {
        // No kind means removal: markPosters clears the mark and returns before any scan.
        co_await markPosters(entry, std::nullopt);
    } else if (choice == QLatin1String("pick")) {
        // Starts pick mode with this entry already picked, unlike startPicking, which begins with
        // an empty set.
        m_picked = QSet<QString>{entry.id};
        Q_EMIT changed();
    } else if (choice == QLatin1String("move")) {
        co_await moveEntries({entry});
    } else if (choice == QLatin1String("delete")) {
        co_await deleteEntries({entry});
    }
}

// ---- marks

QCoro::Task<> ServerBrowser::markEntries(QList<MediaEntry> entries, bool watched) {
    if (!m_server || !m_endpoint)
        co_return;
    QPointer<ServerBrowser> self(this);
    ShellCtx c = ctx();
    // What the action needs is copied before the first co_await. The action itself uses no member
    // of the browser, so it can go on when the page is closed or its endpoint changes.
    MediaSourceService *service = m_service;
    const MediaConnection endpoint = *m_endpoint;
    const std::optional<QString> password = m_password;
    const QString serverId = m_server->id();
    // Shared between the action, which fills it, and this coroutine, which writes the marks
    // afterwards. Collecting first means that a listing that fails halfway leaves no partial
    // marks.
    auto keys = std::make_shared<QStringList>();
    std::function<QCoro::Task<>()> action = [service, endpoint, password, serverId, entries, keys]() -> QCoro::Task<> {
        // The captures of a coroutine lambda live in the lambda object, not in the coroutine
        // frame. The inner lambda captures nothing and takes everything as parameters, which are
        // copied into the frame and stay valid across each co_await. The lister below and the move
        // and delete actions are built the same way.
        return [](MediaSourceService *service, MediaConnection endpoint, std::optional<QString> password, QString serverId,
                  QList<MediaEntry> entries, std::shared_ptr<QStringList> keys) -> QCoro::Task<> {
            std::function<QCoro::Task<std::vector<MediaEntry>>(QString)> lister =
                [service, endpoint, password](QString folder) -> QCoro::Task<std::vector<MediaEntry>> {
                return [](MediaSourceService *s, MediaConnection c, std::optional<QString> p,
                          QString f) -> QCoro::Task<std::vector<MediaEntry>> {
                    const QList<MediaEntry> listed = co_await s->browse(c, f, p);
                    co_return std::vector<MediaEntry>(listed.begin(), listed.end());
                }(service, endpoint, password, std::move(folder));
            };
            for (const MediaEntry &e : entries) {
                // A folder adds the videos that videosUnder finds through the lister, a video adds
                // itself, and other files add nothing. A folder with three videos picked together
                // with one video and one picture gives four keys.
                if (e.isDir) {
                    const std::vector<MediaEntry> videos = co_await videosUnder<MediaEntry>(
                        lister, e.id, [](const MediaEntry &x) { return x.id; }, [](const MediaEntry &x) { return x.isDir; },
                        isVideoEntry);
                    for (const MediaEntry &v : videos)
                        *keys << TvMediaResume::keyFor(serverId, v.id);
                } else if (isVideoEntry(e)) {
                    *keys << TvMediaResume::keyFor(serverId, e.id);
                }
            }
        }(service, endpoint, password, serverId, entries, keys);
    };
    const FileActionOutcome outcome =
        co_await runFileAction(m_view, tr2(QStringLiteral("Marking…"), QString::fromUtf8("İşaretleniyor…")), action);
    // Leaving the page while the folders are read drops the collected keys, so nothing is marked.
    if (!self || !self->shown())
        co_return;
    // On an error pick mode is left as it was, so the same selection can be tried again.
    if (outcome.error) {
        if (c)
            c->toast(fileActionErrorText(outcome.error, UiLanguage::instance()->l10n()), true);
        co_return;
    }
    TvMediaResume::homeMediaResume()->setWatchedMany(*keys, watched);
    m_picked.reset();
    Q_EMIT changed();
    if (c)
        c->toast(markedText(watched));
}

QCoro::Task<QList<PosterEntry>> ServerBrowser::posterList(QString folderId) {
    QList<PosterEntry> out;
    if (!m_endpoint)
        co_return out;
    // An empty id stands for the top folder here, while browse is given no id at all for it, the
    // same way the root crumb is stored.
    const std::optional<QString> folder = folderId.isEmpty() ? std::nullopt : std::optional<QString>(folderId);
    const QList<MediaEntry> listed = co_await m_service->browse(*m_endpoint, folder, m_password);
    for (const MediaEntry &e : listed)
        out.append(PosterEntry{e.id, e.name, e.isDir, e.isVideo()});
    co_return out;
}

QCoro::Task<> ServerBrowser::markPosters(MediaEntry entry, std::optional<PosterKind> kind, bool again) {
    if (!m_server)
        co_return;
    QPointer<ServerBrowser> self(this);
    ShellCtx c = ctx();
    const QString serverId = m_server->id();
    MediaPosters &posters = homeMediaPosters();
    // The mark is stored before the scan, so the menu already offers refresh and removal while
    // posters are being fetched, and the mark stays even if the scan fails.
    posters.setMark(serverId, entry.id, kind);
    Q_EMIT changed();
    if (!kind)
        co_return;
    if (c)
        c->toast(tr2(QStringLiteral("Fetching posters…"), QString::fromUtf8("Afişler getiriliyor…")));
    MediaPosters::ScanOptions options;
    options.retryMisses = again;
    // The scan may still ask for folders after the page is gone. The list function therefore holds
    // a QPointer and answers with an empty list once the browser no longer exists.
    MediaPosters::ListFn list = [self](QString folderId) -> QCoro::Task<QList<PosterEntry>> {
        return [](QPointer<ServerBrowser> b, QString id) -> QCoro::Task<QList<PosterEntry>> {
            if (!b)
                co_return QList<PosterEntry>();
            co_return co_await b->posterList(std::move(id));
        }(self, std::move(folderId));
    };
    int found = 0;
    try {
        found = co_await posters.scanFolder(serverId, entry.id, entry.name, *kind, std::move(list), options);
    } catch (...) {
        // A scan that throws is reported like one that found nothing; the error itself is not
        // shown.
        found = 0;
    }
    if (!self || !self->shown() || !c)
        co_return;
    if (found == 0)
        c->toast(tr2(QStringLiteral("No posters found. Folder and file names need the film's or series' title (and year)."),
                     QString::fromUtf8("Afiş bulunamadı. Klasör ve dosya adlarında filmin ya da dizinin adı (ve yılı) olmalı.")));
    else if (found == 1)
        c->toast(tr2(QStringLiteral("1 poster found"), QString::fromUtf8("1 afiş bulundu")));
    else
        c->toast(QString::number(found) + tr2(QStringLiteral(" posters found"), QString::fromUtf8(" afiş bulundu")));
}

// ---- moving and deleting

QString ServerBrowser::doneCountPrefix(int done, int total, const AppLocalizations &l10n) {
    // A single entry needs no count, so its error text stands alone. With 2 of 5 done the English
    // prefix is "2 of 5 done. ", while Turkish names the total first. The trailing space separates
    // it from the error text that actionFailed appends.
    if (total <= 1)
        return {};
    return tr2(l10n, QString::number(done) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" done. "),
               QString::number(total) + QString::fromUtf8(" öğeden ") + QString::number(done) +
                   QString::fromUtf8(" tanesi yapıldı. "));
}

QString ServerBrowser::deleteQuestion(const QList<MediaEntry> &entries, const AppLocalizations &l10n) {
    const QString open = QString::fromUtf8("\u201C");
    const QString close = QString::fromUtf8("\u201D");
    // A single folder has its own wording, because its contents go too and its name alone would
    // not say so.
    if (entries.size() == 1 && entries.first().isDir) {
        const QString &name = entries.first().name;
        return tr2(l10n,
                   QStringLiteral("The folder ") + open + name + close +
                       QStringLiteral(" and everything in it will be deleted from the server. This can't be undone."),
                   open + name + close +
                       QString::fromUtf8(" klasörü ve içindekilerin tümü sunucudan silinecek. Bu işlem geri alınamaz."));
    }
    if (entries.size() == 1) {
        const QString &name = entries.first().name;
        return tr2(l10n, open + name + close + QStringLiteral(" will be deleted from the server. This can't be undone."),
                   open + name + close + QString::fromUtf8(" sunucudan silinecek. Bu işlem geri alınamaz."));
    }
    // An empty list would also end up here and read as 0 items; deleteEntries returns before
    // asking in that case.
    const QString n = QString::number(entries.size());
    return tr2(l10n, n + QStringLiteral(" items will be deleted from the server, folders with everything in them. This can't be undone."),
               n + QString::fromUtf8(" öğe sunucudan silinecek (klasörler içindekilerle birlikte). Bu işlem geri alınamaz."));
}

QString ServerBrowser::folderName(const QString &folderId) const {
    const QString serverName = m_server ? (m_server->name().isEmpty() ? m_server->host() : m_server->name()) : QString();
    // The endpoint in use goes before the saved server, since the folder ids come from listings
    // made through it and its base path can differ.
    const MediaConnection *c = m_endpoint ? &*m_endpoint : (m_server ? &*m_server : nullptr);
    // The id of the top folder depends on the connection: its base path when it has one, an empty
    // string for SMB, else "/". It must be matched whole before the id is split, or a base path
    // such as "/media/films" would be shown as "films" and not as the server's name.
    QString top = QStringLiteral("/");
    if (c && c->basePath())
        top = *c->basePath();
    else if (c && c->type() == MediaSourceType::smb)
        top = QString();
    if (folderId == top)
        return serverName;
    // Skipping empty parts makes a trailing slash harmless: "/Films/Drama/" gives "Drama". An id
    // of slashes alone leaves no part and falls back to the server's name.
    const QStringList parts = folderId.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? serverName : parts.last();
}

void ServerBrowser::actionFailed(int done, int total, const std::exception_ptr &error) {
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    if (ShellCtx c = ctx())
        c->toast(doneCountPrefix(done, total, l10n) + fileActionErrorText(error, l10n), true);
    // Entries handled before the failure have already changed on the server, so the folder is read
    // again. With none done the listing still holds and is kept.
    if (done > 0) {
        QCoro::Task<> t = openFolder();
    }
}

QCoro::Task<> ServerBrowser::moveEntries(QList<MediaEntry> entries) {
    if (entries.isEmpty() || !m_server || !m_endpoint)
        co_return;
    QPointer<ServerBrowser> self(this);
    ShellCtx c = ctx();
    MediaSourceService *service = m_service;
    const MediaConnection endpoint = *m_endpoint;
    const std::optional<QString> password = m_password;
    const QString serverId = m_server->id();
    // The root crumb's name labels the server in the target question, so m_crumbs must not be
    // empty here.
    MoveTargetArgs args{endpoint, password, entries, m_crumbs.first().name};
    const std::optional<QString> target = co_await pickTarget(c, std::move(args));
    if (!target || !self || !self->shown())
        co_return;
    // Shared so that the count outlives the action: when an entry throws, it still tells how many
    // were finished before it.
    auto done = std::make_shared<int>(0);
    const QString folder = *target;
    std::function<QCoro::Task<>()> action = [service, endpoint, password, serverId, entries, folder, done]() -> QCoro::Task<> {
        return [](MediaSourceService *service, MediaConnection endpoint, std::optional<QString> password, QString serverId,
                  QList<MediaEntry> entries, QString folder, std::shared_ptr<int> done) -> QCoro::Task<> {
            for (const MediaEntry &e : entries) {
                // Entries are moved one after another, and the first failure ends the loop without
                // undoing earlier moves. If the third of five fails, done is 2 and the message
                // starts with "2 of 5 done. ".
                const QString moved = co_await service->moveEntry(endpoint, e, folder, password);
                // The resume data is stored under the entry's id, which a move changes. It is
                // carried over to the id the service returns, or the watched mark and position
                // would be lost.
                TvMediaResume::homeMediaResume()->moveEntry(serverId, e.id, moved);
                ++*done;
            }
        }(service, endpoint, password, serverId, entries, folder, done);
    };
    const FileActionOutcome outcome =
        co_await runFileAction(m_view, tr2(QStringLiteral("Moving…"), QString::fromUtf8("Taşınıyor…")), action);
    if (!self || !self->shown())
        co_return;
    // Pick mode ends after a failure too, unlike in markEntries, because some of the picked ids
    // may no longer exist in this folder.
    m_picked.reset();
    Q_EMIT changed();
    if (outcome.error) {
        actionFailed(*done, entries.size(), outcome.error);
        co_return;
    }
    if (c)
        c->toast(tr2(QStringLiteral("Moved to "), QString::fromUtf8("Taşındı: ")) + folderName(folder));
    QCoro::Task<> t = openFolder();
}

QCoro::Task<> ServerBrowser::deleteEntries(QList<MediaEntry> entries) {
    if (entries.isEmpty() || !m_server || !m_endpoint)
        co_return;
    QPointer<ServerBrowser> self(this);
    ShellCtx c = ctx();
    // Without a context there is no way to ask, and nothing is deleted unasked. This also lets the
    // final message use c without a test.
    if (!c)
        co_return;
    MediaSourceService *service = m_service;
    const MediaConnection endpoint = *m_endpoint;
    const std::optional<QString> password = m_password;
    const QString serverId = m_server->id();
    // The question is built from the same copied list the action deletes, so a listing that
    // changes meanwhile cannot alter what was agreed to.
    const bool yes = co_await c->confirm(tr2(QStringLiteral("Delete?"), QStringLiteral("Silinsin mi?")),
                                         deleteQuestion(entries, UiLanguage::instance()->l10n()),
                                         tr2(QStringLiteral("Delete"), QStringLiteral("Sil")),
                                         tr2(QStringLiteral("Cancel"), QString::fromUtf8("Vazgeç")), true);
    if (!yes || !self || !self->shown())
        co_return;
    auto done = std::make_shared<int>(0);
    std::function<QCoro::Task<>()> action = [service, endpoint, password, serverId, entries, done]() -> QCoro::Task<> {
        return [](MediaSourceService *service, MediaConnection endpoint, std::optional<QString> password, QString serverId,
                  QList<MediaEntry> entries, std::shared_ptr<int> done) -> QCoro::Task<> {
            for (const MediaEntry &e : entries) {
                co_await service->deleteEntry(endpoint, e, password);
                // Runs after the server has deleted the entry; if deleteEntry throws, the file's
                // resume data is kept along with the file.
                TvMediaResume::homeMediaResume()->forgetEntry(serverId, e.id);
                ++*done;
            }
        }(service, endpoint, password, serverId, entries, done);
    };
    const FileActionOutcome outcome =
        co_await runFileAction(m_view, tr2(QStringLiteral("Deleting…"), QString::fromUtf8("Siliniyor…")), action);
    if (!self || !self->shown())
        co_return;
    m_picked.reset();
    Q_EMIT changed();
    // actionFailed reads the folder again by itself when something was deleted, so this path
    // returns before the openFolder call below.
    if (outcome.error) {
        actionFailed(*done, entries.size(), outcome.error);
        co_return;
    }
    c->toast(tr2(QStringLiteral("Deleted"), QStringLiteral("Silindi")));
    QCoro::Task<> t = openFolder();
}

}  // namespace vexo
