/*
 * Sets up the use of a WebDAV server from outside the home: reads typed addresses, asks how the
 * server should be reached, and checks the sign-in. askOutsideUse() leads the flow: it shows the
 * reach sheet, opens the sign-in sheet when a login is needed, and returns a changed copy of the
 * server with the password beside it. The sign-in sheet closes with a login only after the check
 * has succeeded. runWithRemoteProgress() stands apart and shows a waiting dialog around slow work.
 * Sheets and dialogs are held by shared pointers while they are awaited, and the flow stops when
 * its context is no longer mounted.
 */
#include "ui/servers/outside_access.h"

#include "core/clock.h"
#include "features/media/host_rules.h"
#include "features/media/media_source_service.h"
#include "l10n/ui_language.h"

#include <QVariantMap>

namespace vexo {

namespace {
const QUrl kProgressView(QStringLiteral("qrc:/qt/qml/Vexo/ui/servers/RemoteProgressDialog.qml"));
const QUrl kReachView(QStringLiteral("qrc:/qt/qml/Vexo/ui/servers/ReachSheet.qml"));
const QUrl kSignInView(QStringLiteral("qrc:/qt/qml/Vexo/ui/servers/OutsideSignInSheet.qml"));

QString httpsMessage() {
    return tr2(QStringLiteral("Use an https:// address: the password is never sent over the internet unencrypted."),
               QString::fromUtf8("Adres https:// ile başlamalı: şifreniz internette asla şifrelenmeden gönderilmez."));
}

// The ids match the rows built by ReachSheet::options(). The "signInAgain" row has no reach of its
// own and gives none, which is how askOutsideUse() tells it apart.
std::optional<MediaReach> reachOf(const QString &id) {
    if (id == QLatin1String("inside"))
        return MediaReach::inside;
    if (id == QLatin1String("outside"))
        return MediaReach::outside;
    if (id == QLatin1String("both"))
        return MediaReach::both;
    return std::nullopt;
}
}  // namespace

std::optional<QUrl> parseOutsideAddress(const QString &text) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Without a scheme, QUrl would read the host in a text such as "nas:8443" as the scheme. With
    // the prefix, nas is the host and 8443 the port.
    if (!t.contains(QLatin1String("://")))
        t.prepend(QLatin1String("https://"));
    const QUrl parsed(t, QUrl::StrictMode);
    if (!parsed.isValid() || !RemoteEndpoint::isSecureUrl(std::optional<QUrl>(parsed)))
        return std::nullopt;
    // Rebuilt from scheme, host, port and path alone, so a user name, password, query or fragment
    // typed into the address is not carried along.
    QUrl out;
    out.setScheme(parsed.scheme().toLower());
    out.setHost(parsed.host());
    // port() is -1 when the address names none; it then stays unset and the scheme's default
    // applies.
    if (parsed.port() >= 0)
        out.setPort(parsed.port());
    QString path = parsed.path();
    // The path always ends in a slash: "/dav" becomes "/dav/", and an empty path becomes "/". The
    // same address typed with or without the last slash thus gives one result.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    out.setPath(path);
    return out;
}

bool isCleartextAddress(const QString &text) { return text.trimmed().toLower().startsWith(QLatin1String("http://")); }

// None means there is nothing to show, both when no check was made and when the check succeeded.
std::optional<QString> remoteCheckError(std::optional<WebdavCheck> check) {
    if (!check)
        return std::nullopt;
    switch (*check) {
    case WebdavCheck::ok:
        return std::nullopt;
    case WebdavCheck::badLogin:
        return tr2(QStringLiteral("Wrong user name or password."), QString::fromUtf8("Kullanıcı adı veya şifre yanlış."));
    case WebdavCheck::notWebdav:
        return tr2(QStringLiteral("This address doesn't answer as a WebDAV server."),
                   QString::fromUtf8("Bu adres bir WebDAV sunucusu gibi yanıt vermiyor."));
    case WebdavCheck::insecure:
        return httpsMessage();
    case WebdavCheck::unreachable:
        return tr2(QStringLiteral("Can't reach this address. Check it and your internet connection, then try again."),
                   QString::fromUtf8("Bu adrese ulaşılamıyor. Adresi ve internet bağlantınızı kontrol edip tekrar deneyin."));
    }
    return std::nullopt;
}

std::optional<QString> remoteReachTag(const MediaConnection &server) {
    // Both conditions are needed: a server set to "both" but without an outside endpoint gets no
    // tag.
    if (!server.outside() || server.reach() == MediaReach::inside)
        return std::nullopt;
    if (server.reach() == MediaReach::both)
        return tr2(QStringLiteral("Home + Outside"), QStringLiteral("Evde + Dışarıda"));
    return tr2(QStringLiteral("Outside"), QString::fromUtf8("Dışarıda"));
}

// ---- the waiting dialog

QString RemoteProgressDialog::title() const {
    return tr2(QStringLiteral("Checking for outside access…"), QString::fromUtf8("Dışarıdan erişim kontrol ediliyor…"));
}

QUrl RemoteProgressDialog::viewUrl() const { return kProgressView; }

// Runs the work and shows the dialog only if the work outlasts the delay, so quick work causes no
// flicker. The work and a timer race to set `first`, while `finished` tells when the work is
// really over. An exception from the work reaches the caller at the end.
QCoro::Task<> runWithRemoteProgress(ShellCtx ctx, QCoro::Task<> work) {
    // 1: the work ended first, 2: the timer did.
    auto first = std::make_shared<SharedValue<int>>();
    auto finished = std::make_shared<SharedValue<int>>();
    auto error = std::make_shared<std::exception_ptr>();
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would live in the temporary lambda object, which is
    // gone after this statement.
    QCoro::Task<> running = [](QCoro::Task<> w, std::shared_ptr<SharedValue<int>> first,
                               std::shared_ptr<SharedValue<int>> finished,
                               std::shared_ptr<std::exception_ptr> error) -> QCoro::Task<> {
        try {
            co_await std::move(w);
        } catch (...) {
            *error = std::current_exception();
        }
        // The timer may have won already, and `first` takes one value only; the timer's callback
        // makes the same test.
        if (!first->ready())
            first->set(1);
        finished->set(1);
    }(std::move(work), first, finished, error);
    std::unique_ptr<ClockTimer> timer = Clock::timer();
    // The task started eagerly, so work that never had to wait has already set `first`, and the
    // timer is not needed.
    if (!first->ready())
        timer->start(kRemoteProgressDelayMs, [first] {
            if (!first->ready())
                first->set(2);
        });
    const int which = co_await *first;
    timer->stop();
    // The work can end between the timer firing and this line, so `finished` is tested again
    // before a dialog is opened. The context may also have gone in the meantime.
    if (which == 2 && !finished->ready() && ctx && ctx->mounted()) {
        auto dialog = std::make_shared<RemoteProgressDialog>();
        auto closed = std::make_shared<SharedValue<int>>();
        // Runs beside this coroutine, since showDialog() returns only when the dialog is closed
        // and the work must be awaited at the same time.
        QCoro::Task<> showing = [](ShellCtx c, std::shared_ptr<RemoteProgressDialog> d,
                                   std::shared_ptr<SharedValue<int>> closed) -> QCoro::Task<> {
            co_await c->showDialog(d.get());
            d->markClosed();
            closed->set(1);
        }(ctx, dialog, closed);
        co_await *finished;
        dialog->close(QVariant(true));
        // Waits until showDialog() has returned and the dialog is marked closed, so the caller
        // doesn't go on while it is still being taken down.
        co_await *closed;
    } else {
        co_await *finished;
    }
    // Rethrown last, after the timer has stopped and the dialog has closed, so the caller can show
    // its own error without the waiting dialog in the way.
    if (*error)
        std::rethrow_exception(*error);
}

// ---- the reach sheet

ReachSheet::ReachSheet(QString address, std::optional<MediaReach> current, bool signInAgain, QObject *parent)
    : SheetModel(parent), m_address(std::move(address)), m_current(current), m_signInAgain(signInAgain) {}

QString ReachSheet::title() const {
    return tr2(QStringLiteral("How should we add this server?"), QString::fromUtf8("Bu sunucuyu nasıl ekleyelim?"));
}

QUrl ReachSheet::viewUrl() const { return kReachView; }

QString ReachSheet::message() const {
    return tr2(QStringLiteral("It can also be reached from outside your home at ") + m_address + QStringLiteral("."),
               QString::fromUtf8("Bu sunucuya evin dışından da ") + m_address + QString::fromUtf8(" adresiyle ulaşılabiliyor."));
}

// Lists the three reaches in a fixed order and marks the present one; with no current reach no row
// is marked. The id of a row is what the sheet closes with, so it must stay in step with reachOf()
// and activate().
QVariantList ReachSheet::options() const {
    struct Option {
        const char *id;
        const char *icon;
        QString text;
        std::optional<MediaReach> reach;
    };
    const Option all[] = {
        {"inside", "home", tr2(QStringLiteral("Inside network (home only)"), QString::fromUtf8("İç ağ (yalnız evde)")),
         MediaReach::inside},
        {"outside", "public",
         tr2(QStringLiteral("Outside network (anywhere, sign-in required)"), QString::fromUtf8("Dış ağ (her yerden, giriş gerekir)")),
         MediaReach::outside},
        {"both", "swap_horiz",
         tr2(QStringLiteral("Both (home network at home, outside address elsewhere)"),
             QString::fromUtf8("İkisi (evde iç ağ, dışarıda dış ağ)")),
         MediaReach::both},
    };
    QVariantList out;
    for (const Option &o : all) {
        const bool current = m_current && o.reach == *m_current;
        out.append(QVariantMap{{QStringLiteral("id"), QString::fromLatin1(o.id)},
                               {QStringLiteral("text"), o.text},
                               {QStringLiteral("icon"), QString::fromLatin1(o.icon)},
                               {QStringLiteral("current"), current},
                               {QStringLiteral("currentText"), current ? tr2(QStringLiteral("Current"), QString::fromUtf8("Şu anki")) : QString()},
                               {QStringLiteral("key"), QStringLiteral("remoteReach-") + QString::fromLatin1(o.id)}});
    }
    if (m_signInAgain)
        out.append(QVariantMap{{QStringLiteral("id"), QStringLiteral("signInAgain")},
                               {QStringLiteral("text"), tr2(QStringLiteral("Sign in again (change user or password)"),
                                                            QString::fromUtf8("Yeniden giriş yap (kullanıcı veya şifreyi değiştir)"))},
                               {QStringLiteral("icon"), QStringLiteral("key")},
                               {QStringLiteral("current"), false},
                               {QStringLiteral("currentText"), QString()},
                               {QStringLiteral("key"), QStringLiteral("remoteSignInAgain")}});
    return out;
}

void ReachSheet::activate(const QString &rowId) {
    // Unknown ids are ignored, and "signInAgain" counts only when that row was offered.
    // askOutsideUse() relies on this when it reads the saved outside endpoint.
    if (reachOf(rowId) || (m_signInAgain && rowId == QLatin1String("signInAgain")))
        close(rowId);
}

// ---- the sign-in sheet

OutsideSignInSheet::Checker OutsideSignInSheet::checker = [](QString url, QString user, QString password) {
    // The service is looked up when a check runs, not when this static member is initialized.
    return MediaSourceService::instance()->checkOutside(std::move(url), std::move(user), std::move(password));
};

OutsideSignInSheet::OutsideSignInSheet(QUrl address, std::optional<QString> user, QObject *parent)
    : SheetModel(parent), m_address(address.toString()), m_user(user.value_or(QString())) {}

QString OutsideSignInSheet::title() const {
    return tr2(QStringLiteral("Sign In for Outside Access"), QString::fromUtf8("Dışarıdan Erişim İçin Giriş"));
}

QUrl OutsideSignInSheet::viewUrl() const { return kSignInView; }

void OutsideSignInSheet::setAddress(const QString &text) {
    if (text == m_address)
        return;
    m_address = text;
    Q_EMIT changed();
}

QString OutsideSignInSheet::addressText() const {
    const std::optional<QUrl> url = parseOutsideAddress(m_address);
    // A text that can't be parsed is shown as typed, so the user can see what needs correcting.
    return url ? displayRemoteUrl(url->toString()) : m_address;
}

void OutsideSignInSheet::setUser(const QString &text) {
    if (text == m_user)
        return;
    m_user = text;
    Q_EMIT changed();
}

void OutsideSignInSheet::setPassword(const QString &text) {
    if (text == m_password)
        return;
    m_password = text;
    Q_EMIT changed();
}

void OutsideSignInSheet::editAddress() {
    if (m_editing)
        return;
    m_editing = true;
    Q_EMIT changed();
}

void OutsideSignInSheet::connectNow() { QCoro::Task<> t = connect(); }

// Validates the fields, checks the login with the server and closes the sheet on success. Every
// failure leaves the sheet open with an error text, ready for another try.
QCoro::Task<> OutsideSignInSheet::connect() {
    // One check at a time: a second press while the first is waiting does nothing.
    if (m_busy)
        co_return;
    const std::optional<QUrl> url = parseOutsideAddress(m_address);
    if (!url) {
        // Opens the address for editing, since the error can't be put right while the address is
        // only displayed.
        m_editing = true;
        m_error = isCleartextAddress(m_address)
                      ? httpsMessage()
                      : tr2(QStringLiteral("Enter a valid address, e.g. ") + QLatin1String(kOutsideExample),
                            QString::fromUtf8("Geçerli bir adres girin, ör. ") + QLatin1String(kOutsideExample));
        Q_EMIT changed();
        co_return;
    }
    const QString user = m_user.trimmed();
    if (user.isEmpty()) {
        m_error = tr2(QStringLiteral("Enter the user name."), QString::fromUtf8("Kullanıcı adını girin."));
        Q_EMIT changed();
        co_return;
    }
    // Copied before the wait, because the field can change while the check runs; the login then
    // holds exactly what was checked. Unlike the user name it is not trimmed, as spaces can be
    // part of a password.
    const QString password = m_password;
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    QPointer<OutsideSignInSheet> self(this);
    WebdavCheck check = WebdavCheck::unreachable;
    try {
        check = co_await checker(url->toString(), user, password);
    } catch (...) {
        // An exception is treated like a server that doesn't answer, so the user gets a message
        // and can try again.
        check = WebdavCheck::unreachable;
    }
    // The user may have closed the sheet during the check; a late success must not count as a
    // login then.
    if (!self || !self->isOpen())
        co_return;
    if (check == WebdavCheck::ok) {
        // Set before close(), because closing lets showOutsideSignIn() go on and read login().
        // m_busy stays true on this path, so no further check can start.
        m_login = OutsideLogin{*url, user, password};
        close(QVariant(true));
        co_return;
    }
    m_busy = false;
    m_error = remoteCheckError(check).value_or(QString());
    Q_EMIT changed();
}

QCoro::Task<std::optional<OutsideLogin>> showOutsideSignIn(ShellCtx ctx, QUrl address, std::optional<QString> user) {
    if (!ctx)
        co_return std::nullopt;
    auto sheet = std::make_shared<OutsideSignInSheet>(std::move(address), std::move(user));
    co_await ctx->showSheet(sheet.get());
    sheet->markClosed();
    // The result is the stored login, not the sheet's answer, so leaving the sheet without a
    // successful check gives none.
    co_return sheet->login();
}

// ---- the reach question

QCoro::Task<std::optional<OutsideChoice>> askOutsideUse(ShellCtx ctx, MediaConnection server, QUrl offered,
                                                        std::optional<MediaReach> current) {
    if (!ctx)
        co_return std::nullopt;
    // True only when a current reach and a saved outside endpoint both exist. The later uses of
    // *current and server.outside() in the "sign in again" branch depend on this.
    const bool signInAgain = current && (*current == MediaReach::outside || *current == MediaReach::both) && server.outside();
    const QString address = displayRemoteUrl(offered.toString());
    const std::optional<QString> savedUser = server.outside() ? server.outside()->username() : std::nullopt;
    // Leaving the sign-in sheet without a login comes back to the reach question, with a new sheet
    // for each round. Leaving the reach question itself ends the flow with none.
    for (;;) {
        auto sheet = std::make_shared<ReachSheet>(address, current, signInAgain);
        const QVariant picked = co_await ctx->showSheet(sheet.get());
        sheet->markClosed();
        // A dismissed sheet gives no string. The context is tested after every wait, because the
        // page below may have closed while a sheet was up.
        if (!ctx->mounted() || picked.typeId() != QMetaType::QString)
            co_return std::nullopt;
        const QString id = picked.toString();
        const std::optional<MediaReach> reach = reachOf(id);
        if (!reach) {
            // Sign in again: the saved address and user, the reach as it is.
            const std::optional<OutsideLogin> login =
                co_await showOutsideSignIn(ctx, QUrl(server.outside()->url()), savedUser);
            if (!ctx->mounted())
                co_return std::nullopt;
            if (!login)
                continue;
            // The reach stays as it was and only the endpoint is replaced. The password is handed
            // back as a separate part of the choice, next to the server.
            co_return OutsideChoice{server.withReach(*current, RemoteEndpoint(login->url.toString(), login->username, QString())),
                                    login->password};
        }
        // Choosing home only removes the outside endpoint from the returned server, so a later
        // change back to outside asks for a sign-in again.
        if (*reach == MediaReach::inside)
            co_return OutsideChoice{server.withReach(MediaReach::inside, std::nullopt), std::nullopt};
        // The server already has an outside sign-in, so only the reach changes. Going from
        // "outside" to "both", for example, keeps the endpoint, opens no sign-in sheet and returns
        // no password, which here means that none was entered.
        if (signInAgain)
            co_return OutsideChoice{server.withReach(*reach, server.outside()), std::nullopt};
        // First use from outside: the sheet starts with the offered address, not a saved one, and
        // with the saved user name if there is one.
        const std::optional<OutsideLogin> login = co_await showOutsideSignIn(ctx, offered, savedUser);
        if (!ctx->mounted())
            co_return std::nullopt;
        if (!login)
            continue;
        co_return OutsideChoice{server.withReach(*reach, RemoteEndpoint(login->url.toString(), login->username, QString())),
                                login->password};
    }
}

}  // namespace vexo
