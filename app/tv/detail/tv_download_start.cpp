/*
 * Takes download requests from a TV page through the terms question and the queue, and tells the
 * user how it went. tvStartDownloads runs the chain: tvDownloadPreCheck asks for an open profile
 * and accepted terms, the adapter's enqueue counts what was queued, too big, without room or
 * refused, and tvDownloadResultText turns those counts into one message for tvSnack. Each wait can
 * outlive the page, the adapter or the profile, so they are checked again before the next step.
 * The texts for the state of a single download are made here too.
 */
#include "tv/detail/tv_download_start.h"

#include "core/clock.h"
#include "core/text_helpers.h"
#include "data/account_info.h"
#include "data/stores/settings_store.h"
#include "features/tv_downloads_adapter.h"
#include "l10n/app_localizations.h"
#include "l10n/offline_terms_text.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "tv/toolkit/tv_notices.h"

#include <QPointer>
#include <QUrl>

#include <cmath>

namespace vexo {

namespace {

// The app state the downloads front was joined to (a test's own, or the app's).
AppState *stateOf(TvDownloadsAdapter *downloads) { return qobject_cast<AppState *>(downloads->state()); }

QString u8(const char *text) { return QString::fromUtf8(text); }
QString n(qint64 v) { return QString::number(v); }

const QUrl kTerms(QStringLiteral("qrc:/qt/qml/Vexo/tv/detail/TvDownloadTerms.qml"));

QString episodes(const AppLocalizations &l10n, int count) {
    return tr2(l10n, count == 1 ? u8("1 episode") : n(count) + u8(" episodes"), n(count) + u8(" bölüm"));
}

// Rounds to the nearest whole percent: 0.426 gives 43.
QString percentOf(double progress) { return n(std::lround(progress * 100.0)); }

// Holds references only, so it must not outlive the result and the texts it was made from;
// tvDownloadResultText keeps it as a local.
struct Pieces {
    const AppLocalizations &l10n;
    const TvDownloadResult &r;
    QString disk() const { return r.diskName.value_or(QString()); }
    bool onDisk() const { return r.diskName.has_value(); }

    // Expects at least one file that was too big; the caller tests that. The count picks between
    // the singular and the plural sentence.
    QString fat32Note() const {
        const QString d = disk();
        if (r.tooBig == 1)
            return tr2(l10n, u8("1 episode of 4 GB or more was left out: ") + d + u8(" is FAT32."),
                       u8("4 GB ve üstü 1 bölüm atlandı: ") + d + u8(" FAT32 biçiminde."));
        return tr2(l10n, n(r.tooBig) + u8(" episodes of 4 GB or more were left out: ") + d + u8(" is FAT32."),
                   u8("4 GB ve üstü ") + n(r.tooBig) + u8(" bölüm atlandı: ") + d + u8(" FAT32 biçiminde."));
    }
    QString noSpace() const {
        const QString d = disk();
        const QString tail = tr2(l10n, u8(" Delete something from Downloads to make room."),
                                 u8(" Yer açmak için İndirilenler'den bir şey silin."));
        // Sizes are named only when both are known and some room is left. With a room of 0 the
        // plainer "no room left" sentences below are used.
        if (r.neededBytes && r.roomBytes && *r.roomBytes > 0) {
            const QString need = formatBytes(*r.neededBytes);
            const QString room = formatBytes(*r.roomBytes);
            if (onDisk())
                return tr2(l10n, u8("Not enough space: this video is ") + need + u8(", ") + d + u8(" has room for ") + room + u8("."),
                           u8("Yer yetmiyor: bu video ") + need + u8(", ") + d + u8(" içinde ") + room + u8(" yer var.")) +
                       tail;
            return tr2(l10n, u8("Not enough space: this video is ") + need + u8(", the TV has room for ") + room + u8("."),
                       u8("Yer yetmiyor: bu video ") + need + u8(", TV'de ") + room + u8(" yer var.")) +
                   tail;
        }
        if (onDisk())
            return tr2(l10n, d + u8(" has no room left for downloads."), d + u8(" içinde indirmeye yer kalmadı.")) + tail;
        return tr2(l10n, u8("The TV has no room left for downloads."), u8("TV'de indirmeye yer kalmadı.")) + tail;
    }
    // Names the size of one file, so the caller uses it for a single request or when exactly one
    // file of several was too big.
    QString bigFile() const {
        const QString d = disk();
        const QString size = formatBytes(r.tooBigBytes.value_or(0));
        return tr2(l10n,
                   u8("This file is ") + size + u8(": ") + d +
                       u8(" is FAT32, which takes no file of 4 GB or more. Format the disk as exFAT (Settings › "
                          "Recording & Storage) or download to this TV."),
                   u8("Bu dosya ") + size + u8(": ") + d +
                       u8(" FAT32 biçiminde ve 4 GB ve üstü dosya alamaz. Diski exFAT yapın (Ayarlar › Kayıt ve "
                          "Depolama) ya da Bu TV'ye indirin."));
    }
    QString failed() const { return tr2(l10n, u8("Download failed."), u8("İndirme başarısız.")); }
};

QString oneConnectionNote(const AppLocalizations &l10n) {
    return tr2(l10n, u8("Your account allows 1 connection, so the download pauses while you watch something."),
               u8("Hesabınız 1 bağlantıya izin verdiği için bir şey izlerken indirme duraklar."));
}

}  // namespace

// With one request the text can be none, when no count was set; with several there is always a
// sentence.
std::optional<QString> tvDownloadResultText(const AppLocalizations &l10n, const TvDownloadResult &r, int retentionDays,
                                            bool several, bool oneConnection) {
    const Pieces p{l10n, r};
    // Brings its own leading space, so it can be appended as it is and adds nothing when empty.
    // Only the messages about queued downloads use it, since it speaks of a download that will
    // run.
    const QString note = oneConnection ? u8(" ") + oneConnectionNote(l10n) : QString();
    if (!several) {
        // The order of the tests decides what a single request reports: success first, then the
        // FAT32 limit, then space, then a refusal.
        if (r.queued > 0)
            return tr2(l10n,
                       u8("Added to the download queue. It is deleted automatically ") +
                           retentionPeriodText(retentionDays) + u8(" after it finishes."),
                       u8("İndirme kuyruğuna eklendi. Bittikten ") + n(retentionDays) + u8(" gün sonra otomatik silinir.")) +
                   note;
        if (r.tooBig > 0)
            return p.bigFile();
        if (r.noRoom > 0)
            return p.noSpace();
        if (r.refused > 0)
            return p.failed();
        return std::nullopt;
    }
    // Appended to the queued and no-room messages, so files left out for their size are told
    // beside the main outcome.
    const QString fat32 = r.tooBig > 0 ? u8(" ") + p.fat32Note() : QString();
    if (r.queued > 0) {
        QString text;
        // 5 queued, 2 without room and 1 too big on a disk give "5 episodes added to the download
        // queue; the rest don't fit on" the disk, followed by the FAT32 sentence for 1 episode.
        if (r.noRoom == 0)
            text = tr2(l10n, episodes(l10n, r.queued) + u8(" added to the download queue."),
                       n(r.queued) + u8(" bölüm indirme kuyruğuna eklendi."));
        else if (p.onDisk())
            text = tr2(l10n, episodes(l10n, r.queued) + u8(" added to the download queue; the rest don't fit on ") + p.disk() + u8("."),
                       n(r.queued) + u8(" bölüm indirme kuyruğuna eklendi; kalanlar ") + p.disk() + u8(" içine sığmıyor."));
        else
            text = tr2(l10n, episodes(l10n, r.queued) + u8(" added to the download queue; the rest don't fit on the TV."),
                       n(r.queued) + u8(" bölüm indirme kuyruğuna eklendi; kalanlar TV'ye sığmıyor."));
        return text + fat32 + note;
    }
    if (r.noRoom > 0)
        return p.noSpace() + fat32;
    // Reached only when nothing was queued and nothing lacked room, so the size limit is the main
    // message and not an addition.
    if (r.tooBig == 1)
        return p.bigFile();
    if (r.tooBig > 1)
        return p.fat32Note();
    if (r.refused > 0)
        return p.failed();
    // Reached when all four counts are zero: no request was queued, left out or refused.
    return tr2(l10n, u8("All episodes of this season are already downloaded or queued."),
               u8("Bu sezonun tüm bölümleri zaten indirildi ya da sırada."));
}

// Fixed names that are not translated, unlike tvDownloadMarkText; a missing row and a value
// outside the enum both give "none".
QString tvDownloadStateName(const std::optional<TvDownload> &row) {
    if (!row)
        return u8("none");
    switch (row->state) {
    case TvDownloadState::queued: return u8("queued");
    case TvDownloadState::running: return u8("running");
    case TvDownloadState::paused: return u8("paused");
    case TvDownloadState::done: return u8("done");
    case TvDownloadState::failed: return u8("failed");
    }
    return u8("none");
}

QString tvDownloadMarkText(const AppLocalizations &l10n, const TvDownload &row) {
    switch (row.state) {
    case TvDownloadState::queued: {
        // A queued row without a known place is shown as first in the queue.
        const QString place = n(row.queuePlace.value_or(1));
        return tr2(l10n, u8("In queue · #") + place, u8("Sırada · ") + place + u8("."));
    }
    case TvDownloadState::running:
        // Turkish writes the percent sign before the number: 0.426 reads "Downloading 43%" in
        // English and "İndiriliyor %43" in Turkish.
        return tr2(l10n, u8("Downloading ") + percentOf(row.progress) + u8("%"), u8("İndiriliyor %") + percentOf(row.progress));
    case TvDownloadState::paused: return tr2(l10n, u8("Paused"), u8("Duraklatıldı"));
    case TvDownloadState::done: return tr2(l10n, u8("Downloaded"), u8("İndirildi"));
    case TvDownloadState::failed: return tr2(l10n, u8("Download failed."), u8("İndirme başarısız."));
    }
    return {};
}

QString tvDownloadButtonText(const AppLocalizations &l10n, const std::optional<TvDownload> &row) {
    // The button never shows failed downloads: its lookup leaves them out.
    if (!row || row->state == TvDownloadState::failed)
        return tr2(l10n, u8("Download"), u8("İndir"));
    return tvDownloadMarkText(l10n, *row);
}

namespace {

// An installed sink replaces the TvNotices display altogether; an empty one, as at the start,
// leaves the notices in charge.
TvSnackSink &snackSink() {
    static TvSnackSink sink;
    return sink;
}

}  // namespace

void setTvSnackSink(TvSnackSink sink) { snackSink() = std::move(sink); }

void tvSnack(QQuickItem *context, const QString &text, bool long_) { tvSnackFor(context, text, long_ ? 6000 : 3000); }

void tvSnackFor(QQuickItem *context, const QString &text, int ms) {
    // Callers pass a guarded page pointer, which is null once the page has gone; the message is
    // then dropped.
    if (!context)
        return;
    if (snackSink()) {
        // Empty text means "hide", which the sink receives as a duration of 0.
        snackSink()(text, text.isEmpty() ? 0 : ms);
        return;
    }
    TvNotices *notices = TvNotices::instance();
    if (text.isEmpty()) {
        notices->hide();
        return;
    }
    notices->show(text, ms);
}

QCoro::Task<bool> tvEnsureDownloadTerms(QQuickItem *context) {
    TvDownloadsAdapter *downloads = tvDownloads();
    // Without an adapter the process-wide state is asked. The pointer is guarded because the
    // dialog below can stay open for long.
    QPointer<AppState> app = downloads ? stateOf(downloads) : AppState::instance();
    // A missing time and a stored 0 both count as not accepted, so the dialog is shown.
    if (app && app->hasSettings() && app->settings().offlineTermsAcceptedAt().value_or(0) >= 1)
        co_return true;
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    // With no navigator the question cannot be put, and unasked counts as not accepted.
    if (!nav)
        co_return false;
    const OfflineTermsText t =
        offlineTermsText(UiLanguage::instance()->l10n(), downloads ? downloads->retentionDays() : 7);
    const QVariantMap properties{{QStringLiteral("title"), t.title},
                                 {QStringLiteral("body"), t.lines.join(QLatin1Char('\n'))},
                                 {QStringLiteral("linkText"), t.linkText + u8(": ") + t.termsUrl},
                                 {QStringLiteral("checkText"), t.checkText},
                                 {QStringLiteral("cancelText"), t.cancelText},
                                 {QStringLiteral("acceptText"), t.acceptText}};
    QPointer<NavRoute> route = nav->pushUrl(kTerms, properties, int(NavRoute::Kind::dialog));
    if (!route)
        co_return false;
    const std::optional<QVariant> answer = co_await route->result();
    // Only a boolean true accepts. Closing the dialog without an answer, or a result of another
    // type, counts as a refusal.
    if (!answer || answer->typeId() != QMetaType::Bool || !answer->toBool())
        co_return false;
    // Without loaded settings the acceptance cannot be kept: the dialog comes again next time.
    if (app && app->hasSettings())
        app->settings().setOfflineTermsAcceptedAt(Clock::nowMs());
    co_return true;
}

QCoro::Task<bool> tvDownloadPreCheck(QQuickItem *context) {
    TvDownloadsAdapter *downloads = tvDownloads();
    AppState *app = downloads ? stateOf(downloads) : nullptr;
    // Tested before the terms, so nobody is asked to accept them while no profile is open to
    // download for.
    if (!app || !app->active())
        co_return false;
    co_return co_await tvEnsureDownloadTerms(context);
}

// `gated` says that the caller has already passed tvDownloadPreCheck; the check is then not run a
// second time.
QCoro::Task<> tvStartDownloads(QQuickItem *context, QList<TvDownloadRequest> requests, bool gated) {
    QPointer<QQuickItem> page(context);
    QPointer<TvDownloadsAdapter> downloads = tvDownloads();
    QPointer<AppState> app = downloads ? stateOf(downloads) : nullptr;
    // Ends before any dialog when there is nothing to start.
    if (!app || !app->active() || requests.isEmpty())
        co_return;
    if (!gated && !co_await tvDownloadPreCheck(context))
        co_return;
    // The terms dialog may have been open for a while, so the adapter is looked up again and the
    // page and open profile are tested anew.
    downloads = tvDownloads();
    if (!page || !downloads || !app || !app->active())
        co_return;
    // Must be read before the list is moved into enqueue, because the size of a moved-from list
    // says nothing about the requests.
    const bool several = requests.size() > 1;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    if (several) {
        const std::optional<QString> disk = downloads->targetDisk();
        // Stands in until enqueue answers; the result message takes its place, or the empty text
        // hides it.
        tvSnack(page, disk ? tr2(l10n, u8("Checking the space on ") + *disk + u8("…"), *disk + u8(" içindeki boş yer denetleniyor…"))
                           : tr2(l10n, u8("Checking the space on the TV…"), u8("TV'deki boş yer denetleniyor…")));
    }
    // Copied before the wait, so the downloads belong to the profile open now even if another one
    // is opened meanwhile.
    const QString profile = app->active()->id();
    const TvDownloadResult result = co_await downloads->enqueue(profile, std::move(requests));
    if (!page || !downloads || !app)
        co_return;
    // The language is asked for again, as it may have changed during the wait.
    const std::optional<QString> text = tvDownloadResultText(
        UiLanguage::instance()->l10n(), result, downloads->retentionDays(), several, singleConnectionAccount(app->account()));
    // Only a single request with no count set gets here.
    if (!text) {
        tvSnack(page, QString());
        co_return;
    }
    // A message about something left out is longer to read, so it stays 6 seconds instead of 3.
    tvSnack(page, *text, result.noRoom > 0 || result.tooBig > 0);
}

}  // namespace vexo
