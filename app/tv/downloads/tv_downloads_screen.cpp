/*
 * Keeps the rows of the TV's downloads page and carries out what the user does with them. Changes
 * in downloads, recordings, account, disks and adult lock lead to rebuild(), which sorts what may
 * be listed into sections and hands the lines to the row model; that model turns them into the
 * smallest set of removals, moves, inserts and role changes. A plain progress report takes a
 * shorter path and touches one row. Services are set first, then start() fills the gaps and
 * connects, and stop() undoes it. Actions are coroutines that keep a copy of their row and check
 * after a wait that the page still exists.
 */
#include "tv/downloads/tv_downloads_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "data/stores/profile_store.h"
#include "data/stores/progress.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "features/media/tv_media_resume.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "features/tv_downloads_adapter.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "tv/detail/tv_download_start.h"
#include "tv/downloads/tv_recording_rows.h"
#include "tv/player/tv_player_open.h"
#include "tv/shell/tv_root_model.h"
#include "tv/toolkit/tv_adult_pin.h"
#include "tv/toolkit/tv_watched.h"

#include <QCoro/QCoroSignal>
#include <QSet>
#include <QUrl>

namespace vexo {

namespace {

const QUrl kPage(QStringLiteral("qrc:/qt/qml/Vexo/tv/downloads/TvDownloadsScreen.qml"));

QString u8(const char *text) { return QString::fromUtf8(text); }

// Starts a task nobody waits for. The task is a parameter of the inner coroutine, not a capture,
// so it lives in that coroutine's frame until it ends; a capture would die with the temporary
// lambda. A standard exception is logged here, since no caller is left to receive it.
void run(QCoro::Task<> task) {
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("tv-downloads"), QString::fromUtf8(e.what()));
        }
    }(std::move(task));
}

// Decides between "Cancel" and "Delete" for a download of another account. A failed one counts as
// finished, so it gets "Delete".
bool unfinished(TvDownloadState s) {
    return s == TvDownloadState::queued || s == TvDownloadState::running || s == TvDownloadState::paused;
}

using Entry = TvDownloadRowsModel::Entry;
// Length of an entry's value list. It needs the roles to be contiguous from KindRole up to
// RoleEnd, since a role is stored at the index role - KindRole.
constexpr int kRoles = TvDownloadRowsModel::RoleEnd - TvDownloadRowsModel::KindRole;

// Base of every line, headers and account names as well as downloads and recordings. The first
// four indexes are written directly, so Kind, Key, Text and Hint have to stay the first four roles
// in that order. A new role needs a default here too.
Entry lineEntry(const QString &key, const QString &kind, const QString &text, const QString &hint = {}) {
    QVariantList v(kRoles);
    v[0] = kind;
    v[1] = key;
    v[2] = text;
    v[3] = hint;
    // Every role has a value of its kind, so the delegate's required properties always bind.
    v[TvDownloadRowsModel::TitleRole - TvDownloadRowsModel::KindRole] = QString();
    v[TvDownloadRowsModel::SubRole - TvDownloadRowsModel::KindRole] = QString();
    v[TvDownloadRowsModel::ImageRole - TvDownloadRowsModel::KindRole] = QString();
    v[TvDownloadRowsModel::StatusRole - TvDownloadRowsModel::KindRole] = QString();
    v[TvDownloadRowsModel::FailedRole - TvDownloadRowsModel::KindRole] = false;
    v[TvDownloadRowsModel::BarRole - TvDownloadRowsModel::KindRole] = false;
    v[TvDownloadRowsModel::ProgressRole - TvDownloadRowsModel::KindRole] = 0.0;
    v[TvDownloadRowsModel::IndeterminateRole - TvDownloadRowsModel::KindRole] = false;
    v[TvDownloadRowsModel::PlayableRole - TvDownloadRowsModel::KindRole] = false;
    v[TvDownloadRowsModel::WatchedRole - TvDownloadRowsModel::KindRole] = false;
    v[TvDownloadRowsModel::MarkStateRole - TvDownloadRowsModel::KindRole] = QString();
    v[TvDownloadRowsModel::MarkTextRole - TvDownloadRowsModel::KindRole] = QString();
    v[TvDownloadRowsModel::RecordingRole - TvDownloadRowsModel::KindRole] = false;
    v[TvDownloadRowsModel::SpokenRole - TvDownloadRowsModel::KindRole] = QString();
    return {key, v};
}

// Unchecked access by role: the entry must come from lineEntry(), which gives it the full length.
QVariant &valueOf(Entry &e, int role) { return e.values[role - TvDownloadRowsModel::KindRole]; }

// Joined here rather than by a binding: a progress report would build the text in script.
Entry &withSpoken(Entry &e) {
    // Gives "title, sub, status", or "title, status" when there is no sub. Title, sub and status
    // have to be set before this runs, which is why both entryOf() overloads call it last.
    const QString sub = valueOf(e, TvDownloadRowsModel::SubRole).toString();
    valueOf(e, TvDownloadRowsModel::SpokenRole) = valueOf(e, TvDownloadRowsModel::TitleRole).toString() +
                                                  (sub.isEmpty() ? QString() : QStringLiteral(", ") + sub) +
                                                  QStringLiteral(", ") + valueOf(e, TvDownloadRowsModel::StatusRole).toString();
    return e;
}

// Asked for anew by each caller instead of being stored in the model, so the next rebuild uses the
// language then set.
const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }

}  // namespace

// ---- the lines ---------------------------------------------------------------------------------

QVariant TvDownloadRowsModel::data(const QModelIndex &index, int role) const { return value(index.row(), role); }

// A row or role out of range gives an invalid QVariant instead of failing. activate() leans on
// this: a key that is not found makes row -1, whose value reads as false.
QVariant TvDownloadRowsModel::value(int row, int role) const {
    if (row < 0 || row >= m_entries.size() || role < KindRole || role >= RoleEnd)
        return {};
    return m_entries[row].values.value(role - KindRole);
}

// The names the QML delegate binds its properties to; renaming one here means renaming it there.
QHash<int, QByteArray> TvDownloadRowsModel::roleNames() const {
    return {{KindRole, "kind"},         {KeyRole, "key"},           {TextRole, "text"},
            {HintRole, "hint"},         {TitleRole, "title"},       {SubRole, "sub"},
            {ImageRole, "image"},       {StatusRole, "status"},     {FailedRole, "failed"},
            {BarRole, "bar"},           {ProgressRole, "progress"}, {IndeterminateRole, "indeterminate"},
            {PlayableRole, "playable"}, {WatchedRole, "watched"},   {MarkStateRole, "markState"},
            {MarkTextRole, "markText"}, {RecordingRole, "recording"}, {SpokenRole, "spoken"}};
}

// Linear search for the first line with this key. The -1 for an unknown key may be passed straight
// on to value() or replace(), which both ignore it.
int TvDownloadRowsModel::indexOf(const QString &key) const {
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key == key)
            return i;
    return -1;
}

// Turns the present lines into `next` with few model signals, so that delegates, and with them the
// focus, survive a rebuild. From A B C D to A D E: B and C go in one removal, D then already
// stands at 1 and is only compared, E is inserted at 2. Keys must be unique within a list; with A
// A present and A wanted, the second A would stay at the end.
void TvDownloadRowsModel::apply(QList<Entry> next) {
    QSet<QString> wanted;
    for (const Entry &e : next)
        wanted.insert(e.key);
    for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
        if (wanted.contains(m_entries[i].key))
            continue;
        // One removal for a run of lines that all go.
        int first = i;
        // Walks back to the start of the run, so first to i are neighbours that all go. Removing
        // from the end leaves the indexes still to be visited unchanged.
        while (first > 0 && !wanted.contains(m_entries[first - 1].key))
            --first;
        beginRemoveRows({}, first, i);
        m_entries.remove(first, i - first + 1);
        endRemoveRows();
        // The loop's own decrement then goes on at first - 1, the line before the removed run.
        i = first;
    }
    for (int i = 0; i < next.size(); ++i) {
        Entry &want = next[i];
        if (i < m_entries.size() && m_entries[i].key == want.key) {
            replace(i, std::move(want));
            continue;
        }
        // The search starts behind i because the lines before it are settled.
        int from = -1;
        for (int j = i + 1; j < m_entries.size(); ++j)
            if (m_entries[j].key == want.key) {
                from = j;
                break;
            }
        if (from >= 0) {
            // The line moves up, as from is greater than i, so i is the right destination as it
            // stands. Qt counts destinations before the move, and a downward move would need one
            // more.
            beginMoveRows({}, from, from, {}, i);
            m_entries.move(from, i);
            endMoveRows();
            replace(i, std::move(want));
            continue;
        }
        beginInsertRows({}, i, i);
        m_entries.insert(i, std::move(want));
        endInsertRows();
    }
}

// Overwrites a line's values and reports just the roles that differ, so a progress step does not
// make the delegate evaluate its title or image again. The entry's key is left alone: the caller
// has to pass a line of the same key.
void TvDownloadRowsModel::replace(int row, Entry want) {
    if (row < 0 || row >= m_entries.size())
        return;
    QList<int> roles;
    QVariantList &have = m_entries[row].values;
    for (int r = 0; r < want.values.size(); ++r)
        if (have.value(r) != want.values[r])
            roles << KindRole + r;
    // Without a difference no signal goes out; the recordings' tick and most rebuilds rely on this
    // to stay cheap.
    if (roles.isEmpty())
        return;
    have = std::move(want.values);
    Q_EMIT dataChanged(index(row), index(row), roles);
}

// ---- the page ----------------------------------------------------------------------------------

TvDownloadsScreenModel::TvDownloadsScreenModel(QObject *parent) : QObject(parent), m_rows(new TvDownloadRowsModel(this)) {}

// The adapter's listener captures a bare `this`, so it has to be removed before the object goes.
TvDownloadsScreenModel::~TvDownloadsScreenModel() { stop(); }

// To be called before start(), which fills only the fields left empty and connects to the objects
// it finds then.
void TvDownloadsScreenModel::setServices(TvDownloadsScreenServices services) { m_services = std::move(services); }

// The item that dialogs, messages and the player are opened from.
void TvDownloadsScreenModel::setView(QQuickItem *view) {
    if (m_view == view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

// Gives the adapter only once it has its service, so callers may use service() without a further
// check. They still have to handle null.
TvDownloadsAdapter *TvDownloadsScreenModel::downloads() const {
    TvDownloadsAdapter *d = m_services.downloads;
    return d && d->service() ? d : nullptr;
}

// Runs once: m_started is not cleared by stop(), so a stopped page does not come back to life.
// Whatever was passed to setServices() is kept, and the rest falls back to the process's own
// objects and dialogs.
void TvDownloadsScreenModel::start() {
    if (m_started)
        return;
    m_started = true;
    TvDownloadsScreenServices &s = m_services;
    if (!s.app)
        s.app = AppState::instance();
    if (!s.downloads)
        s.downloads = tvDownloads();
    if (!s.lock)
        s.lock = AdultLock::instance();
    if (!s.resume)
        s.resume = TvMediaResume::instance();
    if (!s.recorder)
        s.recorder = TvRecorder::instance();
    // This task has to last until the player is closed, not just opened, because play() and
    // playRecording() rebuild the rows when it completes.
    if (!s.player)
        s.player = [](QQuickItem *context, TvPlayerScreen screen) -> QCoro::Task<> {
            co_await tvPlayerClosed(tvOpenPlayer(context, std::move(screen)));
        };
    if (!s.askPin)
        s.askPin = [](QQuickItem *context, QString message) { return tvAskAdultPin(context, std::move(message)); };
    if (!s.options)
        s.options = [](QQuickItem *context, QString title, QList<TvOption> options) {
            return showTvOptions(context, std::move(title), std::move(options));
        };
    if (!s.confirmDelete)
        s.confirmDelete = [](QQuickItem *context) { return tvConfirmDownloadDelete(context); };
    if (!s.confirm)
        s.confirm = [](QQuickItem *context, QString title, QString text, QString yes) {
            return tvConfirm(context, std::move(title), std::move(text), std::move(yes));
        };
    if (!s.menu)
        s.menu = [](QQuickItem *context, TvDownload row, TvDownloadMenuActions actions) {
            return tvDownloadMenu(context, std::move(row), false, std::move(actions));
        };
    if (!s.startDownloads)
        s.startDownloads = [](QQuickItem *context, QList<TvDownloadRequest> requests) {
            return tvStartDownloads(context, std::move(requests));
        };
    if (!s.snack)
        s.snack = [](QQuickItem *context, QString text) { tvSnack(context, text); };

    // One rebuild for every listener; progress alone changes its row only.
    if (TvDownloadsAdapter *d = downloads()) {
        // The two belong together: onProgressed() notes the download's id, and the listener call
        // that follows uses it up. It works as long as the signal comes before the listeners are
        // called.
        m_listening << connect(d, &TvDownloadsAdapter::progressed, this, &TvDownloadsScreenModel::onProgressed);
        m_downloadsListener = d->addListener([this] { onDownloadsChanged(); });
    }
    if (s.app) {
        m_listening << connect(s.app, &AppState::stateChanged, this, &TvDownloadsScreenModel::rebuild)
                    << connect(s.app, &AppSession::catalogChanged, this, &TvDownloadsScreenModel::rebuild);
    }
    if (s.recorder)
        m_listening << connect(s.recorder, &TvRecorder::changed, this, &TvDownloadsScreenModel::rebuild);
    // Where downloads are saved, and which rows lost their disk, follow the disk list.
    if (TvDownloadsAdapter *d = downloads())
        if (TvStorage *storage = d->storage())
            m_listening << connect(storage, &TvStorage::changed, this, &TvDownloadsScreenModel::rebuild);
    if (s.lock)
        m_listening << connect(s.lock, &AdultLock::changed, this, &TvDownloadsScreenModel::rebuild);
    // Made after the defaults are filled in, as it takes the adapter found above.
    m_free = new TvFreeSpace(downloads(), this);
    Q_EMIT freeSpaceChanged();
    rebuild();
}

// Safe to repeat: the destructor calls it again after an earlier stop. The flag is set first,
// before anything is taken apart.
void TvDownloadsScreenModel::stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    for (const QMetaObject::Connection &c : std::as_const(m_listening))
        disconnect(c);
    m_listening.clear();
    m_recordingTick.reset();
    // Uses the field rather than downloads(), so the listener is removed even when the adapter has
    // no service. An id of 0 means none was added.
    if (m_downloadsListener && m_services.downloads)
        m_services.downloads->removeListener(m_downloadsListener);
    m_downloadsListener = 0;
}

// Without an adapter the text is built for no target disk and 7 days of retention.
QString TvDownloadsScreenModel::infoText() const {
    TvDownloadsAdapter *d = downloads();
    return tvDownloadsInfoText(l10n(), d ? d->targetDisk() : std::nullopt, d ? d->retentionDays() : 7);
}

// Points into the map of the last build, so it is good only until the next rebuild(). That is why
// the coroutines take their Row by value.
const TvDownloadsScreenModel::Row *TvDownloadsScreenModel::row(const QString &key) const {
    const auto it = m_rowsByKey.constFind(key);
    return it == m_rowsByKey.cend() ? nullptr : &*it;
}

// The same limit holds as for row(): the next rebuild() replaces the map this points into.
const TvRecording *TvDownloadsScreenModel::recordingRow(const QString &key) const {
    const auto it = m_recordingsByKey.constFind(key);
    return it == m_recordingsByKey.cend() ? nullptr : &*it;
}

// Null unless the download belongs to the account now open and its catalog has the item. This
// answer splits playback in two: with an item the title plays as part of the catalog, without one
// as a bare file.
ItemPtr TvDownloadsScreenModel::catalogItem(const TvDownload &d) const {
    AppState *app = m_services.app;
    if (!app || !app->active() || app->active()->id() != d.profile)
        return nullptr;
    const CatalogPtr catalog = app->catalog();
    return catalog ? catalog->item(d.item) : nullptr;
}

// Rows of another account are never playable here; their menu offers the switch instead. For a
// finished download the catalog item is enough and the file is not looked at; without an item the
// file itself must be found.
bool TvDownloadsScreenModel::playable(const Row &r) const {
    if (r.account || r.download.state != TvDownloadState::done)
        return false;
    if (catalogItem(r.download))
        return true;
    TvDownloadsAdapter *d = downloads();
    return d && d->fileOf(r.download).has_value();
}

// The open account's store answers, so rows of other or removed accounts are never marked as
// watched.
bool TvDownloadsScreenModel::watched(const Row &r) const {
    if (r.account || r.removed || r.download.state != TvDownloadState::done)
        return false;
    UserStore *user = m_services.app ? m_services.app->user() : nullptr;
    return user && user->isWatched(r.download.key);
}

// Binds the resume store to the app's folder at first need, when that folder is known. The result
// may be null or still unbound, so callers check for null.
TvMediaResume *TvDownloadsScreenModel::boundResume() const {
    TvMediaResume *resume = m_services.resume;
    if (resume && !resume->bound() && m_services.app && !m_services.app->root().isEmpty())
        resume->bindToFolder(m_services.app->root());
    return resume;
}

// Asks the same store playScreen() will start from: the account's progress for a catalog title,
// the offline key for a bare file. Both apply the same limit, so "from the start" is offered when
// playback would otherwise begin further in.
bool TvDownloadsScreenModel::resumable(const TvDownload &d) const {
    if (catalogItem(d)) {
        UserStore *user = m_services.app ? m_services.app->user() : nullptr;
        const std::optional<Progress> p = user ? user->progress(d.key) : std::nullopt;
        return p && p->position > Progress::kResumeMinMs && !p->finished();
    }
    TvMediaResume *resume = boundResume();
    return resume && resume->resumeAt(TvMediaResume::offlineKey(d.id)).has_value();
}

// Builds a download's line from the defaults of lineEntry(), with the download's id as its key;
// the text and hint stay empty.
Entry TvDownloadsScreenModel::entryOf(const Row &r) const {
    const TvDownload &d = r.download;
    Entry e = lineEntry(d.id, QStringLiteral("row"), QString());
    auto set = [&e](int role, QVariant v) { e.values[role - TvDownloadRowsModel::KindRole] = std::move(v); };
    // Running at 0 shows an indeterminate bar, running or paused at 0.4 a bar with its progress,
    // paused at 0 no bar.
    const bool bar = d.state == TvDownloadState::running || (d.state == TvDownloadState::paused && d.progress > 0);
    set(TvDownloadRowsModel::TitleRole, d.title);
    set(TvDownloadRowsModel::SubRole, d.sub.value_or(QString()));
    set(TvDownloadRowsModel::ImageRole, d.image.value_or(QString()));
    set(TvDownloadRowsModel::StatusRole, tvDownloadRowStatus(l10n(), d, r.removed));
    set(TvDownloadRowsModel::FailedRole, d.state == TvDownloadState::failed);
    set(TvDownloadRowsModel::BarRole, bar);
    set(TvDownloadRowsModel::ProgressRole, d.progress);
    set(TvDownloadRowsModel::IndeterminateRole, bar && d.progress <= 0);
    set(TvDownloadRowsModel::PlayableRole, playable(r));
    set(TvDownloadRowsModel::WatchedRole, watched(r));
    set(TvDownloadRowsModel::MarkStateRole, tvDownloadStateName(d));
    set(TvDownloadRowsModel::MarkTextRole, tvDownloadMarkText(l10n(), d));
    return withSpoken(e);
}

// The roles not set here, such as the image, the bar and the watched mark, keep the defaults from
// lineEntry().
Entry TvDownloadsScreenModel::entryOf(const TvRecording &r) const {
    Entry e = lineEntry(recordingKey(r.id), QStringLiteral("recording"), QString());
    auto set = [&e](int role, QVariant v) { e.values[role - TvDownloadRowsModel::KindRole] = std::move(v); };
    const AppLocalizations &texts = l10n();
    TvRecorder *recorder = m_services.recorder;
    set(TvDownloadRowsModel::TitleRole, r.channel);
    set(TvDownloadRowsModel::SubRole, tvRecordingWhen(texts, r));
    set(TvDownloadRowsModel::StatusRole,
        tvRecordingStatus(texts, r, recorder ? recorder->diskMissing(r) : std::nullopt));
    set(TvDownloadRowsModel::FailedRole, r.state() == TvRecordingState::failed);
    set(TvDownloadRowsModel::PlayableRole, tvRecordingPlayable(r));
    set(TvDownloadRowsModel::RecordingRole, r.state() == TvRecordingState::recording);
    return withSpoken(e);
}

// Refreshes the rows of running recordings once a second, and is also what starts and stops that
// timer. It walks the copies of the last build, so a recording that has ended drops out once the
// recorder's change has led to a rebuild.
void TvDownloadsScreenModel::tickRecordings() {
    bool recording = false;
    for (const TvRecording &r : std::as_const(m_recordingsByKey)) {
        if (r.state() != TvRecordingState::recording)
            continue;
        recording = true;
        m_rows->replace(m_rows->indexOf(recordingKey(r.id)), entryOf(r));
    }
    if (!recording || !shown()) {
        // Stopped, not freed: this may run inside the timer's own callback.
        if (m_recordingTick)
            m_recordingTick->stop();
        return;
    }
    // Created at the first need and then kept, so a later recording starts the same timer again.
    if (!m_recordingTick)
        m_recordingTick = Clock::timer();
    // An active timer is left alone; otherwise frequent rebuilds would keep pushing the next tick
    // back.
    if (!m_recordingTick->isActive())
        m_recordingTick->start(1000, [this] { tickRecordings(); });
}

// Builds the whole page from the sources: filter by the adult lock, split into sections, write the
// lines, then exchange the maps and the model in one go. Focus and unchanged rows are kept by
// apply(), not here.
void TvDownloadsScreenModel::rebuild() {
    if (!shown())
        return;
    // A pending progress id is covered by this build. Left in place, it would make the next real
    // change update one row only.
    m_progressOnly.reset();
    QList<TvDownload> visible;
    if (TvDownloadsAdapter *d = downloads()) {
        const QList<TvDownload> all = d->items();
        AdultLock *lock = m_services.lock;
        // Being listed and being guarded are two questions: a listed row may still ask for the PIN
        // when played. Without a lock everything is listed.
        for (const TvDownload &row : all)
            if (!lock || lock->listsCopy(row.profile, row.item, row.adult))
                visible << row;
    }
    AppState *app = m_services.app;
    std::optional<QString> active;
    if (app && app->active())
        active = app->active()->id();
    // Id and name of each account on the device; the sections use these to tell other accounts
    // from removed ones.
    QList<QPair<QString, QString>> profiles;
    if (app && app->hasSettings())
        for (const Profile &p : app->profiles().profiles())
            profiles.append({p.id(), p.name()});
    const TvDownloadSections sections = tvDownloadSections(visible, active, profiles);

    const AppLocalizations &texts = l10n();
    QList<Entry> entries;
    QHash<QString, Row> rows;
    QStringList keys;
    // Adds one download to the lines, the focus order and the lookup map together. Headers and
    // account names go only into the lines, so they can't be focused or activated by key.
    auto add = [&](const TvDownload &d, const std::shared_ptr<const QList<TvDownload>> &group,
                   const std::optional<QString> &account, bool removed) {
        Row r{d, group, account, removed};
        entries << entryOf(r);
        keys << d.id;
        rows.insert(d.id, std::move(r));
    };
    // The section number makes the key, as in "section-4", so a header keeps its identity between
    // builds.
    auto header = [&](int section, const QString &hint = {}) {
        entries << lineEntry(QStringLiteral("section-%1").arg(section), QStringLiteral("header"),
                             tvDownloadSectionHeader(texts, section), hint);
    };
    // One list shared by the three parts of the open account, so the player's queue is drawn from
    // all of them; playScreen() leaves out what is not done.
    const auto own = std::make_shared<const QList<TvDownload>>(sections.own());
    const QList<TvDownload> *ownParts[] = {&sections.active, &sections.paused, &sections.ready};
    // The headers count from 1: active 1, paused 2, ready 3. An empty part gets no header.
    for (int s = 0; s < 3; ++s) {
        if (ownParts[s]->isEmpty())
            continue;
        header(s + 1);
        for (const TvDownload &d : *ownParts[s])
            add(d, own, std::nullopt, false);
    }
    if (!sections.others.isEmpty()) {
        header(4, tr2(texts, u8("Open the account they were downloaded with to play them."),
                      u8("Oynatmak için indirildikleri hesaba geçin.")));
        // Each account gets a line such as "Name · 3" and a group of its own, so a queue can't run
        // across accounts.
        for (const TvDownloadGroup &g : sections.others) {
            entries << lineEntry(QStringLiteral("account-") + g.profileId, QStringLiteral("account"),
                                 g.name + u8(" · ") + QString::number(g.rows.size()));
            const auto group = std::make_shared<const QList<TvDownload>>(g.rows);
            // The name passed as `account` marks the row as belonging to someone else: not
            // playable, and with the short switch or delete menu.
            for (const TvDownload &d : g.rows)
                add(d, group, g.name, false);
        }
    }
    if (!sections.removed.isEmpty()) {
        header(5, tr2(texts,
                      u8("The IPTV account these were downloaded with is no longer on this device. You can still "
                         "watch or delete them."),
                      u8("Bunları indirdiğiniz IPTV hesabı artık bu cihazda yok. Yine de izleyebilir ya da "
                         "silebilirsiniz.")));
        // These rows carry `removed` but no account name, so they stay playable from their file
        // and get the normal download menu without a retry.
        const auto group = std::make_shared<const QList<TvDownload>>(sections.removed);
        for (const TvDownload &d : sections.removed)
            add(d, group, std::nullopt, true);
    }
    QHash<QString, TvRecording> recordings;
    if (TvRecorder *recorder = m_services.recorder) {
        AdultLock *lock = m_services.lock;
        bool first = true;
        for (const TvRecording &r : recorder->recordings()) {
            if (lock && !lock->listsRecording(r.channel, r.adult, r.channelKey))
                continue;
            // The header is written with the first recording the lock lets through, so a fully
            // hidden list leaves no bare header.
            if (std::exchange(first, false))
                header(6);
            const QString key = recordingKey(r.id);
            entries << entryOf(r);
            keys << key;
            recordings.insert(key, r);
        }
    }

    // The maps and the focus order change before the model does. apply() sends model signals, and
    // a delegate that asks back by key then finds the new row.
    m_rowsByKey = std::move(rows);
    m_recordingsByKey = std::move(recordings);
    m_keys = std::move(keys);
    m_rows->apply(std::move(entries));
    ++m_builds;
    // After apply(), since it looks up its rows in the model.
    tickRecordings();
    // Judged by what is listed, so a page whose entries are all hidden by the lock counts as
    // empty.
    const bool empty = visible.isEmpty() && m_recordingsByKey.isEmpty();
    if (empty != m_empty)
        m_empty = empty;
    Q_EMIT changed();
    Q_EMIT built();
}

// Only notes the id; onDownloadsChanged() does the work and clears it.
void TvDownloadsScreenModel::onProgressed(const QString &id) { m_progressOnly = id; }

// Without a noted id the change may be anything, so the page is rebuilt. With one, only that row
// is refreshed.
void TvDownloadsScreenModel::onDownloadsChanged() {
    if (!shown())
        return;
    // A progress report changed one download's figures only: its row, nothing else, moves.
    const std::optional<QString> id = std::exchange(m_progressOnly, std::nullopt);
    TvDownloadsAdapter *d = downloads();
    const auto it = id ? m_rowsByKey.find(*id) : m_rowsByKey.end();
    if (it == m_rowsByKey.end() || !d) {
        // An id that has no row, for instance one hidden by the lock, needs nothing: its progress
        // shows nowhere.
        if (!id || !d)
            rebuild();
        return;
    }
    // A record that is gone or has a destId is not patched in place but goes through a full build.
    const std::optional<OfflineItem> record = d->service()->byId(*id);
    if (!record || record->destId) {
        rebuild();
        return;
    }
    // The stored row is renewed along with the model, so a menu opened now sees the new figures.
    // The group shared with its neighbours keeps the copies of the last build.
    it->download = TvDownloadsAdapter::rowOf(*record, *d->service(), d->storage());
    m_rows->replace(m_rows->indexOf(*id), entryOf(*it));
}

// Where the focus goes after a build: to the same row if it still exists, else to the one now at
// its place. With the last of five rows deleted, index 4 is clamped to 3, the new last row. Empty
// when there are no rows.
QString TvDownloadsScreenModel::focusKey() const {
    if (m_keys.isEmpty())
        return {};
    if (!m_lastFocusedKey.isEmpty() && isRowKey(m_lastFocusedKey))
        return m_lastFocusedKey;
    return m_keys[std::clamp(m_lastFocused, 0, int(m_keys.size()) - 1)];
}

// Keeps the place as well as the key, because the place is what is left once the row is deleted.
// Keys that are not in the focus order are ignored.
void TvDownloadsScreenModel::rowFocused(const QString &key) {
    const int i = int(m_keys.indexOf(key));
    if (i < 0)
        return;
    m_lastFocused = i;
    m_lastFocusedKey = key;
}

// OK on a row: plays what can be played and opens the options for the rest. Recordings are looked
// up first; their map is separate from the downloads'.
void TvDownloadsScreenModel::activate(const QString &key) {
    if (const TvRecording *rec = recordingRow(key)) {
        if (tvRecordingPlayable(*rec))
            run(playRecording(*rec));
        else
            run(recordingOptions(*rec));
        return;
    }
    const Row *r = row(key);
    if (!r || !downloads())
        return;
    // As the row shows it: a file gone since the build is told by the play action.
    if (m_rows->value(m_rows->indexOf(key), TvDownloadRowsModel::PlayableRole).toBool())
        run(play(*r));
    else
        run(options(*r));
}

// Opens the menu even for a playable row, where activate() would play.
void TvDownloadsScreenModel::openOptions(const QString &key) {
    if (const Row *r = row(key))
        run(options(*r));
    else if (const TvRecording *rec = recordingRow(key))
        run(recordingOptions(*rec));
}

// The actions for the download menu; one that does not apply stays an empty function. Each holds
// its own copy of the row and a guarded pointer to the page, as the menu may call it after a
// rebuild or after the page is gone.
TvDownloadMenuActions TvDownloadsScreenModel::menuActions(const Row &r) {
    TvDownloadMenuActions a;
    QPointer<TvDownloadsScreenModel> self(this);
    if (playable(r)) {
        a.play = [self, r] {
            if (self)
                run(self->play(r));
        };
        if (resumable(r.download))
            a.playFromStart = [self, r] {
                if (self)
                    run(self->play(r, true));
            };
    }
    // A retry starts the download anew from its catalog item, so a row without one can't offer it.
    if (!r.removed && catalogItem(r.download))
        a.retry = [self, r] {
            if (self)
                run(self->retry(r));
        };
    return a;
}

// The open account's rows and those of removed accounts get the full download menu. A row of
// another account gets two choices: switch to that account, and cancel or delete.
QCoro::Task<> TvDownloadsScreenModel::options(Row r) {
    QPointer<TvDownloadsScreenModel> self(this);
    TvDownloadsAdapter *d = downloads();
    if (!d || !shown())
        co_return;
    if (!r.account) {
        co_await m_services.menu(m_view, r.download, menuActions(r));
        co_return;
    }
    const AppLocalizations &texts = l10n();
    QList<TvOption> options{{u8("\u21C4"), QStringLiteral("switch"),
                             tr2(texts, u8("Switch to ") + *r.account, *r.account + u8(" hesabına geç"))}};
    if (unfinished(r.download.state))
        options.append({u8("\u2715"), QStringLiteral("cancel"), tr2(texts, u8("Cancel download"), u8("İndirmeyi iptal et"))});
    else
        options.append({u8("\u2716"), QStringLiteral("delete"), tr2(texts, u8("Delete download"), u8("İndirileni sil"))});
    // While the menu is open the page may be closed and freed, so from here on members are reached
    // through `self` after checking it.
    const std::optional<QString> chosen = co_await m_services.options(m_view, tvDownloadTitle(r.download), options);
    if (!chosen || !self || !self->shown())
        co_return;
    QPointer<TvDownloadsAdapter> adapter(self->downloads());
    if (*chosen == QLatin1String("switch")) {
        AppState *app = self->m_services.app;
        if (!app || !app->hasSettings())
            co_return;
        // Matched by id against the accounts as they are now; if that account has been removed
        // meanwhile, nothing happens.
        for (const Profile &p : app->profiles().profiles())
            if (p.id() == r.download.profile) {
                app->openProfile(p);
                break;
            }
    } else if (*chosen == QLatin1String("cancel")) {
        if (adapter)
            co_await adapter->remove(r.download.id);
    } else if (*chosen == QLatin1String("delete")) {
        // Deleting a finished file asks first, and the page and adapter are checked again after
        // the answer. Cancelling an unfinished download is done without a question.
        const bool sure = co_await self->m_services.confirmDelete(self->m_view);
        if (sure && self && self->shown() && adapter)
            co_await adapter->remove(r.download.id);
    }
}

// Describes what the player is to open, in one of two forms: a catalog item with a queue of
// catalog titles, or a file with a queue of files. Gives nothing when there is no adapter, or
// neither item nor file can be found.
std::optional<TvPlayerScreen> TvDownloadsScreenModel::playScreen(const Row &r, bool fromStart) const {
    TvDownloadsAdapter *d = downloads();
    if (!d)
        return std::nullopt;
    const TvDownload &dl = r.download;
    AdultLock *lock = m_services.lock;
    // Guarded titles are left out of the queue, so that playing on can't reach one without its
    // PIN. The chosen title is exempt, as play() has already asked for it.
    auto guarded = [lock](const TvDownload &x) { return lock && lock->guardsCopy(x.profile, x.item, x.adult); };
    const QList<TvDownload> group = r.group ? *r.group : QList<TvDownload>{dl};
    TvPlayerScreen screen;
    if (ItemPtr item = catalogItem(dl)) {
        UserStore *user = m_services.app ? m_services.app->user() : nullptr;
        const std::optional<Progress> p = user ? user->progress(dl.key) : std::nullopt;
        screen.item = item;
        screen.episode = dl.episode;
        // Starts at 0 when asked to, when nothing is stored, when the position is at or below
        // kResumeMinMs, or when the title was finished.
        screen.startMs = fromStart || !p || p->position <= Progress::kResumeMinMs || p->finished() ? 0 : p->position;
        auto queue = std::make_shared<std::vector<VodQueueItem>>();
        int index = -1;
        for (const TvDownload &g : group) {
            if (g.id != dl.id && guarded(g))
                continue;
            if (g.state != TvDownloadState::done)
                continue;
            ItemPtr gi = catalogItem(g);
            if (!gi)
                continue;
            // The place within the queue, not within the group: of A done, B paused and C done,
            // playing C gives the queue A, C and index 1.
            if (g.id == dl.id)
                index = int(queue->size());
            queue->push_back(VodQueueItem{gi, g.episode});
        }
        // If the chosen title itself did not make it into the queue, the screen goes without one
        // and plays just that title.
        if (index >= 0)
            screen.queue = VodQueue(std::move(queue), index);
        return screen;
    }
    const std::optional<QString> file = d->fileOf(dl);
    if (!file)
        return std::nullopt;
    TvMediaResume *resume = boundResume();
    DownloadService *service = d->service();
    QPointer<TvDownloadsAdapter> adapter(d);
    auto files = std::make_shared<std::vector<QueuedFile>>();
    int index = -1;
    for (const TvDownload &g : group) {
        // The other titles need to be done, unguarded and with their file present. The chosen one
        // goes in unconditionally, since its file was found above, so index is set whenever the
        // group contains it.
        if (g.id != dl.id) {
            if (g.state != TvDownloadState::done || guarded(g))
                continue;
            const std::optional<OfflineItem> record = service->byId(g.id);
            if (!record || !service->fileOf(*record))
                continue;
        } else {
            index = int(files->size());
        }
        QueuedFile f;
        f.id = g.id;
        f.title = tvDownloadTitle(g);
        f.image = g.image;
        f.resumeKey = TvMediaResume::offlineKey(g.id);
        // The path is looked up when the queue asks for it rather than now, as a disk can be
        // unplugged in between. Without the adapter the answer is no file.
        f.resolve = [adapter, g](std::function<bool()>) -> QCoro::Task<std::optional<QString>> {
            co_return adapter ? adapter->fileOf(g) : std::nullopt;
        };
        files->push_back(std::move(f));
    }
    const QString key = TvMediaResume::offlineKey(dl.id);
    screen.fileUrl = *file;
    screen.fileTitle = tvDownloadTitle(dl);
    screen.resumeKey = key;
    // Position 0 also when the resume store is missing or has nothing for this key.
    screen.startMs = fromStart || !resume ? 0 : resume->resumeAt(key).value_or(0);
    screen.fileQueue = TvFileQueue(std::move(files), index);
    return screen;
}

// Order matters: the PIN first, then the screen, so that the file is looked up after the wait and
// not before it.
QCoro::Task<> TvDownloadsScreenModel::play(Row r, bool fromStart) {
    QPointer<TvDownloadsScreenModel> self(this);
    if (!downloads() || !shown())
        co_return;
    AdultLock *lock = m_services.lock;
    if (lock && lock->guardsCopy(r.download.profile, r.download.item, r.download.adult)) {
        const bool open = co_await m_services.askPin(
            m_view, tr2(l10n(), u8("Enter the PIN for adult content."), u8("Yetişkin içerik için PIN'i girin.")));
        if (!open || !self || !self->shown())
            co_return;
    }
    std::optional<TvPlayerScreen> screen = self->playScreen(r, fromStart);
    // The file may have gone since the row was built; the user gets a message instead of an empty
    // player.
    if (!screen) {
        self->m_services.snack(self->m_view,
                               tr2(l10n(), u8("This title is no longer in your list."), u8("Bu içerik artık listenizde yok.")));
        co_return;
    }
    co_await self->m_services.player(self->m_view, std::move(*screen));
    // Playing can change the watched mark, which the row has to show.
    if (self)
        self->rebuild();
}

// Removes the old download and then requests it again. The item is fetched beforehand and `r` is a
// copy, so episode and sub are still at hand once the record is gone.
QCoro::Task<> TvDownloadsScreenModel::retry(Row r) {
    QPointer<TvDownloadsScreenModel> self(this);
    QPointer<TvDownloadsAdapter> adapter(downloads());
    ItemPtr item = catalogItem(r.download);
    if (!adapter || !item || !shown())
        co_return;
    co_await adapter->remove(r.download.id);
    if (!self || !self->shown())
        co_return;
    co_await self->m_services.startDownloads(self->m_view, {TvDownloadRequest{item, r.download.episode, r.download.sub}});
}

// ---- recordings ---------------------------------------------------------------------------------

TvPlayerScreen TvDownloadsScreenModel::recordingScreen(const TvRecording &r, const QString &firstPart) const {
    // Presents the parts of a recording as a queue of files under one title. A recording "r7" with
    // three parts gives the ids "r7-0" to "r7-2", each with its own resume key.
    TvMediaResume *resume = boundResume();
    const QString title = r.channel + u8(" · ") + tvRecordingWhen(l10n(), r);
    QPointer<TvRecorder> recorder(m_services.recorder);
    auto parts = std::make_shared<std::vector<QueuedFile>>();
    for (int i = 0; i < r.parts.size(); ++i) {
        QueuedFile f;
        f.id = r.id + u'-' + QString::number(i);
        f.title = title;
        f.resumeKey = TvMediaResume::recordingKey(r.id, i);
        // Holds the id and part number by value and asks the recorder when the part is due; the
        // url of a later part is not fetched in advance.
        f.resolve = [recorder, id = r.id, i](std::function<bool()>) -> QCoro::Task<std::optional<QString>> {
            if (!recorder)
                co_return std::nullopt;
            co_return co_await recorder->partUrl(id, i);
        };
        parts->push_back(std::move(f));
    }
    const QString key = TvMediaResume::recordingKey(r.id, 0);
    TvPlayerScreen screen;
    screen.fileUrl = firstPart;
    screen.fileTitle = title;
    screen.resumeKey = key;
    // Playback opens with part 0, so only that part's position counts here.
    screen.startMs = resume ? resume->resumeAt(key).value_or(0) : 0;
    screen.fileQueue = TvFileQueue(std::move(parts), 0);
    AdultLock *lock = m_services.lock;
    // One answer for the whole recording, whichever part is asked about. The lock is consulted at
    // every call, so a change during playback is seen.
    screen.adultTest = [lock, r](const QueuedFile *) {
        return lock && lock->guardsRecording(r.channel, r.adult, r.channelKey);
    };
    return screen;
}

// Asks for the PIN if needed, then for the first part's url, and opens the player only if there is
// one. A recording without parts does nothing.
QCoro::Task<> TvDownloadsScreenModel::playRecording(TvRecording r) {
    QPointer<TvDownloadsScreenModel> self(this);
    QPointer<TvRecorder> recorder(m_services.recorder);
    if (r.parts.isEmpty() || !recorder || !shown())
        co_return;
    AdultLock *lock = m_services.lock;
    if (lock && lock->guardsRecording(r.channel, r.adult, r.channelKey)) {
        const bool open = co_await m_services.askPin(
            m_view, tr2(l10n(), u8("Enter the PIN for adult content."), u8("Yetişkin içerik için PIN'i girin.")));
        if (!open || !self || !self->shown() || !recorder)
            co_return;
    }
    const std::optional<QString> first = co_await recorder->partUrl(r.id, 0);
    if (!self || !self->shown())
        co_return;
    if (!first) {
        // Lets the message take a missing disk into account, if the recorder reports one.
        const std::optional<QString> disk = recorder ? recorder->diskMissing(r) : std::nullopt;
        self->m_services.snack(self->m_view, tvRecordingUnreachableText(l10n(), r, disk));
        co_return;
    }
    co_await self->m_services.player(self->m_view, self->recordingScreen(r, *first));
    if (self)
        self->rebuild();
}

// Shows the choices for a recording and carries out the one picked; closing the menu without a
// choice does nothing.
QCoro::Task<> TvDownloadsScreenModel::recordingOptions(TvRecording r) {
    QPointer<TvDownloadsScreenModel> self(this);
    if (!shown())
        co_return;
    const std::optional<QString> chosen =
        co_await m_services.options(m_view, r.channel, tvRecordingOptions(l10n(), r));
    if (!chosen || !self || !self->shown())
        co_return;
    QPointer<TvRecorder> recorder(self->m_services.recorder);
    if (*chosen == QLatin1String("play")) {
        // Started on its own, so this menu's task ends without waiting for the player to close.
        run(self->playRecording(r));
    } else if (*chosen == QLatin1String("retry")) {
        if (recorder)
            recorder->retry(r.id);
    } else if (*chosen == QLatin1String("remove")) {
        const TvQuestion q = tvRecordingRemoveQuestion(l10n(), r);
        const bool sure = co_await self->m_services.confirm(self->m_view, q.title, q.text, q.yes);
        if (sure && self && self->shown() && recorder)
            co_await recorder->remove(r.id);
    }
}

// Opens the page on the navigator of `context`, or on the root's when there is none, and completes
// when the page's route delivers its result. Without any navigator it returns at once.
QCoro::Task<> tvOpenDownloadsScreen(QQuickItem *context) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        nav = TvRootModel::instance()->navigator();
    if (!nav)
        co_return;
    // The guarded pointer covers a push that gives no route: then there is nothing to wait for.
    QPointer<NavRoute> route = nav->pushUrl(kPage, {}, int(NavRoute::Kind::page), true);
    if (route)
        co_await route->result();
}

// "Show downloads" of the per-download menu opens this page.
static void installOpener() { setTvDownloadsScreenOpener(&tvOpenDownloadsScreen); }
// Runs during static initialisation, before main(), so installOpener() may only hand over a
// function's address and must not touch application objects.
Q_CONSTRUCTOR_FUNCTION(installOpener)

}  // namespace vexo
