/*
 * Backs the home page: it holds the dashboard rows and hands them to QML, and turns taps, chips
 * and buttons into navigation. setServices connects the app state, settings, lock and account
 * signals, which lead to rebuild either directly or through appChanged and settingsChanged. Those
 * two compare the current state with what rebuild last noted down, so signals that don't affect
 * the rows leave them alone. The actions address tiles by row and index into the rows of the last
 * rebuild.
 */
#include "ui/home/home_screen_model.h"

#include "core/log.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/cards/item_card.h"
#include "ui/shell/item_actions.h"
#include "ui/shell/page_actions.h"
#include "ui/shell/shell_nav.h"
#include "ui/widgets/account_bound.h"
#include "ui/widgets/refresh_actions.h"

namespace vexo {

namespace {

QString kindName(HomeRow::Kind k) {
    switch (k) {
    case HomeRow::Kind::recent: return QStringLiteral("recent");
    case HomeRow::Kind::favorites: return QStringLiteral("favorites");
    case HomeRow::Kind::channels: return QStringLiteral("channels");
    case HomeRow::Kind::category: return QStringLiteral("category");
    case HomeRow::Kind::topMovies: return QStringLiteral("topMovies");
    case HomeRow::Kind::topSeries: return QStringLiteral("topSeries");
    case HomeRow::Kind::recentMovies: return QStringLiteral("recentMovies");
    case HomeRow::Kind::recentSeries: return QStringLiteral("recentSeries");
    }
    return {};
}

// Any id not named above gets the "See all" label.
QString actionLabel(const QString &id) {
    if (id == QLatin1String("edit"))
        return tr2(QStringLiteral("Edit"), QString::fromUtf8("Düzenle"));
    if (id == QLatin1String("clear"))
        return tr2(QStringLiteral("Clear"), QStringLiteral("Temizle"));
    if (id == QLatin1String("myList"))
        return tr2(QStringLiteral("My List"), QStringLiteral("Listem"));
    return tr2(QStringLiteral("See all"), QString::fromUtf8("Tümünü gör"));
}

}  // namespace

// Starts with the shared instances; a later setServices call can replace them.
HomeScreenModel::HomeScreenModel(QObject *parent) : QObject(parent) {
    m_metrics = homeTileMetrics(m_windowWidth);
    setServices(AppState::instance(), AdultLock::instance(), ShellNav::instance());
}

HomeScreenModel::~HomeScreenModel() = default;

// Can be called again: the old connections are cut first, or each signal would be handled twice.
// It ends in a rebuild, so the rows match the new services at once.
void HomeScreenModel::setServices(AppState *app, AdultLock *lock, ShellNav *nav) {
    for (const auto &l : m_links)
        disconnect(l);
    m_links.clear();
    m_app = app;
    m_lock = lock;
    m_nav = nav;
    m_bound = std::make_unique<AccountBound>(app);
    m_bound->setListens({QStringLiteral("lists"), QStringLiteral("history")});
    m_links << connect(m_bound.get(), &AccountBound::rebuild, this, &HomeScreenModel::rebuild);
    m_links << connect(m_bound.get(), &AccountBound::accountChanged, this, &HomeScreenModel::accountChanged);
    // Started after the connections above, so that whatever it emits from here on is received.
    m_bound->start();
    if (m_app) {
        m_links << connect(m_app, &AppState::catalogChanged, this, &HomeScreenModel::appChanged);
        m_links << connect(m_app, &AppState::accountChanged, this, &HomeScreenModel::appChanged);
        m_links << connect(m_app, &AppState::catalogStatusChanged, this, &HomeScreenModel::appChanged);
        // Runs on each state change, so Qt::UniqueConnection keeps a second settings connection
        // from being added. The store is looked up anew each time because it may not have existed
        // on the last call.
        m_links << connect(m_app, &AppState::stateChanged, this, [this] {
            // The settings store exists once the app state started.
            if (m_app && m_app->hasSettings())
                m_links << connect(&m_app->settings(), &SettingsStore::changed, this, &HomeScreenModel::settingsChanged,
                                   Qt::UniqueConnection);
            appChanged();
        });
        // Covers an app state that had already started before this call, for which no further
        // state change need come.
        if (m_app->hasSettings())
            m_links << connect(&m_app->settings(), &SettingsStore::changed, this, &HomeScreenModel::settingsChanged,
                               Qt::UniqueConnection);
    }
    if (m_lock)
        m_links << connect(m_lock, &AdultLock::changed, this, &HomeScreenModel::rebuild);
    rebuild();
}

void HomeScreenModel::setView(QObject *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

// Only the tile sizes depend on the width, so the rows are not rebuilt.
void HomeScreenModel::setWindowWidth(double w) {
    if (w == m_windowWidth)
        return;
    m_windowWidth = w;
    m_metrics = homeTileMetrics(w);
    Q_EMIT metricsChanged();
}

bool HomeScreenModel::profileActive() const { return m_app && m_app->active(); }

// profileActive comes first because it also rules out a null m_app. A loaded but empty catalog
// counts as no list.
bool HomeScreenModel::hasList() const { return profileActive() && m_app->catalog() && !m_app->catalog()->isEmpty(); }

int HomeScreenModel::catalogStatus() const { return m_app ? int(m_app->catalogStatus()) : int(CatalogStatus::noAccount); }

// Notes the key, catalog and user the rows are built from, for appChanged to compare with later.
// Both signals go out even when there is no list, so the page also empties.
void HomeScreenModel::rebuild() {
    m_rows.clear();
    m_rowsKey = rowsKey();
    m_rowsCatalog = hasList() ? m_app->catalog() : nullptr;
    m_rowsUser = m_app ? m_app->user() : nullptr;
    if (hasList()) {
        HomeInputs in;
        // HomeInputs holds a bare pointer, so this shared one keeps the catalog alive until the
        // rows are built.
        const CatalogPtr catalog = m_app->catalog();
        in.catalog = catalog.get();
        in.user = m_app->user();
        in.lock = m_lock;
        // Without settings the defaults of HomeInputs stand: history on, watched adult items
        // hidden, no section chosen.
        if (m_app->hasSettings()) {
            in.recordHistory = m_app->settings().recordHistory();
            in.hideAdultWatched = m_app->settings().hideAdultWatched();
            in.homeRecent = m_app->settings().homeRecentSection();
        }
        m_rows = homeDashboard(in, UiLanguage::instance()->l10n());
    }
    Q_EMIT rowsChanged();
    // Noted before the signal, so that the next appChanged doesn't announce the same status again.
    m_shownStatus = statusKey();
    Q_EMIT statusChanged();
}

// Packs three values into one number to compare: the status in steps of 4, the list as 2, the
// profile as 1. Status 3 with both gives 15. A new flag would need a larger step.
int HomeScreenModel::statusKey() const { return catalogStatus() * 4 + (hasList() ? 2 : 0) + (profileActive() ? 1 : 0); }

// Several app signals end here, often with nothing new for the rows. A full rebuild happens only
// if the catalog, the user store or the key differs; otherwise at most the status is announced.
void HomeScreenModel::appChanged() {
    const CatalogPtr catalog = hasList() ? m_app->catalog() : nullptr;
    // Neither pointer ordered before the other means that both share one owner, or that both are
    // empty. This compares the catalog objects' identity, not their contents.
    const bool sameCatalog = !m_rowsCatalog.owner_before(catalog) && !catalog.owner_before(m_rowsCatalog);
    QObject *user = m_app ? m_app->user() : nullptr;
    if (!sameCatalog || user != m_rowsUser.data() || rowsKey() != m_rowsKey) {
        rebuild();
        return;
    }
    if (const int now = statusKey(); now != m_shownStatus) {
        m_shownStatus = now;
        Q_EMIT statusChanged();
    }
}

QString HomeScreenModel::rowsKey() const {
    // The texts by their object: a new language is a new one.
    QString key = QString::number(quintptr(&UiLanguage::instance()->l10n()));
    // With history on, adult items not hidden and movies chosen this adds "|10|movie"; with no
    // section the last part is "-". A setting that homeDashboard starts to use must be added here
    // too, or changing it won't refresh the rows.
    if (m_app && m_app->hasSettings()) {
        const SettingsStore &s = m_app->settings();
        key += QLatin1Char('|') + QString::number(int(s.recordHistory())) + QString::number(int(s.hideAdultWatched())) +
               QLatin1Char('|') + s.homeRecentSection().value_or(QStringLiteral("-"));
    }
    return key;
}

// The store reports changes of other settings as well; the key filters those out.
void HomeScreenModel::settingsChanged() {
    if (rowsKey() != m_rowsKey)
        rebuild();
}

// Converts the rows to plain lists and maps for QML. `labels` and `progress` are filled only for
// the recent row, so a delegate must expect them to be empty.
QVariantList HomeScreenModel::rows() const {
    QVariantList out;
    for (const HomeRow &r : m_rows) {
        QVariantList items, labels, progress, actions, chips;
        for (const ItemPtr &i : r.items)
            items << QVariant::fromValue(CardItem{i});
        for (const QString &l : r.labels)
            labels << l;
        // A missing progress becomes an invalid QVariant, which QML sees as undefined, distinct
        // from a progress of 0.
        for (const auto &p : r.progress)
            progress << (p ? QVariant(*p) : QVariant());
        for (const QString &a : r.actions)
            actions << QVariantMap{{"id", a}, {"label", actionLabel(a)}};
        // The "All" chip is added here, not by homeDashboard, and is selected when no section is.
        // Its key "all" is what chooseChip turns back into no section.
        if (!r.chips.empty()) {
            chips << QVariantMap{{"key", "all"},
                                 {"label", recentChipLabel(std::nullopt, UiLanguage::instance()->l10n())},
                                 {"selected", !r.chipSelected}};
            for (const Section s : r.chips)
                chips << QVariantMap{{"key", sectionKey(s)},
                                     {"label", recentChipLabel(s, UiLanguage::instance()->l10n())},
                                     {"selected", r.chipSelected == s}};
        }
        out << QVariantMap{{"title", r.title},       {"kind", kindName(r.kind)}, {"identity", r.identity},
                           {"items", items},         {"labels", labels},         {"progress", progress},
                           {"actions", actions},     {"chips", chips},           {"count", int(r.items.size())}};
    }
    return out;
}

// The order matters: openCard goes by the position in this list. The counts are those of the whole
// catalog, with guarded items included, and 0 without one.
QVariantList HomeScreenModel::sectionCards() const {
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    const CatalogPtr c = m_app ? m_app->catalog() : nullptr;
    const qint64 live = c ? qint64(c->channels().size()) : 0;
    const qint64 movies = c ? qint64(c->movies().size()) : 0;
    const qint64 series = c ? qint64(c->series().size()) : 0;
    return {
        QVariantMap{{"title", SectionL10n::label(Section::live, l10n)},
                    {"subtitle", sectionCardSubtitle(Section::live, live, l10n)},
                    {"icon", "live_tv"}},
        QVariantMap{{"title", SectionL10n::label(Section::movies, l10n)},
                    {"subtitle", sectionCardSubtitle(Section::movies, movies, l10n)},
                    {"icon", "movie"}},
        QVariantMap{{"title", SectionL10n::label(Section::series, l10n)},
                    {"subtitle", sectionCardSubtitle(Section::series, series, l10n)},
                    {"icon", "video_library"}},
        QVariantMap{{"title", tr2(QStringLiteral("Home Media"), QString::fromUtf8("Ev Ağı"))},
                    {"subtitle", tr2(QStringLiteral("NAS & computers"), QStringLiteral("NAS ve bilgisayar"))},
                    {"icon", "lan"}},
    };
}

// A context that was set wins; otherwise it is looked up from the view on each call, and callers
// check it for null.
ShellCtx HomeScreenModel::context() const { return m_ctx ? m_ctx : shellContextFor(m_view); }

// Returns null for any position outside the current rows, so callers can pass on indexes from QML
// unchecked.
ItemPtr HomeScreenModel::itemAt(int row, int index) const {
    if (row < 0 || row >= int(m_rows.size()) || index < 0 || index >= int(m_rows[size_t(row)].items.size()))
        return nullptr;
    return m_rows[size_t(row)].items[size_t(index)];
}

void HomeScreenModel::open(int row, int index) {
    const ItemPtr item = itemAt(row, index);
    ShellCtx ctx = context();
    if (!item || !ctx)
        return;
    // itemAt has already checked the row. A channel opens with channelList, which can hold more
    // than the tiles shown; anything else opens with the row's items.
    const HomeRow &r = m_rows[size_t(row)];
    if (auto channel = std::dynamic_pointer_cast<const Channel>(item))
        openChannel(ctx, channel, r.channelList);
    else
        openItem(ctx, item, r.items);
}

void HomeScreenModel::showActions(int row, int index) {
    const ItemPtr item = itemAt(row, index);
    if (ShellCtx ctx = context(); item && ctx)
        showItemActions(ctx, item);
}

// "edit" and "clear" need a shell context, the others only the navigation, so each branch checks
// just what it uses. "seeAll" opens the row's category if it has one, else the live section.
void HomeScreenModel::action(int row, const QString &id) {
    if (row < 0 || row >= int(m_rows.size()))
        return;
    const HomeRow &r = m_rows[size_t(row)];
    ShellCtx ctx = context();
    if (id == QLatin1String("edit")) {
        if (ctx)
            ctx->push(PageRoute{QString::fromLatin1(route::history), {}, {}, std::nullopt, false});
    } else if (id == QLatin1String("clear")) {
        if (ctx)
            clearRecent(ctx);
    } else if (id == QLatin1String("myList")) {
        if (m_nav)
            m_nav->setTab(ShellNav::myList);
    } else if (id == QLatin1String("seeAll") && m_nav) {
        if (r.kind == HomeRow::Kind::category)
            m_nav->openCategory(r.categoryId);
        else
            m_nav->openSection(Section::live);
    }
}

// `ctx` is taken by value so that it lives on in the coroutine while the dialog is open.
QCoro::Task<> HomeScreenModel::clearRecent(ShellCtx ctx) {
    QPointer<HomeScreenModel> self(this);
    const bool yes = co_await ctx->confirm(
        tr2(QStringLiteral("Clear Recently Watched?"), QString::fromUtf8("Son İzlenenler temizlensin mi?")),
        tr2(QStringLiteral("The list will be emptied. Your resume points (continue watching) are kept."),
            QString::fromUtf8("Liste boşaltılacak. Kaldığınız yerler (devam et) korunur.")),
        tr2(QStringLiteral("Clear"), QStringLiteral("Temizle")), {}, true);
    // The model may be gone by the time the user answers, so `self` is tested before m_app is
    // read. The user store is fetched only after the answer, as it may have changed meanwhile.
    if (!yes || !self || !m_app)
        co_return;
    if (UserStore *user = m_app->user())
        user->clearRecent();
}

void HomeScreenModel::chooseChip(const QString &key) {
    if (!m_app || !m_app->hasSettings())
        return;
    m_app->settings().setHomeRecentSection(key == QLatin1String("all") ? std::nullopt : std::optional<QString>(key));
    rebuild();
}

// Cards 0 to 2 are cast straight to Section, so the enum's first three values must keep the order
// of sectionCards. Card 3 is the home media one.
void HomeScreenModel::openCard(int index) {
    if (index >= 0 && index < 3) {
        if (m_nav)
            m_nav->openSection(Section(index));
    } else if (index == 3) {
        if (ShellCtx ctx = context())
            openHomeMedia(ctx);
    }
}

// Each tool needs the shell context, so it is checked once up front; an unknown id does nothing.
void HomeScreenModel::tool(const QString &id) {
    ShellCtx ctx = context();
    if (!ctx)
        return;
    if (id == QLatin1String("multiview")) {
        ctx->dropFocus();
        ctx->push(PageRoute{QStringLiteral("multiview"), {}, {}, std::nullopt, false});
    } else if (id == QLatin1String("downloads")) {
        openDownloads(ctx);
    } else if (id == QLatin1String("settings")) {
        openSettings(ctx);
    } else if (id == QLatin1String("refresh")) {
        refreshWithConfirm(ctx);
    } else if (id == QLatin1String("accounts")) {
        openAccounts(ctx);
    }
}

}  // namespace vexo
