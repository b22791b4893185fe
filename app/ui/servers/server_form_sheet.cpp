/*
 * Backs the form that adds or edits a media server. The constructor fills plain text fields, the
 * setters change them and emit changed(), and build() turns them into a connection. test() tries
 * that connection and may write what it found back into the fields; save() tests first when
 * needed, may ask about outside access, then stores the result and closes the sheet. Both are
 * coroutines, so after a wait they check that the sheet still exists and is shown before touching
 * its state. openServerForm() shows the sheet and hands its result to the caller.
 */
#include "ui/servers/server_form_sheet.h"

#include "data/errors.h"
#include "features/media/host_rules.h"
#include "features/media/media_source_service.h"
#include "l10n/ui_language.h"
#include "ui/servers/home_media_kinds.h"
#include "ui/servers/outside_access.h"
#include "ui/servers/server_screen.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

namespace vexo {

namespace {
const QUrl kView(QStringLiteral("qrc:/qt/qml/Vexo/ui/servers/ServerFormSheet.qml"));

// Trims first, so " /dav " gives "/dav" and a field holding only spaces counts as not filled in.
std::optional<QString> emptyToNull(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

QString hostMissingText() {
    return tr2(QStringLiteral("Please enter the host or IP address."), QString::fromUtf8("Lütfen ana bilgisayar veya IP adresini girin."));
}

QString chooseShareText() {
    return tr2(QStringLiteral("This server has several shares; pick one."),
               QString::fromUtf8("Bu sunucuda birden fazla paylaşım var; birini seçin."));
}
// setPlainPassword() compares m_error with this text to recognise the failure, so test() must take
// its message from here too.
QString plainPasswordText() {
    return tr2(QStringLiteral("Plain FTP sends your password unencrypted over the internet. Tick the box to allow it."),
               QString::fromUtf8("Düz FTP şifrenizi internette şifrelenmeden gönderir. İzin vermek için kutuyu işaretleyin."));
}
}  // namespace

ServerFormSheet::ServerFormSheet(std::optional<MediaConnection> existing, std::optional<MediaConnection> prefill,
                                 ShellCtx ctx, MediaSourceService *service, QObject *parent)
    : SheetModel(parent), m_existing(std::move(existing)), m_ctx(std::move(ctx)),
      m_service(service ? service : MediaSourceService::instance()) {
    // A server being edited wins over a prefill. The parameter was moved from above, so m_existing
    // is the one to read.
    const std::optional<MediaConnection> &source = m_existing ? m_existing : prefill;
    m_type = source ? source->type() : MediaSourceType::dlna;
    // The id is made once, so each build() of a new server gives the same id, whether for testing
    // or for saving.
    m_newId = MediaSourceService::blank(m_type).id();
    if (source) {
        m_name = source->name();
        m_host = source->host();
        m_path = source->basePath().value_or(QString());
        m_share = source->share().value_or(QString());
        m_user = source->username().value_or(QString());
        m_domain = source->domain().value_or(QString());
        m_port = QString::number(source->port());
        m_https = source->secure();
        m_plainPassword = source->allowPlainPassword();
    } else {
        m_port = QString::number(MediaSourceTypeX::defaultPort(m_type));
    }
    // The mask stands in for a stored password. m_passChanged isn't set here, so the mask is not
    // taken for something the user typed.
    if (m_existing && m_existing->hasPassword())
        m_pass = QString::fromUtf8(kMask);
    // An edited server opens with the advanced part unfolded if it has a path, a share or an
    // unusual port, so those values are not hidden. A prefill does not unfold it.
    if (m_existing)
        m_advanced = !m_existing->basePath().value_or(QString()).isEmpty() ||
                     !m_existing->share().value_or(QString()).isEmpty() ||
                     m_existing->port() != MediaSourceTypeX::defaultPort(m_existing->type());
}

QString ServerFormSheet::title() const {
    return editing() ? tr2(QStringLiteral("Edit Server"), QString::fromUtf8("Sunucuyu Düzenle"))
                     : tr2(QStringLiteral("Add Server"), QStringLiteral("Sunucu Ekle"));
}

QUrl ServerFormSheet::viewUrl() const { return kView; }

QVariantList ServerFormSheet::types() const {
    QVariantList out;
    // The order here is the order of the list. Each map carries the enum value as "index", which
    // is the number setType() expects, not the position in the list.
    for (MediaSourceType t : {MediaSourceType::dlna, MediaSourceType::webdav, MediaSourceType::smb, MediaSourceType::ftp})
        out.append(QVariantMap{{QStringLiteral("index"), int(t)},
                               {QStringLiteral("label"), homeMediaTypeLabel(t)},
                               {QStringLiteral("icon"), homeMediaTypeIcon(t)}});
    return out;
}

QString ServerFormSheet::typeNote() const { return homeMediaTypeNote(m_type); }

void ServerFormSheet::setField(QString &field, const QString &value) {
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

// Once the password is edited, m_passChanged stays set, even if the old text is typed back. From
// then on the form's text is used instead of the stored password.
void ServerFormSheet::setPass(const QString &v) {
    if (v == m_pass)
        return;
    m_pass = v;
    m_passChanged = true;
    Q_EMIT changed();
}

void ServerFormSheet::setHttps(bool on) {
    if (on == m_https)
        return;
    m_https = on;
    Q_EMIT changed();
}

void ServerFormSheet::setAdvancedExpanded(bool open) {
    if (open == m_advanced)
        return;
    m_advanced = open;
    Q_EMIT changed();
}

// An empty host gives false, so an untouched form is not reported as being outside the LAN.
bool ServerFormSheet::notLan() const {
    QString h = m_host.trimmed();
    // An address typed whole ("http://127.0.0.1:8080/dav") is judged by its host.
    if (h.contains(QLatin1String("://"))) {
        const QUrl url(h);
        if (url.isValid() && !url.host().isEmpty())
            h = url.host();
    }
    return !h.isEmpty() && !MediaSourceService::isLanHost(h);
}

QString ServerFormSheet::downloadHint() const {
    if ((m_type == MediaSourceType::webdav || m_type == MediaSourceType::ftp) && !m_user.trimmed().isEmpty())
        return tr2(QStringLiteral("Files from this server are downloaded before they play."),
                   QString::fromUtf8("Bu sunucudaki dosyalar oynatılmadan önce indirilir."));
    return {};
}

void ServerFormSheet::setType(int index) {
    // The check treats ftp as the highest type value; a type added after it in the enum would be
    // refused until this bound is moved.
    if (index < 0 || index > int(MediaSourceType::ftp))
        return;
    const auto next = MediaSourceType(index);
    const QString port = m_port.trimmed();
    // The port follows the type only while it is blank or still the old type's default. A port the
    // user chose, say 8081 where the default differs, survives the switch.
    if (port.isEmpty() || port == QString::number(MediaSourceTypeX::defaultPort(m_type)))
        m_port = QString::number(MediaSourceTypeX::defaultPort(next));
    m_type = next;
    // Results, messages and shares belong to the type that was tested, so they go when the type
    // changes. The typed fields stay, and build() leaves out those the new type doesn't use.
    m_lastResult.reset();
    m_error.clear();
    m_found.clear();
    m_shares.clear();
    m_offerAnyway = false;
    Q_EMIT changed();
}

// True when an FTP login would carry a real password to a host that isn't local. The mask counts
// as a password here, so editing a server with a stored one asks as well.
bool ServerFormSheet::asksPlainPassword() const {
    const QString user = m_user.trimmed();
    return m_type == MediaSourceType::ftp && !user.isEmpty() && user.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) != 0 &&
           !m_pass.isEmpty() && !m_host.trimmed().isEmpty() && !isLocalHost(m_host);
}

void ServerFormSheet::setPlainPassword(bool on) {
    if (on == m_plainPassword)
        return;
    m_plainPassword = on;
    // The tick answers the form's own question: that failure is no longer shown.
    if (on && m_error == plainPasswordText()) {
        m_error.clear();
        m_lastResult.reset();
    }
    Q_EMIT changed();
}

// Gives nullopt only for a blank host. Fields that don't fit the type are dropped: a share typed
// for SMB is not carried into a WebDAV connection, though it stays in the form.
std::optional<MediaConnection> ServerFormSheet::build() const {
    const QString host = m_host.trimmed();
    if (host.isEmpty())
        return std::nullopt;
    MediaConnection::Fields f;
    f.id = m_existing ? m_existing->id() : m_newId;
    // With no name typed, the host serves as the name: host "nas" gives a server called "nas".
    f.name = m_name.trimmed().isEmpty() ? host : m_name.trimmed();
    f.type = m_type;
    f.host = host;
    bool ok = false;
    const int port = m_port.trimmed().toInt(&ok);
    // A blank port or one that isn't a number falls back to the type's default. Numbers outside
    // the valid range are caught by refuseBadPort() before test() or save() uses the connection.
    f.port = ok ? port : MediaSourceTypeX::defaultPort(m_type);
    const bool dlna = m_type == MediaSourceType::dlna;
    const bool smb = m_type == MediaSourceType::smb;
    f.basePath = dlna ? std::nullopt : emptyToNull(m_path);
    f.share = smb ? emptyToNull(m_share) : std::nullopt;
    f.username = dlna ? std::nullopt : emptyToNull(m_user);
    f.domain = smb ? emptyToNull(m_domain) : std::nullopt;
    f.secure = m_type == MediaSourceType::webdav && m_https;
    // The consent counts only while the question applies, so a tick left over from an earlier type
    // or host is not saved.
    f.allowPlainPassword = asksPlainPassword() && m_plainPassword;
    if (m_existing) {
        // An edit keeps the reference to its stored secret and its outside address. The reach is
        // kept only along with an outside address; without one it returns to inside.
        f.secretRef = m_existing->secretRef();
        f.outside = m_existing->outside();
        f.reach = m_existing->outside() ? m_existing->reach() : MediaReach::inside;
        // Not shown in the form, but the DLNA client and the scan's duplicate test use them.
        f.descUrl = m_existing->descUrl();
        f.udn = m_existing->udn();
    }
    return MediaConnection(std::move(f));
}

// nullopt means that the password was not touched, so the mask is never handed on as a password.
// DLNA takes no password and returns an empty one.
std::optional<QString> ServerFormSheet::passwordToSave() const {
    if (m_type == MediaSourceType::dlna)
        return QString();
    if (!m_passChanged)
        return std::nullopt;
    return m_pass;
}

// Sums up the fields that matter to a test; save() compares it with that of the last passed test
// to skip a repeat. The name is left out, so renaming a server doesn't call for a new test.
QString ServerFormSheet::signature() const {
    QStringList parts{MediaSourceTypeX::wireName(m_type),
                            m_host.trimmed(),
                            m_port.trimmed(),
                            m_path.trimmed(),
                            m_share.trimmed(),
                            m_user.trimmed(),
                            m_passChanged ? m_pass : QString(),
                            m_domain.trimmed(),
                            m_https ? QStringLiteral("true") : QStringLiteral("false")};
    if (asksPlainPassword() && m_plainPassword)
        parts << QStringLiteral("plain");
    // The separator is a control character, so that neighbouring fields don't run together: "ab"
    // then "c" differs from "a" then "bc".
    return parts.join(QChar(0x0001));
}

bool ServerFormSheet::portOutOfRange() const {
    bool ok = false;
    // Read as a 64-bit number on purpose: 99999999999 doesn't fit an int, so build() would replace
    // it with the default port, while here it is seen as out of range.
    const qlonglong port = m_port.trimmed().toLongLong(&ok);
    return ok && (port < 1 || port > 65535);
}

bool ServerFormSheet::refuseBadPort() {
    if (!portOutOfRange())
        return false;
    m_error = tr2(QStringLiteral("Enter a port from 1 to 65535."), QString::fromUtf8("1 ile 65535 arasında bir bağlantı noktası girin."));
    // Unfolds the advanced part together with the message, so the user can get to the port.
    m_advanced = true;
    Q_EMIT changed();
    return true;
}

QString ServerFormSheet::describe(const MediaConnection &found) {
    const QString path = found.basePath().value_or(QString()).isEmpty() ? QStringLiteral("/") : *found.basePath();
    switch (found.type()) {
    case MediaSourceType::webdav: {
        const bool https = found.secure();
        const bool plainPort = (https && found.port() == 443) || (!https && found.port() == 80);
        return (https ? QStringLiteral("https") : QStringLiteral("http")) + QStringLiteral("://") + found.host() +
               (plainPort ? QString() : QStringLiteral(":") + QString::number(found.port())) + path;
    }
    case MediaSourceType::smb:
        return found.host() + QStringLiteral(" · ") + found.share().value_or(QString());
    case MediaSourceType::ftp:
        return found.host() + (found.port() == 21 ? QString() : QStringLiteral(":") + QString::number(found.port())) + path;
    case MediaSourceType::dlna:
        return found.host();
    }
    return found.host();
}

QString ServerFormSheet::failureText(AutodetectFailure failure, MediaSourceType type) {
    const QString kind = homeMediaTypeLabel(type);
    switch (failure) {
    case AutodetectFailure::unreachable:
        return tr2(QStringLiteral("Couldn't reach the server. Is the address right and the device on? ") + kind +
                       QStringLiteral(" may be off on this device."),
                   QString::fromUtf8("Sunucuya ulaşılamadı. Adres doğru mu, cihaz açık mı? Bu cihazda ") + kind +
                       QString::fromUtf8(" açık olmayabilir."));
    case AutodetectFailure::badLogin:
        return tr2(QStringLiteral("The user name or password was not accepted. Make sure this user may use ") + kind +
                       QStringLiteral(" on this device."),
                   QString::fromUtf8("Kullanıcı adı veya şifre kabul edilmedi. Bu kullanıcının bu cihazda ") + kind +
                       QString::fromUtf8(" izni olduğundan emin olun."));
    case AutodetectFailure::notFound:
        return tr2(QStringLiteral("No ") + kind + QStringLiteral(" found at this address."),
                   QString::fromUtf8("Bu adreste ") + kind + QString::fromUtf8(" bulunamadı."));
    case AutodetectFailure::noShares:
        return tr2(QStringLiteral("This user can't see any share."), QString::fromUtf8("Bu kullanıcının görebildiği bir paylaşım yok."));
    case AutodetectFailure::chooseShare:
        return chooseShareText();
    }
    return {};
}

// Copies the detected address into the form without emitting changed(); test() emits it once,
// after the messages are set too.
void ServerFormSheet::apply(const MediaConnection &found) {
    m_host = found.host();
    m_port = QString::number(found.port());
    m_path = found.basePath().value_or(QString());
    m_share = found.share().value_or(QString());
    m_https = found.secure();
}

// Asked after each wait: a sheet that was closed, or whose shell is gone, must not change or
// report anything more.
bool ServerFormSheet::shown() const { return isOpen() && (!m_ctx || m_ctx->mounted()); }

void ServerFormSheet::chooseShare(const QString &name) {
    setShare(name);
    runTest();
}

// A QCoro task starts at once and runs on after its Task object is destroyed, so dropping it here
// doesn't cancel the test.
void ServerFormSheet::runTest() { QCoro::Task<bool> t = test(); }

void ServerFormSheet::runSave(bool anyway) { QCoro::Task<> t = save(anyway); }

QCoro::Task<bool> ServerFormSheet::test() {
    const std::optional<MediaConnection> server = build();
    if (!server) {
        if (m_ctx)
            m_ctx->toast(hostMissingText(), true);
        co_return false;
    }
    if (m_testing || refuseBadPort())
        co_return false;
    if (asksPlainPassword() && !m_plainPassword) {
        // Nothing is sent until the user agrees to an unencrypted password.
        m_lastResult = false;
        m_found.clear();
        m_error = plainPasswordText();
        Q_EMIT changed();
        co_return false;
    }
    m_testing = true;
    m_lastResult.reset();
    m_error.clear();
    m_found.clear();
    m_offerAnyway = false;
    Q_EMIT changed();

    // The sheet may be deleted during a wait. The QPointer then turns null, which is why it is
    // checked before any member is read.
    QPointer<ServerFormSheet> self(this);
    MediaSourceService *service = m_service;
    std::optional<QString> password;
    // An edited password is tested as typed; otherwise the store is asked, since the form may hold
    // only the mask.
    if (m_passChanged)
        password = m_pass;
    else
        password = co_await service->store()->password(*server);
    if (!self || !self->shown())
        co_return false;

    bool ok = false;
    QString error;
    // DLNA has no detection step: being able to browse it is the test. The exception is kept and
    // put into words only once the sheet is known to be still there.
    if (server->type() == MediaSourceType::dlna) {
        std::exception_ptr failure;
        try {
            co_await service->browse(*server, std::nullopt, password);
            ok = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !self->shown())
            co_return false;
        if (failure)
            error = friendlyError(failure, UiLanguage::instance()->l10n());
    } else {
        AutodetectResult result;
        try {
            const ServerAutodetect detector = ServerScreen::autodetect();
            result = co_await detector.run(*server, password);
        } catch (...) {
            // An exception from detection is shown as an unreachable server.
            result.failure = AutodetectFailure::unreachable;
        }
        if (!self || !self->shown())
            co_return false;
        if (result.connection) {
            apply(*result.connection);
            m_found = describe(*result.connection);
            m_shares.clear();
            ok = true;
        } else if (result.failure == AutodetectFailure::chooseShare) {
            m_shares = result.shares;
            error = chooseShareText();
        } else if (result.refusedInClear && result.failure != AutodetectFailure::badLogin) {
            // Not "nothing found": the password was held back, and the user should know why.
            error = insecureSignInText(UiLanguage::instance()->l10n());
        } else {
            error = failureText(result.failure.value_or(AutodetectFailure::unreachable), m_type);
        }
    }
    m_testing = false;
    m_lastResult = ok;
    m_error = error;
    // Taken after apply(), so it covers the detected values. Saving right after a passed test then
    // finds the same signature and doesn't test again.
    m_testedSignature = ok ? std::optional<QString>(signature()) : std::nullopt;
    Q_EMIT changed();
    co_return ok;
}

QCoro::Task<> ServerFormSheet::save(bool anyway) {
    std::optional<MediaConnection> server = build();
    if (!server) {
        if (m_ctx)
            m_ctx->toast(hostMissingText(), true);
        co_return;
    }
    if (m_testing || m_checkingOutside || refuseBadPort())
        co_return;
    QPointer<ServerFormSheet> self(this);
    // The test is skipped for DLNA, when the user saves anyway, or when nothing relevant changed
    // since the last passed test. With no passed test the optional is empty and never equal.
    if (!anyway && m_type != MediaSourceType::dlna && m_testedSignature != signature()) {
        const bool ok = co_await test();
        if (!self || !self->shown())
            co_return;
        if (!ok) {
            // Saving anyway is offered only when there are no shares to pick from; otherwise the
            // next step is to choose one.
            m_offerAnyway = m_shares.isEmpty();
            Q_EMIT changed();
            co_return;
        }
    }
    // Built again because the test may have changed host, port, path, share or https through
    // apply().
    server = build();
    if (!server)
        co_return;
    // Only a new server is checked for an outside address; an edited one keeps its own through
    // build().
    if (!m_existing && MediaSourceService::canHaveOutside(server->host())) {
        m_checkingOutside = true;
        Q_EMIT changed();
        const std::optional<RemoteOffer> offer =
            co_await m_service->findOutside(server->host(), [self] { return !self || !self->shown(); });
        if (!self || !self->shown())
            co_return;
        m_checkingOutside = false;
        Q_EMIT changed();
        if (offer) {
            const std::optional<OutsideChoice> choice = co_await askOutsideUse(m_ctx, *server, offer->url);
            // Without a choice nothing is stored and the form stays open. With one, the server
            // from the answer replaces the one built here.
            if (choice && self && self->shown()) {
                m_result = FormResult{choice->server, passwordToSave(), choice->outsidePassword};
                close(QVariant(true));
            }
            co_return;
        }
    }
    // The result is set before close(), so it is ready when openServerForm() resumes and reads it.
    m_result = FormResult{*server, passwordToSave(), std::nullopt};
    close(QVariant(true));
}

QCoro::Task<std::optional<FormResult>> openServerForm(ShellCtx ctx, std::optional<MediaConnection> existing,
                                                      std::optional<MediaConnection> prefill) {
    if (!ctx)
        co_return std::nullopt;
    // The coroutine holds the sheet through the shared pointer, which keeps it alive while it is
    // shown and until its result has been read.
    auto sheet = std::make_shared<ServerFormSheet>(std::move(existing), std::move(prefill), ctx);
    co_await ctx->showSheet(sheet.get());
    sheet->markClosed();
    co_return sheet->result();
}

}  // namespace vexo
