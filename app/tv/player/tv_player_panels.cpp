/*
 * Holds the models behind three side panels and the coroutines that open them. Each opener creates
 * a panel, starts its loading without waiting for it, shows it in the shared frame and deletes it
 * once the route has ended. Loading therefore runs while the panel is visible, and every wait may
 * outlive the panel: the coroutines hold a guarded pointer and check it, along with the closed
 * flag, before they store a result. An absent optional means "still loading", while an empty list
 * means "loaded, nothing there".
 */
#include "tv/player/tv_player_panels.h"

#include "core/clock.h"
#include "core/log.h"
#include "features/subtitles/clean_title.h"
#include "features/subtitles/subtitle_service_status.h"
#include "features/subtitles/subtitle_services.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "player/stream_info_rows.h"
#include "player/tv_video.h"
#include "tv/player/tv_side_list.h"

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }

// Surrounding spaces are allowed, other text is not: " 2 " gives 2, while "" and "2a" give none.
std::optional<int> numberIn(const QString &text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString numberText(const std::optional<int> &n) { return n ? QString::number(*n) : QString(); }

const QUrl &frameUrl() {
    static const QUrl url(u"qrc:/qt/qml/Vexo/tv/player/TvSidePanel.qml"_s);
    return url;
}

// Shows the panel in the shared frame and waits for its route; the panel is closed after.
QCoro::Task<> showInFrame(QQuickItem *context, TvSidePanel *panel) {
    // The panel can be destroyed while its route is up, so it is looked at again only through the
    // guard. Marking it closed makes loads that are still waiting drop their results.
    QPointer<TvSidePanel> guard(panel);
    co_await tvPanelShow()(context, frameUrl(), panel);
    if (guard)
        guard->markClosed();
}

}  // namespace

// The flag is set before the signal, so a slot that calls back into finish returns at once and
// finished goes out at most once. After markClosed it doesn't go out at all.
void TvSidePanel::finish() {
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT finished();
}

// Any id other than the SubSource one gets the OpenSubtitles name.
QString tvSubtitleServiceName(const QString &providerId) {
    return providerId == kSubSourceId ? u"SubSource"_s : u"OpenSubtitles"_s;
}

// ---- guide

TvGuidePanel::TvGuidePanel(QString channelName, TvProgramLoader loadPrograms, QObject *parent)
    : TvSidePanel(parent), m_channel(std::move(channelName)), m_load(std::move(loadPrograms)), m_now(Clock::now()) {}

QString TvGuidePanel::label() const { return tr2(u"TV guide"_s, u"Yayın akışı"_s); }
QString TvGuidePanel::title() const { return m_channel + tr2(u" · Schedule"_s, u" · Program"_s); }

QString TvGuidePanel::emptyText() const {
    return tr2(u"No upcoming program info for this channel."_s, u"Bu kanal için ileriye dönük program bilgisi yok."_s);
}

// Empty while loading as well as after a load without programmes; loading() tells the two apart.
QVariantList TvGuidePanel::rows() const {
    QVariantList out;
    if (!m_programs)
        return out;
    const AppLocalizations &l = l10n();
    for (const EpgProgram &p : *m_programs) {
        // The start counts and the end doesn't: at 20:00 a programme from 19:00 to 20:00 is over
        // and the one from 20:00 is running. m_now is read once in the constructor, so the mark
        // doesn't move while the panel is open.
        const bool running = p.start <= m_now && p.end > m_now;
        const QString ends = tr2(l, u"Ends "_s, u"Bitiş: "_s) + formatTime(l, p.end);
        // A programme whose end isn't after its start has no usable length, so only its end time
        // is shown. One from 20:00 to 21:30 passes 5,400,000 ms to formatRuntime.
        const QString detail =
            p.end <= p.start
                ? ends
                : formatRuntime(l, std::chrono::milliseconds(p.start.msecsTo(p.end))) + u" · "_s + ends;
        out << QVariantMap{{u"time"_s, running ? tr2(l, u"Now"_s, u"Şimdi"_s) : formatTime(l, p.start)},
                           {u"title"_s, p.title},
                           {u"detail"_s, detail},
                           {u"running"_s, running}};
    }
    return out;
}

QCoro::Task<> TvGuidePanel::start() {
    QPointer<TvGuidePanel> self(this);
    std::vector<EpgProgram> programs;
    try {
        if (m_load)
            programs = co_await m_load();
    } catch (const std::exception &e) {
        if (self)
            logLine(u"player"_s, u"guide panel: "_s + QString::fromUtf8(e.what()));
        programs.clear();
    }
    if (!self || closed())
        co_return;
    // Set after a failed load too, with an empty list; otherwise loading() would stay true for
    // good.
    m_programs = std::move(programs);
    Q_EMIT changed();
}

// ---- stream info

TvStreamInfoPanel::TvStreamInfoPanel(QPointer<TvVideo> video, QObject *parent)
    : TvSidePanel(parent), m_video(std::move(video)), m_timer(Clock::timer()) {
    // Covers a close through finish(), which emits the signal. markClosed() emits nothing and so
    // stops the timer itself.
    connect(this, &TvSidePanel::finished, this, [this] { m_timer->stop(); });
}

TvStreamInfoPanel::~TvStreamInfoPanel() { m_timer->stop(); }

QString TvStreamInfoPanel::label() const { return tr2(u"Stream info"_s, u"Yayın bilgisi"_s); }

QVariantList TvStreamInfoPanel::rows() const {
    QVariantList out;
    if (!m_info)
        return out;
    // A duration of zero or less is passed on as none.
    std::optional<qint64> duration;
    if (m_video && m_video->duration() > 0)
        duration = m_video->duration();
    for (const auto &[label, value] : streamInfoRows(l10n(), *m_info, duration))
        out << QVariantMap{{u"label"_s, label}, {u"value"_s, value}};
    return out;
}

QString TvStreamInfoPanel::status() const {
    if (!m_info)
        return tr2(u"Loading"_s, u"Yükleniyor"_s);
    return rows().isEmpty() ? tr2(u"No details yet."_s, u"Henüz bilgi yok."_s) : QString();
}

void TvStreamInfoPanel::start() {
    load();
    schedule();
}

void TvStreamInfoPanel::markClosed() {
    TvSidePanel::markClosed();
    m_timer->stop();
}

bool TvStreamInfoPanel::refreshing() const { return m_timer->isActive(); }

// Each tick arms the next one before it reads, so a slow or failed read doesn't end the
// refreshing.
void TvStreamInfoPanel::schedule() {
    if (closed())
        return;
    QPointer<TvStreamInfoPanel> self(this);
    m_timer->start(kRefreshMs, [self] {
        if (!self || self->closed())
            return;
        self->schedule();
        self->load();
    });
}

// m_reading lets one read run at a time: a tick that comes while the last read is still waiting
// skips its own.
QCoro::Task<> TvStreamInfoPanel::load() {
    if (!m_video || m_reading || closed())
        co_return;
    QPointer<TvStreamInfoPanel> self(this);
    QPointer<TvVideo> video = m_video;
    m_reading = true;
    std::optional<StreamInfo> info;
    try {
        info = co_await video->streamInfo();
    } catch (...) {
        // The last details stay; the next tick reads again.
    }
    if (!self)
        co_return;
    // Cleared before the result is checked, so a failed read doesn't block the ones after it.
    m_reading = false;
    if (!info || closed())
        co_return;
    m_info = std::move(info);
    Q_EMIT changed();
}

// ---- online subtitles

TvOnlinePanel::TvOnlinePanel(TvQueryOf queryOf, SubtitleServices *services, QObject *parent)
    : TvSidePanel(parent), m_queryOf(std::move(queryOf)), m_services(services ? services : SubtitleServices::instance()) {}

QString TvOnlinePanel::label() const { return tr2(u"Subtitles from the internet"_s, u"İnternetten altyazı"_s); }

// Season and episode appear only as a pair and without padding: season 1, episode 2 and year 2017
// give "S1E2 · 2017" after the title.
QString TvOnlinePanel::queryLine() const {
    if (!m_searchQuery)
        return {};
    const SubtitleQuery &q = *m_searchQuery;
    QStringList parts{cleanTitle(q.nativeTitle.value_or(q.title))};
    if (q.season && q.episode)
        parts << u"S"_s + QString::number(*q.season) + u"E"_s + QString::number(*q.episode);
    if (q.year)
        parts << QString::number(*q.year);
    return parts.join(u" · "_s);
}

// Nothing is shown while a search runs. That also hides m_failures, which still holds the previous
// search's entries until the new answer replaces them.
QStringList TvOnlinePanel::lines() const {
    QStringList out;
    if (m_noAccounts || !m_hits)
        return out;
    const AppLocalizations &l = l10n();
    for (const SubtitleServiceException &f : m_failures)
        out << subtitleServiceStatus(l, tvSubtitleServiceName(f.provider()), f.failure());
    if (m_searchError)
        out << *m_searchError;
    if (m_pickError)
        out << *m_pickError;
    return out;
}

// Needs a search that was really made and came back empty. After a failed search the error in
// lines() speaks instead.
QString TvOnlinePanel::noHitsLine() const {
    if (m_noAccounts || !m_hits || !m_hits->isEmpty() || !m_searchQuery || m_searchError)
        return {};
    return tr2(u"No subtitles in these languages. Change the title or the year and search again."_s,
               u"Bu dillerde altyazı bulunamadı. Adı ya da yılı değiştirip yeniden arayın."_s);
}

QString TvOnlinePanel::noHitsCard() const {
    if (m_noAccounts)
        return tr2(u"Enter a subtitle service key first: it takes a minute and is free."_s,
                   u"Önce bir altyazı servisi anahtarı girin: bir dakikalık iş ve ücretsiz."_s);
    // Empty hits without a query come from start() when there was nothing to search for.
    if (!m_hits || !m_hits->isEmpty() || m_searchQuery)
        return {};
    return tr2(u"No subtitles found in these languages."_s, u"Bu dillerde altyazı bulunamadı."_s);
}

QVariantList TvOnlinePanel::hitRows() const {
    QVariantList out;
    if (!m_hits || m_noAccounts)
        return out;
    for (const OnlineSubtitle &h : *m_hits) {
        QStringList detail{tvSubtitleServiceName(h.provider)};
        if (h.hashMatch)
            detail << tr2(u"Matches the file"_s, u"Dosyayla birebir"_s);
        if (h.downloads > 0)
            detail << QString::number(h.downloads) + tr2(u" downloads"_s, u" indirme"_s);
        // A hit without a release name shows the searched title instead. Busy marks the row whose
        // id is being downloaded.
        out << QVariantMap{{u"lang"_s, h.language},
                           {u"title"_s, h.release.isEmpty() && m_searchQuery ? m_searchQuery->title : h.release},
                           {u"detail"_s, detail.join(u" · "_s)},
                           {u"busy"_s, m_downloading && *m_downloading == h.id}};
    }
    return out;
}

// This setter and the three below signal only a real change, so a text field bound both ways
// doesn't keep triggering itself.
void TvOnlinePanel::setTitleText(const QString &v) {
    if (v != m_title) {
        m_title = v;
        Q_EMIT formChanged();
    }
}
void TvOnlinePanel::setYearText(const QString &v) {
    if (v != m_year) {
        m_year = v;
        Q_EMIT formChanged();
    }
}
void TvOnlinePanel::setSeasonText(const QString &v) {
    if (v != m_season) {
        m_season = v;
        Q_EMIT formChanged();
    }
}
void TvOnlinePanel::setEpisodeText(const QString &v) {
    if (v != m_episode) {
        m_episode = v;
        Q_EMIT formChanged();
    }
}

QCoro::Task<> TvOnlinePanel::start() {
    QPointer<TvOnlinePanel> self(this);
    if (!m_services) {
        m_noAccounts = true;
        Q_EMIT changed();
        co_return;
    }
    // A failed load of the accounts is only logged; the check below then decides by what the
    // accounts hold.
    try {
        co_await m_services->accounts().load();
    } catch (const std::exception &e) {
        if (self)
            logLine(u"subtitles"_s, u"online panel accounts: "_s + QString::fromUtf8(e.what()));
    }
    if (!self || closed())
        co_return;
    // The services are held by a guarded pointer that turns null if they were destroyed during the
    // wait, so it is tested again.
    if (!m_services || !m_services->accounts().any()) {
        m_noAccounts = true;
        Q_EMIT changed();
        co_return;
    }
    std::optional<SubtitleQuery> query;
    try {
        if (m_queryOf)
            query = co_await m_queryOf();
    } catch (const std::exception &e) {
        // A question the player cannot answer counts as nothing to search for.
        if (self)
            logLine(u"subtitles"_s, u"online panel query: "_s + QString::fromUtf8(e.what()));
        query.reset();
    }
    if (!self || closed())
        co_return;
    if (!query) {
        // An empty list, not an absent one, ends the loading state and brings up the card of
        // noHitsCard().
        m_hits = QList<OnlineSubtitle>();
        Q_EMIT changed();
        co_return;
    }
    // The form is filled before the search starts, and one signal covers all four fields.
    m_title = cleanTitle(query->nativeTitle.value_or(query->title));
    m_year = numberText(query->year);
    m_season = numberText(query->season);
    m_episode = numberText(query->episode);
    Q_EMIT formChanged();
    co_await search(std::move(*query));
}

QCoro::Task<> TvOnlinePanel::search(SubtitleQuery query) {
    QPointer<TvOnlinePanel> self(this);
    // Each search takes a new number, and only the latest may store its answer. If search 1 is
    // still waiting when search 2 starts, m_searchGen is 2 and the late answer of search 1 is
    // dropped.
    const int gen = ++m_searchGen;
    m_searchQuery = query;
    // Clearing the hits puts the panel back into its loading state, and the messages of the last
    // search and download go with them.
    m_hits.reset();
    m_pickError.reset();
    m_searchError.reset();
    Q_EMIT changed();
    SubtitleSearchResult result;
    bool failed = false;
    try {
        // Thrown inside the try so that missing services end in the same error line as a failed
        // search.
        if (!m_services)
            throw std::runtime_error("no subtitle services");
        result = co_await m_services->search(query);
    } catch (const std::exception &e) {
        failed = true;
        if (self)
            logLine(u"subtitles"_s, u"online panel search: "_s + QString::fromUtf8(e.what()));
    }
    if (!self || closed() || gen != m_searchGen)
        co_return;
    QList<OnlineSubtitle> hits;
    // Only the hit's language is lowercased: "EN" passes when the query lists "en", so the query's
    // codes have to be lowercase to match.
    for (const OnlineSubtitle &r : std::as_const(result.results))
        if (query.languages.contains(r.language.toLower()))
            hits << r;
    m_hits = std::move(hits);
    m_failures = failed ? QList<SubtitleServiceException>() : result.failures;
    if (failed)
        m_searchError = tr2(u"Couldn't search for subtitles."_s, u"Altyazı aranamadı."_s);
    // An empty or failed search opens the form so the user can change the title. Nothing sets the
    // flag back, so the form stays open for later searches.
    if (m_hits->isEmpty())
        m_editing = true;
    Q_EMIT changed();
}

void TvOnlinePanel::edit() {
    if (closed() || m_editing)
        return;
    m_editing = true;
    Q_EMIT changed();
}

// Builds on the last query, so it does nothing when start() found none. The typed fields go in as
// changes, and search() then makes the result the new last query.
QCoro::Task<> TvOnlinePanel::searchTypedTask() {
    if (closed() || !m_searchQuery)
        co_return;
    SubtitleQuery::Changes changes;
    // The field starts with the searched title as shown; only another one is a new title (which
    // drops the original name and the hash).
    const QString title = m_title.trimmed();
    const SubtitleQuery &last = *m_searchQuery;
    if (!title.isEmpty() && title != cleanTitle(last.nativeTitle.value_or(last.title)))
        changes.title = title;
    changes.year = numberIn(m_year);
    changes.season = numberIn(m_season);
    changes.episode = numberIn(m_episode);
    // search() takes its query by value, so it can overwrite m_searchQuery while this call's copy
    // stays whole.
    co_await search(m_searchQuery->copyWith(changes));
}

QCoro::Task<> TvOnlinePanel::pickTask(int index) {
    // One download runs at a time, and an index outside the present hits is ignored.
    if (closed() || m_downloading || !m_hits || index < 0 || index >= m_hits->size() || !m_services)
        co_return;
    QPointer<TvOnlinePanel> self(this);
    // The hit and the query are copied because a new search can replace both members during the
    // download. The cache entry below is then still written under the query that was current at
    // the pick.
    const OnlineSubtitle hit = m_hits->at(index);
    const std::optional<SubtitleQuery> query = m_searchQuery;
    m_downloading = hit.id;
    m_pickError.reset();
    Q_EMIT changed();
    std::optional<FetchedSubtitle> fetched;
    try {
        fetched = co_await m_services->download(hit, query.value_or(SubtitleQuery{}));
    } catch (const SubtitleServiceException &e) {
        // The panel may have gone during the download, so this is checked before the error is
        // stored in it.
        if (!self || closed())
            co_return;
        m_pickError = subtitleServiceStatus(l10n(), tvSubtitleServiceName(e.provider()), e.failure());
    } catch (const std::exception &e) {
        if (!self || closed())
            co_return;
        logLine(u"subtitles"_s, u"online panel download: "_s + QString::fromUtf8(e.what()));
        m_pickError = tr2(u"This subtitle couldn't be downloaded."_s, u"Bu altyazı indirilemedi."_s);
    }
    if (!self || closed())
        co_return;
    // Without a subtitle the panel stays open. Clearing the id takes the busy mark off the row and
    // lets the user pick again.
    if (!fetched) {
        m_downloading.reset();
        Q_EMIT changed();
        co_return;
    }
    // m_downloading stays set during this write, so no second pick can start before the panel
    // closes.
    if (query && m_services) {
        try {
            co_await m_services->writeCache(*query, *fetched);
        } catch (const std::exception &e) {
            // The subtitle is here; only the remembered pick is missing.
            if (self)
                logLine(u"subtitles"_s, u"online panel cache: "_s + QString::fromUtf8(e.what()));
        }
    }
    if (!self || closed())
        co_return;
    // The result is stored before finish(), so whoever reacts to the signal can already read it.
    m_result = std::move(fetched);
    finish();
}

// ---- opening

QCoro::Task<> showTvGuidePanel(QQuickItem *context, QString channelName, TvProgramLoader loadPrograms) {
    // The panel has no parent, so this function has to delete it once the frame is done. The guard
    // covers a panel that was destroyed earlier.
    auto *panel = new TvGuidePanel(std::move(channelName), std::move(loadPrograms));
    QPointer<TvSidePanel> guard(panel);
    panel->start();
    co_await showInFrame(context, panel);
    if (guard)
        guard->deleteLater();
}

QCoro::Task<> showTvStreamInfo(QQuickItem *context, QPointer<TvVideo> video) {
    auto *panel = new TvStreamInfoPanel(std::move(video));
    QPointer<TvSidePanel> guard(panel);
    // Not a coroutine here: the call makes the first read begin and arms the timer, then returns.
    panel->start();
    co_await showInFrame(context, panel);
    if (guard)
        guard->deleteLater();
}

QCoro::Task<std::optional<FetchedSubtitle>> showTvOnlineSubtitles(QQuickItem *context, TvQueryOf queryOf,
                                                                 SubtitleServices *services) {
    auto *panel = new TvOnlinePanel(std::move(queryOf), services);
    QPointer<TvOnlinePanel> guard(panel);
    panel->start();
    co_await showInFrame(context, panel);
    // Read before the panel is deleted. It stays empty after back, and also when the panel itself
    // is already gone.
    std::optional<FetchedSubtitle> result;
    if (guard) {
        result = guard->result();
        guard->deleteLater();
    }
    co_return result;
}

}  // namespace vexo
