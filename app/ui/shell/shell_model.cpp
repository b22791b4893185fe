/*
 * Keeps the shell's layout, back rule and notification handling in step with the window, the
 * navigation model and the services. Setters store a value and emit, and a change of width or tab
 * may also schedule the move of Settings or Home Media onto a pushed page. Nothing pending is
 * opened until started() has run; from then on service signals call the open coroutines again,
 * which leave their target in place while they have to wait. Those coroutines can be suspended
 * while signals keep arriving, so flags stop overlapping runs and a guarded pointer is checked
 * after waits.
 */
#include "ui/shell/shell_model.h"

#include "core/log.h"
#include "data/stores/profile_store.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "ui/shell/page_actions.h"
#include "ui/shell/page_routes.h"
#include "ui/shell/shell_nav.h"

#include <QCoro/QCoroFuture>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTimer>

#include <cmath>

namespace vexo {

namespace {

QString pair(const char *en, const char *tr) { return tr2(QString::fromUtf8(en), QString::fromUtf8(tr)); }

}  // namespace

ShellModel::ShellModel(QObject *parent) : QObject(parent) {
    setNav(ShellNav::instance());
    setFollows(FollowService::instance());
    connect(UiLanguage::instance(), &UiLanguage::changed, this, [this] {
        Q_EMIT labelsChanged();
        Q_EMIT layoutChanged();
    });
}

ShellModel::~ShellModel() = default;

// A position, not a tab number: tab 6 gives 5, while tab 5 is not in the array and gives -1.
int ShellModel::railIndex(int tab) {
    for (int i = 0; i < 6; ++i)
        if (kRailTabs[i] == tab)
            return i;
    return -1;
}

QFont ShellModel::railLabelFont() {
    QFont f = QGuiApplication::font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

// A scale of zero or less counts as 1, and the pixel size is kept at 1 or more because QFont
// rejects smaller ones. A scale of 1.3 gives 15.6, so 16 px.
double ShellModel::railLabelHeight(double textScale) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(12 * (textScale > 0 ? textScale : 1.0)))));
    // One laid-out line: the font's line height, whatever the glyphs of "Hg" reach.
    return QFontMetricsF(f).height();
}

// Tests the roomier layout first. With a label height of 15, all labels need 6 * 63 + 56 + 19 =
// 453, and the selected label alone needs 19 + 320 = 339; below that no label is shown.
RailLabels ShellModel::railLabelMode(double height, double labelHeight) {
    const double l = labelHeight;
    if (height >= 6 * (l + 48) + 56 + (l + 4))
        return RailLabels::all;
    if (height >= (l + 4) + 320)
        return RailLabels::selected;
    return RailLabels::none;
}

// A widest label of 70.3 gives 86.3 and so 87, while one of 40 gives 56 and is raised to 72.
// Rounding up keeps the text from losing a fraction of a pixel.
double ShellModel::railWidth(const QStringList &labels, const QFont &style, double textScale, RailLabels mode) {
    if (mode == RailLabels::none)
        return kRailMinWidth;
    QFont f = style;
    const double scale = textScale > 0 ? textScale : 1.0;
    // A font set in points reports a pixel size of -1, so 12 stands in for it.
    const int px = style.pixelSize() > 0 ? style.pixelSize() : 12;
    f.setPixelSize(std::max(1, int(std::lround(px * scale))));
    const QFontMetricsF metrics(f);
    double widest = 0;
    for (const QString &label : labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    return std::max(kRailMinWidth, std::ceil(widest + 16));
}

QString ShellModel::tabLabel(int tab) {
    switch (tab) {
    case 0: return pair("Home", "Ana Sayfa");
    case 1: return pair("Live", "Canlı");
    case 2: return pair("Movies", "Filmler");
    case 3: return pair("Series", "Diziler");
    case 4: return pair("My List", "Listem");
    case 5: return pair("Settings", "Ayarlar");
    case 6: return pair("Home Media", "Ev Ağı");
    }
    return {};
}

// Settings is included although it is not among the rail destinations, so the width measured from
// these labels fits it too. The list does not depend on the mode, so the rail keeps its width when
// another tab is selected.
QStringList ShellModel::railLabelTexts() {
    QStringList out;
    for (int tab : {0, 1, 2, 3, 4, 6, 5})
        out << tabLabel(tab);
    return out;
}

// The flag tells a final answer from one to ask again later: no catalog yet gives null and false,
// another profile's target or a missing key gives null and true, and a found item comes with
// false.
std::pair<ItemPtr, bool> ShellModel::pendingTarget(const CatalogPtr &catalog, const NotificationTarget &target,
                                                   const std::optional<QString> &activeProfileId) {
    if (!catalog || catalog->isEmpty())
        return {nullptr, false};
    if (target.profileId && target.profileId != activeProfileId)
        return {nullptr, true};
    ItemPtr item = catalog->item(target.key);
    return {item, item == nullptr};
}

// --- state

void ShellModel::setNav(ShellNav *nav) {
    if (nav == m_nav)
        return;
    if (m_nav)
        disconnect(m_nav, nullptr, this, nullptr);
    m_nav = nav;
    if (m_nav) {
        connect(m_nav, &ShellNav::tabChanged, this, [this] {
            Q_EMIT tabChanged();
            Q_EMIT mayPopChanged();
            Q_EMIT layoutChanged();  // the selected label's mode
            maybeScheduleFix();
        });
        connect(m_nav, &ShellNav::homeSearchActiveChanged, this, &ShellModel::mayPopChanged);
    }
    Q_EMIT tabChanged();
    Q_EMIT mayPopChanged();
}

ShellNav *ShellModel::nav() const { return m_nav ? m_nav.data() : ShellNav::instance(); }

// Before started() the service is only stored; started() makes the connections itself.
void ShellModel::setFollows(FollowService *follows) {
    m_follows = follows;
    if (m_started)
        followServices();
}

void ShellModel::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    hookRoute();
    Q_EMIT viewChanged();
}

void ShellModel::setWindowWidth(double w) {
    // NaN never equals itself, so without the second test setting an unknown width again would
    // count as a change each time.
    if (w == m_width || (std::isnan(w) && std::isnan(m_width)))
        return;
    m_width = w;
    hookRoute();
    Q_EMIT layoutChanged();
    maybeScheduleFix();
}

void ShellModel::setRailHeight(double h) {
    if (h == m_railHeight)
        return;
    m_railHeight = h;
    Q_EMIT layoutChanged();
}

void ShellModel::setTextScale(double s) {
    if (s == m_scale)
        return;
    m_scale = s;
    Q_EMIT layoutChanged();
}

int ShellModel::tab() const { return nav()->tab(); }

RailLabels ShellModel::railMode() const { return railLabelMode(m_railHeight, railLabelHeight(m_scale)); }

double ShellModel::railWidthNow() const { return railWidth(railLabelTexts(), railLabelFont(), m_scale, railMode()); }

// On any other tab, or during a Home search, the pop is refused and the back request goes to the
// navigation model through backRefused().
bool ShellModel::mayPop() const { return tab() == ShellNav::home && !nav()->homeSearchActive(); }

void ShellModel::choose(int tab) {
    if (tab >= 0 && tab < ShellNav::kTabCount)
        nav()->setTab(tab);
}

void ShellModel::backRefused() { nav()->handleBack(); }

QUrl ShellModel::tabScreen(int tab) const { return PageRoutes::instance().tabScreen(tab); }

// Called from several places because the view may not belong to a route yet when it is set. The
// remembered route keeps the guard and the connections from being added twice to the same one.
void ShellModel::hookRoute() {
    NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr;
    if (!route || route == m_hookedRoute)
        return;
    m_hookedRoute = route;
    QPointer<ShellModel> self = this;
    // The guard is held by the route and may be asked after this model is gone; it then allows the
    // pop.
    route->addPopGuard([self] { return !self || self->mayPop(); });
    connect(route, &NavRoute::popRefused, this, &ShellModel::backRefused);
    connect(route, &NavRoute::stackChanged, this, &ShellModel::maybeScheduleFix);
}

ShellCtx ShellModel::context() const { return m_ctx ? m_ctx : shellContextFor(m_view); }

bool ShellModel::onScreen() const {
    if (!m_started)
        return false;
    const ShellCtx ctx = context();
    return ctx && ctx->mounted();
}

// --- narrow windows on Settings and Home Media

bool ShellModel::mayFixNarrow() const {
    if (portraitHold && portraitHold())
        return false;
    if (m_ctx)
        return m_ctx->onFirstPage();
    NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr;
    return !route || route->isCurrent();
}

void ShellModel::maybeScheduleFix() {
    const int t = tab();
    // An unknown width is not wide either, so it needs its own test or the move would run before
    // the window is measured.
    if (wide() || std::isnan(m_width) || (t != ShellNav::settings && t != ShellNav::homeMedia) || m_fixScheduled ||
        !mayFixNarrow())
        return;
    m_fixScheduled = true;
    // Put off to the next turn of the event loop, so that a burst of resize steps leads to one
    // move. The tab is captured to let runFix() notice a change made in between.
    QTimer::singleShot(0, this, [this, t] { runFix(t); });
}

// Checks everything again, since the window may have widened or the tab changed meanwhile. For
// example, shrinking from 800 to 500 on Settings selects Home and pushes the settings page, but a
// return to 700 before this runs leaves the tab alone.
void ShellModel::runFix(int scheduledTab) {
    // Cleared before the checks, so a run that ends early does not block later ones.
    m_fixScheduled = false;
    const ShellCtx ctx = context();
    if (!ctx || !ctx->mounted() || tab() != scheduledTab || wide() || !mayFixNarrow())
        return;
    // Home is selected before the push, so closing the pushed page shows Home. The tab change
    // calls maybeScheduleFix() again, which ignores Home.
    nav()->setTab(ShellNav::home);
    PageRoute route{QString::fromLatin1(scheduledTab == ShellNav::settings ? route::settings : route::homeMedia),
                    {}, {}, std::nullopt, false};
    ctx->push(std::move(route));
}

// --- notification targets

void ShellModel::started() {
    if (m_started)
        return;
    // Set before the calls below, because onScreen() answers false until then and nothing pending
    // would open.
    m_started = true;
    hookRoute();
    followServices();
    maybeScheduleFix();
    QTimer::singleShot(0, this, [this] {
        // The navigator puts a new page into its frame after the page is made.
        hookRoute();
        openPending();
        openPendingScreen();
    });
}

// Drops the old connections before making new ones, so a repeated call does not make one signal
// run a handler twice. These signals are what resumes a target that had to wait for the catalog or
// the adult gate.
void ShellModel::followServices() {
    for (const auto &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    if (m_follows) {
        m_links << connect(m_follows, &FollowService::openTargetChanged, this, [this] { openPending(); });
        m_links << connect(m_follows, &FollowService::openScreenChanged, this, [this] { openPendingScreen(); });
    }
    const ShellCtx ctx = context();
    if (AppState *app = ctx ? ctx->app() : AppState::instance()) {
        m_links << connect(app, &AppState::catalogChanged, this, [this] { openPending(); });
        m_links << connect(app, &AppState::catalogStatusChanged, this, [this] { openPending(); });
    }
    if (AdultLock *lock = ctx ? ctx->adultLock() : AdultLock::instance()) {
        QPointer<AdultLock> l = lock;
        m_links << connect(lock, &AdultLock::changed, this, [this, l] {
            if (l && !l->gateUp()) {
                openPending();
                openPendingScreen();
            }
        });
    }
}

// Leaves the target set while the gate is up, the catalog is loading or a switch is under way, and
// clears it once it is opened or given up.
QCoro::Task<> ShellModel::openPending() {
    QPointer<ShellModel> self = this;
    // Signals can call this again while an earlier run is suspended in the question or in leaving;
    // the two flags turn such calls away.
    if (!onScreen() || m_offering || m_leaving || !m_follows)
        co_return;
    ShellCtx ctx = context();
    AdultLock *lock = ctx->adultLock();
    if (lock && lock->gateUp())
        co_return;
    const std::optional<NotificationTarget> pending = m_follows->openTarget();
    if (!pending)
        co_return;
    const NotificationTarget target = *pending;
    AppState *app = ctx->app();
    const std::optional<QString> activeId =
        app->active() ? std::optional<QString>(app->active()->id()) : std::nullopt;
    if (target.profileId && target.profileId != activeId) {
        // The user has already agreed to this profile and it is still being opened, so the
        // question is not asked again.
        if (m_switchedTo == target.profileId)
            co_return;
        const bool switched = co_await offerSwitch(*target.profileId);
        // Clears only the target that was declined; one that arrived during the question stays.
        // After a switch the target is kept too, to be opened when the new profile's catalog
        // arrives.
        if (self && !switched && m_follows && m_follows->openTarget() == target)
            m_follows->setOpenTarget(std::nullopt);
        co_return;
    }
    m_switchedTo.reset();
    const CatalogPtr catalog = app->catalog();
    if (app->active() && catalog && !catalog->isEmpty()) {
        const auto [item, resolved] = pendingTarget(catalog, target, activeId);
        if (!item && !resolved)
            co_return;
        // Cleared before the first wait, so a call made meanwhile does not open the same item
        // twice.
        m_follows->setOpenTarget(std::nullopt);
        if (!item) {
            ctx->toast(pair("The item in this notification is no longer in your list.",
                            "Bu bildirimdeki içerik artık listenizde yok."));
            co_return;
        }
        m_leaving = true;
        const bool live = std::dynamic_pointer_cast<const Channel>(item) != nullptr;
        // An exception that got out here would leave m_leaving set and block every later
        // notification, so it is logged and the item is still opened.
        try {
            co_await leaveForNotification(live);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("shell"), QStringLiteral("leaving for a notification failed: ") +
                                                 QString::fromUtf8(e.what()));
        }
        if (!self)
            co_return;
        m_leaving = false;
        if (onScreen())
            co_await openItem(ctx, item);
        co_return;
    }
    // The target stays set; the next catalog or status signal tries again.
    if (app->catalogStatus() == CatalogStatus::loading)
        co_return;
    m_follows->setOpenTarget(std::nullopt);
    ctx->toast(pair("Couldn't open the notification because the list isn't available.",
                    "Liste kullanılamadığı için bildirim açılamadı."));
}

// Unlike an item target, the request is cleared before the switch question, so declining drops it.
// While the gate is up it is kept for the next lock change.
QCoro::Task<> ShellModel::openPendingScreen() {
    QPointer<ShellModel> self = this;
    if (!onScreen() || m_offering || !m_follows)
        co_return;
    ShellCtx ctx = context();
    AdultLock *lock = ctx->adultLock();
    if (lock && lock->gateUp())
        co_return;
    const QString screen = m_follows->openScreen();
    if (screen.isEmpty() || !screen.startsWith(QLatin1String("devices")))
        co_return;
    m_follows->setOpenScreen(QString());
    const qsizetype at = screen.indexOf(QLatin1Char('@'));
    std::optional<QString> profileId;
    // "devices@p7" gives the profile "p7"; "devices" and "devices@" give none and open under the
    // active profile.
    if (at >= 0 && at + 1 < screen.size())
        profileId = screen.mid(at + 1);
    AppState *app = ctx->app();
    const std::optional<QString> activeId =
        app->active() ? std::optional<QString>(app->active()->id()) : std::nullopt;
    if (profileId && profileId != activeId) {
        const bool switched = co_await offerSwitch(*profileId);
        if (!self || !switched)
            co_return;
        // The switch is finished, so a later notification for that profile may ask again.
        m_switchedTo.reset();
    }
    co_await leaveForNotification(false);
    if (self && onScreen())
        ctx->push(PageRoute{QStringLiteral("devices"), {}, {}, std::nullopt, false});
}

// Takes the id by value, because the coroutine still uses it after its waits. True means the user
// agreed and openProfile() was awaited; a removed account, a refusal or a shell no longer on
// screen gives false.
QCoro::Task<bool> ShellModel::offerSwitch(QString profileId) {
    QPointer<ShellModel> self = this;
    ShellCtx ctx = context();
    if (!ctx)
        co_return false;
    AppState *app = ctx->app();
    const std::optional<Profile> profile = app->profiles().byId(profileId);
    if (!profile) {
        ctx->toast(pair("The IPTV account of this notification has been removed.",
                        "Bu bildirimin ait olduğu IPTV hesabı silinmiş."));
        co_return false;
    }
    m_offering = true;
    const bool yes = co_await ctx->confirm(
        pair("Switch IPTV account?", "IPTV hesabı değiştirilsin mi?"),
        tr2(QString::fromUtf8("This notification belongs to the IPTV account “") + profile->name() +
                QString::fromUtf8("”. Switch to that account to open it."),
            QString::fromUtf8("Bu bildirim “") + profile->name() +
                QString::fromUtf8("” IPTV hesabına ait. Açmak için bu hesaba geçin.")),
        pair("Switch account", "Hesaba geç"), pair("Cancel", "Vazgeç"));
    if (!self)
        co_return false;
    m_offering = false;
    if (!yes || !onScreen())
        co_return false;
    // Recorded before the profile opens, since signals during the change can reach openPending()
    // while the old profile is still active.
    m_switchedTo = profileId;
    co_await leaveForNotification(false);
    if (!self || !onScreen())
        co_return false;
    co_await app->openProfile(*profile);
    co_return true;
}

// Pop-ups go first, then the players unless they are kept, as openPending() does for a live
// channel. The result of closing is not used, so the caller goes on even if a player stayed open.
QCoro::Task<> ShellModel::leaveForNotification(bool keepPlayers) {
    if (!onScreen())
        co_return;
    ShellCtx ctx = context();
    ctx->popPopups();
    if (!keepPlayers)
        co_await ctx->closePlayers();
}

}  // namespace vexo
