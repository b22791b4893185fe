/*
 * Turns the download service's items into the rows of the Downloads page, keeps those rows current
 * and starts playback of finished copies. Notifications funnel into one queued rebuild, which
 * groups the items by account and state and hands a complete row list to the list model; the model
 * works out the row signals from the difference. Progress reports take a shorter path that
 * recomputes single rows, using the placement flags the last rebuild stored in m_places. The last
 * rebuild also leaves the group of removed accounts in m_removed, and playback consults it to
 * choose between opening the file itself and going through the catalog.
 */
#include "ui/downloads/downloads_screen.h"

#include "core/clock.h"
#include "core/text_helpers.h"
#include "data/stores/profile_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "features/media/tv_media_resume.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/netplayer/network_player_screen.h"
#include "ui/offline/offline_button.h"
#include "ui/pin/adult_pin.h"
#include "ui/sheets/app_sheet.h"
#include "ui/widgets/account_bound.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace vexo {

namespace {

QString u8(const char *text) { return QString::fromUtf8(text); }

QString pick(bool turkish, const char *en, const char *tr) { return QString::fromUtf8(turkish ? tr : en); }

// The clamp keeps an out-of-range fraction within 0 to 100. Rounding is to the nearest whole, so
// 0.456 gives "46" and 0.996 already gives "100".
QString percent(double fraction) { return QString::number(qRound(std::clamp(fraction, 0.0, 1.0) * 100)); }

// The position in this table is the role minus KindRole, so the order must follow the role enum
// exactly.
const char *const kRoleNames[] = {"kind",      "key",        "text",      "title",      "sub",       "statusLine",
                                  "statusError", "extra",    "fraction",  "bar",        "indeterminate", "image",
                                  "watched",   "playable",   "showMove",  "canUp",      "canDown",   "showPause",
                                  "showResume", "showRetry", "downloadId", "profileId", "switchText"};
// Checks the count alone: two names in swapped places would still compile and give QML the wrong
// values.
static_assert(std::size(kRoleNames) == DownloadsListModel::RoleEnd - DownloadsListModel::KindRole);

// Sizes values for the full role range at once, which lets set() write to a role by index. Roles
// that are not set stay invalid variants. The kind and the key sit at offsets 0 and 1, as in
// kRoleNames.
DownloadsListModel::Entry lineEntry(const QString &kind, const QString &key, const QString &text) {
    DownloadsListModel::Entry e;
    e.key = key;
    e.values.resize(DownloadsListModel::RoleEnd - DownloadsListModel::KindRole);
    e.values[0] = kind;
    e.values[1] = key;
    e.values[DownloadsListModel::TextRole - DownloadsListModel::KindRole] = text;
    return e;
}

// Does no bounds check: the entry must come from lineEntry and the role must lie from KindRole up
// to, but not including, RoleEnd.
void set(DownloadsListModel::Entry &e, int role, QVariant v) { e.values[role - DownloadsListModel::KindRole] = std::move(v); }

// Capitals depend on the language (Turkish i becomes İ), so the text and the language code are
// chosen by the same flag.
QString headerText(bool turkish, const char *en, const char *tr) {
    return upperFor(turkish ? QStringLiteral("tr") : QStringLiteral("en"), pick(turkish, en, tr));
}

// The page lists failed downloads right after the running one, where they ask for a decision,
// and ones going to a server last; the queue's own order ranks them otherwise.
int pageRank(OfflineStatus s) {
    switch (s) {
    case OfflineStatus::running: return 0;
    case OfflineStatus::failed: return 1;
    case OfflineStatus::queued: return 2;
    case OfflineStatus::paused: return 3;
    case OfflineStatus::done: return 4;
    case OfflineStatus::uploading: return 5;
    }
    // Reached only by a value outside the listed states, which then sorts last.
    return 6;
}

// Within a state the queue's order stays (queue order for queued ones, newest first else).
QList<OfflineItem> pageOrder(QList<OfflineItem> items) {
    // For example queued A, failed B, running C, queued D becomes C, B, A, D: the two queued items
    // keep their order relative to each other.
    std::stable_sort(items.begin(), items.end(),
                     [](const OfflineItem &a, const OfflineItem &b) { return pageRank(a.status) < pageRank(b.status); });
    return items;
}

}  // namespace

// q is the queue position, r the ready-made remaining time and tr selects Turkish. The second
// value of the result marks an error, and only the failed cases set it.
DownloadStatusLine downloadStatusLine(const OfflineItem &i, bool orphan, int q, const QString &r, bool tr) {
    using S = OfflineStatus;
    const QString dstN = i.destName;
    // Only the states that would still have to download are replaced for an orphan. A finished
    // orphan falls through and shows its size and remaining time like the others.
    if (orphan && (i.status == S::queued || i.status == S::paused))
        return {pick(tr, "Can't continue: its IPTV account was removed", "Devam edemez: IPTV hesabı silindi")};
    switch (i.status) {
    case S::queued:
        // Position 3 reads "In queue · #3" in English and "Sırada · 3." in Turkish.
        return {tr ? u8("Sırada · ") + QString::number(q) + u8(".") : u8("In queue · #") + QString::number(q)};
    case S::running:
        // Turkish puts the percent sign before the number, so the line is assembled separately for
        // each language: "%46" against "46%".
        return {tr ? u8("İndiriliyor %") + percent(i.progress) : u8("Downloading ") + percent(i.progress) + u8("%")};
    case S::uploading:
        // Without a name for the destination the text falls back to a plain "server".
        if (dstN.isEmpty())
            return {tr ? u8("Sunucuya yükleniyor · %") + percent(i.uploadProgress)
                       : u8("Uploading to server · ") + percent(i.uploadProgress) + u8("%")};
        return {tr ? dstN + u8(" sunucusuna yükleniyor · %") + percent(i.uploadProgress)
                   : u8("Uploading to ") + dstN + u8(" · ") + percent(i.uploadProgress) + u8("%")};
    case S::paused:
        return {pick(tr, "Paused", "Duraklatıldı")};
    case S::failed:
        // A failure without a destination is a failed download; with one, it is the upload to the
        // server that failed, and the text offers the retry that rowEntry enables under the same
        // condition.
        if (!i.destId)
            return {pick(tr, "Download failed.", "İndirme başarısız."), true};
        if (i.uploadError == QLatin1String("http-507"))
            return {pick(tr, "The server is full · retry", "Sunucu dolu · tekrar dene"), true};
        return {pick(tr, "Server upload failed · retry", "Sunucuya yükleme başarısız · tekrar dene"), true};
    case S::done: {
        // A copy saved to a server shows no countdown, and rowEntry passes an empty remaining time
        // for it.
        if (i.destId)
            return {tr ? dstN + u8(" sunucusuna kaydedildi") : u8("Saved to ") + dstN};
        const QString left = tr ? r + u8(" sonra silinecek") : u8("Deleted in ") + r;
        // With no byte count of at least 1 the size is left out and the countdown stands alone.
        return {i.bytes >= 1 ? formatBytes(i.bytes) + u8(" · ") + left : left};
    }
    }
    return {};
}

// Turkish gets the bare number because the sentences built around it add "gün" themselves. English
// gets the unit here, since it changes with the count: "1 day", "7 days".
QString retentionText(int days, bool turkish) {
    if (turkish)
        return QString::number(days);
    return days == 1 ? QStringLiteral("1 day") : QString::number(days) + QStringLiteral(" days");
}

// ---- the list --------------------------------------------------------------------------------

QVariant DownloadsListModel::data(const QModelIndex &index, int role) const { return value(index.row(), role); }

// A row or role out of range gives an invalid variant, which also covers the row -1 of an invalid
// index.
QVariant DownloadsListModel::value(int row, int role) const {
    if (row < 0 || row >= m_entries.size() || role < KindRole || role >= RoleEnd)
        return {};
    return m_entries[row].values.value(role - KindRole);
}

// Gives the first row with the key, or -1 when there is none.
int DownloadsListModel::indexOf(const QString &key) const {
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key == key)
            return i;
    return -1;
}

QHash<int, QByteArray> DownloadsListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int r = KindRole; r < RoleEnd; ++r)
        names.insert(r, kRoleNames[r - KindRole]);
    return names;
}

// Changes the rows step by step instead of resetting the model, so a view can keep its delegates
// for rows that stay. Rows are matched by key, which must be unique within next, because surplus
// rows past its end are not trimmed. For example A B C with next C A D: B is removed, C moves to
// the front, A is compared in place and D is inserted.
void DownloadsListModel::apply(QList<Entry> next) {
    QSet<QString> wanted;
    for (const Entry &e : next)
        wanted.insert(e.key);
    // Runs from the end so that a removal does not shift the indexes still to be visited.
    for (int i = int(m_entries.size()) - 1; i >= 0; --i)
        if (!wanted.contains(m_entries[i].key)) {
            beginRemoveRows({}, i, i);
            m_entries.removeAt(i);
            endRemoveRows();
        }
    // Before each turn the rows above i already match next, so a row for the wanted key can only
    // be at i or below it.
    for (int i = 0; i < next.size(); ++i) {
        Entry &want = next[i];
        if (i < m_entries.size() && m_entries[i].key == want.key) {
            replace(i, std::move(want));
            continue;
        }
        int from = -1;
        for (int j = i + 1; j < m_entries.size(); ++j)
            if (m_entries[j].key == want.key) {
                from = j;
                break;
            }
        // The source always lies below the target, so i means the same place to beginMoveRows and
        // to the list's move. The wanted entry has not been moved from at this point, so the
        // repeated turn can still match and use it.
        if (from >= 0) {
            beginMoveRows({}, from, from, {}, i);
            m_entries.move(from, i);
            endMoveRows();
            --i;  // compare its values on the next turn
            continue;
        }
        beginInsertRows({}, i, i);
        m_entries.insert(i, std::move(want));
        endInsertRows();
    }
}

// Replaces the values but not the key, so want must describe the same row. Only roles whose value
// differs are reported: a running download going from 45 to 46 percent signals its status line and
// its fraction, and equal values signal nothing.
void DownloadsListModel::replace(int row, Entry want) {
    if (row < 0 || row >= m_entries.size())
        return;
    QList<int> roles;
    for (int r = 0; r < want.values.size(); ++r)
        if (m_entries[row].values.value(r) != want.values[r])
            roles << KindRole + r;
    if (roles.isEmpty())
        return;
    // The values are stored before the signal because views read them back while handling it.
    m_entries[row].values = std::move(want.values);
    Q_EMIT dataChanged(index(row), index(row), roles);
}

// A replaceable function: playCopy and playFile both ask for the PIN through it, so another prompt
// can be put in without changing them.
std::function<QCoro::Task<bool>(QQuickItem *, QString)> DownloadsScreenModel::askPin = [](QQuickItem *context, QString prompt) {
    return askAdultPin(context, std::move(prompt));
};

// ---- the page --------------------------------------------------------------------------------

DownloadsScreenModel::DownloadsScreenModel(QObject *parent) : QObject(parent) {
    setServices(AppState::instance(), DownloadService::instance(), AdultLock::instance());
}

DownloadsScreenModel::~DownloadsScreenModel() = default;

// Can be called again to change the services. Each of the three may be null, and the page then
// does without what it provides.
void DownloadsScreenModel::setServices(AppState *app, DownloadService *downloads, AdultLock *lock) {
    // The old links go first; otherwise the previous services would keep triggering rebuilds of a
    // page that no longer reads from them.
    for (const auto &l : std::as_const(m_links))
        disconnect(l);
    m_links.clear();
    m_app = app;
    m_downloads = downloads;
    m_lock = lock;
    m_bound = std::make_unique<AccountBound>(app);
    m_bound->setListens({QStringLiteral("history")});
    m_links << connect(m_bound.get(), &AccountBound::rebuild, this, &DownloadsScreenModel::scheduleRebuild);
    m_links << connect(m_bound.get(), &AccountBound::accountChanged, this, &DownloadsScreenModel::scheduleRebuild);
    m_bound->start();
    if (m_downloads) {
        // Only notes which row moved. The redraw waits for the service's changed signal, where
        // onDownloadsChanged uses up the flag, so this relies on progressed being emitted before
        // changed.
        m_links << connect(m_downloads, &DownloadService::progressed, this, [this](const QString &id) {
            m_progressed.insert(id);
            m_progressOnly = true;
        });
        m_links << connect(m_downloads, &DownloadService::changed, this, &DownloadsScreenModel::onDownloadsChanged);
    }
    if (m_lock)
        m_links << connect(m_lock, &AdultLock::changed, this, &DownloadsScreenModel::scheduleRebuild);
    if (m_app) {
        m_links << connect(m_app, &AppState::stateChanged, this, &DownloadsScreenModel::scheduleRebuild);
        m_links << connect(m_app, &AppState::catalogChanged, this, &DownloadsScreenModel::scheduleRebuild);
        // Profiles are read only once settings exist; rebuild and switchTo keep to the same
        // condition.
        if (m_app->hasSettings())
            m_links << connect(&m_app->profiles(), &ProfileStore::changed, this, &DownloadsScreenModel::scheduleRebuild);
    }
    if (UiLanguage *lang = UiLanguage::instance())
        m_links << connect(lang, &UiLanguage::changed, this, &DownloadsScreenModel::scheduleRebuild);
    // Runs directly rather than queued, so the rows already match the new services when this
    // returns.
    rebuild();
}

void DownloadsScreenModel::setView(QQuickItem *v) {
    if (v == m_view)
        return;
    m_view = v;
    Q_EMIT viewChanged();
}

// A context set in m_ctx takes precedence over the one looked up from the view.
ShellCtx DownloadsScreenModel::ctx() const { return m_ctx ? m_ctx : shellContextFor(m_view); }

bool DownloadsScreenModel::turkish() const { return isTurkish(UiLanguage::instance()->l10n()); }

int DownloadsScreenModel::days() const { return m_downloads ? m_downloads->retentionDays() : DownloadService::kDefaultTtlDays; }

bool DownloadsScreenModel::queuePaused() const { return m_downloads && m_downloads->queuePaused(); }

QString DownloadsScreenModel::title() const { return pick(turkish(), "Downloads", "İndirilenler"); }

// Names what a press will do, not the present state: a paused queue reads "Resume queue".
QString DownloadsScreenModel::queueButtonText() const {
    return queuePaused() ? pick(turkish(), "Resume queue", "Kuyruğu sürdür") : pick(turkish(), "Pause queue", "Kuyruğu duraklat");
}

QString DownloadsScreenModel::infoTitle() const { return pick(turkish(), "Watch on the plane", "Uçakta izleyin"); }

QString DownloadsScreenModel::infoText() const {
    const bool tr = turkish();
    if (tr)
        return u8("Uçağa binmeden film ve bölümleri indirin, internetsiz izleyin. Her indirme tamamlandıktan ") +
               retentionText(days(), true) + u8(" gün sonra otomatik silinir ve yalnız uygulamanın içinde kalır.");
    return u8("Download movies and episodes before you board and watch them without internet. Each download is deleted "
              "automatically ") +
           retentionText(days(), false) + u8(" after it finishes and stays inside the app.");
}

// Empty while the queue is not paused.
QString DownloadsScreenModel::heldNote() const {
    return queuePaused() ? pick(turkish(), "Queue paused — nothing downloads until you resume it.",
                                "Kuyruk duraklatıldı — sürdürene kadar hiçbir şey inmez.")
                         : QString();
}

QString DownloadsScreenModel::footerText() const {
    if (turkish())
        return u8("Yalnız izleme hakkınız olan içerikleri indirin. İndirdiklerinizden siz sorumlusunuz; kopyalar bu "
                  "uygulamada kalır ve ") +
               retentionText(days(), true) + u8(" gün sonra silinir.");
    return u8("Download only content you are entitled to watch. You are responsible for what you download; copies stay in "
              "this app and are deleted after ") +
           retentionText(days(), false) + u8(".");
}

QString DownloadsScreenModel::emptyTitle() const { return pick(turkish(), "Nothing downloaded yet", "Henüz bir şey indirilmedi"); }

QString DownloadsScreenModel::emptyMessage() const {
    return pick(turkish(), "Nothing downloaded yet. Tap \"Download for Flight Mode\" on a movie or an episode.",
                "Henüz indirme yok. Bir film ya da bölümde \"Uçak Modu için indir\"e dokunun.");
}

// Drops the copies the lock does not want listed, then sorts the rest. Without a lock nothing is
// dropped.
QList<OfflineItem> DownloadsScreenModel::shown(QList<OfflineItem> items) const {
    if (!m_lock)
        return pageOrder(std::move(items));
    AdultLock *lock = m_lock;
    items.removeIf([lock](const OfflineItem &i) {
        // An item not marked adult is passed as unknown rather than as not adult, so the lock gets
        // no claim either way. The other lock queries here do the same.
        return !lock->listsCopy(i.profileId, i.itemKey, i.adult ? std::optional<bool>(true) : std::nullopt);
    });
    return pageOrder(std::move(items));
}

// Concerns playing, whereas shown() concerns listing: a copy can be listed and still ask for the
// PIN. Without a lock it is never asked.
bool DownloadsScreenModel::asksPin(const OfflineItem &i) const {
    return m_lock && m_lock->guardsCopy(i.profileId, i.itemKey, i.adult ? std::optional<bool>(true) : std::nullopt);
}

// Reads the item afresh from the service, since the rows may lag behind it until the queued redraw
// has run.
std::optional<OfflineItem> DownloadsScreenModel::find(const QString &id) const {
    return m_downloads ? m_downloads->byId(id) : std::nullopt;
}

void DownloadsScreenModel::scheduleRebuild() {
    // A burst of notifications (progress of several downloads) makes one rebuild.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // The call is queued with the page as its context, so Qt drops it if the page is destroyed
    // first. rebuild clears the flag at its start, so a notification that comes during the rebuild
    // can queue another.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void DownloadsScreenModel::onDownloadsChanged() {
    // A progress report redraws its row alone; anything else the whole page.
    if (std::exchange(m_progressOnly, false))
        scheduleRowUpdates();
    else
        scheduleRebuild();
}

void DownloadsScreenModel::scheduleRowUpdates() {
    // A pending rebuild redraws these rows anyway, so no row update is queued beside it.
    if (m_rebuildPending || m_rowsPending)
        return;
    m_rowsPending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_rowsPending = false;
        // A rebuild may have been scheduled while this call waited in the queue. It then covers
        // the rows and clears the collected ids.
        if (!m_rebuildPending)
            updateRows();
    }, Qt::QueuedConnection);
}

void DownloadsScreenModel::updateRows() {
    // Takes the collected ids and leaves an empty set for later reports.
    const QSet<QString> ids = std::exchange(m_progressed, {});
    for (const QString &id : ids) {
        const auto place = m_places.constFind(id);
        if (place == m_places.constEnd())
            continue;  // not listed (a guarded copy)
        const std::optional<OfflineItem> item = find(id);
        const int row = m_rows.indexOf(QStringLiteral("row:") + id);
        // The download is gone or its row is not where the last rebuild put it, so the layout is
        // out of date. The ids not yet handled can be dropped, because the rebuild redraws all
        // rows.
        if (!item || row < 0) {
            scheduleRebuild();
            return;
        }
        // The placement flags depend on neighbouring rows and on the group, which a single item
        // does not tell, so the ones from the last rebuild are used again.
        m_rows.replace(row, rowEntry(*item, place->canUp, place->canDown, place->orphan, place->playableHere));
    }
}

// Computes the complete row for one download. rebuild and updateRows both use it, so the same
// state gives equal values and replace finds no false differences. orphan means the item's account
// is not among the known profiles; playableHere means it belongs to the active account.
DownloadsListModel::Entry DownloadsScreenModel::rowEntry(const OfflineItem &i, bool canUp, bool canDown, bool orphan,
                                                         bool playableHere) const {
    using S = OfflineStatus;
    using M = DownloadsListModel;
    const bool tr = turkish();
    const qint64 now = Clock::nowMs();
    M::Entry e = lineEntry(QStringLiteral("row"), QStringLiteral("row:") + i.id, {});
    // Falls back to 1 when the service gives no position.
    const int q = m_downloads ? m_downloads->queuePosition(i).value_or(1) : 1;
    // Only a finished local copy expires, so the countdown is worked out for that case alone, from
    // the current retention days.
    const QString remaining = i.status == S::done && !i.destId
                                  ? formatRemaining(UiLanguage::instance()->l10n(), i.expiresAtMs(days()), now)
                                  : QString();
    const DownloadStatusLine line = downloadStatusLine(i, orphan, q, remaining, tr);
    set(e, M::TitleRole, i.title);
    set(e, M::SubRole, i.subLine);
    set(e, M::StatusRole, line.text);
    set(e, M::StatusErrorRole, line.error);
    QString extra;
    // Names the destination only while the item waits; during the upload the status line already
    // names it.
    if (i.status == S::queued && i.destId && !i.destName.isEmpty())
        extra = tr ? i.destName + u8(" sunucusuna") : u8("To ") + i.destName;
    set(e, M::ExtraRole, extra);
    const double value = i.status == S::uploading ? i.uploadProgress : i.progress;
    // A paused download has a bar only if something arrived: paused at 0.3 shows one, paused at 0
    // does not. A running one at 0 shows the bar as indeterminate.
    const bool bar = i.status == S::running || i.status == S::uploading || (i.status == S::paused && i.progress > 0);
    set(e, M::ProgressRole, std::clamp(value, 0.0, 1.0));
    set(e, M::BarRole, bar);
    set(e, M::IndeterminateRole, bar && value <= 0);
    set(e, M::ImageRole, i.picture);
    // An orphan is played straight from its file, so the existence of the file decides. Other rows
    // need the active account, a finished download and no server destination.
    const bool playable = orphan ? m_downloads && m_downloads->fileOf(i).has_value()
                                 : playableHere && i.status == S::done && !i.destId;
    set(e, M::PlayableRole, playable);
    // The store asked is the app's current one, so rows of other accounts and orphans get no
    // watched mark.
    const UserStore *user = m_app ? m_app->user() : nullptr;
    set(e, M::WatchedRole, playableHere && !orphan && i.status == S::done && user && user->isWatched(i.key));
    // Orphans get no move, pause or resume. Retry is decided apart from this, by a failed upload
    // alone.
    const bool live = !orphan && !(i.status == S::failed && !i.destId);
    set(e, M::ShowMoveRole, live && i.status == S::queued);
    set(e, M::CanUpRole, canUp);
    set(e, M::CanDownRole, canDown);
    set(e, M::ShowPauseRole, live && (i.status == S::running || i.status == S::queued));
    set(e, M::ShowResumeRole, live && i.status == S::paused);
    set(e, M::ShowRetryRole, i.status == S::failed && i.destId.has_value());
    set(e, M::DownloadIdRole, i.id);
    set(e, M::ProfileIdRole, i.profileId);
    return e;
}

// Collects three groups: the active account's items in state sections, those of the other known
// accounts, and those whose account is no longer known. Clearing the collected progress is right
// here because all rows are computed anew.
void DownloadsScreenModel::rebuild() {
    m_rebuildPending = false;
    m_progressed.clear();
    m_places.clear();
    using S = OfflineStatus;
    QList<DownloadsListModel::Entry> next;
    const bool tr = turkish();
    // Records the placement along with the row, so that updateRows can later compute the same row
    // without the grouping.
    const auto placedRow = [this](const OfflineItem &i, bool canUp, bool canDown, bool orphan, bool playableHere) {
        m_places.insert(i.id, RowPlace{canUp, canDown, orphan, playableHere});
        return rowEntry(i, canUp, canDown, orphan, playableHere);
    };
    const std::optional<Profile> active = m_app ? m_app->active() : std::nullopt;
    QList<OfflineItem> mine;
    QList<std::pair<Profile, QList<OfflineItem>>> others;
    QList<OfflineItem> removed;
    if (m_downloads) {
        if (active)
            mine = shown(m_downloads->itemsFor(active->id()));
        // Must end up holding all known accounts, even those with no downloads, because whatever
        // lies outside it is listed as belonging to a removed account.
        QStringList ids;
        if (m_app && m_app->hasSettings()) {
            for (const Profile &p : m_app->profiles().profiles()) {
                ids << p.id();
                if (active && p.id() == active->id())
                    continue;
                QList<OfflineItem> theirs = shown(m_downloads->itemsFor(p.id()));
                if (!theirs.isEmpty())
                    others.append({p, std::move(theirs)});
            }
        }
        // Without settings the loop above does not run, and the active account's own downloads
        // would otherwise also turn up as removed.
        if (active)
            ids << active->id();
        removed = shown(m_downloads->itemsOutside(ids));
    }
    // Kept for play(), which uses it to recognise orphans and as the playlist for them.
    m_removed = removed;

    // The active group in its state sections.
    QList<OfflineItem> uploading, transfer, paused, ready;
    // The items arrive sorted by pageRank and keep that order inside a section: running before
    // queued in the transfer section, failed before done in the ready one.
    for (const OfflineItem &i : std::as_const(mine)) {
        switch (i.status) {
        case S::uploading: uploading << i; break;
        case S::running:
        case S::queued: transfer << i; break;
        case S::paused: paused << i; break;
        case S::done:
        case S::failed: ready << i; break;
        }
    }
    // Adds a header and its rows, or nothing when the section is empty. Only a section with moves
    // set gives its rows up and down flags.
    const auto section = [&](const char *key, const char *en, const char *trText, const QList<OfflineItem> &rows, bool moves) {
        if (rows.isEmpty())
            return;
        next << lineEntry(QStringLiteral("header"), QStringLiteral("header:") + QLatin1String(key), headerText(tr, en, trText));
        // Positions of the queued rows alone, so that a running row does not count as a neighbour.
        // With running, queued, queued this holds 1 and 2: the first row cannot move, the second
        // only down and the third only up.
        QList<int> queuedAt;
        for (int k = 0; k < rows.size(); ++k)
            if (rows[k].status == S::queued)
                queuedAt << k;
        for (int k = 0; k < rows.size(); ++k) {
            const int place = moves ? int(queuedAt.indexOf(k)) : -1;
            next << placedRow(rows[k], place > 0, place >= 0 && place < queuedAt.size() - 1, false, true);
        }
    };
    section("uploading", "Uploading to Server", "Sunucuya Yükleniyor", uploading, false);
    section("transfer", "Downloading and in Queue", "İndiriliyor ve Sırada", transfer, true);
    section("paused", "Paused", "Duraklatılanlar", paused, false);
    section("ready", "Ready to Watch Offline", "İnternetsiz İzlemeye Hazır", ready, false);

    if (!others.isEmpty()) {
        next << lineEntry(QStringLiteral("header"), QStringLiteral("header:others"),
                          headerText(tr, "From Other IPTV Accounts", "Diğer IPTV Hesaplarından"));
        next << lineEntry(QStringLiteral("note"), QStringLiteral("note:others"),
                          pick(tr, "Open the account they were downloaded with to play them.",
                               "Oynatmak için indirildikleri hesaba geçin."));
        for (const auto &[profile, rows] : std::as_const(others)) {
            // The count is taken after the lock's filter, so it matches the rows listed below it.
            // The profile id is what switchTo needs.
            DownloadsListModel::Entry account = lineEntry(QStringLiteral("account"), QStringLiteral("account:") + profile.id(),
                                                          profile.name() + u8(" · ") + QString::number(rows.size()));
            set(account, DownloadsListModel::ProfileIdRole, profile.id());
            set(account, DownloadsListModel::SwitchTextRole,
                tr ? profile.name() + u8(" hesabına geç") : u8("Switch to ") + profile.name());
            next << account;
            for (const OfflineItem &i : rows)
                next << placedRow(i, false, false, false, false);
        }
    }
    if (!removed.isEmpty()) {
        next << lineEntry(QStringLiteral("header"), QStringLiteral("header:removed"),
                          headerText(tr, "From Removed IPTV Accounts", "Silinen IPTV Hesaplarından"));
        next << lineEntry(QStringLiteral("note"), QStringLiteral("note:removed"),
                          pick(tr,
                               "The IPTV account these were downloaded with is no longer on this device. You can still watch "
                               "or delete them.",
                               "Bunları indirdiğiniz IPTV hesabı artık bu cihazda yok. Yine de izleyebilir ya da silebilirsiniz."));
        for (const OfflineItem &i : std::as_const(removed))
            next << placedRow(i, false, false, true, false);
    }
    // Judged after the filter: if only hidden copies exist, the page counts as empty.
    m_empty = mine.isEmpty() && others.isEmpty() && removed.isEmpty();
    // The rows are in place before changed is emitted, so whoever reacts to it reads the new list
    // and the new empty state.
    m_rows.apply(std::move(next));
    Q_EMIT changed();
}

// ---- actions ---------------------------------------------------------------------------------

void DownloadsScreenModel::toggleQueue() {
    if (m_downloads)
        m_downloads->setQueuePaused(!m_downloads->queuePaused());
}

// Like the other queue actions this only asks the service; the rows follow when its changed signal
// arrives.
void DownloadsScreenModel::moveUp(const QString &id) {
    if (m_downloads)
        m_downloads->move(id, -1);
}

void DownloadsScreenModel::moveDown(const QString &id) {
    if (m_downloads)
        m_downloads->move(id, +1);
}

void DownloadsScreenModel::pause(const QString &id) {
    if (m_downloads)
        m_downloads->pause(id);
}

void DownloadsScreenModel::resume(const QString &id) {
    if (m_downloads)
        m_downloads->resume(id);
}

// Repeats the upload, not the download, which is why rowEntry shows retry only for items with a
// destination.
void DownloadsScreenModel::retry(const QString &id) {
    if (m_downloads)
        m_downloads->retryUpload(id);
}

void DownloadsScreenModel::remove(const QString &id) {
    ShellCtx c = ctx();
    if (!c || !m_downloads)
        return;
    // Becomes null if the service is destroyed while the question is open, and the answer is then
    // ignored.
    QPointer<DownloadService> downloads = m_downloads;
    const bool tr = turkish();
    // The lambda captures nothing and takes all it needs as parameters by value. Parameters are
    // copied into the coroutine's frame, while captures would die with the temporary lambda at the
    // first suspension. It does not touch the page, so the page may close meanwhile.
    [](ShellCtx c, QPointer<DownloadService> downloads, QString id, bool tr) -> QCoro::Task<> {
        const bool yes = co_await c->confirm(pick(tr, "Delete download?", "İndirme silinsin mi?"),
                                             pick(tr, "You can download it again later.", "Daha sonra yeniden indirebilirsiniz."),
                                             pick(tr, "Delete", "Sil"), pick(tr, "No", "Hayır"), true);
        if (yes && downloads)
            downloads->remove(id);
    }(c, downloads, id, tr);
}

// An id that matches no known profile does nothing.
void DownloadsScreenModel::switchTo(const QString &profileId) {
    if (!m_app || !m_app->hasSettings())
        return;
    for (const Profile &p : m_app->profiles().profiles())
        if (p.id() == profileId) {
            m_app->openProfile(p);
            return;
        }
}

void DownloadsScreenModel::play(const QString &id) {
    const std::optional<OfflineItem> item = find(id);
    if (!item)
        return;
    // An orphan has no account whose catalog could resolve it, so it plays from its file with the
    // whole removed group as playlist. Everything else goes through playCopy.
    for (const OfflineItem &r : std::as_const(m_removed))
        if (r.id == id) {
            playFile(*item, m_removed);
            return;
        }
    playCopy(*item);
}

// Finds the catalog item for a download and rebuilds its episode from the stored JSON. Gives
// nothing when there is no catalog or the item is not in it.
std::optional<VodTarget> DownloadsScreenModel::targetFor(const OfflineItem &i, const Catalog *catalog, const UserStore *user) {
    const ItemPtr item = catalog ? catalog->item(i.itemKey) : nullptr;
    if (!item)
        return std::nullopt;
    std::optional<Episode> episode;
    if (i.episode.is_object()) {
        const Json &ep = i.episode;
        // Accepts strings and integers, so an id stored as 123 or as "123" gives the same text. An
        // absent key or another type gives an empty string.
        const auto text = [&](const char *k) -> QString {
            const auto it = ep.find(k);
            if (it == ep.end())
                return {};
            if (it->is_string())
                return QString::fromStdString(it->get<std::string>());
            if (it->is_number_integer())
                return QString::number(it->get<qint64>());
            return {};
        };
        // Anything absent or not a number counts as 1, including a number stored as text.
        const auto whole = [&](const char *k) {
            const auto it = ep.find(k);
            return it != ep.end() && it->is_number() ? int(it->get<double>()) : 1;
        };
        Episode e;
        e.id = text("id");
        e.season = whole("season");
        e.episodeNum = whole("number");
        e.title = text("title");
        e.containerExtension = text("ext").isEmpty() ? QStringLiteral("mp4") : text("ext");
        episode = e;
    }
    qint64 start = 0;
    if (user) {
        // Progress is stored under "ep:" plus the id for an episode and under the item's own key
        // otherwise.
        const QString key = episode ? QStringLiteral("ep:") + episode->id : item->key;
        // Playback starts from the beginning when the saved position does not exceed the resume
        // minimum or the title was finished.
        if (const std::optional<Progress> p = user->progress(key); p && p->position > Progress::kResumeMinMs && !p->finished())
            start = p->position;
    }
    VodTarget t;
    t.item = item;
    t.episode = episode;
    t.startMs = start;
    return t;
}

// Builds the playlist of finished local copies around the tapped one. With A done, B queued, C
// guarded and D tapped, it keeps A and D and starts at index 1.
std::optional<VodQueue> DownloadsScreenModel::queueFor(const QList<OfflineItem> &items, const OfflineItem &tapped,
                                                       const Catalog *catalog, const UserStore *user, AdultLock *lock) {
    auto kept = std::make_shared<std::vector<VodQueueItem>>();
    int at = -1;
    for (const OfflineItem &i : items) {
        if (i.status != OfflineStatus::done || i.destId)
            continue;
        const bool isTapped = i.id == tapped.id;
        // Guarded neighbours are left out so that playback cannot run on into them. The tapped
        // item is exempt because playCopy has already asked for its PIN.
        if (!isTapped && lock && lock->guardsCopy(i.profileId, i.itemKey, i.adult ? std::optional<bool>(true) : std::nullopt))
            continue;
        const std::optional<VodTarget> t = targetFor(i, catalog, user);
        if (!t)
            continue;
        // Read before the push, when the size equals the index the item is about to get.
        if (isTapped)
            at = int(kept->size());
        kept->push_back(VodQueueItem{t->item, t->episode});
    }
    // The tapped item itself did not qualify, so there is no playlist to start from.
    if (at < 0)
        return std::nullopt;
    return VodQueue(std::move(kept), at);
}

// The item is taken by value because the coroutine outlives the call that started it. The catalog
// pointer is held in a local for the same reason, across the PIN prompt.
QCoro::Task<> DownloadsScreenModel::playCopy(OfflineItem item) {
    QPointer<DownloadsScreenModel> self(this);
    ShellCtx c = ctx();
    if (!c)
        co_return;
    const bool tr = turkish();
    const CatalogPtr catalog = m_app ? m_app->catalog() : nullptr;
    const std::optional<VodTarget> target = targetFor(item, catalog.get(), m_app ? m_app->user() : nullptr);
    const QString gone = pick(tr, "This title is no longer in your list.", "Bu içerik artık listenizde yok.");
    // Checked before the PIN, so nobody enters it for a title that cannot be opened.
    if (!target) {
        c->toast(gone, true);
        co_return;
    }
    if (asksPin(item)) {
        const bool granted = co_await askPin(m_view, pick(tr, "Enter the PIN for adult content.", "Yetişkin içerik için PIN'i girin."));
        // The page or its context may have gone while the prompt was open; self is tested before
        // any member is used again.
        if (!granted || !self || !c->mounted())
            co_return;
    }
    VodTarget t = *target;
    // Uses the service's own list, not the page's filtered one; queueFor does the leaving out.
    // Without an active account the title plays alone.
    if (const std::optional<Profile> active = m_app ? m_app->active() : std::nullopt; active && m_downloads)
        t.queue = queueFor(m_downloads->itemsFor(active->id()), item, catalog.get(), m_app->user(), m_lock);
    PageRoute r{QString::fromLatin1(route::player), {}, {}, std::nullopt, false};
    r.vod = std::make_shared<const VodTarget>(std::move(t));
    c->push(std::move(r));
}

// Plays a copy of a removed account directly from disk. Both arguments are copies, so a rebuild
// that replaces m_removed during a prompt does not alter the playlist.
QCoro::Task<> DownloadsScreenModel::playFile(OfflineItem item, QList<OfflineItem> removed) {
    QPointer<DownloadsScreenModel> self(this);
    ShellCtx c = ctx();
    if (!c || !m_downloads)
        co_return;
    QPointer<DownloadService> downloads = m_downloads;
    const bool tr = turkish();
    const std::optional<QString> file = downloads->fileOf(item);
    if (!file) {
        c->toast(pick(tr, "This title is no longer in your list.", "Bu içerik artık listenizde yok."), true);
        co_return;
    }
    const auto fileTitle = [](const OfflineItem &i) { return i.subLine.isEmpty() ? i.title : i.title + u8(" · ") + i.subLine; };
    // The resume point is tied to the download's id, as in "offline:" plus the id, and so needs
    // neither an account nor a catalog.
    const auto orphanKey = [](const OfflineItem &i) { return QStringLiteral("offline:") + i.id; };
    if (asksPin(item)) {
        const bool granted = co_await askPin(m_view, pick(tr, "Enter the PIN for adult content.", "Yetişkin içerik için PIN'i girin."));
        if (!granted || !self || !c->mounted())
            co_return;
    }
    auto files = std::make_shared<std::vector<QueuedFile>>();
    int at = 0;
    for (const OfflineItem &i : std::as_const(removed)) {
        const bool isTapped = i.id == item.id;
        // Neighbours without a file or behind the PIN are skipped. The tapped one has passed both
        // checks above, so it is always added and at gets its index.
        if (!isTapped && (!downloads->fileOf(i) || asksPin(i)))
            continue;
        if (isTapped)
            at = int(files->size());
        QueuedFile f;
        f.id = i.id;
        f.title = fileTitle(i);
        f.resumeKey = orphanKey(i);
        // The path is looked up when the entry is reached, not now, so a copy deleted in the
        // meantime yields nothing instead of a stale path.
        f.resolve = [downloads, i](std::function<bool()>) -> QCoro::Task<std::optional<QString>> {
            co_return downloads ? downloads->fileOf(i) : std::nullopt;
        };
        files->push_back(std::move(f));
    }
    qint64 start = 0;
    if (TvMediaResume *resume = TvMediaResume::homeMediaResume()) {
        if (const std::optional<qint64> point = resume->resumeAt(orphanKey(item))) {
            // No answer means the question was dismissed and playback is called off; otherwise the
            // answer is the position to start from. Without a stored point nothing is asked and
            // playback starts at 0.
            const std::optional<qint64> answer = co_await askResume(m_view, fileTitle(item), *point);
            if (!answer || !self || !c->mounted())
                co_return;
            start = *answer;
        }
    }
    if (!self || !c->mounted())
        co_return;
    NetworkPlayerScreen screen;
    screen.url = *file;
    screen.title = fileTitle(item);
    screen.queue = FileQueue(files, at);
    screen.resumeKey = orphanKey(item);
    screen.startMs = start;
    QPointer<AdultLock> lock = m_lock;
    const QList<OfflineItem> group = removed;
    // Captures copies and a guarded pointer instead of the page, so it does not depend on the page
    // staying open. A null entry, or an id not in the group, is judged as the tapped item.
    screen.asksPin = [lock, group, item](const QueuedFile *entry) {
        if (!lock)
            return false;
        OfflineItem which = item;
        if (entry)
            for (const OfflineItem &i : group)
                if (i.id == entry->id)
                    which = i;
        return lock->guardsCopy(which.profileId, which.itemKey, which.adult ? std::optional<bool>(true) : std::nullopt);
    };
    co_await openNetworkPlayer(c, std::move(screen));
}

}  // namespace vexo
