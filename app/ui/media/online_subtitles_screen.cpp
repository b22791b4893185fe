/*
 * Searches online services for subtitles and downloads the one picked. The page's form fields
 * become a query, search() sends it to the effective source, and pickTask() downloads a result
 * with the query last searched. Searches can overlap, so a generation counter lets only the newest
 * one fill the results, while a single fetching id allows one download at a time. Coroutines test
 * after an await that the object lives and is not closed. open() pushes the page and rebuilds the
 * subtitle from the route's answer.
 */
#include "ui/media/online_subtitles_screen.h"

#include "data/stores/settings_store.h"
#include "features/subtitles/clean_title.h"
#include "features/subtitles/player_online_subtitles.h"
#include "features/subtitles/subtitle_services.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "features/subtitles/subtitle_service_status.h"
#include "ui/media/page_result.h"
#include "ui/media/subtitle_services_screen.h"
#include "ui/sheets/app_sheet.h"

#include <QVariantMap>

namespace vexo {

namespace {

const QUrl kPage(QStringLiteral("qrc:/qt/qml/Vexo/ui/media/OnlineSubtitlesScreen.qml"));
const QUrl kLanguagesSheet(QStringLiteral("qrc:/qt/qml/Vexo/ui/media/OnlineLanguagesSheet.qml"));

// Null when there is no app state or it has no settings; callers then skip reading or saving the
// chosen source.
SettingsStore *settingsOrNull()
{
    AppState *a = AppState::instance();
    return a && a->hasSettings() ? &a->settings() : nullptr;
}

const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }

// Any id other than kSubSourceId is shown as OpenSubtitles.
QString providerName(const QString &provider)
{
    return provider == kSubSourceId ? QStringLiteral("SubSource") : QStringLiteral("OpenSubtitles");
}

QString sourceLabelOf(SubtitleSource source)
{
    switch (source) {
    case SubtitleSource::subsource: return QStringLiteral("SubSource");
    case SubtitleSource::openSubtitles: return QStringLiteral("OpenSubtitles");
    case SubtitleSource::all: break;
    }
    return tr2(QStringLiteral("All"), QStringLiteral("Hepsi"));
}

// A whole number, or none for an empty field or any other text ("2019a" is none).
std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// The reverse of wholeNumber(): no number gives an empty field, and an empty field gives no
// number.
QString decimal(const std::optional<int> &n) { return n ? QString::number(*n) : QString(); }

// open() reads these same four keys back from the route's answer, so both places have to change
// together.
QVariantMap subtitleValue(const FetchedSubtitle &s)
{
    return {{QStringLiteral("name"), s.name},
            {QStringLiteral("bytes"), s.bytes},
            {QStringLiteral("lang"), s.lang},
            {QStringLiteral("provider"), s.provider}};
}

}  // namespace

// Gathers the user's required subtitle languages and the interface locale for the overload that
// takes both. Without settings the wishes are an empty list.
QStringList wantedSubtitleLanguages()
{
    QStringList wishes;
    if (AppState *a = AppState::instance(); a && a->hasSettings())
        wishes = a->langPrefs().subsRequired;
    return wantedSubtitleLanguages(wishes, l10n().localeName());
}

// Fills the form from the incoming query. start() comes last, because it runs at once up to its
// first suspension and a search reads the fields set above.
OnlineSubtitlesScreen::OnlineSubtitlesScreen(SubtitleQuery query, SubtitleServices *services, QObject *parent)
    : QObject(parent), m_incoming(std::move(query)), m_services(services ? services : SubtitleServices::instance())
{
    m_title = incomingTitle();
    m_year = decimal(m_incoming.year);
    m_season = decimal(m_incoming.season);
    m_episode = decimal(m_incoming.episode);
    // Either number alone is enough to treat the video as an episode.
    m_series = m_incoming.season || m_incoming.episode;
    m_langs = m_incoming.languages;
    if (const SettingsStore *s = settingsOrNull())
        m_chosen = subtitleSourceFromWire(s->onlineSubtitleSource());
    start();
}

// Used both to prefill the title field and, in formQuery(), to tell whether the user changed it.
// Both have to use the same cleaning, or an untouched title would count as edited.
QString OnlineSubtitlesScreen::incomingTitle() const
{
    return cleanTitle(m_incoming.nativeTitle.value_or(m_incoming.title));
}

// Searches by itself once the accounts are loaded, provided there is at least one; otherwise the
// page waits for the user to set one up.
QCoro::Task<> OnlineSubtitlesScreen::start()
{
    QPointer<OnlineSubtitlesScreen> self(this);
    // The services are not owned here and may go away during the await, so they are watched
    // separately from the screen.
    QPointer<SubtitleServices> services = m_services;
    if (!services)
        co_return;
    co_await services->accounts().load();
    if (!self || m_closed || !services)
        co_return;
    // Until this is set, keyNote() and sourceWarning() stay quiet, so no missing key is reported
    // before the keys have been read.
    m_accountsLoaded = true;
    Q_EMIT changed();
    if (services->accounts().any())
        search(true);
}

// ---- the form

OnlineSubtitlesScreen::FormLayout OnlineSubtitlesScreen::formLayout(qreal width, bool series)
{
    FormLayout l;
    // A series needs more width for its two extra fields. At width 1000 a series fits in one row
    // but the button has no label, as that takes 1100; at 600 the form wraps and the label is
    // back, as 480 is enough there.
    l.oneRow = width >= (series ? 980 : 720);
    l.buttonLabel = l.oneRow ? width >= 1100 : width >= 480;
    return l;
}

// Setting the same text returns early, so a field bound in both directions does not notify itself
// in a loop. Like the other setters it only stores the text; formQuery() reads it at the next
// search.
void OnlineSubtitlesScreen::setTitleText(const QString &v)
{
    if (v == m_title)
        return;
    m_title = v;
    Q_EMIT formChanged();
}

void OnlineSubtitlesScreen::setYearText(const QString &v)
{
    if (v == m_year)
        return;
    m_year = v;
    Q_EMIT formChanged();
}

void OnlineSubtitlesScreen::setSeasonText(const QString &v)
{
    if (v == m_season)
        return;
    m_season = v;
    Q_EMIT formChanged();
}

void OnlineSubtitlesScreen::setEpisodeText(const QString &v)
{
    if (v == m_episode)
        return;
    m_episode = v;
    Q_EMIT formChanged();
}

void OnlineSubtitlesScreen::setSeries(bool on)
{
    if (on == m_series)
        return;
    m_series = on;
    Q_EMIT formChanged();
}

QString OnlineSubtitlesScreen::langsLabel() const
{
    QStringList names;
    for (const QString &c : m_langs)
        names << langName(l10n(), c);
    return names.join(QStringLiteral(", "));
}

// Chosen languages come first in their own order, then the fixed ones not yet listed: en, pt gives
// en, pt, tr, de and so on.
QStringList OnlineSubtitlesScreen::langRowCodes(const QStringList &langs)
{
    static const QStringList fixed{"tr", "en", "de", "fr", "es", "ar", "ru", "it", "nl", "az"};
    QStringList out = langs;
    for (const QString &c : fixed)
        if (!out.contains(c))
            out << c;
    return out;
}

QVariantList OnlineSubtitlesScreen::langRows() const
{
    QVariantList out;
    for (const QString &c : langRowCodes(m_langs))
        out << QVariantMap{{QStringLiteral("code"), c},
                           {QStringLiteral("label"), langName(l10n(), c)},
                           {QStringLiteral("ticked"), m_langs.contains(c)}};
    return out;
}

// The last language left cannot be unticked, so toggling never empties the list. No search starts
// here; languagesClosed() decides that once for all changes made in the sheet.
void OnlineSubtitlesScreen::toggleLang(const QString &code)
{
    if (m_langs.contains(code)) {
        if (m_langs.size() == 1)
            return;
        m_langs.removeAll(code);
    } else if (!code.isEmpty()) {
        m_langs << code;
    }
    Q_EMIT formChanged();
}

// ---- sources

bool OnlineSubtitlesScreen::anyService() const { return m_services && m_services->accounts().any(); }

// Falls back to all services while the chosen one cannot be searched. m_chosen itself is kept, so
// the choice takes effect again as soon as its service can be searched.
SubtitleSource OnlineSubtitlesScreen::effectiveSource() const
{
    return m_services && m_services->canSearch(m_chosen) ? m_chosen : SubtitleSource::all;
}

QString OnlineSubtitlesScreen::sourceLabel() const { return sourceLabelOf(effectiveSource()); }

bool OnlineSubtitlesScreen::sourceWarning() const { return m_accountsLoaded && m_chosen != effectiveSource(); }

QString OnlineSubtitlesScreen::keyNote() const
{
    if (!m_accountsLoaded || (m_services && m_services->canSearch(m_chosen)))
        return QString();
    const QString label = sourceLabelOf(m_chosen);
    return tr2(label + QStringLiteral(" has no API key yet: searching all services for now."),
               label + QString::fromUtf8(" için API anahtarı girilmemiş: şimdilik tüm servislerde aranıyor."));
}

// The selected mark follows the source really searched, which can differ from the one the user
// chose.
QVariantList OnlineSubtitlesScreen::sources() const
{
    QVariantList out;
    const SubtitleSource effective = effectiveSource();
    for (SubtitleSource s : {SubtitleSource::all, SubtitleSource::openSubtitles, SubtitleSource::subsource})
        out << QVariantMap{{QStringLiteral("name"), subtitleSourceName(s)},
                           {QStringLiteral("label"), sourceLabelOf(s)},
                           {QStringLiteral("selected"), s == effective},
                           {QStringLiteral("needsKey"), !m_services || !m_services->canSearch(s)}};
    return out;
}

void OnlineSubtitlesScreen::pickSource(const QString &name) { pickSourceTask(subtitleSourceFromWire(name)); }

QCoro::Task<> OnlineSubtitlesScreen::pickSourceTask(SubtitleSource source)
{
    if (m_closed || !m_services)
        co_return;
    // A source that cannot be searched leads to the services page first, and is chosen only if it
    // can be searched afterwards.
    if (!m_services->canSearch(source)) {
        co_await setUpTask(source);
    } else if (source != m_chosen) {
        m_chosen = source;
        saveSource(source);
        Q_EMIT changed();
        search(false);
    }
}

void OnlineSubtitlesScreen::saveSource(SubtitleSource source)
{
    // Without settings the choice holds for this page only.
    if (SettingsStore *s = settingsOrNull())
        s->setOnlineSubtitleSource(subtitleSourceName(source));
}

QCoro::Task<> OnlineSubtitlesScreen::setUpTask(std::optional<SubtitleSource> then)
{
    QPointer<OnlineSubtitlesScreen> self(this);
    co_await SubtitleServicesScreen::open(m_view);
    if (!self || m_closed || !m_services)
        co_return;
    // Asked again after the page closes, because the user may have left it without entering a key.
    // In that case the earlier choice stays.
    if (then && m_services->canSearch(*then)) {
        m_chosen = *then;
        saveSource(*then);
    }
    Q_EMIT changed();
    // Searches even if the wanted source was not set up, since accounts may have been added or
    // changed on that page.
    if (m_services->accounts().any())
        search(false);
}

// ---- notes and rows

QStringList OnlineSubtitlesScreen::failureNotes() const
{
    QStringList out;
    for (const SubtitleServiceException &e : m_failures)
        out << subtitleServiceStatus(l10n(), providerName(e.provider()), e.failure());
    return out;
}

// The index in each map is the position in m_results, which pick() expects back.
QVariantList OnlineSubtitlesScreen::results() const
{
    QVariantList out;
    const AppLocalizations &l = l10n();
    for (int i = 0; i < m_results.size(); ++i) {
        const OnlineSubtitle &r = m_results[i];
        // The parts are joined in a fixed order, for example "SubSource · 120 downloads · Hearing
        // impaired". A count below 1 is left out.
        QStringList info{providerName(r.provider)};
        if (r.hashMatch)
            info << tr2(l, QStringLiteral("Matches the file"), QStringLiteral("Dosyayla birebir"));
        if (r.downloads >= 1)
            info << QString::number(r.downloads) + tr2(l, QStringLiteral(" downloads"), QStringLiteral(" indirme"));
        if (r.machineTranslated)
            info << tr2(l, QStringLiteral("Machine translation"), QString::fromUtf8("Makine çevirisi"));
        if (r.hearingImpaired)
            info << tr2(l, QStringLiteral("Hearing impaired"), QString::fromUtf8("İşitme engelli"));
        // A result without a release name shows the title that was searched, or the incoming title
        // if no query is stored.
        const QString title = !r.release.isEmpty() ? r.release : m_query ? m_query->title : m_incoming.title;
        out << QVariantMap{{QStringLiteral("index"), i},
                           {QStringLiteral("lang"), r.language},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("info"), info.join(QStringLiteral(" · "))},
                           {QStringLiteral("hashMatch"), r.hashMatch},
                           {QStringLiteral("fetching"), m_fetchingId && *m_fetchingId == r.id}};
    }
    return out;
}

// ---- searching

SubtitleQuery OnlineSubtitlesScreen::formQuery() const
{
    const QString t = m_title.trimmed();
    // An emptied title counts as unchanged, so the search falls back to the incoming title.
    const bool changedTitle = !t.isEmpty() && t != incomingTitle();
    SubtitleQuery q;
    q.title = changedTitle ? t : m_incoming.title;
    // The native title, TMDB id and file hash describe the incoming video. With another title
    // typed in they would still point to the old one, so they are left out.
    if (!changedTitle) {
        q.nativeTitle = m_incoming.nativeTitle;
        q.tmdbId = m_incoming.tmdbId;
        q.fileHash = m_incoming.fileHash;
    }
    q.year = wholeNumber(m_year);
    // With the series switch off, the season and episode fields keep their text but are not sent.
    if (m_series) {
        q.season = wholeNumber(m_season);
        q.episode = wholeNumber(m_episode);
    }
    q.fileName = m_incoming.fileName;
    q.languages = m_langs;
    return q;
}

// Sends a query and replaces the results when the answer comes. Until then the earlier results
// stay in place.
QCoro::Task<> OnlineSubtitlesScreen::search(bool first)
{
    if (m_closed || !m_services)
        co_return;
    QPointer<OnlineSubtitlesScreen> self(this);
    QPointer<SubtitleServices> services = m_services;
    // The first search uses the query as it came, with its own title and numbers; later ones are
    // built from the form.
    SubtitleQuery query = first ? m_incoming.copyWith({.languages = m_langs}) : formQuery();
    // Kept because the download, the cache entry and the title of unnamed results refer to the
    // query that was searched, not to what the form holds by then.
    m_query = query;
    m_searching = true;
    m_pickError.clear();
    // Searches may overlap (a field submitted while another runs): only the newest one's
    // answer is shown.
    const int gen = ++m_searchGen;
    Q_EMIT changed();
    const SubtitleSearchResult found = co_await services->search(std::move(query), effectiveSource());
    if (!self || m_closed || gen != m_searchGen)
        co_return;
    m_searching = false;
    m_results.clear();
    // Filters by the languages ticked when the answer arrives, which may have changed since the
    // query was sent.
    for (const OnlineSubtitle &r : found.results)
        if (m_langs.contains(r.language))
            m_results << r;
    // Failures are stored beside the results, so one service can report an error while the results
    // of another are shown.
    m_failures = found.failures;
    Q_EMIT changed();
}

// ---- picking

void OnlineSubtitlesScreen::pick(int index) { pickTask(index); }

QCoro::Task<> OnlineSubtitlesScreen::pickTask(int index)
{
    // A set m_fetchingId means a download is running; further picks are ignored until it ends.
    if (m_closed || m_fetchingId || index < 0 || index >= m_results.size() || !m_services || !m_query)
        co_return;
    QPointer<OnlineSubtitlesScreen> self(this);
    QPointer<SubtitleServices> services = m_services;
    // Copied, because a search that ends during the download replaces m_results.
    const OnlineSubtitle chosen = m_results[index];
    const SubtitleQuery query = *m_query;
    m_fetchingId = chosen.id;
    m_pickError.clear();
    Q_EMIT changed();
    std::optional<FetchedSubtitle> fetched;
    std::optional<SubtitleServiceFailure> failure;
    try {
        fetched = co_await services->download(chosen, query);
    } catch (const SubtitleServiceException &e) {
        // A service's own exception carries its reason. Any other standard exception is reported
        // as the service being unreachable.
        failure = e.failure();
    } catch (const std::exception &) {
        failure = SubtitleServiceFailure::unreachable;
    }
    // Comes before the check on the screen, so a finished download is cached even if the page was
    // closed meanwhile.
    if (fetched && services)
        services->writeCache(query, *fetched);  // not awaited: the next automatic search takes this pick
    if (!self || m_closed)
        co_return;
    if (fetched) {
        close(std::move(fetched));
        co_return;
    }
    // Reached only without a subtitle: clearing the id allows a new pick, and the page stays open
    // with the error.
    m_fetchingId.reset();
    m_pickError = subtitleServiceStatus(l10n(), providerName(chosen.provider), failure);
    Q_EMIT changed();
}

// ---- languages

void OnlineSubtitlesScreen::pickLanguages() { languagesTask(); }

// The sheet gets this object as its model and changes the languages directly, so the await only
// tells when it has closed.
QCoro::Task<> OnlineSubtitlesScreen::languagesTask()
{
    if (m_closed || !m_view)
        co_return;
    QPointer<OnlineSubtitlesScreen> self(this);
    languagesOpened();
    co_await showAppSheet(m_view, kLanguagesSheet, {{QStringLiteral("model"), QVariant::fromValue<QObject *>(this)}});
    if (self && !m_closed)
        languagesClosed();
}

// The copy is what languagesClosed() compares with, so it has to be taken before the sheet can
// change anything.
void OnlineSubtitlesScreen::languagesOpened() { m_langsBefore = m_langs; }

// Compares the lists as sets, so order alone starts no search. Going from tr, en to en, tr does
// nothing; going to tr, de has the same size but adds de, so it searches; a language only removed
// shows in the size.
void OnlineSubtitlesScreen::languagesClosed()
{
    bool grown = false;
    for (const QString &c : m_langs)
        grown = grown || !m_langsBefore.contains(c);
    if (m_langs.size() != m_langsBefore.size() || grown)
        search(false);
}

// ---- the page

void OnlineSubtitlesScreen::close(std::optional<FetchedSubtitle> result)
{
    if (m_closed)
        return;
    // Set before the route is closed, because closing can complete the route and lead back here
    // through the handler in open().
    m_closed = true;
    m_result = std::move(result);
    // Makes a running search stale, so its answer is dropped.
    ++m_searchGen;
    closePageRoute(m_view, m_result ? std::optional<QVariant>(subtitleValue(*m_result)) : std::nullopt);
    Q_EMIT finished();
}

QCoro::Task<std::optional<FetchedSubtitle>> OnlineSubtitlesScreen::open(QPointer<QQuickItem> context,
                                                                       SubtitleQuery query, SubtitleServices *services)
{
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return std::nullopt;
    // Without a parent until the page exists, so a failed push has to delete it here.
    auto *screen = new OnlineSubtitlesScreen(std::move(query), services);
    QPointer<NavRoute> route =
        nav->pushUrl(kPage, {{QStringLiteral("screen"), QVariant::fromValue<QObject *>(screen)}}, int(NavRoute::Kind::page), true);
    if (!route || !route->item()) {
        delete screen;
        co_return std::nullopt;
    }
    // The page owns its model; a search or a download that ends later changes nothing.
    screen->setParent(route->item());
    screen->setView(route->item());
    QPointer<OnlineSubtitlesScreen> guarded(screen);
    // Covers a page that ends by itself, such as by going back: the screen is closed with no
    // result, so searches stop counting and finished() is still sent. After a pick it is already
    // closed and this does nothing.
    QObject::connect(route, &NavRoute::completed, screen, [guarded] {
        if (guarded && !guarded->closed())
            guarded->close(std::nullopt);
    });
    const std::optional<QVariant> answer = co_await route->result();
    // No value or an invalid one means the page ended without a pick.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    const QVariantMap m = answer->toMap();
    co_return FetchedSubtitle{m.value(QStringLiteral("name")).toString(), m.value(QStringLiteral("bytes")).toByteArray(),
                              m.value(QStringLiteral("lang")).toString(), m.value(QStringLiteral("provider")).toString()};
}

}  // namespace vexo
