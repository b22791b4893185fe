/*
 * Turns key presses into search text, the text into catalog hits and the hits into list rows. Keys
 * and on-screen letters end in set(), which updates the view at once and leaves the search to a
 * 150 ms debounce; rerun() then searches, normally on a worker thread, and publish() fills the
 * rows back on the model's thread. A generation number ties each answer to its request, so late
 * answers are dropped. Catalog, lock and language signals are connected in start(), so services
 * and seams such as catalogSource belong before it; dispose() is final.
 */
#include "tv/search/tv_search.h"

#include "core/clock.h"
#include "core/text_helpers.h"
#include "data/catalog/catalog_search.h"
#include "features/adult_lock.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "state/watch_mark.h"
#include "tv/home/tv_home_open.h"
#include "tv/toolkit/tv_keys.h"

#include <QFutureWatcher>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace vexo {

std::vector<TvSearchHits> tvSearchCatalog(const Catalog &catalog, const QString &text, bool guarding) {
    std::vector<TvSearchHits> out;
    // The cap applies to the items alone: found.total still counts matches beyond kTvSearchKept,
    // and setHits() compares the two to decide on a "Showing" row.
    for (SectionMatches &found :
         searchCatalogSections(catalog, normalizeForSearch(text.trimmed()), guarding, kTvSearchKept))
        out.push_back(TvSearchHits{found.section, std::move(found.items), found.total});
    return out;
}

std::vector<TvSearchHits> tvSearchCatalog(const Catalog &catalog, const QString &text, const AdultLock *lock) {
    return tvSearchCatalog(catalog, text, lock && lock->guarding());
}

const QStringList &tvSearchLetterKeys() {
    // The space that ends the first literal keeps Z and 1 apart once the two literals are joined.
    // 32 letters and 10 digits give six full rows of seven.
    static const QStringList keys = QString::fromUtf8("A B C Ç D E F G Ğ H I İ J K L M N O Ö P Q R S Ş T U Ü V W X Y Z "
                                                      "1 2 3 4 5 6 7 8 9 0")
                                        .split(QLatin1Char(' '));
    return keys;
}

qreal tvSearchKeyWidth(qreal keyWidth, qreal gap, int span) {
    // A span below 1 counts as 1. With a 50 px key and a 6 px gap, span 2 gives 50 * 2 + 16 = 116;
    // its 10 px frame makes that 126, the same as two framed plain keys and their gap (60 + 6 +
    // 60).
    const int s = std::max(1, span);
    return keyWidth * s + (gap + 10) * (s - 1);
}

qreal tvSearchKeyboardWidth(qreal keyWidth, qreal gap) {
    // The frame's 10 px is counted for each key here: 50 px keys with a 6 px gap give 60 * 7 + 6 *
    // 6 = 456.
    return (keyWidth + 10) * kTvSearchKeysPerRow + gap * (kTvSearchKeysPerRow - 1);
}

QString tvSearchBackspaced(const QString &text) {
    if (text.isEmpty())
        return text;
    // QString counts UTF-16 units, so a character outside the basic plane takes two. Both go
    // together, or half a pair would stay in the text; an unpaired surrogate counts as one unit.
    qsizetype cut = 1;
    if (text.size() >= 2 && text.back().isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate())
        cut = 2;
    return text.left(text.size() - cut);
}

namespace {

// The one code point of `text` when it is exactly one, else none.
std::optional<char32_t> singleCodePoint(const QString &text) {
    // A lone surrogate is not a character and falls through to none, as do empty text and longer
    // strings.
    if (text.size() == 1 && !text[0].isSurrogate())
        return text[0].unicode();
    if (text.size() == 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return std::nullopt;
}

}  // namespace

// The tests run in order: page keys, deletion, digits by key code, then the key's text. Enter
// brings a control character and arrows bring no text, so neither passes the letter test and both
// stay `ignore`. A space is accepted as well as letters; punctuation is not.
TvSearchKey tvSearchKeyAction(int key, const QString &text, bool autoRepeat, const QString &localeName) {
    TvSearchKey out;
    if (const int direction = tvPageKeyDirection(key)) {
        out.kind = TvSearchKey::jump;
        out.direction = direction;
    } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        out.kind = TvSearchKey::backspace;
    } else if (const std::optional<int> digit = tvDigitOf(key)) {
        out.kind = TvSearchKey::type;
        out.text = QString::number(*digit);
    } else if (const std::optional<char32_t> c = singleCodePoint(text); c && (*c == U' ' || QChar::isLetter(*c))) {
        out.kind = TvSearchKey::type;
        out.text = upperFor(localeName, text);
    }
    // Only the key-down acts: a held key types or deletes once.
    if (autoRepeat && out.kind != TvSearchKey::ignore)
        return TvSearchKey{TvSearchKey::swallow, 0, {}};
    return out;
}

// --- rows

void TvSearchRows::setHits(const std::vector<TvSearchHits> &hits) {
    // The whole list is replaced between begin and end of a reset, so views drop their old
    // indexes. A section with 60 kept of 75 matches becomes 62 rows: a header, 60 hits and one
    // "more" row; with 60 of 60 the last is left out.
    beginResetModel();
    m_rows.clear();
    for (const TvSearchHits &h : hits) {
        const int kept = int(h.hits.size());
        m_rows.push_back(Row{QStringLiteral("header"), int(h.section), -1, nullptr, kept, h.total});
        for (int i = 0; i < kept; ++i)
            m_rows.push_back(Row{QStringLiteral("hit"), int(h.section), i, h.hits[size_t(i)], kept, h.total});
        if (h.total > kept)
            m_rows.push_back(Row{QStringLiteral("more"), int(h.section), -1, nullptr, kept, h.total});
    }
    endResetModel();
    Q_EMIT countChanged();
}

void TvSearchRows::touch() {
    // An empty list has no first or last index to report. The signal names no roles, so views read
    // each of them again, including the marks and the translated texts.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

QString TvSearchRows::textAt(int row) const {
    if (row < 0 || size_t(row) >= m_rows.size())
        return {};
    // Header and "more" rows carry no item, so the kind has to be known before r.item is read. The
    // header shows the full match count, not the kept one.
    const Row &r = m_rows[size_t(row)];
    if (r.kind == QLatin1String("hit"))
        return r.item->name;
    if (r.kind == QLatin1String("header"))
        return SectionL10n::label(Section(r.section), UiLanguage::instance()->l10n()) + QStringLiteral(" (") +
               QString::number(r.total) + QLatin1Char(')');
    const QString kept = QString::number(r.kept), total = QString::number(r.total);
    return tr2(QStringLiteral("Showing ") + kept + QStringLiteral(" of ") + total +
                   QStringLiteral(". Add letters to narrow it down."),
               total + QStringLiteral(" sonuçtan ") + kept +
                   QString::fromUtf8(" tanesi gösteriliyor. Daraltmak için harf ekleyin."));
}

int TvSearchRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

namespace {

QString pictureOf(const CatalogItem &item) {
    // The casts are unchecked: they rely on `section` naming the item's real type.
    switch (item.section) {
    case Section::live: return static_cast<const Channel &>(item).icon.value_or(QString());
    case Section::movies: return static_cast<const Movie &>(item).icon.value_or(QString());
    case Section::series: return static_cast<const Series &>(item).cover.value_or(QString());
    }
    return {};
}

QString yearOf(const CatalogItem &item) {
    std::optional<int> y;
    if (item.section == Section::movies)
        y = static_cast<const Movie &>(item).year;
    else if (item.section == Section::series)
        y = static_cast<const Series &>(item).year;
    // A missing year and a year of 0 or less both give an empty string. Live channels have none.
    return y && *y > 0 ? QString::number(*y) : QString();
}

}  // namespace

QVariant TvSearchRows::data(const QModelIndex &index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || size_t(row) >= m_rows.size())
        return {};
    const Row &r = m_rows[size_t(row)];
    // These roles exist for each kind of row and are answered before the item is needed.
    switch (role) {
    case KindRole: return r.kind;
    case TextRole: return textAt(row);
    case SectionRole: return r.section;
    case IndexRole: return r.index;
    default: break;
    }
    // Headers and "more" rows still answer the item roles, with an empty string for text roles and
    // false for the rest, so a delegate bound to them gets a value of the usual type.
    if (!r.item)
        return role == KeyRole || role == PictureRole || role == YearRole || role == WatchCountRole || role == SpokenRole
                   ? QVariant(QString())
                   : QVariant(false);
    switch (role) {
    case KeyRole: return r.item->key;
    case PictureRole: return pictureOf(*r.item);
    case YearRole: return yearOf(*r.item);
    case WatchedRole:
    case WatchCountRole:
    case SpokenRole: {
        // Marks are read at each call and not stored in the row, which is why touch() is enough to
        // refresh them. Without markOf a hit counts as unwatched.
        const TvSearchMark m = markOf ? markOf(*r.item) : TvSearchMark{};
        const bool watched = m.watched;
        const QString &count = m.count, &label = m.label;
        if (role == WatchedRole)
            return watched;
        if (role == WatchCountRole)
            return count;
        return label.isEmpty() ? r.item->name : r.item->name + QStringLiteral(", ") + label;
    }
    default: return {};
    }
}

QHash<int, QByteArray> TvSearchRows::roleNames() const {
    return {{KindRole, "kind"},       {TextRole, "text"},       {KeyRole, "itemKey"},
            {SectionRole, "section"}, {IndexRole, "hitIndex"},  {PictureRole, "picture"},
            {YearRole, "year"},       {WatchedRole, "watched"}, {WatchCountRole, "watchCount"},
            {SpokenRole, "spoken"}};
}

// --- the page's state

TvSearchModel::TvSearchModel(QObject *parent) : QObject(parent), m_debounce(Clock::timer()), m_rows(new TvSearchRows(this)) {}

// The debounce is stopped and the connections are cut before the members they use are destroyed.
TvSearchModel::~TvSearchModel() { dispose(); }

void TvSearchModel::setServices(AppState *state, AdultLock *lock) {
    m_state = state;
    m_lock = lock;
}

void TvSearchModel::setPage(QQuickItem *page) {
    if (m_page == page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
}

void TvSearchModel::start() {
    if (m_started || m_disposed)
        return;
    m_started = true;
    // The process-wide services stand in only when no catalog source was given. With a source and
    // no state, the catalog status counts as ready and marks stay empty.
    if (!m_state && !catalogSource)
        m_state = AppState::instance();
    if (!m_lock && !catalogSource)
        m_lock = AdultLock::instance();
    if (m_state) {
        // A new catalog, status or lock state searches the same text again at once, without the
        // debounce, so hits follow what may now be shown.
        m_links << connect(m_state.data(), &AppSession::catalogChanged, this, &TvSearchModel::rerun)
                << connect(m_state.data(), &AppState::catalogStatusChanged, this, &TvSearchModel::rerun);
    }
    if (m_lock)
        m_links << connect(m_lock.data(), &AdultLock::changed, this, &TvSearchModel::rerun);
    // Rows hold no translated text, so a language change needs no new search: touch() has the
    // texts read again, and viewChanged does the same for noResultsText.
    m_links << connect(UiLanguage::instance(), &UiLanguage::changed, m_rows, &TvSearchRows::touch);
    m_links << connect(UiLanguage::instance(), &UiLanguage::changed, this, &TvSearchModel::viewChanged);
    // The reader holds guarded pointers, so a state or lock that is gone yields an empty mark. The
    // count is done/total as text, such as "3/10".
    QPointer<AppState> state = m_state;
    QPointer<AdultLock> lock = m_lock;
    m_rows->markOf = [state, lock](const CatalogItem &item) {
        TvSearchMark out;
        if (!state || !lock)
            return out;
        const WatchMark mark = WatchMark::of(state->user(), item, WatchMarkEnv::of(*state, *lock));
        out.watched = mark.watched;
        if (mark.count)
            out.count = QString::number(mark.count->first) + QLatin1Char('/') + QString::number(mark.count->second);
        out.label = mark.labelText();
        return out;
    };
    // The view starts as Prompt; this moves it to Account when there is no account, before
    // anything is typed.
    updateView();
}

void TvSearchModel::dispose() {
    if (m_disposed)
        return;
    // The flag is set first and never cleared. set(), rerun(), publish(), onKey() and open() test
    // it, so an answer still on its way from the worker is ignored.
    m_disposed = true;
    m_debounce->stop();
    for (const auto &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
}

// Folded in the same way as in tvSearchCatalog(), so the text being typed can be compared with
// m_hitsQuery.
QString TvSearchModel::query() const { return normalizeForSearch(m_typed.trimmed()); }

void TvSearchModel::set(const QString &text) {
    if (m_disposed)
        return;
    // Equal text emits nothing but still schedules a search. The view is updated before the
    // debounce runs out, so clearing the field shows the prompt immediately.
    if (text != m_typed) {
        m_typed = text;
        Q_EMIT typedChanged();
        updateView();
    }
    QPointer<TvSearchModel> self(this);
    m_debounce->start(kTvSearchDebounceMs, [self] {
        if (self)
            self->rerun();
    });
}

void TvSearchModel::type(const QString &text) { set(m_typed + text); }

void TvSearchModel::backspace() {
    if (m_typed.isEmpty())
        return;
    set(tvSearchBackspaced(m_typed));
}

void TvSearchModel::rerun() {
    if (m_disposed)
        return;
    // Counted up before anything else, also for an empty query: that is what makes a search still
    // running for older text stale.
    const int generation = ++m_generation;
    const QString q = query();
    const CatalogPtr catalog = catalogSource ? catalogSource() : m_state ? m_state->catalog() : nullptr;
    // The lock is read here, on the calling thread; the worker gets a plain bool.
    const bool guarding = m_lock && m_lock->guarding();
    if (q.isEmpty() || !catalog) {
        publish(generation, q, {});
        return;
    }
    ++m_searches;
    if (!offThread) {
        publish(generation, q, tvSearchCatalog(*catalog, m_typed, guarding));
        return;
    }
    // busy() is now true, because the new generation is not published yet, and its property
    // notifies through hitsChanged.
    Q_EMIT hitsChanged();
    auto *watcher = new QFutureWatcher<std::vector<TvSearchHits>>(this);
    // Connected before setFuture(), so that a search that ends quickly is not missed.
    connect(watcher, &QFutureWatcher<std::vector<TvSearchHits>>::finished, this, [this, watcher, generation, q] {
        watcher->deleteLater();
        publish(generation, q, watcher->result());
    });
    // The task owns a share of the catalog and a copy of the text and never touches the model, so
    // either may change or go while it runs.
    watcher->setFuture(QtConcurrent::run([catalog, text = m_typed, guarding] { return tvSearchCatalog(*catalog, text, guarding); }));
}

void TvSearchModel::publish(int generation, QString query, std::vector<TvSearchHits> hits) {
    // A later search is under way (or the page went): this one is stale.
    if (m_disposed || generation != m_generation)
        return;
    // Set before the signals so that busy() reads false in their handlers. updateView() comes last
    // because it weighs the new hits, their query and busy(). If searches 4 and 5 overlap, 4 is
    // dropped whenever it ends.
    m_published = generation;
    m_hitsQuery = std::move(query);
    m_hits = std::move(hits);
    m_rows->setHits(m_hits);
    Q_EMIT hitsChanged();
    updateView();
}

// The order of the tests is the priority: a missing account hides everything, empty text wins over
// old hits, and loading shows only while there is no catalog content to search. Hits of the
// previous text stay visible during a new search; "no results" needs an answer for exactly the
// current query.
void TvSearchModel::updateView() {
    const CatalogStatus status = m_state ? m_state->catalogStatus() : CatalogStatus::ready;
    const CatalogPtr catalog = catalogSource ? catalogSource() : m_state ? m_state->catalog() : nullptr;
    View v;
    if (status == CatalogStatus::noAccount)
        v = Account;
    else if (m_typed.trimmed().isEmpty())
        v = Prompt;
    else if (status == CatalogStatus::loading && (!catalog || catalog->isEmpty()))
        v = Loading;
    else if (!m_hits.empty())
        v = Hits;
    else if (m_hitsQuery == query() && !busy())
        v = NoResults;
    else
        // The search of this text has not answered yet: what was shown stays, so "No results
        // found" never flashes while a letter is being searched.
        v = m_view == Account ? Prompt : m_view;
    if (v == m_view)
        return;
    m_view = v;
    Q_EMIT viewChanged();
}

QString TvSearchModel::noResultsText() const {
    const QString t = m_typed.trimmed();
    return tr2(QString::fromUtf8("Nothing matches “") + t + QString::fromUtf8("”. Try fewer letters or another spelling."),
               QString::fromUtf8("“") + t +
                   QString::fromUtf8("” ile eşleşen bir sonuç yok. Daha az harf ya da farklı bir yazım deneyin."));
}

bool TvSearchModel::onKey(int key, const QString &text, bool autoRepeat) {
    if (m_disposed)
        return false;
    const TvSearchKey action = tvSearchKeyAction(key, text, autoRepeat, UiLanguage::instance()->l10n().localeName());
    switch (action.kind) {
    case TvSearchKey::ignore: return false;
    case TvSearchKey::swallow: return true;
    case TvSearchKey::jump:
        // A jump key counts as used even when there is neither a seam nor a page to move focus on.
        if (jumpFocus)
            jumpFocus(action.direction);
        else if (m_page)
            tvJumpFocus(m_page, action.direction < 0 ? TvFocusEngine::Up : TvFocusEngine::Down);
        return true;
    case TvSearchKey::backspace: backspace(); return true;
    case TvSearchKey::type: type(action.text); return true;
    }
    return false;
}

void TvSearchModel::open(int section, int index) {
    if (m_disposed)
        return;
    for (const TvSearchHits &h : m_hits) {
        if (int(h.section) != section)
            continue;
        // An index outside the kept hits opens nothing.
        if (index < 0 || size_t(index) >= h.hits.size())
            return;
        // Item and list are passed by value: the coroutine may be suspended for as long as the
        // opened page stays, and a new search replaces m_hits meanwhile.
        runOpen(h.hits[size_t(index)], h.hits);
        return;
    }
}

QCoro::Task<> TvSearchModel::runOpen(ItemPtr item, ItemList list) {
    // The model can be destroyed while the opened page is up, so it is checked again before the
    // rows are touched.
    QPointer<TvSearchModel> self(this);
    // A channel plays with the section's hits as its zap list, a movie or series opens its page.
    if (openItem)
        co_await openItem(std::move(item), std::move(list));
    else if (m_page)
        co_await tvOpenItem(m_page, std::move(item), std::move(list));
    // Back from the page: its marks may have changed.
    if (self && !self->m_disposed)
        self->m_rows->touch();
}

// --- opening the page

QCoro::Task<> tvOpenSearch(QQuickItem *context) {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/search/TvSearchScreen.qml"));
    // Without a context, a navigator or a pushed route the task completes at once; otherwise it
    // waits for the route's result.
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return;
    QPointer<NavRoute> route = nav->pushUrl(url, {}, int(NavRoute::Kind::page), true);
    if (route)
        co_await route->result();
}

}  // namespace vexo
