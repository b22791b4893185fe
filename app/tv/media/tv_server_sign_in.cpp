/*
 * Runs one sign-in attempt at a time and turns its outcome into either a closed page or a message
 * with a place to put the focus. The opener pushes the page with the backend and the found server
 * as properties, then waits for the value that leave() hands back. The form's fields feed
 * signInNow(), which asks the backend and stays on the page after a failure, so the user can
 * correct the login or choose a share and try again. Changes reach the page through formChanged.
 */
#include "tv/media/tv_server_sign_in.h"

#include "l10n/ui_language.h"

#include <QUrl>

namespace vexo {

namespace {

// Built at the first call, so no QUrl is constructed during static initialisation.
const QUrl &signInUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/media/TvServerSignInScreen.qml"));
    return url;
}

}  // namespace

QCoro::Task<std::optional<TvServerConnection>> tvOpenServerSignIn(QQuickItem *context, TvMediaBackend *backend,
                                                                  TvDiscoveredServer server) {
    // The backend travels as a plain QObject pointer because the page's property has that type;
    // setBackendObject() casts it back.
    const QVariantMap properties{{QStringLiteral("backend"), QVariant::fromValue<QObject *>(backend)},
                                 {QStringLiteral("server"), QVariant::fromValue(server)}};
    const std::optional<QVariant> result = co_await tvPushFor(context, signInUrl(), properties);
    // A page closed without a connection ends here, and so does a result of another type.
    if (!result || !result->canConvert<TvServerConnection>())
        co_return std::nullopt;
    co_return result->value<TvServerConnection>();
}

TvServerSignInScreenModel::TvServerSignInScreenModel(QObject *parent) : TvServerPage(parent) {}

TvServerSignInScreenModel::~TvServerSignInScreenModel() = default;

QString TvServerSignInScreenModel::messageOf(TvSignInFailure failure, TvServerKind kind) {
    const QString word = tvKindWord(kind);
    switch (failure) {
    // Leaves the switch for the text at the end, which therefore also answers a value that has no
    // case.
    case TvSignInFailure::unreachable: break;
    case TvSignInFailure::badLogin:
        return tr2(QStringLiteral("The user name or password was not accepted. Make sure this user may use ") + word +
                       QStringLiteral(" on this device."),
                   QString::fromUtf8("Kullanıcı adı veya şifre kabul edilmedi. Bu kullanıcının bu cihazda ") + word +
                       QString::fromUtf8(" izni olduğundan emin olun."));
    case TvSignInFailure::notFound:
        return tr2(QStringLiteral("No ") + word + QStringLiteral(" found at this address."),
                   QString::fromUtf8("Bu adreste ") + word + QString::fromUtf8(" bulunamadı."));
    case TvSignInFailure::noShares:
        return tr2(QStringLiteral("This user can't see any share."),
                   QString::fromUtf8("Bu kullanıcının görebildiği bir paylaşım yok."));
    case TvSignInFailure::chooseShare:
        return tr2(QStringLiteral("This server has several shares; pick one."),
                   QString::fromUtf8("Bu sunucuda birden fazla paylaşım var; birini seçin."));
    }
    return tr2(QStringLiteral("Couldn't reach the server. Is the address right and the device on? ") + word +
                   QStringLiteral(" may be off on this device."),
               QString::fromUtf8("Sunucuya ulaşılamadı. Adres doğru mu, cihaz açık mı? Bu cihazda ") + word +
                   QString::fromUtf8(" açık olmayabilir."));
}

void TvServerSignInScreenModel::setBackendObject(QObject *backend) {
    // An object of another type becomes null here, and signInNow() then reports the server as
    // unreachable.
    m_backend = qobject_cast<TvMediaBackend *>(backend);
    Q_EMIT formChanged();
}

void TvServerSignInScreenModel::setServerValue(const QVariant &value) {
    if (value.canConvert<TvDiscoveredServer>())
        setServer(value.value<TvDiscoveredServer>());
}

void TvServerSignInScreenModel::setServer(TvDiscoveredServer server) {
    m_server = std::move(server);
    Q_EMIT formChanged();
}

QString TvServerSignInScreenModel::caption() const {
    QStringList parts{tvKindWord(m_server.kind)};
    // The host is added when it tells the user something new: with name and host both "nas", the
    // caption is the kind word alone.
    if (!m_server.host.isEmpty() && m_server.host != m_server.name)
        parts << m_server.host;
    return parts.join(QStringLiteral(" · "));
}

void TvServerSignInScreenModel::setUser(const QString &text) {
    // Without this check, a two-way binding in the page would be notified again for text it has
    // just written.
    if (text == m_user)
        return;
    m_user = text;
    Q_EMIT formChanged();
}

void TvServerSignInScreenModel::setPass(const QString &text) {
    if (text == m_pass)
        return;
    m_pass = text;
    Q_EMIT formChanged();
}

void TvServerSignInScreenModel::signIn(const QString &share) {
    // An empty share means that none was chosen, and the backend must get nullopt for that, not an
    // empty name. The task isn't awaited; it runs on by itself.
    signInNow(share.isEmpty() ? std::nullopt : std::optional<QString>(share));
}

QCoro::Task<std::optional<TvServerConnection>> TvServerSignInScreenModel::signInNow(std::optional<QString> share) {
    // A second press during an attempt does nothing. After a success the flag stays set, so a page
    // that is closing can't start another sign-in.
    if (m_busy)
        co_return std::nullopt;
    m_busy = true;
    m_message.clear();
    Q_EMIT formChanged();
    // The page or the backend can be destroyed while the answer is awaited, so both are held by
    // guarded pointers.
    QPointer<TvServerSignInScreenModel> self(this);
    QPointer<TvMediaBackend> backend(m_backend);
    // This value stands when there is no backend to ask.
    TvSignInResult result{std::nullopt, TvSignInFailure::unreachable, {}};
    try {
        // Spaces around the user name are dropped, but the password goes out exactly as typed,
        // since spaces may belong to it.
        if (backend)
            result = co_await backend->addDiscoveredSignIn(m_server, m_user.trimmed(), m_pass, share);
    } catch (...) {
        result = TvSignInResult{std::nullopt, TvSignInFailure::unreachable, {}};
    }
    // Must come before any member is touched: after the wait, this page may be gone or no longer
    // shown.
    if (!self || !self->shown())
        co_return std::nullopt;
    if (result.connection) {
        leave(QVariant::fromValue(*result.connection));
        co_return result.connection;
    }
    const TvSignInFailure failure = result.failure.value_or(TvSignInFailure::unreachable);
    m_busy = false;
    // Shares are kept for chooseShare alone. If picking a share then fails with badLogin, the list
    // empties and the focus returns to the user name.
    m_shares = failure == TvSignInFailure::chooseShare ? result.shares : QStringList();
    m_message = messageOf(failure, m_server.kind);
    Q_EMIT formChanged();
    // Focus is requested after formChanged, so that bindings on the shares and the busy state are
    // notified first. A chooseShare answer with an empty list goes to the save button, as there is
    // no share to focus.
    if (failure == TvSignInFailure::badLogin)
        Q_EMIT focusRequested(QStringLiteral("signin-user"));
    else if (m_shares.isEmpty())
        Q_EMIT focusRequested(QStringLiteral("signin-save"));
    else
        Q_EMIT focusRequested(QStringLiteral("signin-share"));
    co_return std::nullopt;
}

}  // namespace vexo
