/*
 * Builds the download menu, its confirm question, the section lists and the status and free-space
 * texts of the TV's downloads. tvDownloadMenu shows the options that tvDownloadMenuOptions made
 * and matches the chosen id to a callback, an adapter call or the installed screen opener. These
 * steps wait for the user, so the page and adapter are held in guarded pointers and tested again
 * after a wait. TvFreeSpace keeps the last figure read from the adapter and limits how often queue
 * changes read it anew.
 */
#include "tv/detail/tv_download_menu.h"

#include "core/clock.h"
#include "core/text_helpers.h"
#include "features/storage/tv_storage.h"
#include "features/tv_downloads_adapter.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "l10n/offline_terms_text.h"
#include "l10n/ui_language.h"
#include "tv/toolkit/tv_confirm.h"

#include <QPointer>
#include <QSet>

namespace vexo {

namespace {

QString u8(const char *text) { return QString::fromUtf8(text); }

// A static inside a function exists from its first use, so the opener can be installed at any
// point of start-up. It is empty until then, which the menu tests before offering or running
// "list".
std::function<QCoro::Task<>(QQuickItem *)> &screenOpener() {
    static std::function<QCoro::Task<>(QQuickItem *)> opener;
    return opener;
}

// The two other states, done and failed, have nothing left to cancel and get "delete" in the menu.
bool unfinished(TvDownloadState s) {
    return s == TvDownloadState::queued || s == TvDownloadState::running || s == TvDownloadState::paused;
}

}  // namespace

void setTvDownloadsScreenOpener(std::function<QCoro::Task<>(QQuickItem *)> opener) { screenOpener() = std::move(opener); }

QString tvDownloadTitle(const TvDownload &row) {
    return row.sub ? row.title + u8(" · ") + *row.sub : row.title;
}

QList<TvOption> tvDownloadMenuOptions(const AppLocalizations &l10n, const TvDownload &row, bool openList,
                                      const TvDownloadMenuActions &actions) {
    // The second field of an option is the id that tvDownloadMenu compares, so a new or renamed id
    // must change in both places. A paused row without callbacks gets resume, then list if that is
    // offered, then cancel.
    QList<TvOption> out;
    if (actions.play)
        out.append({u8("\u25B6"), u8("play"), tr2(l10n, u8("Play"), u8("Oynat"))});
    if (actions.playFromStart)
        out.append({u8("\u21BA"), u8("start"), tr2(l10n, u8("Play from start"), u8("Baştan oynat"))});
    // Needs both the callback and a failed row; play and start depend on their callbacks alone.
    if (actions.retry && row.state == TvDownloadState::failed)
        out.append({u8("\u21BB"), u8("retry"), tr2(l10n, u8("Try again"), u8("Tekrar dene"))});
    if (row.state == TvDownloadState::queued || row.state == TvDownloadState::running)
        out.append({u8("\u2016"), u8("pause"), tr2(l10n, u8("Pause"), u8("Duraklat"))});
    if (row.state == TvDownloadState::paused)
        out.append({u8("\u21E9"), u8("resume"), tr2(l10n, u8("Resume"), u8("Devam ettir"))});
    if (openList && screenOpener())
        out.append({u8("\u2714"), u8("list"), tr2(l10n, u8("Show downloads"), u8("İndirilenleri göster"))});
    // One of the two closes the list in any state, so the menu is never empty.
    if (unfinished(row.state))
        out.append({u8("\u2715"), u8("cancel"), tr2(l10n, u8("Cancel download"), u8("İndirmeyi iptal et"))});
    else
        out.append({u8("\u2716"), u8("delete"), tr2(l10n, u8("Delete download"), u8("İndirileni sil"))});
    return out;
}

QCoro::Task<> tvDownloadMenu(QQuickItem *context, TvDownload row, bool openList, TvDownloadMenuActions actions) {
    // The item and the adapter are not owned here and can go away while the menu is open. The row
    // and the actions are taken by value, so they live in the coroutine across its waits.
    QPointer<QQuickItem> page(context);
    QPointer<TvDownloadsAdapter> downloads = tvDownloads();
    if (!downloads || !page)
        co_return;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    const std::optional<QString> chosen =
        co_await showTvOptions(context, tvDownloadTitle(row), tvDownloadMenuOptions(l10n, row, openList, actions));
    // No choice means the menu was left without picking an entry.
    if (!chosen || !page || !downloads)
        co_return;
    if (*chosen == QLatin1String("play") && actions.play) {
        actions.play();
    } else if (*chosen == QLatin1String("start") && actions.playFromStart) {
        actions.playFromStart();
    } else if (*chosen == QLatin1String("retry") && actions.retry) {
        actions.retry();
    } else if (*chosen == QLatin1String("pause")) {
        co_await downloads->pause(row.id);
    } else if (*chosen == QLatin1String("resume")) {
        co_await downloads->resume(row.id);
    } else if (*chosen == QLatin1String("list") && screenOpener()) {
        // The opener may have been replaced or emptied while the menu was open, so the condition
        // above asks for it again.
        co_await screenOpener()(page);
    } else if (*chosen == QLatin1String("cancel")) {
        // Cancel and delete both end in remove; only delete asks first, as it drops a download
        // that has ended.
        co_await downloads->remove(row.id);
    } else if (*chosen == QLatin1String("delete")) {
        const bool sure = co_await tvConfirmDownloadDelete(page);
        // The question was another wait, so the page and the adapter are tested once more.
        if (sure && page && downloads)
            co_await downloads->remove(row.id);
    }
}

// A plain function that hands on the task of showTvConfirm: the strings are moved into the
// question before anything can suspend, so nothing refers to the caller's arguments later.
QCoro::Task<bool> tvConfirm(QQuickItem *context, QString title, QString text, QString yes) {
    TvConfirm ask;
    ask.title = std::move(title);
    ask.message = std::move(text);
    ask.no = tr2(UiLanguage::instance()->l10n(), u8("Cancel"), u8("Vazgeç"));
    ask.yes = std::move(yes);
    return showTvConfirm(context, std::move(ask));
}

QCoro::Task<bool> tvConfirmDownloadDelete(QQuickItem *context) {
    const AppLocalizations &now = UiLanguage::instance()->l10n();
    return tvConfirm(context, tr2(now, u8("Delete download?"), u8("İndirme silinsin mi?")),
                     tr2(now, u8("You can download it again later."), u8("Daha sonra yeniden indirebilirsiniz.")),
                     tr2(now, u8("Delete"), u8("Sil")));
}

QString tvFreeSpaceText(const AppLocalizations &l10n, const std::optional<QString> &disk, std::optional<qint64> bytes,
                        bool loaded) {
    // Three cases are kept apart: not loaded yet gives empty text, loaded without a figure gives
    // "unknown", and a figure gives the size.
    if (!loaded)
        return {};
    if (!bytes)
        return disk ? tr2(l10n, u8("Free space on ") + *disk + u8(": unknown"), *disk + u8(" içindeki boş yer bilinmiyor"))
                    : tr2(l10n, u8("Free space on this TV: unknown"), u8("Bu TV'deki boş yer bilinmiyor"));
    // Zero and negative figures both read "0 MB" and do not reach formatBytes.
    const QString size = *bytes < 1 ? u8("0 MB") : formatBytes(*bytes);
    return disk ? tr2(l10n, u8("Free on ") + *disk + u8(": ") + size, *disk + u8(" içinde boş: ") + size)
                : tr2(l10n, u8("Free on this TV: ") + size, u8("Bu TV'de boş: ") + size);
}

QString tvDownloadsInfoText(const AppLocalizations &l10n, const std::optional<QString> &disk, int days) {
    // The Turkish sentences put the bare number before their own word for days, while the English
    // ones take number and unit together from retentionPeriodText.
    const QString n = QString::number(days);
    if (disk)
        return tr2(l10n,
                   u8("Downloads are saved on ") + *disk + u8(" and play without internet. Each one deletes itself ") +
                       retentionPeriodText(days) + u8(" after it finished."),
                   u8("İndirilenler ") + *disk + u8(" içine kaydedilir ve internetsiz oynar. Her biri, indirme bittikten ") +
                       n + u8(" gün sonra kendiliğinden silinir."));
    return tr2(l10n,
               u8("Downloads stay on this TV, inside the app, and play without internet. Each one deletes itself ") +
                   retentionPeriodText(days) + u8(" after it finished."),
               u8("İndirilenler bu TV'de, uygulamanın içinde durur ve internetsiz oynar. Her biri, indirme bittikten ") +
                   n + u8(" gün sonra kendiliğinden silinir."));
}

// Sorts in two passes. The first goes through the rows and takes the open profile's and those of
// unsaved profiles; the second goes through the saved profiles, so that the other groups follow
// the store's order and not that of the rows.
TvDownloadSections tvDownloadSections(const QList<TvDownload> &visible, const std::optional<QString> &active,
                                      const QList<QPair<QString, QString>> &profiles) {
    TvDownloadSections out;
    QSet<QString> saved;
    for (const auto &p : profiles)
        saved.insert(p.first);
    for (const TvDownload &row : visible) {
        // Tested before the saved set, so the open profile's rows are its own even if it is
        // missing from `profiles`. With no open profile the own sections stay empty and the rows
        // of saved profiles land in the other groups.
        if (active && row.profile == *active) {
            if (row.state == TvDownloadState::running || row.state == TvDownloadState::queued)
                out.active << row;
            else if (row.state == TvDownloadState::paused)
                out.paused << row;
            else
                out.ready << row;
        } else if (!saved.contains(row.profile)) {
            // A row of another saved profile matches neither branch and waits for the second pass.
            out.removed << row;
        }
    }
    for (const auto &p : profiles) {
        if (active && p.first == *active)
            continue;
        TvDownloadGroup group{p.first, p.second, {}};
        for (const TvDownload &row : visible)
            if (row.profile == p.first)
                group.rows << row;
        // A profile without downloads gets no group; otherwise empty() would be false with nothing
        // to list.
        if (!group.rows.isEmpty())
            out.others << group;
    }
    return out;
}

QString tvDownloadSectionHeader(const AppLocalizations &l10n, int section) {
    QString title;
    switch (section) {
    case 1: title = tr2(l10n, u8("Downloading and in Queue"), u8("İndiriliyor ve Sırada")); break;
    case 2: title = tr2(l10n, u8("Paused"), u8("Duraklatılanlar")); break;
    case 3: title = tr2(l10n, u8("Ready to Watch Offline"), u8("İnternetsiz İzlemeye Hazır")); break;
    case 4: title = tr2(l10n, u8("From Other IPTV Accounts"), u8("Diğer IPTV Hesaplarından")); break;
    case 5: title = tr2(l10n, u8("From Removed IPTV Accounts"), u8("Silinen IPTV Hesaplarından")); break;
    // No list in TvDownloadSections belongs to this number; it only supplies a heading.
    case 6: title = tr2(l10n, u8("Recordings"), u8("Kayıtlar")); break;
    // An unknown number gives an empty header.
    default: return {};
    }
    return UpperL10n::upper(l10n, title);
}

QString tvDownloadRowStatus(const AppLocalizations &l10n, const TvDownload &row, bool removed) {
    // Only queued and paused rows change their text: a running, finished or failed one keeps its
    // normal status even when its account was removed.
    if (removed && (row.state == TvDownloadState::queued || row.state == TvDownloadState::paused))
        return tr2(l10n, u8("Can't continue: its IPTV account was removed"), u8("Devam edemez: IPTV hesabı silindi"));
    return tvDownloadStatus(l10n, row);
}

TvFreeSpace::TvFreeSpace(TvDownloadsAdapter *adapter, QObject *parent)
    : QObject(parent), m_adapter(adapter), m_timer(Clock::timer()) {
    if (m_adapter)
        connect(m_adapter, &TvDownloadsAdapter::changed, this, &TvFreeSpace::onQueueChanged);
    // A disk that comes or goes changes where downloads land: the figure follows at once.
    if (TvStorage *storage = m_adapter ? m_adapter->storage() : nullptr)
        connect(storage, &TvStorage::changed, this, [this] {
            // The load below starts at once, so a reload still waiting on the timer would only
            // repeat it.
            m_timer->stop();
            load();
        });
    // The first figure is fetched without waiting for a change; until it comes text() is empty.
    load();
}

// The timer's callback uses this object, so it must not fire once destruction has begun.
TvFreeSpace::~TvFreeSpace() { m_timer->stop(); }

// The first change starts the wait and later ones join it: changes at 0, 500 and 1900 ms give one
// load at 2000 ms. The timer is not restarted, so a steady stream of changes cannot put the reload
// off for good.
void TvFreeSpace::onQueueChanged() {
    if (m_timer->isActive())
        return;
    m_timer->start(kReloadMs, [this] { load(); });
}

QCoro::Task<> TvFreeSpace::load() {
    // The callers drop the returned task, so nothing keeps this object alive during the wait; it
    // may be touched afterwards only through this pointer.
    QPointer<TvFreeSpace> self(this);
    // Counts loads that were started, including those still waiting for an answer.
    ++m_loads;
    std::optional<qint64> bytes;
    if (m_adapter)
        bytes = co_await m_adapter->freeBytes();
    if (!self)
        co_return;
    // An answer without a figure replaces the earlier one, so the text turns to "unknown" instead
    // of keeping an old size. The same happens at once when there is no adapter.
    m_bytes = bytes;
    m_loaded = true;
    Q_EMIT changed();
}

// Put together at each read, so the language and target disk are the current ones while the figure
// is the last one loaded.
QString TvFreeSpace::text() const {
    return tvFreeSpaceText(UiLanguage::instance()->l10n(), m_adapter ? m_adapter->targetDisk() : std::nullopt, m_bytes,
                           m_loaded);
}

}  // namespace vexo
