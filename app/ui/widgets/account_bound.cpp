/*
 * Ties a screen to the user store of the active account through two layers of signal connections.
 * The app-state links last from start() to stop(), while the store links are replaced on each
 * rebind. App notifications arrive in onApp(), which compares the current store and account id
 * with the pair bind() remembered and goes on only when they differ. Store counters arrive in
 * onAccountData(), which asks for a rebuild while the screen is mounted.
 */
#include "ui/widgets/account_bound.h"

#include "data/stores/user_store.h"
#include "state/app_state.h"
#include "ui/shell/shell_context.h"

namespace vexo {

namespace {

// An unknown name gives no counter, and accountListenables() skips it silently: {"lists", "abc"}
// ends in one link.
std::optional<AccountBound::Listenable> counterNamed(const QString &name) {
    if (name == QLatin1String("lists"))
        return &UserStore::listsRevisionChanged;
    if (name == QLatin1String("history"))
        return &UserStore::historyRevisionChanged;
    if (name == QLatin1String("lang"))
        return &UserStore::langRevisionChanged;
    if (name == QLatin1String("ratings"))
        return &UserStore::ratingsRevisionChanged;
    if (name == QLatin1String("follows"))
        return &UserStore::followsRevisionChanged;
    return std::nullopt;
}

}  // namespace

AccountBound::AccountBound(AppState *app, QObject *parent)
    : QObject(parent), m_app(app ? app : AppState::instance()) {}

AccountBound::~AccountBound() { stop(); }

void AccountBound::start() {
    if (m_started || !m_app)
        return;
    m_started = true;
    // Every notification of the state; onApp tells an account change from the rest.
    using Signal = void (AppState::*)();
    // One account switch may raise several of these; after the first has rebound, the next find
    // store and id equal and stop in onApp().
    for (Signal signal : std::initializer_list<Signal>{&AppState::stateChanged, &AppState::catalogChanged,
                                                       &AppState::accountChanged, &AppState::phaseChanged,
                                                       &AppState::catalogStatusChanged, &AppState::statusLineChanged})
        m_appLinks.append(connect(m_app.data(), signal, this, &AccountBound::onApp));
    bind();
}

void AccountBound::stop() {
    if (!m_started)
        return;
    m_started = false;
    for (const auto &link : std::as_const(m_appLinks))
        disconnect(link);
    m_appLinks.clear();
    unbind();
}

void AccountBound::setListens(const QStringList &names) {
    if (names == m_listens)
        return;
    m_listens = names;
    Q_EMIT listensChanged();
    if (m_started) {
        unbind();
        bind();
    }
}

void AccountBound::setMounted(bool on) {
    if (on == m_mounted)
        return;
    m_mounted = on;
    Q_EMIT mountedChanged();
}

QList<AccountBound::Listenable> AccountBound::accountListenables(UserStore &) {
    QList<Listenable> out;
    for (const QString &name : std::as_const(m_listens)) {
        if (const auto counter = counterNamed(name))
            out.append(*counter);
    }
    return out;
}

void AccountBound::onAccountData() {
    if (m_mounted)
        Q_EMIT rebuild();
}

void AccountBound::bind() {
    m_store = m_app ? m_app->user() : nullptr;
    // Kept even when there is no store, since onApp() compares against it in that case too.
    m_accountId = m_app && m_app->active() ? std::optional<QString>(m_app->active()->id()) : std::nullopt;
    // Clears without disconnecting, so unbind() has to run before a repeated bind(); otherwise
    // links to a store still alive would stay connected.
    m_links.clear();
    if (!m_store)
        return;
    for (Listenable counter : accountListenables(*m_store))
        m_links.append(connect(m_store.data(), counter, this, &AccountBound::onAccountData));
}

void AccountBound::unbind() {
    for (const auto &link : std::as_const(m_links))
        disconnect(link);
    m_links.clear();
}

void AccountBound::onApp() {
    if (!m_app)
        return;
    const std::optional<QString> id = m_app->active() ? std::optional<QString>(m_app->active()->id()) : std::nullopt;
    // A store that died counts as changed even if a new one took its address.
    if (m_store && m_app->user() == m_store.data() && id == m_accountId)
        return;
    if (!m_store && !m_app->user() && id == m_accountId)
        return;
    // Rebinding also happens while unmounted, so the links follow the current store; only the hook
    // and the two signals below are held back.
    unbind();
    bind();
    if (!m_mounted)
        return;
    onAccountChanged();
    Q_EMIT accountChanged();
    Q_EMIT rebuild();
}

UserStore *AccountBound::userStore() const { return m_store.data(); }
QObject *AccountBound::userStoreObject() const { return m_store.data(); }

void leaveRouteOf(ShellContext &ctx) { ctx.leaveRoute(); }

}  // namespace vexo
