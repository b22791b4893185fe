/*
 * Turns the account's stored follow and reminder records into display rows and serves them to the
 * page as variant lists. followsView does the reading, filtering, titling and sorting in one pass;
 * FollowsModel keeps its result in m_content. Signals from the account binding, the adult lock and
 * the catalog lead to rebuild, which replaces that content whole and emits changed. The row
 * actions take an index into the same content, check its range and pass the stored id on to the
 * catalog or the follow service.
 */
#include "ui/follows/follows_model.h"

#include "core/clock.h"
#include "data/stores/progress.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/follow_service.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/shell/page_actions.h"
#include "ui/widgets/account_bound.h"

#include <QLocale>

#include <algorithm>

namespace vexo {

namespace {

// Returns a reference into `object`, or to one shared null value when `object` is not an object or
// lacks the key. Callers can therefore read optional fields without checking first, but must not
// keep the reference past a change to the record.
const Json &member(const Json &object, const char *key) {
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// Strings are taken out directly because dump() would wrap them in quotes. Null, which member()
// gives for a missing key, becomes an empty text, and a number such as 42 becomes "42".
QString asText(const Json &v) {
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_null())
        return {};
    return QString::fromStdString(v.dump());
}

}  // namespace

QString knownEpisodesText(qint64 n, const AppLocalizations &l10n) {
    if (isTurkish(l10n))
        return QString::number(n) + QString::fromUtf8(" bölüm biliniyor");
    return n == 1 ? QStringLiteral("1 episode known") : QString::number(n) + QStringLiteral(" episodes known");
}

// The locale is named outright so that the AM/PM marker follows the app's language, not the
// system's.
QString reminderStartText(const QDateTime &start, const AppLocalizations &l10n) {
    const QDateTime local = start.toLocalTime();
    if (isTurkish(l10n))
        return QLocale(QLocale::Turkish).toString(local, QStringLiteral("dd.MM HH:mm"));
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(local, QStringLiteral("M/d h:mm AP"));
}

FollowsView followsView(const UserStore &user, const Catalog *catalog, const AdultLock *lock, const QDateTime &now,
                        const AppLocalizations &l10n) {
    // A null lock counts as adult content being hidden.
    const bool adultVisible = lock && lock->showAdult() && !lock->guarding();
    auto shown = [&](const QString &key) { return adultVisible || !(catalog && catalog->isAdultKey(key)); };
    FollowsView out;
    const Json &follows = user.followedSeries();
    if (follows.is_object()) {
        for (const auto &[key, record] : follows.items()) {
            const QString id = QString::fromStdString(key);
            // Records are stored under the bare id, while the catalog's keys carry a prefix: "512"
            // is looked up as "series:512".
            const QString itemKey = QStringLiteral("series:") + id;
            if (!shown(itemKey))
                continue;
            FollowedRow row;
            row.id = id;
            // A series the catalog does not have keeps its row, so it can still be unfollowed; the
            // row just does not open.
            const ItemPtr item = catalog ? catalog->item(itemKey) : nullptr;
            const auto series = std::dynamic_pointer_cast<const Series>(item);
            const Json &n = member(record, "n");
            // The title falls back from the stored name to the catalog's, then to the id, as in
            // "#512".
            if (n.is_string() && !n.get<std::string>().empty())
                row.title = QString::fromStdString(n.get<std::string>());
            else if (item)
                row.title = item->name;
            else
                row.title = QStringLiteral("#") + id;
            row.subtitle = knownEpisodesText(jsonInt(member(record, "c")).value_or(0), l10n);
            row.opens = bool(series);
            out.series.push_back(std::move(row));
        }
    }
    const qint64 nowMs = now.toMSecsSinceEpoch();
    for (const Json &r : user.reminders()) {
        const qint64 s = jsonInt(member(r, "s")).value_or(0);
        // Start times are in milliseconds since the epoch. A record without a start reads as 0 and
        // is dropped here as long past.
        if (s <= nowMs || !shown(asText(member(r, "ch"))))
            continue;
        ReminderRow row;
        row.id = jsonInt(member(r, "id")).value_or(0);
        row.title = asText(member(r, "t"));
        row.subtitle = asText(member(r, "cn")) + QString::fromUtf8(" · ") +
                       reminderStartText(QDateTime::fromMSecsSinceEpoch(s), l10n);
        row.start = s;
        out.reminders.push_back(std::move(row));
    }
    // Stable, so reminders with the same start stay in their stored order.
    std::stable_sort(out.reminders.begin(), out.reminders.end(),
                     [](const ReminderRow &a, const ReminderRow &b) { return a.start < b.start; });
    return out;
}

FollowsModel::FollowsModel(QObject *parent) : QObject(parent) {
    setServices(AppState::instance(), AdultLock::instance(), FollowService::instance());
}

FollowsModel::~FollowsModel() = default;

void FollowsModel::setServices(AppState *app, AdultLock *lock, FollowService *follows) {
    // The old links go first; otherwise a second call would leave the earlier services still
    // triggering rebuilds.
    for (const auto &l : m_links)
        disconnect(l);
    m_links.clear();
    m_app = app;
    m_lock = lock;
    m_follows = follows;
    m_bound = std::make_unique<AccountBound>(app);
    m_bound->setListens({QStringLiteral("follows")});
    // Connected before start(), so a rebuild signalled during the start is not missed.
    m_links << connect(m_bound.get(), &AccountBound::rebuild, this, &FollowsModel::rebuild);
    m_bound->start();
    if (m_lock)
        m_links << connect(m_lock, &AdultLock::changed, this, &FollowsModel::rebuild);
    if (m_app) {
        m_links << connect(m_app, &AppState::catalogChanged, this, &FollowsModel::rebuild);
        m_links << connect(m_app, &AppState::catalogStatusChanged, this, &FollowsModel::rebuild);
    }
    rebuild();
}

void FollowsModel::setView(QObject *v) {
    if (v == m_view)
        return;
    m_view = v;
    Q_EMIT viewChanged();
}

bool FollowsModel::hasUser() const { return m_app && m_app->user(); }

int FollowsModel::catalogStatus() const { return m_app ? int(m_app->catalogStatus()) : 0; }

void FollowsModel::rebuild() {
    m_content = {};
    if (hasUser()) {
        // The pointer is held in a local so the catalog stays alive while followsView works on the
        // raw one.
        const CatalogPtr catalog = m_app->catalog();
        m_content = followsView(*m_app->user(), catalog.get(), m_lock, Clock::now(), UiLanguage::instance()->l10n());
    }
    Q_EMIT changed();
}

QVariantList FollowsModel::series() const {
    QVariantList out;
    for (const FollowedRow &r : m_content.series)
        out << QVariantMap{{"id", r.id}, {"title", r.title}, {"subtitle", r.subtitle}, {"opens", r.opens}};
    return out;
}

QVariantList FollowsModel::reminders() const {
    QVariantList out;
    for (const ReminderRow &r : m_content.reminders)
        out << QVariantMap{{"id", r.id}, {"title", r.title}, {"subtitle", r.subtitle}};
    return out;
}

QString FollowsModel::seriesHeader() const {
    // Upper-casing needs the language because Turkish turns i into İ: "Diziler" becomes "DİZİLER".
    return UpperL10n::upper(UiLanguage::instance()->l10n(), tr2(QStringLiteral("Series"), QStringLiteral("Diziler")));
}

QString FollowsModel::remindersHeader() const {
    return UpperL10n::upper(UiLanguage::instance()->l10n(),
                            tr2(QStringLiteral("Program Reminders"), QString::fromUtf8("Program Hatırlatmaları")));
}

void FollowsModel::openSeries(int index) {
    if (index < 0 || index >= int(m_content.series.size()) || !m_app)
        return;
    // The item is looked up afresh, not kept from the last rebuild, and must still be a series
    // before anything opens.
    const ItemPtr item = m_app->catalog() ? m_app->catalog()->item(QStringLiteral("series:") + m_content.series[size_t(index)].id)
                                          : nullptr;
    if (!std::dynamic_pointer_cast<const Series>(item))
        return;
    // A context given through setContext wins over the one found from the view.
    ShellCtx ctx = m_ctx ? m_ctx : shellContextFor(m_view);
    if (ctx)
        openItem(ctx, item);
}

// Leaves m_content alone: the row goes when a later rebuild reads the store again.
void FollowsModel::unfollow(int index) {
    if (index >= 0 && index < int(m_content.series.size()) && m_follows)
        m_follows->unfollowSeries(m_content.series[size_t(index)].id);
}

void FollowsModel::removeReminder(int index) {
    if (index >= 0 && index < int(m_content.reminders.size()) && m_follows)
        m_follows->cancelReminder(m_content.reminders[size_t(index)].id);
}

}  // namespace vexo
