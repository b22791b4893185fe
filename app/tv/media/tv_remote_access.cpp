/*
 * Asks how a home server is reached from outside, tests an outside login, and shows a note while
 * slow work runs. The ask flow is a loop over two injected steps, the reach dialog and the sign-in
 * page, so tvAskOutsideUseWith holds the decisions while tvOutsideStepsFor supplies the
 * navigator-backed steps. The sign-in page normalizes the typed address, has the backend check the
 * login and leaves with it packed in a QVariant, which the signIn step unpacks. Page, backend and
 * route are held as QPointer and tested again after waits, because each may be destroyed while a
 * coroutine is suspended.
 */
#include "tv/media/tv_remote_access.h"

#include "core/clock.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"

#include <QCoro/QCoroSignal>
#include <QUrl>
#include <QVariantMap>

namespace vexo {

namespace {

// Built on the first call and kept for the life of the process, so callers may hold the reference
// across a suspension.
const QUrl &reachDialogUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/media/TvReachDialog.qml"));
    return url;
}

const QUrl &signInUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/media/TvOutsideSignInScreen.qml"));
    return url;
}

const QUrl &progressUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/media/TvRemoteProgress.qml"));
    return url;
}

// Whichever ends first: the work or the delay.
class ProgressRace : public QObject {
    Q_OBJECT
public:
    // Set before changed() is emitted. Waiters test this flag and not the signal itself, since the
    // timer emits the same signal.
    bool finished = false;
    bool late = false;
    // Empty when the work succeeded; otherwise kept here until tvRunWithProgress rethrows it.
    std::exception_ptr error;
Q_SIGNALS:
    void changed();
};

// Runs the work to its end and turns both outcomes into race state. Nothing is thrown from here,
// because the caller drops this task and would not see an exception. The shared pointer keeps the
// race alive until the last emit.
QCoro::Task<> runInto(QCoro::Task<> work, std::shared_ptr<ProgressRace> race) {
    try {
        co_await std::move(work);
    } catch (...) {
        race->error = std::current_exception();
    }
    // The flag goes first: a waiter resumed by the signal reads it at once and would otherwise
    // wait for a signal that has already gone by.
    race->finished = true;
    Q_EMIT race->changed();
}

}  // namespace

// These names are the ids of the dialog tiles and are parsed back by tvReachFromName, so they stay
// untranslated, unlike tvReachLabel.
QString tvReachName(TvServerReach reach) {
    switch (reach) {
    case TvServerReach::inside: return QStringLiteral("inside");
    case TvServerReach::outside: return QStringLiteral("outside");
    case TvServerReach::both: return QStringLiteral("both");
    }
    return QString();
}

// Searches through tvReachName, so the two directions cannot drift apart. Other text, including
// the dialog's "again" id and an empty string, gives none.
std::optional<TvServerReach> tvReachFromName(const QString &name) {
    for (TvServerReach r : {TvServerReach::inside, TvServerReach::outside, TvServerReach::both})
        if (tvReachName(r) == name)
            return r;
    return std::nullopt;
}

QString tvReachLabel(TvServerReach reach) {
    switch (reach) {
    case TvServerReach::inside:
        return tr2(QStringLiteral("Inside network (home only)"), QString::fromUtf8("İç ağ (yalnız evde)"));
    case TvServerReach::outside:
        return tr2(QStringLiteral("Outside network (anywhere, sign-in required)"),
                   QString::fromUtf8("Dış ağ (her yerden, giriş gerekir)"));
    case TvServerReach::both:
        return tr2(QStringLiteral("Both (home network at home, outside address elsewhere)"),
                   QString::fromUtf8("İkisi (evde iç ağ, dışarıda dış ağ)"));
    }
    return QString();
}

// For display only: scheme, user information, query and fragment are left out. An https address
// with host "nas", port 8443 and path "/dav" reads "nas:8443/dav"; with port 443 it reads
// "nas/dav". Text without a scheme parses with no host and comes back unchanged.
QString tvDisplayAddress(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return text;
    // Schemes other than https are measured against port 80. QUrl reports -1 when no port was
    // given.
    const int standard = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    QString out = url.host();
    if (url.port() != -1 && url.port() != standard)
        out += QLatin1Char(':') + QString::number(url.port());
    const QString path = url.path(QUrl::FullyEncoded);
    return out + (path.isEmpty() ? QStringLiteral("/") : path);
}

QVariantList tvReachChoices(std::optional<TvServerReach> current, bool signInAgain) {
    static const char *const icons[] = {"\u2302", "\u2641", "\u21C4"};
    QVariantList out;
    // The order here must match both the icon array and the enum's integer values: icons are
    // picked by int(r), and tvReachFocusIndex uses the same number as a position in this list.
    for (TvServerReach r : {TvServerReach::inside, TvServerReach::outside, TvServerReach::both})
        out.append(QVariantMap{{QStringLiteral("id"), tvReachName(r)},
                               {QStringLiteral("icon"), QString::fromUtf8(icons[int(r)])},
                               {QStringLiteral("label"), tvReachLabel(r)},
                               {QStringLiteral("current"), current == r}});
    // Appended last so the three reach tiles keep positions 0 to 2, which the focus index relies
    // on.
    if (signInAgain)
        out.append(QVariantMap{{QStringLiteral("id"), QStringLiteral("again")},
                               {QStringLiteral("icon"), QString::fromUtf8("\u21BB")},
                               {QStringLiteral("label"),
                                tr2(QStringLiteral("Sign in again (change user or password)"),
                                    QString::fromUtf8("Yeniden giriş yap (kullanıcı veya şifreyi değiştir)"))},
                               {QStringLiteral("current"), false}});
    return out;
}

// Without a current reach the focus starts on the first tile.
int tvReachFocusIndex(std::optional<TvServerReach> current) { return current ? int(*current) : 0; }

// Loops between the two steps until there is an answer. With current "outside" and keepLogin set,
// picking "both" returns that reach with no login, meaning the saved one stays; picking "again"
// keeps "outside" and opens the sign-in page with the user name filled in. With no saved login,
// picking "outside" opens that page with no user name. The parameters are taken by value because
// they must outlive each suspension.
QCoro::Task<std::optional<TvOutsideUse>> tvAskOutsideUseWith(TvOutsideSteps steps, QString address,
                                                             std::optional<TvServerReach> current, bool keepLogin,
                                                             std::optional<QString> username) {
    // Signing in again makes sense only when a login is kept and the current reach uses it.
    const bool again = keepLogin && (current == TvServerReach::outside || current == TvServerReach::both);
    // A missing callback counts as mounted, so steps without a screen still work.
    const auto mounted = [&] { return !steps.mounted || steps.mounted(); };
    for (;;) {
        // Two levels of optional: the outer one is empty when the dialog was dismissed, the inner
        // one when the sign-in-again tile was picked.
        const std::optional<std::optional<TvServerReach>> pick = co_await steps.askReach(address, current, again);
        if (!pick || !mounted())
            co_return std::nullopt;
        const bool fromAgain = !pick->has_value();
        // Guards the dereference of current below: signing in again keeps the old reach, so there
        // must be one.
        if (fromAgain && !current)
            co_return std::nullopt;
        const TvServerReach chosen = fromAgain ? *current : **pick;
        // Home only needs no login; a saved login stays for a new choice of reach.
        if (!fromAgain && (chosen == TvServerReach::inside || keepLogin))
            co_return TvOutsideUse{std::nullopt, chosen};
        // Only the sign-in-again path passes the user name on. No login here means the page was
        // cancelled, and the loop goes back to the reach dialog instead of giving up.
        const std::optional<TvOutsideLogin> login =
            co_await steps.signIn(address, fromAgain ? username : std::nullopt);
        if (!mounted())
            co_return std::nullopt;
        if (login)
            co_return TvOutsideUse{login, chosen};
    }
}

// The returned lambdas are coroutines whose captures live in the std::function objects, so the
// TvOutsideSteps must stay alive until an awaited step ends. tvAskOutsideUseWith ensures that by
// holding it as a parameter.
TvOutsideSteps tvOutsideStepsFor(QQuickItem *context, TvMediaBackend *backend) {
    QPointer<QQuickItem> page(context);
    QPointer<TvMediaBackend> store(backend);
    TvOutsideSteps steps;
    steps.mounted = [page] { return !page.isNull(); };
    steps.askReach = [page](QString address, std::optional<TvServerReach> current,
                            bool again) -> QCoro::Task<std::optional<std::optional<TvServerReach>>> {
        if (!page)
            co_return std::nullopt;
        const QVariantMap properties{{QStringLiteral("address"), tvDisplayAddress(address)},
                                     {QStringLiteral("choices"), tvReachChoices(current, again)},
                                     {QStringLiteral("focusIndex"), tvReachFocusIndex(current)}};
        const std::optional<QVariant> picked =
            co_await tvPushFor(page, reachDialogUrl(), properties, NavRoute::Kind::dialog);
        if (!picked)
            co_return std::nullopt;
        const QString id = picked->toString();
        // Tested before the name lookup, which does not know this id and would turn the pick into
        // a dismissal. The spelled-out type makes a present outer optional with an empty inner
        // one.
        if (id == QLatin1String("again"))
            co_return std::optional<std::optional<TvServerReach>>(std::optional<TvServerReach>());
        const std::optional<TvServerReach> reach = tvReachFromName(id);
        if (!reach)
            co_return std::nullopt;
        co_return std::optional<std::optional<TvServerReach>>(reach);
    };
    steps.signIn = [page, store](QString address,
                                 std::optional<QString> username) -> QCoro::Task<std::optional<TvOutsideLogin>> {
        if (!page)
            co_return std::nullopt;
        // The backend travels as a plain QObject pointer, matching the page's backend property,
        // and is cast back in setBackendObject. The address goes in unshortened, unlike in the
        // dialog, because the page sends it to the server.
        const QVariantMap properties{{QStringLiteral("backend"), QVariant::fromValue<QObject *>(store.data())},
                                     {QStringLiteral("address"), address},
                                     {QStringLiteral("username"), username.value_or(QString())}};
        const std::optional<QVariant> result = co_await tvPushFor(page, signInUrl(), properties);
        co_return result ? TvOutsideSignInScreenModel::loginOf(*result) : std::nullopt;
    };
    return steps;
}

QCoro::Task<std::optional<TvOutsideUse>> tvAskOutsideUse(QQuickItem *context, TvMediaBackend *backend, QString address,
                                                         std::optional<TvServerReach> current, bool keepLogin,
                                                         std::optional<QString> username) {
    co_return co_await tvAskOutsideUseWith(tvOutsideStepsFor(context, backend), std::move(address), current, keepLogin,
                                           std::move(username));
}

// ---- progress note

TvProgressNote tvProgressNoteFor(QQuickItem *context) {
    QPointer<QQuickItem> page(context);
    // show and close each hold a copy of this shared pointer, so close finds the route that show
    // stored. The QPointer inside becomes null if the route is destroyed first.
    auto route = std::make_shared<QPointer<NavRoute>>();
    TvProgressNote note;
    note.mounted = [page] { return !page.isNull(); };
    note.show = [page, route] {
        Navigator *nav = page ? Navigator::of(page) : nullptr;
        if (!nav)
            return;
        NavRoute *shown = nav->pushUrl(progressUrl(), {}, int(NavRoute::Kind::dialog), false);
        if (!shown)
            return;
        // Back does not close it either: only the end of the work does.
        shown->addPopGuard([] { return false; });
        *route = shown;
    };
    // Does nothing when the note was not shown, its route is destroyed or it has already left the
    // navigator.
    note.close = [route] {
        NavRoute *shown = route->data();
        Navigator *nav = shown ? shown->navigator() : nullptr;
        if (!nav || !nav->contains(shown))
            return;
        // Another route may have been pushed over the note; popping would then close that one, so
        // the note is taken out from beneath it.
        if (nav->currentRoute() == shown)
            nav->popWith(QVariant(), false);
        else
            nav->remove(shown);
    };
    return note;
}

// Work that ends after 100 ms wakes the first wait and no note appears. Work that takes 400 ms is
// overtaken by the timer at 250 ms, the note opens, and it closes at 400 ms. Closing or losing the
// screen does not cancel the work; this still waits for it.
QCoro::Task<> tvRunWithProgress(TvProgressNote note, QCoro::Task<> work) {
    auto race = std::make_shared<ProgressRace>();
    // A QCoro task starts running when called and goes on after its Task object is dropped. It may
    // even finish inside this call, before anyone listens for changed(), hence the test of
    // finished below.
    runInto(std::move(work), race);
    if (!race->finished) {
        std::unique_ptr<ClockTimer> timer = Clock::timer();
        ProgressRace *r = race.get();
        // The raw pointer holds because this coroutine's frame owns the race for longer than the
        // timer, which ends with the block.
        timer->start(kTvRemoteProgressDelayMs, [r] {
            r->late = true;
            Q_EMIT r->changed();
        });
        co_await qCoro(race.get(), &ProgressRace::changed);
        timer->stop();
    }
    // Asked once, after the delay, since the screen can close during it.
    const bool mounted = !note.mounted || note.mounted();
    if (!race->finished && mounted && note.show) {
        note.show();
        // changed() can fire for reasons other than completion, so the flag is tested again after
        // each wake-up.
        while (!race->finished)
            co_await qCoro(race.get(), &ProgressRace::changed);
        if (note.close)
            note.close();
    }
    // Covers the path where no note could be shown; after the note's own loop it is already
    // satisfied.
    while (!race->finished)
        co_await qCoro(race.get(), &ProgressRace::changed);
    // Rethrown only after the note is closed, so a caller handling the failure does not find it
    // still open.
    if (race->error)
        std::rethrow_exception(race->error);
}

// ---- sign-in page

TvOutsideSignInScreenModel::TvOutsideSignInScreenModel(QObject *parent) : TvServerPage(parent) {}

TvOutsideSignInScreenModel::~TvOutsideSignInScreenModel() = default;

// Rebuilds the address from its parts instead of editing the text. Typing "nas:443/dav?x=1" gives
// an https address with host "nas", no port and path "/dav/"; port 8443 would be kept.
std::optional<QString> TvOutsideSignInScreenModel::normalized(const QString &text) {
    QString typed = text.trimmed();
    if (typed.isEmpty())
        return std::nullopt;
    // Only text without a scheme gets https. A typed http scheme stays as it is and is refused
    // below rather than silently upgraded.
    if (!typed.contains(QLatin1String("://")))
        typed.prepend(QStringLiteral("https://"));
    const QUrl url(typed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    QString path = url.path(QUrl::FullyEncoded);
    // An empty path becomes "/" here as well.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    QUrl out;
    out.setScheme(QStringLiteral("https"));
    out.setHost(url.host());
    if (url.port() != -1 && url.port() != 443)
        out.setPort(url.port());
    out.setPath(path, QUrl::StrictMode);
    return out.toString(QUrl::FullyEncoded);
}

QString TvOutsideSignInScreenModel::exampleAddress() { return QStringLiteral("https://nas.example.com/webdav/"); }

QString TvOutsideSignInScreenModel::insecureText() {
    return tr2(QStringLiteral("Use an https:// address: the password is never sent over the internet unencrypted."),
               QString::fromUtf8("Adres https:// ile başlamalı: şifreniz internette asla şifrelenmeden gönderilmez."));
}

QString TvOutsideSignInScreenModel::invalidText() {
    return tr2(QStringLiteral("Enter a valid address, e.g. "), QString::fromUtf8("Geçerli bir adres girin, ör. ")) +
           exampleAddress();
}

// There is no default label, so a compiler can warn about an enumerator without a text. An
// unreachable result falls through to the text after the switch.
QString TvOutsideSignInScreenModel::errorTextOf(TvOutsideCheck check) {
    switch (check) {
    case TvOutsideCheck::ok: return QString();
    case TvOutsideCheck::insecure: return insecureText();
    case TvOutsideCheck::badLogin:
        return tr2(QStringLiteral("Wrong user name or password."), QString::fromUtf8("Kullanıcı adı veya şifre yanlış."));
    case TvOutsideCheck::notWebdav:
        return tr2(QStringLiteral("This address doesn't answer as a WebDAV server."),
                   QString::fromUtf8("Bu adres bir WebDAV sunucusu gibi yanıt vermiyor."));
    case TvOutsideCheck::unreachable: break;
    }
    return tr2(QStringLiteral("Can't reach this address. Check it and your internet connection, then try again."),
               QString::fromUtf8("Bu adrese ulaşılamıyor. Adresi ve internet bağlantınızı kontrol edip tekrar deneyin."));
}

// An object of another type is cast to null, and connectNow then reports the address as
// unreachable.
void TvOutsideSignInScreenModel::setBackendObject(QObject *backend) {
    m_backend = qobject_cast<TvMediaBackend *>(backend);
    Q_EMIT formChanged();
}

// Setting the same text emits nothing, which keeps a two-way binding with a text field from
// echoing. formChanged serves all the properties, so displayAddress is refreshed too.
void TvOutsideSignInScreenModel::setAddress(const QString &text) {
    if (text == m_address)
        return;
    m_address = text;
    Q_EMIT formChanged();
}

void TvOutsideSignInScreenModel::setUser(const QString &text) {
    if (text == m_user)
        return;
    m_user = text;
    Q_EMIT formChanged();
}

void TvOutsideSignInScreenModel::setPass(const QString &text) {
    if (text == m_pass)
        return;
    m_pass = text;
    Q_EMIT formChanged();
}

// formChanged is emitted before the focus request so that bindings on editingAddress can react
// before the field is asked to take focus.
void TvOutsideSignInScreenModel::changeAddress() {
    m_editingAddress = true;
    Q_EMIT formChanged();
    Q_EMIT focusRequested(QStringLiteral("remote.address"));
}

// Starts the check without waiting; the coroutine runs on after its task is dropped. The outcome
// shows through busy, error and the page leaving.
void TvOutsideSignInScreenModel::connect() { connectNow(); }

// Checks run from the address to the user name, and the first failure sets the error and moves the
// focus to its field. An empty password is let through to the server. A second call while one is
// running returns none and changes nothing.
QCoro::Task<std::optional<TvOutsideLogin>> TvOutsideSignInScreenModel::connectNow() {
    if (m_busy)
        co_return std::nullopt;
    const std::optional<QString> address = normalized(m_address);
    if (!address) {
        m_editingAddress = true;
        // normalized gives no reason for a refusal, so the typed prefix decides between the two
        // messages.
        m_error = m_address.trimmed().toLower().startsWith(QLatin1String("http://")) ? insecureText() : invalidText();
        Q_EMIT formChanged();
        Q_EMIT focusRequested(QStringLiteral("remote.address"));
        co_return std::nullopt;
    }
    if (m_user.trimmed().isEmpty()) {
        m_error = tr2(QStringLiteral("Enter the user name."), QString::fromUtf8("Kullanıcı adını girin."));
        Q_EMIT formChanged();
        Q_EMIT focusRequested(QStringLiteral("remote.user"));
        co_return std::nullopt;
    }
    m_busy = true;
    m_error.clear();
    Q_EMIT formChanged();
    // A copy taken before the wait: the setters stay usable while the check runs, and the login
    // handed back must be the one that was tested.
    const TvOutsideLogin login{*address, m_user.trimmed(), m_pass};
    QPointer<TvOutsideSignInScreenModel> self(this);
    QPointer<TvMediaBackend> backend(m_backend);
    TvOutsideCheck result = TvOutsideCheck::unreachable;
    try {
        // Without a backend the result stays unreachable, the same as when the check throws.
        if (backend)
            result = co_await backend->checkOutside(login);
    } catch (...) {
        result = TvOutsideCheck::unreachable;
    }
    // A page closed meanwhile takes no answer.
    if (!self || !self->shown())
        co_return std::nullopt;
    if (result == TvOutsideCheck::ok) {
        // busy is left set on success, so another call before the page is gone cannot start a
        // second check.
        leave(loginValue(login));
        co_return login;
    }
    m_busy = false;
    m_error = errorTextOf(result);
    Q_EMIT formChanged();
    Q_EMIT focusRequested(QStringLiteral("remote.connect"));
    co_return std::nullopt;
}

// The keys must match those read by loginOf, the other end of this hand-over.
QVariant TvOutsideSignInScreenModel::loginValue(const TvOutsideLogin &login) {
    return QVariantMap{{QStringLiteral("address"), login.address},
                       {QStringLiteral("username"), login.username},
                       {QStringLiteral("password"), login.password}};
}

// A value that is not a map converts to an empty one and gives none. Only the address is required;
// a missing user name or password becomes an empty string.
std::optional<TvOutsideLogin> TvOutsideSignInScreenModel::loginOf(const QVariant &value) {
    const QVariantMap map = value.toMap();
    if (!map.contains(QStringLiteral("address")))
        return std::nullopt;
    return TvOutsideLogin{map.value(QStringLiteral("address")).toString(), map.value(QStringLiteral("username")).toString(),
                          map.value(QStringLiteral("password")).toString()};
}

}  // namespace vexo

#include "tv_remote_access.moc"
