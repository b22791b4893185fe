/*
 * Builds the options menu of a server entry and carries out the chosen action: watched marks,
 * poster marks, move and delete. fileOptions copies the connection and shown entries, lets
 * tvEntryOptions list what applies, waits for the pick and dispatches on its id. The longer
 * actions are coroutines that talk to the server through the backend, then update the resume or
 * poster store. After each wait they test whether the screen is gone: marking stops there, while a
 * finished move or delete still updates the resume store.
 */
#include "tv/media/tv_server_actions.h"

#include "features/media/tv_media_resume.h"
#include "l10n/ui_language.h"
#include "player/play_queue.h"
#include "tv/media/tv_media_browser.h"
#include "tv/media/tv_server_page.h"

#include <stdexcept>
#include <vector>

namespace vexo {

namespace {

// Shared by the single, up-to-here and whole-folder marks, so they all confirm with the same
// words.
QString markedText(bool on) {
    return on ? tr2(QStringLiteral("Marked as watched"), QString::fromUtf8("İzlendi olarak işaretlendi"))
              : tr2(QStringLiteral("Marked as unwatched"), QString::fromUtf8("İzlenmedi olarak işaretlendi"));
}

bool isFolderEntry(const TvServerEntry &e) { return e.isFolder; }

// One listing of the walk; a plain function so nothing it uses lives in a lambda's captures.
QCoro::Task<std::vector<TvServerEntry>> listed(QPointer<TvMediaBackend> backend, TvServerConnection server,
                                               QString folder) {
    // Thrown rather than answered with an empty list, so that markInside reports a failure instead
    // of taking the folder for one without videos.
    if (!backend)
        throw std::runtime_error("no backend");
    const QList<TvServerEntry> got = co_await backend->list(server, folder);
    co_return std::vector<TvServerEntry>(got.begin(), got.end());
}

// The lister given to the poster scan. Unlike listed, it treats a vanished backend as an empty
// folder, so the scan sees no entries instead of an exception.
QCoro::Task<QList<PosterEntry>> posterListed(QPointer<TvMediaBackend> backend, TvServerConnection server,
                                             QString folder) {
    QList<PosterEntry> out;
    if (!backend)
        co_return out;
    for (const TvServerEntry &e : co_await backend->list(server, folder))
        out.append(PosterEntry{e.id, e.name, e.isFolder, tvEntryIsVideo(e)});
    co_return out;
}

}  // namespace

// Decides only what is offered; nothing is changed here. The second field of each option is the id
// that fileOptions compares with the answer, so the two must be edited together. An entry that is
// neither video nor folder, on a server that takes no changes, gets an empty list.
QList<TvOption> tvEntryOptions(const TvServerConnection &server, const TvServerEntry &entry,
                               const QList<TvServerEntry> &shown, const TvMediaResume &resume,
                               std::optional<PosterKind> posterMark, bool acceptsChanges) {
    QList<TvOption> out;
    // The key joins server and entry, so entries with the same id on two servers keep separate
    // marks.
    const QString key = TvMediaResume::keyFor(server.id, entry.id);
    const bool video = tvEntryIsVideo(entry);
    if (video) {
        // Just the opposite of the present state is offered, never both.
        if (resume.isWatched(key))
            out.append({QStringLiteral("\u2715"), QStringLiteral("off"),
                        tr2(QStringLiteral("Mark as unwatched"), QString::fromUtf8("İzlenmedi olarak işaretle"))});
        else
            out.append({QStringLiteral("\u2714"), QStringLiteral("on"),
                        tr2(QStringLiteral("Mark as watched"), QString::fromUtf8("İzlendi olarak işaretle"))});
        const std::vector<TvServerEntry> entries(shown.begin(), shown.end());
        // Must point into the local vector, not at the entry parameter, because the same vector is
        // handed to videosUpTo. It stays null when the entry is not among the shown ones.
        const TvServerEntry *current = nullptr;
        for (const TvServerEntry &e : entries)
            if (e.id == entry.id)
                current = &e;
        // Offered only if there is something to mark. fileOptions repeats this search on the same
        // list after the pick, so both must use the same predicate.
        if (!videosUpTo<TvServerEntry>(entries, current, tvEntryIsVideo).empty())
            out.append({QStringLiteral("\u2630"), QStringLiteral("upTo"),
                        tr2(QStringLiteral("Mark watched up to here"),
                            QString::fromUtf8("Buraya kadar izlendi olarak işaretle"))});
    }
    if (entry.isFolder) {
        out.append({QStringLiteral("\u2714\u2714"), QStringLiteral("insideOn"),
                    tr2(QStringLiteral("Mark everything inside as watched"),
                        QString::fromUtf8("İçindekilerin tümünü izlendi olarak işaretle"))});
        out.append({QStringLiteral("\u2715"), QStringLiteral("insideOff"),
                    tr2(QStringLiteral("Mark everything inside as unwatched"),
                        QString::fromUtf8("İçindekilerin tümünü izlenmedi olarak işaretle"))});
        // A marked folder can be refreshed or unmarked, an unmarked one marked. Turning a movie
        // folder into a series folder therefore takes two steps: remove the mark, then set the
        // other.
        if (posterMark) {
            out.append({QStringLiteral("\u21BB"), QStringLiteral("refreshPosters"),
                        tr2(QStringLiteral("Refresh posters"), QString::fromUtf8("Afişleri yenile"))});
            out.append({QStringLiteral("\u2298"), QStringLiteral("unmarkPosters"),
                        tr2(QStringLiteral("Remove the movie/series mark"), QString::fromUtf8("Film/Dizi işaretini kaldır"))});
        } else {
            out.append({QStringLiteral("\u25A3"), QStringLiteral("markMovie"),
                        tr2(QStringLiteral("Movie folder (fetch posters)"), QString::fromUtf8("Film klasörü (afişleri getir)"))});
            out.append({QStringLiteral("\u25A4"), QStringLiteral("markSeries"),
                        tr2(QStringLiteral("Series folder (fetch posters)"), QString::fromUtf8("Dizi klasörü (afişleri getir)"))});
        }
    }
    // Applies to files and folders alike, so an entry that is not a video still has a menu on such
    // a server.
    if (acceptsChanges) {
        out.append({QStringLiteral("\u21E5"), QStringLiteral("move"), tr2(QStringLiteral("Move"), QString::fromUtf8("Taşı"))});
        out.append({QStringLiteral("\u2716"), QStringLiteral("delete"), tr2(QStringLiteral("Delete"), QString::fromUtf8("Sil"))});
    }
    return out;
}

// The last non-empty part of the path: "films/old/" gives "old". No target, an empty one or "/"
// has no parts and gives the server's own name.
QString tvMoveTargetName(const TvServerConnection &server, const std::optional<QString> &target) {
    if (target) {
        const QStringList parts = target->split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            return parts.last();
    }
    return server.name;
}

TvServerActions::TvServerActions(TvMediaBrowser *browser, TvServerActionSteps steps)
    : m_browser(browser), m_steps(std::move(steps)) {}

// A missing shown callback counts as still shown; a missing browser is always gone. Callers test
// this before they touch m_browser after a wait.
bool TvServerActions::gone() const { return !m_browser || (m_steps.shown && !m_steps.shown()); }

// Tests gone() itself, so actions can call it after a wait without a check of their own.
void TvServerActions::note(const QString &text, int ms) const {
    if (m_steps.note && !gone())
        m_steps.note(text, ms);
}

// Falls back to the home store when the browser has none or is gone. An action that must write
// after a wait therefore fetches the store beforehand, or it could end up writing to another one.
TvMediaResume *TvServerActions::resume() const {
    TvMediaResume *r = m_browser ? m_browser->resumeStore() : nullptr;
    return r ? r : TvMediaResume::homeMediaResume();
}

MediaPosters *TvServerActions::posters() const {
    MediaPosters *p = m_browser ? m_browser->posterStore() : nullptr;
    return p ? p : &homeMediaPosters();
}

// The single entry point of the menu. The entry is a by-value parameter because the listing it
// came from may be replaced while the dialog is open.
QCoro::Task<> TvServerActions::fileOptions(TvServerEntry entry) {
    if (gone() || !m_browser->openConnection() || !m_steps.options)
        co_return;
    // Copied, since the browser may open another connection while the menu is up; the action must
    // go to the server the menu was built for.
    const TvServerConnection server = *m_browser->openConnection();
    QPointer<TvMediaResume> store(resume());
    // Files have no poster mark, so the store is asked only about folders.
    const std::optional<PosterKind> mark = entry.isFolder ? posters()->markOf(server.id, entry.id) : std::nullopt;
    // The same snapshot builds the menu and later resolves "up to here", so a listing reloaded in
    // between does not change which videos are meant.
    const QList<TvServerEntry> shown = m_browser->shownEntries();
    const QList<TvOption> options =
        tvEntryOptions(server, entry, shown, *store, mark, m_browser->acceptsChanges(server));
    if (options.isEmpty())
        co_return;
    const std::optional<QString> chosen = co_await m_steps.options(entry.name, options);
    // The dialog can outlast the screen and the store, so both are tested again before anything is
    // written.
    if (!chosen || gone() || !store)
        co_return;
    const QString key = TvMediaResume::keyFor(server.id, entry.id);
    if (*chosen == QLatin1String("on") || *chosen == QLatin1String("off")) {
        store->setWatched(key, *chosen == QLatin1String("on"));
        note(markedText(*chosen == QLatin1String("on")), kMarkNoteMs);
    } else if (*chosen == QLatin1String("upTo")) {
        const std::vector<TvServerEntry> entries(shown.begin(), shown.end());
        const TvServerEntry *current = nullptr;
        for (const TvServerEntry &e : entries)
            if (e.id == entry.id)
                current = &e;
        QStringList keys;
        // Keys are gathered first and written in one call rather than one write for each video.
        for (const TvServerEntry &v : videosUpTo<TvServerEntry>(entries, current, tvEntryIsVideo))
            keys << TvMediaResume::keyFor(server.id, v.id);
        store->setWatchedMany(keys, true);
        note(markedText(true), kMarkNoteMs);
    } else if (*chosen == QLatin1String("insideOn") || *chosen == QLatin1String("insideOff")) {
        co_await markInside(server, entry, *chosen == QLatin1String("insideOn"));
    } else if (*chosen == QLatin1String("markMovie") || *chosen == QLatin1String("markSeries")) {
        co_await markPosters(server, entry, *chosen == QLatin1String("markMovie") ? PosterKind::movie : PosterKind::series);
    } else if (*chosen == QLatin1String("refreshPosters")) {
        // The mark is read again instead of reusing the one from before the dialog. If it has been
        // removed meanwhile, this passes none and markPosters ends without fetching.
        co_await markPosters(server, entry, posters()->markOf(server.id, entry.id), true);
    } else if (*chosen == QLatin1String("unmarkPosters")) {
        co_await markPosters(server, entry, std::nullopt);
    } else if (*chosen == QLatin1String("move")) {
        co_await move(server, entry);
    } else if (*chosen == QLatin1String("delete")) {
        co_await deleteEntry(server, entry);
    }
}

// Walks the folder tree through listed, collects its videos and marks them together at the end. A
// failure leaving the walk skips the marking altogether, so no half-marked folder results from it.
QCoro::Task<> TvServerActions::markInside(TvServerConnection server, TvServerEntry folder, bool on) {
    QPointer<TvMediaBackend> backend(m_steps.backend ? m_steps.backend() : nullptr);
    if (!backend)
        co_return;
    QPointer<TvMediaResume> store(resume());
    note(tr2(QStringLiteral("Marking…"), QString::fromUtf8("İşaretleniyor…")));
    std::vector<TvServerEntry> videos;
    bool failed = false;
    try {
        // Kept in a named local so the callable outlives the awaited walk. Backend and server are
        // captured by copy and passed by value into each listing.
        const std::function<QCoro::Task<std::vector<TvServerEntry>>(QString)> lister = [backend, server](QString id) {
            return listed(backend, server, std::move(id));
        };
        videos = co_await videosUnder<TvServerEntry>(
            lister, folder.id, [](const TvServerEntry &e) { return e.id; }, isFolderEntry, tvEntryIsVideo);
    } catch (...) {
        failed = true;
    }
    // A screen closed during the walk cancels the marking: nothing has been written yet, so there
    // is nothing to finish.
    if (gone())
        co_return;
    if (failed) {
        note(tvCouldNotReachServer());
        co_return;
    }
    if (!store)
        co_return;
    QStringList keys;
    keys.reserve(qsizetype(videos.size()));
    for (const TvServerEntry &v : videos)
        keys << TvMediaResume::keyFor(server.id, v.id);
    // One write of the resume file for the whole batch.
    store->setWatchedMany(keys, on);
    note(markedText(on));
}

// With a kind, sets the mark and then looks for posters; without one, only clears the mark. The
// again flag asks the scan to retry titles it missed before.
QCoro::Task<> TvServerActions::markPosters(TvServerConnection server, TvServerEntry folder,
                                           std::optional<PosterKind> kind, bool again) {
    QPointer<TvMediaBackend> backend(m_steps.backend ? m_steps.backend() : nullptr);
    if (!backend)
        co_return;
    MediaPosters *store = posters();
    // Stored before the scan, so the folder keeps its mark even if the lookup fails or the screen
    // closes.
    store->setMark(server.id, folder.id, kind);
    // Also what makes the dereference of kind in the scan call below valid.
    if (!kind)
        co_return;
    note(tr2(QStringLiteral("Fetching posters…"), QString::fromUtf8("Afişler getiriliyor…")));
    MediaPosters::ScanOptions options;
    options.retryMisses = again;
    MediaPosters::ListFn list = [backend, server](QString id) { return posterListed(backend, server, std::move(id)); };
    int found = 0;
    try {
        found = co_await store->scanFolder(server.id, folder.id, folder.name, *kind, std::move(list), options);
    } catch (...) {
        co_return;  // the lookup failed: the mark stays, nothing more is said
    }
    if (gone())
        co_return;
    // Zero gives a hint about naming and one has its own singular text; from two on the number is
    // put in front, as in "5 posters found".
    if (found < 1)
        note(tr2(QStringLiteral("No posters found. Folder and file names need the film's or series' title (and year)."),
                 QString::fromUtf8("Afiş bulunamadı. Klasör ve dosya adlarında filmin ya da dizinin adı (ve yılı) olmalı.")));
    else if (found == 1)
        note(tr2(QStringLiteral("1 poster found"), QString::fromUtf8("1 afiş bulundu")));
    else
        note(QString::number(found) + tr2(QStringLiteral(" posters found"), QString::fromUtf8(" afiş bulundu")));
}

// Asks first, then deletes on the server, and only after success forgets the entry's resume data
// and reloads the listing.
QCoro::Task<> TvServerActions::deleteEntry(TvServerConnection server, TvServerEntry entry) {
    QPointer<TvMediaBackend> backend(m_steps.backend ? m_steps.backend() : nullptr);
    if (!backend || !m_steps.confirm)
        co_return;
    const QString open = QString::fromUtf8("\u201C"), close = QString::fromUtf8("\u201D");
    // Each language gets a whole sentence, because the entry name stands in a different place in
    // each. The folder text also warns about the contents.
    const QString message =
        entry.isFolder
            ? tr2(QStringLiteral("The folder ") + open + entry.name + close +
                      QStringLiteral(" and everything in it will be deleted from the server. This can't be undone."),
                  open + entry.name + close +
                      QString::fromUtf8(" klasörü ve içindekilerin tümü sunucudan silinecek. Bu işlem geri alınamaz."))
            : tr2(open + entry.name + close + QStringLiteral(" will be deleted from the server. This can't be undone."),
                  open + entry.name + close + QString::fromUtf8(" sunucudan silinecek. Bu işlem geri alınamaz."));
    const bool yes = co_await m_steps.confirm(message, tr2(QStringLiteral("Delete"), QString::fromUtf8("Sil")));
    // The backend is tested again because the confirmation may have stayed open for any length of
    // time.
    if (!yes || gone() || !backend)
        co_return;
    // Fetched before the request: if the browser goes away meanwhile, resume() would return the
    // home store and the entry would be forgotten in the wrong place.
    QPointer<TvMediaResume> store(resume());
    note(tr2(QStringLiteral("Deleting…"), QString::fromUtf8("Siliniyor…")));
    std::exception_ptr error;
    try {
        co_await backend->deleteEntry(server, entry);
    } catch (...) {
        error = std::current_exception();
    }
    // The marks are left alone on failure. The note drops itself if the screen has gone.
    if (error) {
        note(tvFileActionErrorText(error));
        co_return;
    }
    // Also when the screen went meanwhile: the entry is gone from the server.
    if (store)
        store->forgetEntry(server.id, entry.id);
    if (gone())
        co_return;
    note(tr2(QStringLiteral("Deleted"), QString::fromUtf8("Silindi")));
    // Not awaited: the reload runs on after this Task is destroyed, so the action ends without
    // waiting for the new listing.
    QCoro::Task<> reload = m_browser->loadListing(false);
}

// Lets the user pick a target, moves the entry on the server and carries its resume data over to
// the new id.
QCoro::Task<> TvServerActions::move(TvServerConnection server, TvServerEntry entry) {
    QPointer<TvMediaBackend> backend(m_steps.backend ? m_steps.backend() : nullptr);
    if (!backend || !m_steps.moveTarget)
        co_return;
    const std::optional<TvMoveTarget> target = co_await m_steps.moveTarget(server, entry);
    if (!target || gone() || !backend)
        co_return;
    // Taken before the request for the same reason as in deleteEntry: afterwards the browser, and
    // with it the right store, may no longer be reachable.
    QPointer<TvMediaResume> store(resume());
    note(tr2(QStringLiteral("Moving…"), QString::fromUtf8("Taşınıyor…")));
    std::exception_ptr error;
    QString moved;
    try {
        // The backend's answer is the entry's new id. It is used as returned, not rebuilt from
        // target and name, because the resume keys must match later listings.
        moved = co_await backend->moveEntry(server, entry, target->id);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        note(tvFileActionErrorText(error));
        co_return;
    }
    // Also when the screen went meanwhile: the marks follow the file to its new path.
    if (store)
        store->moveEntry(server.id, entry.id, moved);
    if (gone())
        co_return;
    // The target id is optional; without one the note names the server itself.
    const QString name = tvMoveTargetName(server, target->id);
    note(tr2(QStringLiteral("Moved to ") + name, QString::fromUtf8("Taşındı: ") + name));
    QCoro::Task<> reload = m_browser->loadListing(false);
}

}  // namespace vexo
