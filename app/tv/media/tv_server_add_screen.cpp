/*
 * Holds the state behind the home media server form as plain texts and turns them into a
 * TvManualServer only when saving. The kind decides which fields count: it drives the focus order,
 * the default port and what build() takes over. Saving checks host and port first, while the
 * outside setup works on the stored connection instead of the typed texts. Both are coroutines
 * with a flag against a second run, and after each wait they check that the page is still shown
 * before touching the model. Success ends in leave(), whose value tvOpenServerForm() hands to the
 * opener.
 */
#include "tv/media/tv_server_add_screen.h"

#include "l10n/ui_language.h"

#include <QRegularExpression>
#include <QUrl>

namespace vexo {

namespace {

const QUrl &formUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/media/TvServerAddScreen.qml"));
    return url;
}

}  // namespace

// The connection property is set only for editing; without it the model stays in the add mode it
// starts in. A result of another type counts as no connection, the same as Cancel.
QCoro::Task<std::optional<TvServerConnection>> tvOpenServerForm(QQuickItem *context, TvMediaBackend *backend,
                                                                std::optional<TvServerConnection> connection) {
    QVariantMap properties{{QStringLiteral("backend"), QVariant::fromValue<QObject *>(backend)}};
    if (connection)
        properties.insert(QStringLiteral("connection"), QVariant::fromValue(*connection));
    const std::optional<QVariant> result = co_await tvPushFor(context, formUrl(), properties);
    if (!result || !result->canConvert<TvServerConnection>())
        co_return std::nullopt;
    co_return result->value<TvServerConnection>();
}

TvServerAddScreenModel::TvServerAddScreenModel(QObject *parent) : TvServerPage(parent) { resetForm(); }

TvServerAddScreenModel::~TvServerAddScreenModel() = default;

// DLNA, USB and other share the fallback after the switch. They are listed instead of covered by a
// default, so the compiler can warn about a new kind that has no case.
int TvServerAddScreenModel::defaultPort(TvServerKind kind) {
    switch (kind) {
    case TvServerKind::webdav: return 80;
    case TvServerKind::ftp: return 21;
    case TvServerKind::smb: return 445;
    case TvServerKind::dlna:
    case TvServerKind::usb:
    case TvServerKind::other: break;
    }
    return 8200;
}

// An object that is not a TvMediaBackend becomes null here; saveNow() then ends with the
// unreachable message and outsideNow() does nothing.
void TvServerAddScreenModel::setBackendObject(QObject *backend) {
    m_backend = qobject_cast<TvMediaBackend *>(backend);
    Q_EMIT formChanged();
}

QVariant TvServerAddScreenModel::connectionValue() const {
    return m_connection ? QVariant::fromValue(*m_connection) : QVariant();
}

// An invalid value or one of another type clears the connection, which puts the form in add mode.
void TvServerAddScreenModel::setConnectionValue(const QVariant &value) {
    if (value.isValid() && value.canConvert<TvServerConnection>())
        setConnection(value.value<TvServerConnection>());
    else
        setConnection(std::nullopt);
}

// The connection is replaced before the reset because resetForm() reads it. The signal comes last,
// so listeners see a fully refilled form.
void TvServerAddScreenModel::setConnection(std::optional<TvServerConnection> connection) {
    m_connection = std::move(connection);
    resetForm();
    Q_EMIT formChanged();
}

void TvServerAddScreenModel::resetForm() {
    const std::optional<TvServerConnection> &c = m_connection;
    m_kind = c ? c->kind : TvServerKind::dlna;
    m_name = c ? c->name : QString();
    m_host = c ? c->host : QString();
    // A saved connection without a port shows the default of its kind, and m_portEdited stays
    // false below, so picking another kind still swaps the number.
    m_port = c && c->port ? QString::number(*c->port) : QString::number(defaultPort(m_kind));
    m_share = c ? c->share.value_or(QString()) : QString();
    m_user = c ? c->username.value_or(QString()) : QString();
    // The password starts empty even in edit mode; passHint() is what tells that the saved
    // connection signs in.
    m_pass.clear();
    m_portEdited = c && c->port.has_value();
    m_portShown = m_port;
    m_hostError.clear();
    m_portError.clear();
    m_error.clear();
    m_info.clear();
}

// As in the other setters, an unchanged text emits nothing, so a field that writes back the value
// it was just given ends the exchange there.
void TvServerAddScreenModel::setName(const QString &text) {
    if (text == m_name)
        return;
    m_name = text;
    Q_EMIT formChanged();
}

void TvServerAddScreenModel::setHost(const QString &text) {
    if (text == m_host)
        return;
    m_host = text;
    Q_EMIT formChanged();
}

void TvServerAddScreenModel::setPort(const QString &text) {
    if (text == m_port)
        return;
    m_port = text;
    // Once set, m_portEdited lasts until resetForm(), even if the old default is typed again.
    // Under DLNA, 8200 changed to 8080 survives picking SMB, while an untouched 8200 turns into
    // 445.
    if (m_port != m_portShown) {
        m_portShown = m_port;
        m_portEdited = true;
    }
    Q_EMIT formChanged();
}

void TvServerAddScreenModel::setShare(const QString &text) {
    if (text == m_share)
        return;
    m_share = text;
    Q_EMIT formChanged();
}

void TvServerAddScreenModel::setUser(const QString &text) {
    if (text == m_user)
        return;
    m_user = text;
    Q_EMIT formChanged();
}

void TvServerAddScreenModel::setPass(const QString &text) {
    if (text == m_pass)
        return;
    m_pass = text;
    Q_EMIT formChanged();
}

// SMB has the sign-in fields too, so its order is name, host, port, share, user, pass, save; for
// DLNA it is name, host, port, save.
QStringList TvServerAddScreenModel::order() const {
    QStringList out{QStringLiteral("server-name"), QStringLiteral("server-host"), QStringLiteral("server-port")};
    if (isSmb())
        out << QStringLiteral("server-share");
    if (needsAuth())
        out << QStringLiteral("server-user") << QStringLiteral("server-pass");
    out << QStringLiteral("server-save");
    return out;
}

// An unknown node and the last one both lead to Save, so the focus never runs off the end. After
// the port, DLNA goes to Save, FTP to the user field and SMB to the share.
QString TvServerAddScreenModel::next(const QString &node) const {
    const QStringList nodes = order();
    const qsizetype at = nodes.indexOf(node);
    return at < 0 || at + 1 >= nodes.size() ? QStringLiteral("server-save") : nodes.at(at + 1);
}

bool TvServerAddScreenModel::inBottomRow(const QString &node) const {
    if (!needsAuth())
        return node == QLatin1String("server-port");
    return node == QLatin1String("server-user") || node == QLatin1String("server-pass");
}

void TvServerAddScreenModel::pickKind(const QString &kind) {
    if (const std::optional<TvServerKind> k = tvKindFromName(kind))
        pickKind(*k);
}

// Texts the new kind has no use for stay in the model, so switching back finds them again; build()
// leaves them out of the server.
void TvServerAddScreenModel::pickKind(TvServerKind kind) {
    m_kind = kind;
    if (!m_portEdited) {
        m_port = QString::number(defaultPort(kind));
        m_portShown = m_port;
    }
    Q_EMIT formChanged();
}

// Expects a port that saveNow() has checked, since toInt() gives 0 for a text that is not a
// number. Name, host and port lose their outer blanks, while user, password and share go on
// exactly as typed.
TvManualServer TvServerAddScreenModel::build() const {
    TvManualServer s;
    s.kind = m_kind;
    s.name = m_name.trimmed();
    s.host = m_host.trimmed();
    const QString port = m_port.trimmed();
    s.port = port.isEmpty() ? defaultPort(m_kind) : port.toInt();
    if (needsAuth()) {
        s.username = m_user;
        s.password = m_pass;
    }
    if (isSmb())
        s.share = m_share;
    return s;
}

void TvServerAddScreenModel::save() { saveNow(); }

QCoro::Task<std::optional<TvServerConnection>> TvServerAddScreenModel::saveNow() {
    // A second press during a running save returns at once, so the same form is not sent twice.
    if (m_saving)
        co_return std::nullopt;
    // The pattern is needed besides the conversion because toLongLong() accepts a sign, so +80
    // would pass. 0 and 65536 fail the range, and a number too long for qlonglong fails through
    // ok. An empty port is accepted and means the default of the kind.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString host = m_host.trimmed();
    const QString port = m_port.trimmed();
    bool portOk = port.isEmpty();
    if (!portOk && digits.match(port).hasMatch()) {
        bool ok = false;
        const qlonglong n = port.toLongLong(&ok);
        portOk = ok && n >= 1 && n <= 65535;
    }
    m_hostError = host.isEmpty() ? tr2(QStringLiteral("Please enter the host or IP address."),
                                       QString::fromUtf8("Lütfen ana bilgisayar veya IP adresini girin."))
                                 : QString();
    m_portError = portOk ? QString()
                         : tr2(QStringLiteral("Enter a port from 1 to 65535."),
                               QString::fromUtf8("1 ile 65535 arasında bir port girin."));
    // Both messages are set in one go, but the focus goes to the host when both fields are wrong.
    if (!m_hostError.isEmpty() || !m_portError.isEmpty()) {
        m_error.clear();
        Q_EMIT formChanged();
        Q_EMIT focusRequested(!m_hostError.isEmpty() ? QStringLiteral("server-host") : QStringLiteral("server-port"));
        co_return std::nullopt;
    }
    m_saving = true;
    m_error.clear();
    Q_EMIT formChanged();
    // The texts are copied before the wait, so typing during the save doesn't change what is sent.
    const TvManualServer server = build();
    QPointer<TvServerAddScreenModel> self(this);
    QPointer<TvMediaBackend> backend(m_backend);
    std::optional<TvServerConnection> saved;
    // A missing backend, an exception and an empty answer all leave saved empty and end in the
    // same message.
    try {
        if (backend)
            saved = m_connection ? co_await backend->update(*m_connection, server) : co_await backend->addManual(server);
    } catch (...) {
        saved.reset();
    }
    // The model may have been destroyed during the wait, so self is tested before any member is
    // used.
    if (!self || !self->shown())
        co_return std::nullopt;
    if (saved) {
        leave(QVariant::fromValue(*saved));
        co_return saved;
    }
    m_saving = false;
    m_error = tvCouldNotReachServer();
    Q_EMIT formChanged();
    Q_EMIT focusRequested(QStringLiteral("server-save"));
    co_return std::nullopt;
}

void TvServerAddScreenModel::outside() { outsideNow(); }

QCoro::Task<std::optional<TvServerConnection>> TvServerAddScreenModel::outsideNow() {
    if (!m_connection || m_saving || m_outsideRunning || !m_backend)
        co_return std::nullopt;
    QPointer<TvServerAddScreenModel> self(this);
    QPointer<TvMediaBackend> backend(m_backend);
    const auto gone = [self] { return !self || !self->shown(); };
    // The backend may hold a newer record than the one the form was opened with, so the one listed
    // under the same id wins.
    TvServerConnection current = *m_connection;
    for (const TvServerConnection &c : backend->connections())
        if (c.id == current.id)
            current = c;
    // A label left on a connection whose reach is inside doesn't count, so the search below runs
    // for it.
    const bool hasOutside =
        current.reach != TvServerReach::inside && current.outsideLabel && !current.outsideLabel->isEmpty();
    m_error.clear();
    m_info.clear();
    m_outsideRunning = true;
    Q_EMIT formChanged();
    // Clears the flag on every way out, an exception included; it goes through the QPointer
    // because the model may be gone by then.
    struct Running {
        QPointer<TvServerAddScreenModel> self;
        ~Running() {
            if (self)
                self->m_outsideRunning = false;
        }
    } running{self};

    QString address = hasOutside ? *current.outsideLabel : QString();
    if (!hasOutside) {
        std::optional<TvOutsideOffer> offer;
        try {
            const TvProgressNote note = m_note ? *m_note : tvProgressNoteFor(view());
            offer = co_await tvWithRemoteProgressWith(note, backend->findOutside(current.host, gone, true));
        } catch (...) {
            // A failed search counts as nothing found, which is shown as information and not as an
            // error.
            offer.reset();
        }
        if (gone())
            co_return std::nullopt;
        if (!offer) {
            m_info = tr2(QStringLiteral("No outside access found for this server. It works on your home network."),
                         QString::fromUtf8("Bu sunucu için dışarıdan erişim bulunamadı. Ev ağınızda çalışır."));
            Q_EMIT formChanged();
            co_return std::nullopt;
        }
        address = offer->address;
    }
    const TvOutsideSteps steps = m_steps ? *m_steps : tvOutsideStepsFor(view(), backend);
    const std::optional<TvOutsideUse> use =
        co_await tvAskOutsideUseWith(steps, address, hasOutside ? std::optional(current.reach) : std::nullopt,
                                     hasOutside, current.outsideUser);
    if (!use || gone() || !backend)
        co_return std::nullopt;
    // Without a new login, picking the reach that already applies changes nothing, so the backend
    // isn't called. For a newly found address the old reach counts as inside, so choosing inside
    // just leaves the form open.
    const TvServerReach was = hasOutside ? current.reach : TvServerReach::inside;
    if (!use->login && use->reach == was)
        co_return std::nullopt;
    std::optional<TvServerConnection> updated;
    try {
        updated = co_await backend->setReach(current, use->reach, use->login);
    } catch (...) {
        updated.reset();
    }
    if (gone())
        co_return std::nullopt;
    if (!updated) {
        m_error = tvCouldNotReachServer();
        Q_EMIT formChanged();
        co_return std::nullopt;
    }
    leave(QVariant::fromValue(*updated));
    co_return updated;
}

}  // namespace vexo
