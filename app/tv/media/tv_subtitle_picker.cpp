/*
 * Lets the user walk through home servers and folders to one subtitle file, and returns that
 * file's contents as read by the backend. The state is a connection plus a trail of crumbs; no
 * connection means that the server list is shown. Moving around changes that state and then calls
 * load(), which fetches the listing and announces it with changed(). rows() builds the visible
 * list from the state, and each row that can be pressed has a key ending in an index, which
 * press() turns back into an action. close() ends the picker once, and showTvSubtitlePicker() owns
 * it from creation to deletion.
 */
#include "tv/media/tv_subtitle_picker.h"

#include "core/text_helpers.h"
#include "features/subtitles/subtitle_matching.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"

#include <QHash>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

const QUrl kPanel(u"qrc:/qt/qml/Vexo/tv/media/TvSubtitlePicker.qml"_s);

QString kindLabel(TvServerKind kind) {
    switch (kind) {
    case TvServerKind::dlna: return u"DLNA"_s;
    case TvServerKind::webdav: return u"WebDAV"_s;
    case TvServerKind::ftp: return u"FTP"_s;
    case TvServerKind::smb: return u"SMB"_s;
    case TvServerKind::usb: return u"USB"_s;
    case TvServerKind::other: return {};
    }
    return {};
}

QVariantMap rowOf(const QString &key, const QString &icon, const QString &label, const QString &detail = {},
                  bool accent = false) {
    return {{u"kind"_s, u"row"_s}, {u"key"_s, key},       {u"icon"_s, icon},
            {u"label"_s, label},   {u"detail"_s, detail}, {u"accent"_s, accent}};
}

// Text rows have an empty key, which press() refuses, so they can't be activated.
QVariantMap textOf(const QString &kind, const QString &text) {
    return {{u"kind"_s, kind}, {u"key"_s, QString()}, {u"label"_s, text}};
}

// The number at the end of a row key ("tvSubFile3" → 3), -1 when the key has another start.
int indexIn(const QString &key, const QString &prefix) {
    if (!key.startsWith(prefix))
        return -1;
    bool ok = false;
    const int i = key.mid(prefix.size()).toInt(&ok);
    // A matching start with no number after it also gives -1, so callers can test for i >= 0
    // alone.
    return ok ? i : -1;
}

}  // namespace

// Files come first, in the order of rankSubtitles(), then folders in natural order. rows() relies
// on this when it looks for the best match at index 0 alone.
QList<TvServerEntry> tvSubtitleRows(const QString &videoName, const QList<TvServerEntry> &listed) {
    QList<TvServerEntry> folders;
    QStringList names;
    QHash<QString, TvServerEntry> files;
    for (const TvServerEntry &e : listed) {
        if (e.isFolder) {
            folders << e;
            continue;
        }
        // Ranking works on names, so each name is listed once while the hash keeps the last entry
        // that had it. Two entries "a.srt" give one row, which opens the second.
        if (!files.contains(e.name))
            names << e.name;
        files.insert(e.name, e);
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const TvServerEntry &a, const TvServerEntry &b) { return naturalCompare(a.name, b.name) < 0; });
    QList<TvServerEntry> out;
    out.reserve(names.size() + folders.size());
    for (const QString &name : rankSubtitles(videoName, names))
        out << files.value(name);
    out << folders;
    return out;
}

// A given folder becomes the first crumb, labelled with the server's name. It is the top of the
// walk: up() closes the picker there instead of showing its parent or the server list.
TvSubtitlePicker::TvSubtitlePicker(TvMediaBackend *backend, std::optional<TvFolderRef> folder, QString videoName,
                                   QObject *parent)
    : QObject(parent), m_backend(backend), m_startedInFolder(folder.has_value()), m_videoName(std::move(videoName)) {
    if (folder) {
        m_connection = folder->connection;
        m_crumbs = {Crumb{folder->folder, folder->connection.name}};
    }
}

QString TvSubtitlePicker::title() const { return tr2(u"Pick a Subtitle"_s, u"Altyazı Seç"_s); }

QString TvSubtitlePicker::breadcrumb() const {
    if (!m_connection)
        return tr2(u"Home servers"_s, u"Ev sunucuları"_s);
    QStringList labels;
    for (const Crumb &c : m_crumbs)
        labels << c.label;
    return labels.join(u" \u203A "_s);
}

QString TvSubtitlePicker::busyText() const {
    if (m_reading)
        return tr2(u"Loading the subtitle…"_s, u"Altyazı yükleniyor…"_s);
    return m_loading ? tr2(u"Loading"_s, u"Yükleniyor"_s) : QString();
}

bool TvSubtitlePicker::twinsShown() const {
    // The id check matters because m_twins outlives a change of server: twins found for one DLNA
    // server must not appear under another.
    return m_connection && m_connection->kind == TvServerKind::dlna && !m_failed && !m_twins.isEmpty() &&
           m_twinsOf == m_connection->id;
}

// The row is left out at the top of a picker that started in a folder, unless a twin was opened
// from there and there is a place to return to. At the root of a server picked from the list it
// stays, and leads back to that list.
bool TvSubtitlePicker::upShown() const { return m_crumbs.size() >= 2 || !m_startedInFolder || m_returnTo; }

QVariantList TvSubtitlePicker::rows() const {
    QVariantList out;
    // With no rows while busy, press() finds no key to accept either, so a row can't be activated
    // in the middle of a load.
    if (busy())
        return out;
    if (!m_connection) {
        const QList<TvServerConnection> servers = m_backend ? m_backend->connections() : QList<TvServerConnection>();
        // The index in the key is the position in connections(), which openServer() reads again
        // when the row is pressed.
        for (qsizetype i = 0; i < servers.size(); ++i)
            out << rowOf(u"tvSubServer"_s + QString::number(i), u"server"_s, servers[i].name);
        if (servers.isEmpty())
            out << textOf(u"muted"_s,
                          tr2(u"No home servers yet. Add one in Home Media."_s, u"Henüz ev sunucusu yok. Ev Ağı'ndan ekleyin."_s));
        return out;
    }
    if (upShown())
        out << rowOf(u"tvSubUp"_s, u"up"_s, tr2(u"Up one folder"_s, u"Üst klasör"_s));
    const bool dlna = m_connection->kind == TvServerKind::dlna;
    // A DLNA server shows either its twins or the hint, above its own entries. After a failure it
    // shows neither, just the error text.
    if (dlna && !m_failed) {
        if (twinsShown()) {
            out << textOf(u"caption"_s, tr2(u"The same device, with its files"_s, u"Aynı cihaz, dosyalarıyla"_s));
            for (qsizetype i = 0; i < m_twins.size(); ++i) {
                const TvServerConnection &t = m_twins[i];
                out << rowOf(u"tvSubTwin"_s + QString::number(i), u"server"_s, t.name.isEmpty() ? t.host : t.name,
                             kindLabel(t.kind), true);
            }
        } else {
            QVariantMap hint = textOf(u"hint"_s,
                                      tr2(u"DLNA can't list subtitle files: only a .srt named exactly like the video comes "
                                          u"with it (it loads by itself). To pick any subtitle file, add this device as SMB "
                                          u"or WebDAV too (Home Media › Add)."_s,
                                          u"DLNA altyazı dosyalarını listeleyemez: yalnız videoyla birebir aynı adlı .srt "
                                          u"onunla gelir (kendiliğinden yüklenir). İstediğiniz altyazı dosyasını seçmek için "
                                          u"bu cihazı SMB ya da WebDAV ile de ekleyin (Ev Ağı › Ekle)."_s));
            // The key names the row for the page. press() finds it among the rows but matches no
            // prefix, so pressing it returns false.
            hint[u"key"_s] = u"tvSubDlnaHint"_s;
            out << hint;
        }
    }
    // Folders don't count, so a place with nothing but folders shows the "no files" text and still
    // lists them below it.
    const bool anyFile = std::any_of(m_entries.begin(), m_entries.end(), [](const TvServerEntry &e) { return !e.isFolder; });
    if (m_failed)
        out << textOf(u"muted"_s, tr2(u"Couldn't reach this server."_s, u"Bu sunucuya ulaşılamadı."_s));
    else if (!dlna && !anyFile)
        out << textOf(u"muted"_s, tr2(u"No subtitle files here."_s, u"Burada altyazı dosyası yok."_s));
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const TvServerEntry &e = m_entries[i];
        if (e.isFolder) {
            out << rowOf(u"tvSubDir"_s + QString::number(i), u"folder"_s, e.name);
            continue;
        }
        // One row at most gets the mark: the first, if it is a file and its score reaches the
        // threshold. A folder never gets here, as the loop has already moved on.
        const bool best = i == 0 && subtitleMatchScore(m_videoName, e.name) >= kBestMatchScore;
        out << rowOf(u"tvSubFile"_s + QString::number(i), u"subtitles"_s, e.name,
                     best ? tr2(u"Best match"_s, u"En uygun"_s) : QString(), best);
    }
    return out;
}

// Must name a key that rows() produces in the same state. Twins win over entries, since they can
// offer the subtitle files that DLNA can't list; with neither, the up row is the last choice.
QString TvSubtitlePicker::initialFocus() const {
    if (busy())
        return {};
    if (!m_connection)
        return m_backend && !m_backend->connections().isEmpty() ? u"tvSubServer0"_s : QString();
    if (twinsShown())
        return u"tvSubTwin0"_s;
    if (!m_entries.isEmpty())
        return m_entries.first().isFolder ? u"tvSubDir0"_s : u"tvSubFile0"_s;
    return upShown() ? u"tvSubUp"_s : QString();
}

bool TvSubtitlePicker::press(const QString &key) {
    if (m_closed || key.isEmpty())
        return false;
    // The key is checked against the rows as they are now, so a late press on a row that has since
    // gone is refused instead of reaching a different index.
    const QVariantList shown = rows();
    if (std::none_of(shown.begin(), shown.end(), [&](const QVariant &r) { return r.toMap().value(u"key"_s) == key; }))
        return false;
    if (key == u"tvSubUp"_s) {
        up();
        return true;
    }
    // The number is the index in the list behind the row: "tvSubFile3" calls pick(3), which reads
    // m_entries[3]. The tasks started here aren't awaited; the page follows them through changed()
    // and finished().
    if (const int i = indexIn(key, u"tvSubServer"_s); i >= 0) {
        openServer(i);
        return true;
    }
    if (const int i = indexIn(key, u"tvSubTwin"_s); i >= 0) {
        openTwin(i);
        return true;
    }
    if (const int i = indexIn(key, u"tvSubDir"_s); i >= 0) {
        enter(i);
        return true;
    }
    if (const int i = indexIn(key, u"tvSubFile"_s); i >= 0) {
        pick(i);
        return true;
    }
    return false;
}

QCoro::Task<> TvSubtitlePicker::load() {
    if (m_closed)
        co_return;
    // Each load takes a new number, and an answer counts only while its number is the latest. If
    // load 4 is still waiting when up() starts load 5, the listing from 4 is dropped and can't
    // overwrite the newer folder.
    const int gen = ++m_generation;
    m_loading = true;
    m_failed = false;
    m_readError.reset();
    Q_EMIT changed();
    QPointer<TvSubtitlePicker> self(this);
    QPointer<TvMediaBackend> backend = m_backend;
    // Captures the guarded pointer instead of this, so it can be called after the picker has been
    // deleted. Every wait below is followed by this test before a member is used.
    const auto current = [self, gen] { return self && !self->m_closed && self->m_generation == gen; };
    bool failed = !backend;
    try {
        if (!backend) {
            // No backend: nothing can be listed.
        } else if (!m_connection) {
            // Nothing is stored here: rows() reads the servers from the backend's connections().
            co_await backend->loadConnections();
        } else {
            // Server and folder are copied because the user may move on during the wait. An empty
            // folder stands for the server's root, as in the crumb that openServer() makes.
            const TvServerConnection server = *m_connection;
            const std::optional<QString> folder = m_crumbs.isEmpty() ? std::nullopt : m_crumbs.last().folder;
            const QList<TvServerEntry> listed = co_await backend->listSubtitles(server, folder);
            if (!current())
                co_return;
            m_entries = tvSubtitleRows(m_videoName, listed);
            // Twins are looked up once per DLNA server, not for each folder. Opening a twin and
            // coming back finds the same id and asks nothing.
            if (server.kind == TvServerKind::dlna && m_twinsOf != server.id) {
                QList<TvServerConnection> twins;
                try {
                    // Tested again because the backend may have been destroyed during the listing.
                    if (backend)
                        twins = co_await backend->sameDeviceAs(server);
                } catch (...) {
                    twins.clear();  // no twins: the hint is shown
                }
                if (!current())
                    co_return;
                m_twins = twins;
                // Stored after a failed lookup too, so that moving between this server's folders
                // doesn't repeat it.
                m_twinsOf = server.id;
            }
        }
    } catch (...) {
        failed = true;
    }
    // An exception arrives here as well, so a failure of an outdated load doesn't mark the present
    // folder as failed.
    if (!current())
        co_return;
    m_loading = false;
    if (failed) {
        m_failed = true;
        // The rows of the last folder would read through the server now browsed.
        m_entries.clear();
    }
    Q_EMIT changed();
}

// Sets the state without announcing it; callers follow with load(), which emits changed(). The
// entries go at once because their ids belong to the server being left.
void TvSubtitlePicker::switchServer(std::optional<TvServerConnection> connection, QList<Crumb> crumbs) {
    m_connection = std::move(connection);
    m_crumbs = std::move(crumbs);
    m_entries.clear();
}

QCoro::Task<> TvSubtitlePicker::openServer(int index) {
    if (m_closed || m_connection || !m_backend)
        co_return;
    const QList<TvServerConnection> servers = m_backend->connections();
    if (index < 0 || index >= servers.size())
        co_return;
    // A server opened from the list starts a new walk, so up() must not jump to a place remembered
    // from an earlier one.
    m_returnTo.reset();
    switchServer(servers[index], {Crumb{std::nullopt, servers[index].name}});
    co_await load();
}

QCoro::Task<> TvSubtitlePicker::enter(int index) {
    if (m_closed || !m_connection || index < 0 || index >= m_entries.size() || !m_entries[index].isFolder)
        co_return;
    // The crumb is added before loading, because load() lists the folder of the last crumb. If the
    // listing fails, the crumb stays and up() leads back out.
    m_crumbs << Crumb{m_entries[index].id, m_entries[index].name};
    co_await load();
}

QCoro::Task<> TvSubtitlePicker::openTwin(int index) {
    if (m_closed || !m_connection || index < 0 || index >= m_twins.size())
        co_return;
    // Saved before switchServer() overwrites both, so up() can return to the exact DLNA folder.
    // There is one return point, and opening another twin replaces it.
    m_returnTo = ReturnPoint{*m_connection, m_crumbs};
    const TvServerConnection twin = m_twins[index];
    switchServer(twin, {Crumb{std::nullopt, twin.name.isEmpty() ? twin.host : twin.name}});
    co_await load();
}

void TvSubtitlePicker::up() {
    if (m_closed)
        return;
    // The order of these cases decides where Back leads. From DLNA at root › Films, a twin opens
    // at its own root. One folder down in the twin, up() goes first to the twin's root, then to
    // the DLNA Films folder, then to the DLNA root.
    if (m_crumbs.size() >= 2) {
        m_crumbs.removeLast();
        load();
    } else if (m_returnTo) {
        // Taking the point also clears it; otherwise the next up() at a root would return to the
        // same place again.
        const ReturnPoint back = *std::exchange(m_returnTo, std::nullopt);
        switchServer(back.connection, back.crumbs);
        load();
    } else if (!m_connection || m_startedInFolder) {
        close(std::nullopt);
    } else {
        switchServer(std::nullopt, {});
        load();
    }
}

QCoro::Task<> TvSubtitlePicker::pick(int index) {
    if (m_closed || !m_connection || m_reading || !m_backend || index < 0 || index >= m_entries.size() ||
        m_entries[index].isFolder)
        co_return;
    // Copied because m_entries can be replaced while the file is being read.
    const TvServerEntry entry = m_entries[index];
    // Marks the read as running: it changes busyText() and makes a second pick() return at once.
    m_reading = entry.name;
    m_readError.reset();
    Q_EMIT changed();
    QPointer<TvSubtitlePicker> self(this);
    std::optional<TvSubtitleFile> file;
    try {
        file = co_await m_backend->readSubtitle(*m_connection, entry);
    } catch (...) {
        file.reset();
    }
    // A picker closed during the read keeps the result it closed with; the file that arrives late
    // is dropped.
    if (!self || self->m_closed)
        co_return;
    if (file) {
        close(file);
        co_return;
    }
    // After a failed read the picker stays open in the same folder, so another file can be tried.
    // The error text lasts until the next load or pick.
    m_reading.reset();
    m_readError = tr2(u"This subtitle file couldn't be read."_s, u"Bu altyazı dosyası okunamadı."_s);
    Q_EMIT changed();
}

void TvSubtitlePicker::close(std::optional<TvSubtitleFile> result) {
    if (m_closed)
        return;
    // Set before finished() is emitted, so a handler that calls back into the picker changes
    // nothing and the first result stands.
    m_closed = true;
    m_result = std::move(result);
    ++m_generation;
    Q_EMIT finished();
}

QCoro::Task<std::optional<TvSubtitleFile>> showTvSubtitlePicker(QQuickItem *context, TvMediaBackend *backend,
                                                                std::optional<TvFolderRef> folder, QString videoName) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav || !backend)
        co_return std::nullopt;
    auto *picker = new TvSubtitlePicker(backend, std::move(folder), std::move(videoName));
    QPointer<TvSubtitlePicker> guard(picker);
    // Started before the page is pushed, so the panel finds a load already begun when it first
    // reads the state.
    picker->load();
    QPointer<NavRoute> route =
        nav->pushUrl(kPanel, {{u"picker"_s, QVariant::fromValue<QObject *>(picker)}}, int(NavRoute::Kind::dialog));
    if (!route) {
        // No page took the picker, so it is deleted here. A load still waiting sees its guarded
        // pointer turn null and stops.
        delete picker;
        co_return std::nullopt;
    }
    // The wait is for the page to close; the file comes from the picker itself. If the page closes
    // without a pick, the picker has no file to give.
    co_await route->result();
    std::optional<TvSubtitleFile> result;
    if (guard) {
        result = guard->result();
        // Deletion is left to the event loop, so calls still running on the picker can finish
        // first.
        guard->deleteLater();
    }
    co_return result;
}

}  // namespace vexo
