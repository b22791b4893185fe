/*
 * Walks the folders of a media server and turns each listing into rows for a list or grid.
 * TvMediaBrowser keeps the open server and a trail of crumbs; opening, entering, going up and
 * retrying all end in loadListing, which asks the host's backend and passes the sorted entries to
 * show. TvMediaEntryModel then derives a row's look on demand through tvEntryLook, from the entry
 * and the resume and poster stores, and derives it again when a store changes. Loads overlap
 * freely, so a generation number and a key decide which one may still touch the screen.
 */
#include "tv/media/tv_media_browser.h"

#include "data/stores/settings_store.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_adapter.h"
#include "features/media/tv_media_resume.h"
#include "features/storage/tv_usb_media_backend.h"
#include "l10n/ui_language.h"
#include "platform/platform_tag.h"
#include "player/play_queue.h"
#include "state/app_state.h"
#include "tv/toolkit/tv_clock_text.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {

// The column count comes from this width, but the floor of three columns wins on narrow pages:
// below 570 units the tiles get narrower than this.
constexpr double kTileMinWidth = 190;
constexpr double kTileInset = 6;

QString pictureName(TvEntryLook::Picture p) {
    switch (p) {
    case TvEntryLook::Picture::poster: return QStringLiteral("poster");
    case TvEntryLook::Picture::thumbnail: return QStringLiteral("thumbnail");
    case TvEntryLook::Picture::folder: return QStringLiteral("folder");
    case TvEntryLook::Picture::blocked: return QStringLiteral("blocked");
    case TvEntryLook::Picture::movie: return QStringLiteral("movie");
    }
    return {};
}

QString resumeText(qint64 ms) {
    return tr2(QStringLiteral("Resume ("), QStringLiteral("Devam et (")) + tvClockText(ms) + QLatin1Char(')');
}

QString watchedWord() { return tr2(QStringLiteral("Watched"), QString::fromUtf8("İzlendi")); }

// Null until the app state exists and has its settings, so callers must test it; the view then
// falls back to the list and cannot be switched.
SettingsStore *loadedSettings() {
    AppState *app = AppState::instance();
    return app && app->hasSettings() ? &app->settings() : nullptr;
}

}  // namespace

// Units step by 1024, and only GB keeps a decimal: 1536 bytes is 1.5 KB and rounds to "2 KB". The
// unit is picked before rounding, so one byte short of a mebibyte reads "1024 KB".
QString tvFmtSize(qint64 bytes) {
    constexpr qint64 kib = 1024, mib = kib * 1024, gib = mib * 1024;
    if (bytes >= gib)
        return QString::number(double(bytes) / double(gib), 'f', 1) + QStringLiteral(" GB");
    if (bytes >= mib)
        return QString::number(std::llround(double(bytes) / double(mib))) + QStringLiteral(" MB");
    if (bytes >= kib)
        return QString::number(std::llround(double(bytes) / double(kib))) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" B");
}

// A width of 1000 gives 5.26 and so 5 columns; 400 gives 2, raised to 3; 2000 gives 10, the upper
// limit. A negative width counts as zero.
int tvBrowserColumns(double designWidth) {
    const double n = std::floor(std::max(0.0, designWidth) / kTileMinWidth);
    return int(std::clamp(n, 3.0, 10.0));
}

// Width over height of a cell whose picture is 2:3 inside the inset, with the text block below. At
// width 1000 and 5 columns the cell is 200 wide, the picture 188 by 282, and the height 294 plus
// the text height. A column count below one is taken as one, and a height that is not positive
// yields 1.0.
double tvBrowserCellRatio(double designWidth, int columns) {
    const double cell = designWidth / std::max(1, columns);
    const double inset = 2 * kTileInset;
    const double height = (cell - inset) * 1.5 + inset + kTvTileTextHeight;
    return height > 0 ? cell / height : 1.0;
}

// An inside reach, or a server with no outside label, rules the outside route out whatever the
// session reported. For a reach that is neither inside nor outside, the open session's answer
// decides, and without one the answer is no.
bool tvViaOutside(const TvServerConnection &server, std::optional<bool> openFromOutside) {
    if (server.reach == TvServerReach::inside || !server.outsideLabel || server.outsideLabel->isEmpty())
        return false;
    if (server.reach == TvServerReach::outside)
        return true;
    return openFromOutside.value_or(false);
}

TvPlayability tvEntryPlayability(const TvServerConnection &server, const TvServerEntry &entry, bool viaOutside,
                                 bool onTizen) {
    // A direct address is judged by itself, before the route or the kind of server has a say. Only
    // entries without one fall through to those.
    if (entry.address)
        return tvPlayabilityOf(entry.address, onTizen);
    if (viaOutside)
        return TvPlayability::ok;
    // There is no default label, so the compiler can warn when a new server kind is not placed
    // here.
    switch (server.kind) {
    case TvServerKind::dlna:
    case TvServerKind::webdav:
    case TvServerKind::ftp:
    case TvServerKind::smb: return TvPlayability::ok;
    case TvServerKind::usb:
    case TvServerKind::other: return TvPlayability::unsupported;
    }
    return TvPlayability::unsupported;
}

bool tvEntryIsVideo(const TvServerEntry &entry) {
    return !entry.isFolder && isVideoFile(entry.name, entry.address, entry.videoHint);
}

QString tvUnplayableReason() {
    return tr2(QStringLiteral("This file can't be played on this TV."),
               QString::fromUtf8("Bu dosya bu TV'de oynatılamaz."));
}

// A scan that belongs to another connection shows nothing. With three posters stored the text
// reads "Fetching posters… · 3 posters found"; with none stored the count is left off.
QString tvPosterScanText(const std::optional<PosterScan> &scan, const QString &openId) {
    if (!scan || scan->connectionId != openId)
        return {};
    QString text = tr2(QString::fromUtf8("Fetching posters…"), QString::fromUtf8("Afişler getiriliyor…"));
    if (scan->stored > 0) {
        text += QStringLiteral(" · ");
        if (scan->stored == 1)
            text += tr2(QStringLiteral("1 poster found"), QString::fromUtf8("1 afiş bulundu"));
        else
            text += QString::number(scan->stored) +
                    tr2(QStringLiteral(" posters found"), QString::fromUtf8(" afiş bulundu"));
    }
    return text;
}

// Builds all that a row or tile shows for one entry. The lookups in stores may be empty functions,
// and each is tested before its call. Folders count as playable whatever playability says, so they
// are never shown as blocked and can carry a poster, but they get no resume position.
TvEntryLook tvEntryLook(const TvServerConnection &server, const TvServerEntry &entry, TvPlayability playability,
                        const TvEntryStores &stores) {
    TvEntryLook look;
    // Resume position and watched mark share this key of server and entry, while posters are
    // looked up by the entry's id alone because posterOf is already bound to the server.
    const QString key = TvMediaResume::keyFor(server.id, entry.id);
    look.video = tvEntryIsVideo(entry);
    look.playable = entry.isFolder || playability == TvPlayability::ok;
    const std::optional<MediaPoster> poster =
        look.playable && stores.posterOf ? stores.posterOf(entry.id) : std::nullopt;
    if (!entry.isFolder && look.playable && stores.resumeAt)
        look.resumeMs = stores.resumeAt(key);
    look.watched = look.video && stores.watched && stores.watched(key);
    // Progress needs a resume position and a positive duration, which also avoids dividing by
    // zero. 30 minutes into 120 gives 0.25, and a position past the end is held at 1.
    if (look.resumeMs && entry.durationMs && *entry.durationMs > 0)
        look.progress = std::clamp(double(*look.resumeMs) / double(*entry.durationMs), 0.0, 1.0);

    // The order is the precedence: a stored poster beats the folder icon and the server's own
    // thumbnail. An unplayable file has no poster looked up and its thumbnail is passed over, so
    // it ends as blocked.
    if (poster && !poster->imageUrl.isEmpty()) {
        look.picture = TvEntryLook::Picture::poster;
        look.pictureUrl = poster->imageUrl;
    } else if (entry.isFolder) {
        look.picture = TvEntryLook::Picture::folder;
    } else if (look.playable && entry.thumbnail && !entry.thumbnail->isEmpty()) {
        look.picture = TvEntryLook::Picture::thumbnail;
        look.pictureUrl = *entry.thumbnail;
    } else {
        look.picture = look.playable ? TvEntryLook::Picture::movie : TvEntryLook::Picture::blocked;
    }

    QStringList parts;
    if (entry.durationMs)
        parts << tvClockText(*entry.durationMs);
    if (entry.size)
        parts << tvFmtSize(*entry.size);
    if (look.resumeMs)
        parts << resumeText(*look.resumeMs);
    look.rowCaption = parts.join(QStringLiteral(" · "));
    // A tile has room for one fact, so the reason it cannot play comes before the resume position,
    // and that before the duration. The row caption above joins all the facts it has.
    if (!look.playable)
        look.tileCaption = tvUnplayableReason();
    else if (look.resumeMs)
        look.tileCaption = resumeText(*look.resumeMs);
    else if (entry.durationMs)
        look.tileCaption = tvClockText(*entry.durationMs);

    look.rowLabel = look.watched ? entry.name + QStringLiteral(", ") + watchedWord() : entry.name;
    QStringList label{entry.name};
    if (look.watched)
        label << watchedWord();
    if (!look.playable)
        label << tvUnplayableReason();
    look.tileLabel = label.join(QStringLiteral(", "));
    return look;
}

// ---- rows

TvMediaEntryModel::TvMediaEntryModel(QObject *parent) : QAbstractListModel(parent) {}

// The list is flat: a valid parent is a row, and rows have no children.
int TvMediaEntryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QHash<int, QByteArray> TvMediaEntryModel::roleNames() const {
    return {{EntryIdRole, "entryId"},       {NameRole, "name"},           {FolderRole, "folder"},
            {PlayableRole, "playable"},     {PictureRole, "picture"},     {PictureUrlRole, "pictureUrl"},
            {RowCaptionRole, "rowCaption"}, {TileCaptionRole, "tileCaption"}, {ReasonRole, "reason"},
            {WatchedRole, "watched"},       {ProgressRole, "progress"},   {RowLabelRole, "rowLabel"},
            {TileLabelRole, "tileLabel"},   {HoldableRole, "holdable"}};
}

// Fills the row's look on first use and keeps it, so a long listing costs only the rows that are
// asked for. The caller must pass a row in range. The returned reference points into m_looks and
// is good only until setEntries or refresh replaces that slot.
const TvEntryLook &TvMediaEntryModel::lookAt(int row) const {
    std::optional<TvEntryLook> &slot = m_looks[size_t(row)];
    if (!slot)
        slot = m_look ? m_look(m_entries[row]) : TvEntryLook{};
    return *slot;
}

// Counts the looks derived so far, not the rows.
int TvMediaEntryModel::derivedCount() const {
    return int(std::count_if(m_looks.begin(), m_looks.end(), [](const auto &l) { return l.has_value(); }));
}

QVariant TvMediaEntryModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const TvServerEntry &e = m_entries[index.row()];
    // These three roles come straight from the entry, so reading them does not derive a look.
    switch (role) {
    case EntryIdRole: return e.id;
    case NameRole: return e.name;
    case FolderRole: return e.isFolder;
    default: break;
    }
    const TvEntryLook &l = lookAt(index.row());
    switch (role) {
    case PlayableRole: return l.playable;
    case PictureRole: return pictureName(l.picture);
    case PictureUrlRole: return l.pictureUrl;
    case RowCaptionRole: return l.rowCaption;
    case TileCaptionRole: return l.tileCaption;
    case ReasonRole: return l.playable ? QString() : tvUnplayableReason();
    case WatchedRole: return l.watched;
    case ProgressRole: return l.progress;
    case RowLabelRole: return l.rowLabel;
    case TileLabelRole: return l.tileLabel;
    case HoldableRole: return m_hold ? m_hold(e, l) : false;
    default: return {};
    }
}

// Replaces entries, looks and both callbacks inside one model reset, so a view never sees new
// entries with old looks. m_looks must stay as long as m_entries because lookAt indexes both with
// the same row.
void TvMediaEntryModel::setEntries(QList<TvServerEntry> entries, LookFn look, HoldFn hold) {
    const int before = count();
    beginResetModel();
    m_entries = std::move(entries);
    m_looks.assign(size_t(m_entries.size()), std::nullopt);
    m_look = std::move(look);
    m_hold = std::move(hold);
    endResetModel();
    // Listeners are told only when the number really changed; a swap between listings of equal
    // length shows up through the reset alone.
    if (before != count())
        Q_EMIT countChanged();
}

void TvMediaEntryModel::clear() { setEntries({}, {}, {}); }

void TvMediaEntryModel::refresh() {
    // Only the rows the view has asked for carry a look; the others derive theirs when built.
    int first = -1, last = -1;
    for (int row = 0; row < count(); ++row) {
        std::optional<TvEntryLook> &slot = m_looks[size_t(row)];
        if (!slot)
            continue;
        TvEntryLook now = m_look ? m_look(m_entries[row]) : TvEntryLook{};
        // Equal looks are skipped so that a store change that leaves the rows as they were sends
        // no signal.
        if (now == *slot)
            continue;
        slot = std::move(now);
        if (first < 0)
            first = row;
        last = row;
    }
    // One signal spans the first to the last changed row: changes in rows 2 and 7 announce 2
    // through 7, the unchanged ones between them included.
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
}

// ---- browser

TvMediaBrowser::TvMediaBrowser(QObject *parent) : QObject(parent) {}

TvMediaBrowser::~TvMediaBrowser() {
    for (const QMetaObject::Connection &c : std::as_const(m_storeLinks))
        QObject::disconnect(c);
}

// Swaps the stores the looks are read from. The old connections go first, or a store no longer in
// use would go on refreshing the rows. Either pointer may be null, and its part of the look then
// stays blank.
void TvMediaBrowser::setStores(TvMediaResume *resume, MediaPosters *posters) {
    for (const QMetaObject::Connection &c : std::as_const(m_storeLinks))
        QObject::disconnect(c);
    m_storeLinks.clear();
    m_resume = resume;
    m_posters = posters;
    // Set even when both stores are null, so that bindStores does not put the default ones in
    // their place later.
    m_storesBound = true;
    if (resume)
        m_storeLinks << connect(resume, &TvMediaResume::changed, this, [this] { m_model.refresh(); });
    if (posters) {
        m_storeLinks << connect(posters, &MediaPosters::changed, this, [this] { m_model.refresh(); })
                     << connect(posters, &MediaPosters::scanChanged, this, &TvMediaBrowser::changed);
    }
}

void TvMediaBrowser::bindStores() {
    if (!m_storesBound)
        setStores(TvMediaResume::homeMediaResume(), &homeMediaPosters());
}

TvMediaResume *TvMediaBrowser::resumeStore() const { return m_resume; }
MediaPosters *TvMediaBrowser::posterStore() const { return m_posters; }

// A host that gives no shown hook counts as still shown.
bool TvMediaBrowser::alive() const { return !m_host.shown || m_host.shown(); }

// One empty entry comes ahead of the crumbs' ids, so two crumbs give three entries.
QStringList TvMediaBrowser::pathIds() const {
    QStringList out{QString()};
    for (const Crumb &c : m_crumbs)
        out << c.id;
    return out;
}

std::optional<QString> TvMediaBrowser::currentFolder() const {
    // No value means the top of the server, which is how the backend's list is asked for it.
    return m_crumbs.isEmpty() ? std::nullopt : std::optional<QString>(m_crumbs.last().id);
}

QString TvMediaBrowser::path() const {
    if (!m_open)
        return {};
    QStringList parts{m_open->name};
    for (const Crumb &c : m_crumbs)
        parts << c.name;
    return parts.join(QString::fromUtf8("  \u203A  "));
}

QString TvMediaBrowser::hint() const {
    return tr2(QStringLiteral("OK to open · Back to go up"), QString::fromUtf8("Açmak için OK · Yukarı çıkmak için Geri")) +
           QStringLiteral(" · ") +
           tr2(QStringLiteral("Hold OK for options"), QString::fromUtf8("Seçenekler için OK'u basılı tutun"));
}

QString TvMediaBrowser::scanText() const {
    return m_open && m_posters ? tvPosterScanText(m_posters->scan(), m_open->id) : QString();
}

// Nothing loaded yet reads as busy too. Whether a finished load is "empty" or "list" is read from
// the model, so the rows must be in place before changed() is emitted.
QString TvMediaBrowser::phase() const {
    switch (m_phase) {
    case Phase::none:
    case Phase::pending: return QStringLiteral("busy");
    case Phase::failed: return QStringLiteral("error");
    case Phase::done: return m_model.count() == 0 ? QStringLiteral("empty") : QStringLiteral("list");
    }
    return QStringLiteral("busy");
}

bool TvMediaBrowser::grid() const {
    const SettingsStore *s = loadedSettings();
    return s && s->homeMediaGrid();
}

bool TvMediaBrowser::canSwitchView() const { return loadedSettings() != nullptr; }

QString TvMediaBrowser::viewLabel() const {
    return grid() ? tr2(QStringLiteral("List view"), QString::fromUtf8("Liste görünümü"))
                  : tr2(QStringLiteral("Grid view"), QString::fromUtf8("Izgara görünümü"));
}

bool TvMediaBrowser::viaOutside(const TvServerConnection &server) const {
    const bool isOpen = m_open && m_open->id == server.id;
    // m_fromOutside describes the open session only. For another server the session's answer is
    // withheld, and its reach alone decides.
    return tvViaOutside(server, isOpen ? std::optional<bool>(m_fromOutside) : std::nullopt);
}

TvPlayability TvMediaBrowser::playability(const TvServerConnection &server, const TvServerEntry &entry) const {
    return tvEntryPlayability(server, entry, viaOutside(server), platformTag() == QStringLiteral("tizen"));
}

// A USB backend wraps another adapter, which is the one that can manage files, so it is unwrapped
// first; otherwise the backend itself is tried. A null backend, or one of another type, gives
// null.
TvMediaAdapter *tvManagingAdapter(TvMediaBackend *backend) {
    if (auto *usb = qobject_cast<TvUsbMediaBackend *>(backend))
        return qobject_cast<TvMediaAdapter *>(usb->adapter());
    return qobject_cast<TvMediaAdapter *>(backend);
}

bool TvMediaBrowser::acceptsChanges(const TvServerConnection &server) const {
    TvMediaBackend *backend = m_host.backend ? m_host.backend() : nullptr;
    // USB storage takes no changes through here, even where the wrapped adapter could manage other
    // servers.
    if (!backend || server.kind == TvServerKind::usb)
        return false;
    const TvMediaAdapter *adapter = tvManagingAdapter(backend);
    return adapter && adapter->canManage(server);
}

int TvMediaBrowser::columnsFor(double designWidth) const { return grid() ? tvBrowserColumns(designWidth) : 1; }

double TvMediaBrowser::cellRatioFor(double designWidth, int columns) const {
    return tvBrowserCellRatio(designWidth, columns);
}

// ---- listing

QCoro::Task<> TvMediaBrowser::open(TvServerConnection connection) {
    bindStores();
    m_open = connection;
    m_crumbs.clear();
    m_fromOutside = false;
    // A folder remembered from an earlier server must not steer the focus in this one.
    m_returnFocus.reset();
    co_await loadListing(true);
}

void TvMediaBrowser::close() {
    m_open.reset();
    m_crumbs.clear();
    m_key.clear();
    // Any load still waiting finds its generation outdated and leaves the closed browser alone.
    ++m_generation;
    m_phase = Phase::none;
    m_fromOutside = false;
    m_model.clear();
    Q_EMIT changed();
}

// Loads the folder the crumbs point at. With pick the session is opened first, which settles
// whether the server is reached from outside; folder moves pass false and keep the earlier answer.
// After each wait the browser may be destroyed, hidden or showing another folder, so nothing on
// screen is touched before current() agrees.
QCoro::Task<> TvMediaBrowser::loadListing(bool pick) {
    QPointer<TvMediaBackend> backend(m_host.backend ? m_host.backend() : nullptr);
    if (!m_open || !backend) {
        m_phase = Phase::none;
        m_model.clear();
        Q_EMIT changed();
        co_return;
    }
    bindStores();
    // Server and folder are copied, since m_open and the crumbs can change during the waits below.
    const TvServerConnection server = *m_open;
    const std::optional<QString> folder = currentFolder();
    // The null character keeps the two parts apart: "ab" with "c" must not give the same key as
    // "a" with "bc".
    const QString key = server.id + QChar(0) + folder.value_or(QString());
    const int generation = ++m_generation;
    m_key = key;
    m_viewToggled = false;
    m_phase = Phase::pending;
    Q_EMIT changed();
    QPointer<TvMediaBrowser> self(this);
    // The test for self comes first because the others read members of a browser that may be gone.
    const auto current = [self, key, generation] {
        return self && self->alive() && self->m_generation == generation && self->m_key == key;
    };

    if (pick) {
        // A session that fails to open does not end the load: m_fromOutside stays as it was, and
        // the listing is still tried.
        try {
            const bool outside = co_await backend->openSession(server);
            // Taken over only while the same server is still open.
            if (self && self->alive() && self->m_open && self->m_open->id == server.id &&
                outside != self->m_fromOutside) {
                self->m_fromOutside = outside;
                Q_EMIT self->changed();
                // Playability depends on m_fromOutside, so rows already shown derive their looks
                // again once it is set.
                self->m_model.refresh();
            }
        } catch (...) {
        }
        // The backend is held weakly and may have gone during the session call, so it is tested
        // again before it is used.
        if (!current() || !backend)
            co_return;
    }

    QList<TvServerEntry> listed;
    try {
        listed = sortTvEntries(co_await backend->list(server, folder));
    } catch (...) {
        // A failure of a replaced load is dropped in silence; otherwise it would clear the rows of
        // the newer one.
        if (!current())
            co_return;
        m_phase = Phase::failed;
        m_model.clear();
        Q_EMIT changed();
        co_return;
    }
    // The poster lookup of a listing still runs when the listing itself was replaced.
    if (self)
        self->fillPosters(server, listed);
    if (!current())
        co_return;
    show(std::move(listed));
}

// Puts a finished listing on screen. m_open must be set; loadListing makes sure of it, as close()
// outdates the load it would come from.
void TvMediaBrowser::show(QList<TvServerEntry> entries) {
    const TvServerConnection server = *m_open;
    m_focusIndex = -1;
    // After going up, the focus lands on the folder just left: found at index 4, it gives 4, and
    // if it is no longer listed the index stays -1. m_returnFocus is kept, so a retry after a
    // failed load still finds it.
    if (m_returnFocus) {
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (entries[i].isFolder && entries[i].id == *m_returnFocus) {
                m_focusIndex = int(i);
                break;
            }
    }
    // The lookups stay in the model as long as the listing does, so they hold the stores weakly
    // and answer "nothing known" once a store is gone.
    QPointer<TvMediaResume> resume(m_resume);
    QPointer<MediaPosters> posters(m_posters);
    TvEntryStores stores;
    stores.posterOf = [posters, id = server.id](const QString &entryId) -> std::optional<MediaPoster> {
        return posters ? posters->posterOf(id, entryId) : std::nullopt;
    };
    stores.resumeAt = [resume](const QString &key) { return resume ? resume->resumeAt(key) : std::nullopt; };
    stores.watched = [resume](const QString &key) { return resume && resume->isWatched(key); };
    // The server as the rows see it: its reach may change while the listing shows.
    m_model.setEntries(
        std::move(entries),
        [this, server, stores](const TvServerEntry &e) { return tvEntryLook(server, e, playability(server, e), stores); },
        [this, server](const TvServerEntry &e, const TvEntryLook &l) {
            // Folders and videos can be held on any server, other files only where the server
            // accepts changes.
            return e.isFolder || l.video || acceptsChanges(server);
        });
    // The phase and the focus index are set before the signals, as listeners read them at once;
    // listingShown comes last, when the rows are complete.
    m_phase = Phase::done;
    Q_EMIT changed();
    Q_EMIT listingShown();
}

void TvMediaBrowser::fillPosters(const TvServerConnection &server, const QList<TvServerEntry> &entries) {
    const SettingsStore *s = loadedSettings();
    // Without loaded settings, with automatic posters off or without a poster store, no lookup
    // starts.
    if (!s || !s->homeMediaPostersAuto() || !m_posters)
        return;
    QList<PosterEntry> list;
    list.reserve(entries.size());
    for (const TvServerEntry &e : entries)
        list.append(PosterEntry{e.id, e.name, e.isFolder, tvEntryIsVideo(e)});
    // At the top there is no crumb to name the folder, so the server's name stands in.
    const QString folderName = m_crumbs.isEmpty() ? server.name : m_crumbs.last().name;
    // Not awaited: the listing shows at once and the posters arrive through the store.
    [](QPointer<MediaPosters> posters, QString id, QList<PosterEntry> list, QString name,
       QStringList pathIds) -> QCoro::Task<> {
        // Everything arrives as a by-value parameter, not a capture, because the closure is gone
        // after the call while the coroutine may still be waiting. Nobody awaits it, so errors
        // must end here.
        try {
            if (posters)
                co_await posters->fillFolder(id, std::move(list), name, pathIds);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[Vexo][tv-browser] poster lookup failed:" << e.what();
        } catch (...) {
        }
    }(m_posters, server.id, std::move(list), folderName, pathIds());
}

QCoro::Task<> TvMediaBrowser::enterFolder(TvServerEntry folder) {
    if (!m_open || !folder.isFolder)
        co_return;
    // The crumb goes on before the load, because loadListing takes the folder from the last crumb.
    m_crumbs << Crumb{folder.id, folder.name};
    m_returnFocus.reset();
    co_await loadListing(false);
}

// Leaves one folder, or closes the browser when already at the top, and reports which it was. The
// load runs in the background; a caller that wants to wait for it passes loading, which is filled
// only for Up::folder.
TvMediaBrowser::Up TvMediaBrowser::up(QCoro::Task<> *loading) {
    if (!m_open)
        return Up::none;
    if (!m_crumbs.isEmpty()) {
        m_returnFocus = m_crumbs.takeLast().id;
        QCoro::Task<> t = loadListing(false);
        if (loading)
            *loading = std::move(t);
        return Up::folder;
    }
    // The id is copied because close() clears m_open, and listeners hear of the closing only once
    // the state is reset.
    const QString id = m_open->id;
    close();
    Q_EMIT closed(id);
    return Up::closed;
}

void TvMediaBrowser::activate(int index) {
    if (!m_open || index < 0 || index >= m_model.count())
        return;
    // Copied, not referenced: the action may replace the model's entries while it still needs this
    // one.
    const TvServerEntry entry = m_model.entries()[index];
    // A host with openEntry handles every activation, folders included; without it folders still
    // open, and files do nothing.
    if (m_host.openEntry) {
        m_host.openEntry(entry);
    } else if (entry.isFolder) {
        QCoro::Task<> t = enterFolder(entry);
    }
}

void TvMediaBrowser::hold(int index) {
    if (!m_open || index < 0 || index >= m_model.count() || !m_host.entryOptions)
        return;
    // Rows without options have no hold at all; this guards a press that raced a new listing.
    if (!m_model.data(m_model.index(index), TvMediaEntryModel::HoldableRole).toBool())
        return;
    m_host.entryOptions(m_model.entries()[index]);
}

void TvMediaBrowser::retry() {
    // At the top the inside or outside address is chosen anew.
    QCoro::Task<> t = loadListing(m_crumbs.isEmpty());
}

void TvMediaBrowser::toggleView() {
    SettingsStore *s = loadedSettings();
    if (!s)
        return;
    s->setHomeMediaGrid(!s->homeMediaGrid());
    // Marks the redraw as a switch of view until the next load clears it.
    m_viewToggled = true;
    Q_EMIT changed();
}

}  // namespace vexo
