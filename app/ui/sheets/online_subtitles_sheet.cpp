/*
 * Runs the online subtitle search behind a sheet and hands back the subtitle the user downloaded.
 * openOnlineSubtitles keeps the model in its own coroutine frame, starts search() and waits for
 * the sheet to close. Results go into m_results, rows() turns them into maps for the view, and the
 * index in such a map comes back through pick() to download(), which fills m_fetched and emits
 * finished. m_busy spans both tasks and blocks picks while either runs. Both tasks can outlive the
 * model, so they watch it through a QPointer and check that after waiting.
 */
#include "ui/sheets/online_subtitles_sheet.h"

#include "features/subtitles/subtitle_services.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "ui/sheets/app_sheet.h"

#include <QVariantMap>

namespace vexo {

namespace {

const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }

// Any provider id other than kSubSourceId is shown as OpenSubtitles.
QString serviceName(const QString &provider)
{
    return provider == kSubSourceId ? QStringLiteral("SubSource") : QStringLiteral("OpenSubtitles");
}

}  // namespace

QString subtitleFailureText(const SubtitleServiceException &e)
{
    const AppLocalizations &l = l10n();
    const QString service = serviceName(e.provider()) + QStringLiteral(": ");
    switch (e.failure()) {
    case SubtitleServiceFailure::notConfigured:
        return service + tr2(l, QStringLiteral("not set up"), QStringLiteral("ayarlanmadı"));
    case SubtitleServiceFailure::auth:
        return service + tr2(l, QStringLiteral("sign-in failed"), QString::fromUtf8("giriş başarısız"));
    case SubtitleServiceFailure::quota:
        return service + tr2(l, QStringLiteral("daily limit reached"), QString::fromUtf8("günlük sınır doldu"));
    case SubtitleServiceFailure::paid:
        return service + tr2(l, QStringLiteral("needs a paid account"), QString::fromUtf8("ücretli hesap gerekiyor"));
    // Leaves the switch for the return below it, which also answers any value the cases do not
    // cover.
    case SubtitleServiceFailure::unreachable:
        break;
    }
    return service + tr2(l, QStringLiteral("could not be reached"), QString::fromUtf8("ulaşılamadı"));
}

OnlineSubtitlesSheetModel::OnlineSubtitlesSheetModel(SubtitleServices *services, SubtitleQuery query, QObject *parent)
    : QObject(parent), m_services(services), m_query(std::move(query))
{
}

QString OnlineSubtitlesSheetModel::title() const
{
    return tr2(l10n(), QStringLiteral("Online subtitles"), QString::fromUtf8("Çevrimiçi altyazılar"));
}

QString OnlineSubtitlesSheetModel::queryText() const
{
    QString text = m_query.nativeTitle.value_or(m_query.title);
    // Season and episode must both be known: season 1, episode 5 adds " S01E05". Otherwise a known
    // year is added, as in " (1999)".
    if (m_query.season && m_query.episode)
        text += QStringLiteral(" S%1E%2").arg(*m_query.season, 2, 10, QLatin1Char('0')).arg(*m_query.episode, 2, 10, QLatin1Char('0'));
    else if (m_query.year)
        text += QStringLiteral(" (%1)").arg(*m_query.year);
    return text;
}

QVariantList OnlineSubtitlesSheetModel::rows() const
{
    QVariantList out;
    const AppLocalizations &l = l10n();
    for (int i = 0; i < m_results.size(); ++i) {
        const OnlineSubtitle &r = m_results[i];
        QStringList detail{serviceName(r.provider)};
        if (r.downloads > 0)
            detail.append(tr2(l, QStringLiteral("%1 downloads"), QStringLiteral("%1 indirme")).arg(r.downloads));
        if (r.hashMatch)
            detail.append(tr2(l, QStringLiteral("matches this file"), QString::fromUtf8("bu dosyaya uygun")));
        if (r.hearingImpaired)
            detail.append(tr2(l, QStringLiteral("hearing impaired"), QString::fromUtf8("işitme engelli")));
        if (r.machineTranslated)
            detail.append(tr2(l, QStringLiteral("machine translated"), QString::fromUtf8("makine çevirisi")));
        // A result without a release name shows its id, so the label does not end in a bare
        // separator.
        const QString release = r.release.isEmpty() ? r.id : r.release;
        // The index is the position in m_results, so a row is valid only until the next search
        // replaces that list.
        out.append(QVariantMap{{QStringLiteral("index"), i},
                               {QStringLiteral("label"), langName(l, r.language) + QStringLiteral(" · ") + release},
                               {QStringLiteral("detail"), detail.join(QStringLiteral(" · "))}});
    }
    return out;
}

QCoro::Task<> OnlineSubtitlesSheetModel::search()
{
    QPointer<OnlineSubtitlesSheetModel> self(this);
    if (!m_services)
        co_return;
    m_busy = true;
    // Only the status is cleared here; rows from an earlier search stay listed until the new
    // answer arrives.
    m_status.clear();
    Q_EMIT changed();
    // Declared outside the try block, so a search that throws leaves it empty and the list below
    // is emptied too.
    SubtitleSearchResult found;
    QString error;
    try {
        found = co_await m_services->search(m_query);
    } catch (const std::exception &) {
        error = tr2(l10n(), QStringLiteral("The search failed."), QString::fromUtf8("Arama başarısız oldu."));
    }
    if (!self)
        co_return;
    m_busy = false;
    m_results = found.results;
    QStringList reasons;
    for (const SubtitleServiceException &e : found.failures)
        reasons.append(subtitleFailureText(e));
    // A thrown error stands alone. With no results, the failed services follow the "No subtitles
    // found." line, one per line. With results, only those failures are shown, and the status is
    // empty if there were none.
    if (!error.isEmpty())
        m_status = error;
    else if (m_results.isEmpty())
        m_status = (QStringList{tr2(l10n(), QStringLiteral("No subtitles found."), QString::fromUtf8("Altyazı bulunamadı."))} +
                    reasons)
                       .join(QLatin1Char('\n'));
    else
        m_status = reasons.join(QLatin1Char('\n'));
    Q_EMIT changed();
}

void OnlineSubtitlesSheetModel::pick(int index)
{
    if (m_busy || index < 0 || index >= m_results.size())
        return;
    // The task is not awaited: it runs up to its first wait before pick() returns and finishes on
    // its own.
    download(index);
}

QCoro::Task<> OnlineSubtitlesSheetModel::download(int index)
{
    QPointer<OnlineSubtitlesSheetModel> self(this);
    // Everything needed after the wait is copied into the coroutine frame, because the model and
    // its list may be gone by then.
    QPointer<SubtitleServices> services = m_services;
    const OnlineSubtitle chosen = m_results[index];
    const SubtitleQuery query = m_query;
    m_busy = true;
    m_status.clear();
    Q_EMIT changed();
    std::optional<FetchedSubtitle> fetched;
    QString error;
    try {
        fetched = co_await services->download(chosen, query);
    } catch (const SubtitleServiceException &e) {
        error = subtitleFailureText(e);
    } catch (const std::exception &) {
        error = tr2(l10n(), QStringLiteral("The download failed."), QString::fromUtf8("İndirme başarısız oldu."));
    }
    // Done before the check on the model, so a download that ends after the sheet was closed is
    // still remembered.
    if (fetched && services)
        services->writeCache(query, *fetched);  // the next automatic search takes this pick
    if (!self)
        co_return;
    m_busy = false;
    m_status = error;
    Q_EMIT changed();
    if (fetched) {
        // Set before finished is emitted, so whoever handles the signal can already read
        // fetched().
        m_fetched = fetched;
        Q_EMIT finished();
    }
}

QCoro::Task<std::optional<FetchedSubtitle>> openOnlineSubtitles(QPointer<QQuickItem> context, SubtitleQuery query,
                                                               SubtitleServices *services)
{
    if (!context)
        co_return std::nullopt;
    OnlineSubtitlesSheetModel model(services ? services : SubtitleServices::instance(), std::move(query));
    // Not awaited, so the sheet opens at once and shows the busy state while the services answer.
    model.search();
    const std::optional<QVariant> closed = co_await showAppSheet(
        context, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/sheets/OnlineSubtitlesSheet.qml")),
        {{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}});
    // Both are needed: the sheet closed with a value and a download completed.
    if (!closed || !model.fetched())
        co_return std::nullopt;
    co_return std::optional<FetchedSubtitle>(model.fetched());
}

}  // namespace vexo
