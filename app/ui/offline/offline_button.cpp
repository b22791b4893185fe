/*
 * Drives a button that downloads a film or an episode for offline use. The download's state is not
 * kept here: label, ring, progress and icon look up the active profile's record each time they are
 * read, and the changed signal tells the view to read them again. A press starts a download, opens
 * its menu, resumes it or shows the downloads page, depending on that record. The coroutines
 * behind a press can outlive the button, so they hold m_alive and check it before they touch
 * members after a wait.
 */
#include "ui/offline/offline_button.h"

#include "core/clock.h"
#include "data/catalog/item_title.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/shell/page_actions.h"
#include "ui/sheets/destination_sheet.h"
#include "ui/offline/offline_terms.h"

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {
QString u8(const char *text) { return QString::fromUtf8(text); }
QString n(qint64 v) { return QString::number(v); }

// Rounds to the nearest whole number after clamping: 0.456 gives 46 and 1.2 gives 100. A value of
// 0.996 also gives 100, so the label can read 100% shortly before the state changes.
int percent(double fraction) { return int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0)); }
}  // namespace

// Rounds down to whole minutes and keeps the result between 0 and 11520, which is 8 days. An unset
// or passed expiry gives "0 h 0 min". With 90 minutes left the text is "1 h 30 min"; 1500 minutes
// reach the day form and give "1 d 1 h", the odd minutes being dropped there.
QString formatRemaining(const AppLocalizations &l10n, const std::optional<qint64> &expiresAtMs, qint64 nowMs) {
    const qint64 left = expiresAtMs ? *expiresAtMs - nowMs : 0;
    const qint64 minutes = std::clamp<qint64>(left > 0 ? left / 60000 : 0, 0, 11520);
    if (minutes < 1440)
        return tr2(l10n, n(minutes / 60) + u8(" h ") + n(minutes % 60) + u8(" min"),
                   n(minutes / 60) + u8(" sa ") + n(minutes % 60) + u8(" dk"));
    return tr2(l10n, n(minutes / 1440) + u8(" d ") + n((minutes % 1440) / 60) + u8(" h"),
               n(minutes / 1440) + u8(" gün ") + n((minutes % 1440) / 60) + u8(" sa"));
}

// The first string of each row is the answer menuNow() compares against, so the two must be
// changed together.
OfflineMenuSheet::OfflineMenuSheet(QString title, QObject *parent) : SheetModel(parent), m_title(std::move(title)) {
    setRows({
        {QStringLiteral("pause"), tr2(u8("Pause"), u8("Duraklat")), {}, QStringLiteral("pause"), {},
         QStringLiteral("offlinePause"), {}},
        {QStringLiteral("downloads"), tr2(u8("Show downloads"), u8("İndirilenleri göster")), {}, QStringLiteral("list"),
         {}, QStringLiteral("offlineShowDownloads"), {}},
        {QStringLiteral("cancel"), tr2(u8("Cancel download"), u8("İndirmeyi iptal et")), {}, QStringLiteral("close"),
         QStringLiteral("danger"), QStringLiteral("offlineCancel"), {}},
    });
}

// Null services bind the process-wide ones. The language is connected here and not in setServices,
// so it stays connected when the services are swapped.
OfflineButtonModel::OfflineButtonModel(QObject *parent) : QObject(parent) {
    setServices(nullptr, nullptr);
    connect(UiLanguage::instance(), &UiLanguage::changed, this, &OfflineButtonModel::changed);
}

// Running coroutines share this flag, and it is how they learn that the members are gone.
OfflineButtonModel::~OfflineButtonModel() { *m_alive = false; }

// May be called again at runtime: the old services are disconnected first, as they would otherwise
// keep refreshing a button that no longer reads from them.
void OfflineButtonModel::setServices(AppState *app, DownloadService *downloads) {
    if (m_app)
        disconnect(m_app, nullptr, this, nullptr);
    if (m_downloads)
        disconnect(m_downloads, nullptr, this, nullptr);
    m_app = app ? app : AppState::instance();
    m_downloads = downloads ? downloads : DownloadService::instance();
    connect(m_downloads, &DownloadService::changed, this, &OfflineButtonModel::changed);
    // The active profile and the catalog decide which record and item are meant.
    connect(m_app, &AppState::stateChanged, this, &OfflineButtonModel::changed);
    // A new catalog brings new item objects, so the item is looked up by key before the view is
    // told to read again.
    connect(m_app, &AppState::catalogChanged, this, [this] {
        resolveItem();
        Q_EMIT changed();
    });
    resolveItem();
    Q_EMIT changed();
}

// The item is used as given, without a catalog lookup. Its key is kept so that a later catalog
// change can find its successor; a null item clears the key too.
void OfflineButtonModel::setItem(ItemPtr item, std::optional<Episode> episode) {
    m_item = std::move(item);
    m_key = m_item ? m_item->key : QString();
    m_episode = std::move(episode);
    Q_EMIT itemChanged();
    Q_EMIT changed();
}

void OfflineButtonModel::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

void OfflineButtonModel::setItemKey(const QString &key) {
    if (key == itemKey())
        return;
    m_key = key;
    // The old item is dropped before the lookup, because resolveItem() keeps what it has when the
    // key is unknown, and the button would then go on holding the previous title.
    m_item.reset();
    resolveItem();
    Q_EMIT itemChanged();
    Q_EMIT changed();
}

void OfflineButtonModel::setEpisodeMap(const QVariantMap &episode) {
    if (episode == m_episodeMap)
        return;
    m_episodeMap = episode;
    // A map without an id means there is no episode, and the button then stands for the item
    // itself.
    if (episode.isEmpty() || episode.value(QStringLiteral("id")).toString().isEmpty()) {
        m_episode.reset();
    } else {
        Episode e;
        e.id = episode.value(QStringLiteral("id")).toString();
        e.season = episode.value(QStringLiteral("season")).toInt();
        e.episodeNum = episode.value(QStringLiteral("number")).toInt();
        e.title = episode.value(QStringLiteral("title")).toString();
        e.containerExtension = episode.value(QStringLiteral("ext")).toString();
        // The image is set only when it is not empty, so that startNow() can tell it is missing
        // and use the series cover.
        if (const QString image = episode.value(QStringLiteral("image")).toString(); !image.isEmpty())
            e.image = image;
        m_episode = e;
    }
    Q_EMIT itemChanged();
    Q_EMIT changed();
}

// Leaves the current item in place when the catalog is absent or lacks the key, so a title does
// not vanish from the button during a catalog change.
void OfflineButtonModel::resolveItem() {
    if (m_key.isEmpty() || !m_app)
        return;
    if (const CatalogPtr catalog = m_app->catalog())
        if (ItemPtr found = catalog->item(m_key))
            m_item = found;
}

ShellCtx OfflineButtonModel::ctx() const { return m_ctx ? m_ctx : shellContextFor(m_view); }

// An episode takes precedence over its item: id 42 gives "ep:42". The prefix marks episode
// downloads, and the record is both stored and looked up under this key.
QString OfflineButtonModel::downloadKey() const {
    if (m_episode)
        return QStringLiteral("ep:") + m_episode->id;
    return itemKey();
}

// Records belong to a profile, so the same title can be downloaded for one profile and absent for
// another. Without an active profile there is no record.
std::optional<OfflineItem> OfflineButtonModel::live() const {
    if (!m_app || !m_downloads || !m_app->active() || downloadKey().isEmpty())
        return std::nullopt;
    return m_downloads->itemFor(m_app->active()->id(), downloadKey());
}

OfflineButtonModel::State OfflineButtonModel::state() const {
    const std::optional<OfflineItem> item = live();
    if (!item)
        return State::none;
    switch (item->status) {
    case OfflineStatus::queued:
        return State::queued;
    case OfflineStatus::running:
        return State::running;
    case OfflineStatus::paused:
        return State::paused;
    case OfflineStatus::uploading:
        return State::uploading;
    case OfflineStatus::done:
        return State::done;
    // A failed download reads as none, so the button offers the download again and a press starts
    // it anew.
    case OfflineStatus::failed:
        break;
    }
    return State::none;
}

// Reading *item below is sound because state() repeats the same lookup with no wait in between: a
// state other than none means the record was there. A progress of 0.42 gives "Downloading 42%",
// and a missing queue position is shown as 1.
QString OfflineButtonModel::label() const {
    const std::optional<OfflineItem> item = live();
    switch (state()) {
    case State::none:
        break;
    case State::queued: {
        const QString p = n(m_downloads->queuePosition(*item).value_or(1));
        return tr2(u8("In queue · #") + p, u8("Sırada · ") + p + u8("."));
    }
    case State::running:
        return tr2(u8("Downloading ") + n(percent(item->progress)) + u8("%"),
                   u8("İndiriliyor %") + n(percent(item->progress)));
    case State::paused:
        return tr2(u8("Paused"), u8("Duraklatıldı"));
    case State::uploading:
        return tr2(u8("Uploading to server · ") + n(percent(item->uploadProgress)) + u8("%"),
                   u8("Sunucuya yükleniyor · %") + n(percent(item->uploadProgress)));
    case State::done: {
        const QString r = formatRemaining(UiLanguage::instance()->l10n(), item->expiresAtMs(m_downloads->retentionDays()),
                                          Clock::nowMs());
        return tr2(u8("Ready offline · ") + r, u8("İnternetsiz hazır · ") + r);
    }
    }
    return tr2(u8("Download for Flight Mode"), u8("Uçak Modu için indir"));
}

bool OfflineButtonModel::ring() const {
    switch (state()) {
    case State::running:
    case State::paused:
        return true;
    case State::uploading:
        // Until the first part has been uploaded there is no ring, and icon() shows the cloud
        // instead.
        return live()->uploadProgress > 0;
    default:
        return false;
    }
}

double OfflineButtonModel::progress() const {
    const std::optional<OfflineItem> item = live();
    if (!item)
        return 0;
    // Uploading has a fraction of its own, so the ring starts over after the download has filled
    // it.
    return std::clamp(state() == State::uploading ? item->uploadProgress : item->progress, 0.0, 1.0);
}

QString OfflineButtonModel::icon() const {
    // An empty name leaves the place to the ring. Running and paused therefore do not reach the
    // switch, and uploading does so only at zero progress.
    if (ring())
        return {};
    switch (state()) {
    case State::queued:
        return QStringLiteral("hourglass");
    case State::uploading:
        return QStringLiteral("cloud_upload");
    case State::done:
        return QStringLiteral("download_done");
    default:
        return QStringLiteral("download_offline");
    }
}

void OfflineButtonModel::press() { pressNow(); }

// The record is read once up front, and its id is what the menu or resume acts on, even if the
// button has moved to another title by then.
QCoro::Task<> OfflineButtonModel::pressNow() {
    const std::optional<OfflineItem> item = live();
    switch (state()) {
    case State::none:
        co_await startNow();
        break;
    case State::queued:
    case State::running:
        co_await menuNow(item->id);
        break;
    case State::paused:
        co_await m_downloads->resume(item->id);
        break;
    case State::uploading:
    case State::done:
        if (const ShellCtx c = ctx())
            co_await openDownloadsPage(c);
        break;
    }
}

QCoro::Task<> OfflineButtonModel::openDownloadsPage(ShellCtx c) { co_await openDownloads(std::move(c)); }

// The sheet is owned by this coroutine and lives until the answer is in. Pause and cancel need
// only the id and the service, so they still work after the button is gone; opening the page also
// needs the button and a mounted shell. An answer that matches no row changes nothing.
QCoro::Task<> OfflineButtonModel::menuNow(QString id) {
    const ShellCtx c = ctx();
    if (!c)
        co_return;
    std::shared_ptr<bool> alive = m_alive;
    QPointer<DownloadService> downloads = m_downloads;
    const QString title = m_item ? itemTitle(*m_item) : QString();
    auto sheet = std::make_unique<OfflineMenuSheet>(title);
    const QString chosen = (co_await c->showSheet(sheet.get())).toString();
    if (!downloads)
        co_return;
    if (chosen == QLatin1String("pause")) {
        co_await downloads->pause(id);
    } else if (chosen == QLatin1String("cancel")) {
        co_await downloads->remove(id);
    } else if (chosen == QLatin1String("downloads")) {
        if (*alive && c->mounted())
            co_await openDownloadsPage(c);
    }
}

// Asks for the terms, then for the destination, and queues the record last, so leaving either
// question queues nothing. The result tells whether the download was added, not whether it has
// finished.
QCoro::Task<bool> OfflineButtonModel::startNow() {
    const ShellCtx c = ctx();
    // What is started is fixed now, whatever the button shows by the time the questions end.
    const ItemPtr held = m_item;
    const std::optional<Episode> episode = m_episode;
    const QString key = downloadKey();
    if (!c || !held || !m_app || !m_downloads)
        co_return false;
    std::shared_ptr<bool> alive = m_alive;
    // The flag is read first. Members such as m_downloads may be used after a wait only once this
    // has returned true.
    auto shown = [&] { return *alive && c->mounted(); };
    if (!co_await ensureOfflineTerms(c) || !shown())
        co_return false;
    // The profile is read after the terms question, as it may have changed meanwhile, and this
    // copy then decides whose record is made.
    const std::optional<Profile> profile = m_app ? m_app->active() : std::nullopt;
    if (!profile || !m_downloads || !m_app)
        co_return false;

    DownloadDestinationChoice dest = DownloadDestinationChoice::thisDevice();
    // The destination is asked for only when there is a server to choose; otherwise the file stays
    // on this device.
    if (!m_downloads->destinations().isEmpty() || !m_downloads->otherServers().isEmpty()) {
        const std::optional<DownloadDestinationChoice> picked = co_await pickDownloadDestination(
            c, m_downloads->defaultDestFolder(), m_downloads->defaultDest(), false, m_downloads);
        if (!picked || !shown() || !m_downloads || !m_app)
            co_return false;
        dest = *picked;
    }

    // The reference stays valid through held, even if the catalog or the button's item was
    // replaced during the questions.
    const CatalogItem &item = *held;
    const auto *movie = dynamic_cast<const Movie *>(&item);
    const auto *series = dynamic_cast<const Series *>(&item);
    const CatalogPtr catalog = m_app->catalog();
    OfflineItem o;
    o.profileId = profile->id();
    o.adult = catalog && catalog->isAdult(item);
    o.itemKey = item.key;
    o.key = key;
    o.title = itemTitle(item);
    if (episode) {
        const Episode &e = *episode;
        o.containerExtension = e.containerExtension;
        o.episode = OfflineItem::episodeJson(e.id, e.season, e.episodeNum, e.title, e.containerExtension);
        // Season 2, episode 5 gives "S2 E5 · " followed by the episode's title, with "B" for "E"
        // in Turkish.
        o.subLine = u8("S") + n(e.season) + tr2(u8(" E"), u8(" B")) + n(e.episodeNum) + u8(" · ") + e.title;
        // The picture falls back from the episode's image to the series cover, and to an empty
        // string when neither exists.
        o.picture = e.image.value_or(series && series->cover ? *series->cover : QString());
    } else {
        o.containerExtension = movie ? movie->containerExtension : QString();
        o.picture = movie && movie->icon ? *movie->icon : (series && series->cover ? *series->cover : QString());
    }
    o.destId = dest.serverId;
    o.destName = dest.serverName.value_or(QString());
    o.destFolder = dest.folder;
    const bool added = m_downloads->enqueue(o);
    // The download is queued by now, so a closed page only costs the message and the result is
    // still reported.
    if (!shown())
        co_return added;
    if (!added) {
        // The key already has a live download (a second press, or another page started it).
        c->toast(tr2(u8("This title is already downloading."), u8("Bu içerik zaten indiriliyor.")));
        co_return false;
    }
    // A server destination has its own message and returns here, so the notes on automatic
    // deletion and connections below are for downloads kept on this device.
    if (dest.serverId) {
        const QString server = dest.serverName.value_or(QString());
        c->toast(tr2(u8("Added to the queue. It uploads to ") + server + u8(" once the download finishes."),
                     u8("Kuyruğa eklendi. İndirme bitince ") + server + u8(" sunucusuna yüklenecek.")));
        co_return true;
    }
    const int days = m_downloads->retentionDays();
    QString text = tr2(u8("Added to the download queue. It is deleted automatically ") + retentionPeriodText(days) +
                           u8(" after it finishes."),
                       u8("İndirme kuyruğuna eklendi. Bittikten ") + n(days) + u8(" gün sonra otomatik silinir."));
    const std::optional<AccountInfo> &account = m_app->account();
    // An unknown limit counts as 2, which leaves the warning out; a reported limit of 1 adds it.
    const int connections = account && account->maxConnections ? *account->maxConnections : 2;
    if (connections <= 1)
        text += u8(" ") + tr2(u8("Your account allows 1 connection, so the download pauses while you watch something."),
                              u8("Hesabınız 1 bağlantıya izin verdiği için bir şey izlerken indirme duraklar."));
    c->toast(text);
    co_return true;
}

}  // namespace vexo
