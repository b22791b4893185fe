/*
 * Drives the TV screen that lists saved and found media servers, and carries out what is asked of
 * a row: add, edit, remove or open it. The row lists are worked out anew from the backend's
 * connections and the last scan whenever they are read, so a change only has to be announced with
 * changed(). Actions that wait are coroutines holding guarded pointers to the model and the
 * backend, and they check after a wait that the screen is still shown. Adding ends where opening
 * does: the connection goes to the folder browser, which calls back through its host functions to
 * play an entry or show its options. A backend must be set through start() or setBackend() first,
 * since the actions return at once without one.
 */
#include "tv/media/tv_server_screen.h"

#include "core/text_helpers.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_resume.h"
#include "features/storage/tv_usb_media_backend.h"
#include "l10n/ui_language.h"
#include "tv/media/tv_server_add_screen.h"
#include "tv/media/tv_server_sign_in.h"
#include "tv/toolkit/tv_notices.h"

#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace vexo {

namespace {

const QUrl &screenUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/media/TvServerScreen.qml"));
    return url;
}

const QUrl &confirmUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/media/TvServerConfirm.qml"));
    return url;
}

// Focus requests for saved rows are built here, so the id "a1" gives "server-a1"; rows of found
// servers use the prefix "found-" instead.
QString rowNode(const QString &id) { return QStringLiteral("server-") + id; }

// True only when the label is present and not empty, so a caller that got true may dereference
// outsideLabel without another check.
bool outsideShown(const TvServerConnection &c) {
    return c.reach != TvServerReach::inside && c.outsideLabel && !c.outsideLabel->isEmpty();
}

// A connection marked outside but lacking a label gives false, and saved() then describes it by
// kind and host like a home server.
bool outsideOnly(const TvServerConnection &c) { return c.reach == TvServerReach::outside && outsideShown(c); }

}  // namespace

QCoro::Task<> tvOpenServerScreen(QQuickItem *context) { co_await tvPushFor(context, screenUrl()); }

TvServerScreenModel::TvServerScreenModel(QObject *parent) : TvServerPage(parent) {
    TvMediaBrowser::Host host;
    // Read at call time, so the browser sees a backend swapped in by setBackend() without the host
    // being set again.
    host.backend = [this] { return m_backend.data(); };
    host.shown = [this] { return shown(); };
    host.note = [this](QString text) { note(text); };
    // The inner lambda captures nothing and takes its values as parameters, because parameters are
    // kept in the coroutine frame while captures would vanish with the temporary lambda at the
    // first suspension. entryOptions below follows the same rule.
    host.openEntry = [this](TvServerEntry entry) {
        // Started, not awaited: the attempt lives on its own and checks the screen after waits.
        [](TvServerPlay play, TvServerEntry e) -> QCoro::Task<> { co_await play.openEntry(std::move(e)); }(playing(),
                                                                                                          std::move(entry));
    };
    host.entryOptions = [this](TvServerEntry entry) {
        [](TvServerActions actions, TvServerEntry e) -> QCoro::Task<> { co_await actions.fileOptions(std::move(e)); }(
            actions(), std::move(entry));
    };
    m_browser.setHost(std::move(host));
    connect(&m_browser, &TvMediaBrowser::changed, this, &TvServerScreenModel::refresh);
    // Back out of the top folder: the focus goes to that server's row.
    connect(&m_browser, &TvMediaBrowser::closed, this, [this](const QString &id) {
        if (shown())
            Q_EMIT focusRequested(rowNode(id));
    });
}

// Disconnected by hand because QObject would drop these connections only in its own destructor,
// after this class's members are already destroyed. The posters object is shared and can send
// signals at any time.
TvServerScreenModel::~TvServerScreenModel() {
    for (const QMetaObject::Connection &c : std::as_const(m_subscriptions))
        QObject::disconnect(c);
}

QString TvServerScreenModel::kindLabel(TvServerKind kind) {
    return tvKindWord(kind, tr2(QStringLiteral("Home Media"), QString::fromUtf8("Ev Ağı")));
}

// Takes the app's backend only if none was set before. An earlier setBackend() call wins, even one
// that passed null.
void TvServerScreenModel::start() {
    if (!m_started)
        setBackend(tvMediaBackend());
}

// May be called again to swap the backend. The old subscriptions go first; otherwise the former
// backend would still trigger refreshes and the shared posters would be connected twice. Null is
// accepted and leaves the saved list empty.
void TvServerScreenModel::setBackend(TvMediaBackend *backend) {
    m_started = true;
    for (const QMetaObject::Connection &c : std::as_const(m_subscriptions))
        QObject::disconnect(c);
    m_subscriptions.clear();
    m_backend = backend;
    // Resume points and posters of a removed server are forgotten in their files.
    TvMediaResume::homeMediaResume();
    MediaPosters &posters = homeMediaPosters();
    m_subscriptions << connect(&posters, &MediaPosters::changed, this, &TvServerScreenModel::refresh)
                    << connect(&posters, &MediaPosters::scanChanged, this, &TvServerScreenModel::refresh);
    if (backend) {
        // Connected before the load is started, so a signal sent during the load is not missed.
        m_subscriptions << connect(backend, &TvMediaBackend::connectionsChanged, this, &TvServerScreenModel::refresh);
        // The list fills in when the store tells it has loaded.
        [](QPointer<TvMediaBackend> b) -> QCoro::Task<> {
            // Nothing awaits this coroutine, so a failed load has no one to report to; it ends
            // quietly and the list keeps showing what connections() returns.
            try {
                if (b)
                    co_await b->loadConnections();
            } catch (...) {
            }
        }(backend);
    }
    refresh();
}

// Signals that arrive while the screen is not shown are dropped, not queued.
void TvServerScreenModel::refresh() {
    if (shown())
        Q_EMIT changed();
}

// Returned by value, so a caller can walk the list, or compare it with a later one, while the
// backend changes its own. Without a backend it is empty.
QList<TvServerConnection> TvServerScreenModel::savedEntries() const {
    return m_backend ? m_backend->connections() : QList<TvServerConnection>{};
}

// None for an unknown id and also when there is no backend, which is how open() gets by with this
// single check.
std::optional<TvServerConnection> TvServerScreenModel::savedById(const QString &id) const {
    for (const TvServerConnection &c : savedEntries())
        if (c.id == id)
            return c;
    return std::nullopt;
}

// A found server counts as known when both kind and host match a saved one; ids are not compared.
// A host saved as dlna is therefore still offered when found under another kind. As this is worked
// out on each call, removing a saved server can bring its found row back without a new scan.
QList<TvDiscoveredServer> TvServerScreenModel::newDiscovered() const {
    const QList<TvServerConnection> saved = savedEntries();
    QList<TvDiscoveredServer> out;
    for (const TvDiscoveredServer &d : m_discovered) {
        const bool known = std::any_of(saved.begin(), saved.end(),
                                       [&](const TvServerConnection &c) { return c.kind == d.kind && c.host == d.host; });
        if (!known)
            out << d;
    }
    return out;
}

QVariantList TvServerScreenModel::saved() const {
    QVariantList out;
    for (const TvServerConnection &c : savedEntries()) {
        const bool disk = c.kind == TvServerKind::usb;
        QString line;
        // The outside-only case is tested first because such a row is described by its outside
        // label instead of its kind and host. With a label present, reach outside gives "WebDAV ·
        // label" and the WebDAV badge, while reach both keeps the kind and host and adds "Home +
        // Outside" as the reach text.
        if (outsideOnly(c))
            line = QStringLiteral("WebDAV · ") + *c.outsideLabel;
        else if (disk)
            line = diskLine(c);
        else
            line = kindLabel(c.kind) + (c.host.isEmpty() ? QString() : QStringLiteral(" · ") + c.host);
        QString reach;
        if (outsideShown(c))
            reach = c.reach == TvServerReach::both ? tr2(QStringLiteral("Home + Outside"), QStringLiteral("Evde + Dışarıda"))
                                                   : tr2(QStringLiteral("Outside"), QString::fromUtf8("Dışarıda"));
        out.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("name"), c.name},
                               {QStringLiteral("line"), line},
                               {QStringLiteral("reach"), reach},
                               {QStringLiteral("badge"), outsideOnly(c) ? QStringLiteral("WebDAV") : kindLabel(c.kind)},
                               {QStringLiteral("disk"), disk}});
    }
    return out;
}

QVariantList TvServerScreenModel::found() const {
    QVariantList out;
    for (const TvDiscoveredServer &d : newDiscovered()) {
        QStringList parts{d.name};
        // The host is left out when it equals the name, so a server that goes by its host is not
        // written twice.
        if (!d.host.isEmpty() && d.host != d.name)
            parts << d.host;
        const bool dlna = d.kind == TvServerKind::dlna;
        // The hint matches addAndOpenNow(), which sends each kind except dlna through the sign-in
        // page.
        if (!dlna)
            parts << kindLabel(d.kind) + tr2(QStringLiteral(" — sign in"), QString::fromUtf8(" — giriş yap"));
        // An unset m_checking equals no id, so "checking" is false on the rows when nothing is
        // being probed.
        out.append(QVariantMap{{QStringLiteral("id"), d.id},
                               {QStringLiteral("line"), parts.join(QStringLiteral(" · "))},
                               {QStringLiteral("badge"), kindLabel(d.kind)},
                               {QStringLiteral("dlna"), dlna},
                               {QStringLiteral("checking"), m_checking == d.id}});
    }
    return out;
}

// Needs a finished scan and at least one saved server. That makes it exclusive with empty(), which
// requires the saved list to be empty.
bool TvServerScreenModel::showNoNew() const {
    return !m_scanning && m_scanned && newDiscovered().isEmpty() && !savedEntries().isEmpty();
}

bool TvServerScreenModel::empty() const {
    return savedEntries().isEmpty() && !m_scanning && newDiscovered().isEmpty();
}

// The "No servers found" sentence is put in front only once a scan has finished; before that the
// text just offers the ways to add a server.
QString TvServerScreenModel::emptyBody() const {
    const QString body = tr2(QStringLiteral("Scan your network, add a server manually, or add it from the phone or tablet app."),
                             QString::fromUtf8("Ağınızı tarayabilir, sunucuyu elle ekleyebilir ya da telefon veya tablet "
                                               "uygulamasından ekleyebilirsiniz."));
    if (!m_scanned)
        return body;
    return tr2(QStringLiteral("No servers found on your network."), QString::fromUtf8("Ağınızda sunucu bulunamadı.")) +
           QStringLiteral("\n\n") + body;
}

// Counts the servers not yet saved, not the scan's full result: three found with one already saved
// reads "(2)".
QString TvServerScreenModel::foundHeading() const {
    return tr2(QStringLiteral("Servers Found"), QStringLiteral("Bulunan Sunucular")) + QStringLiteral(" (") +
           QString::number(newDiscovered().size()) + QLatin1Char(')');
}

QStringList TvServerScreenModel::entryNames() const {
    QStringList out;
    for (const TvServerEntry &e : m_browser.shownEntries())
        out << e.name;
    return out;
}

void TvServerScreenModel::note(const QString &text, bool isLong) { noteFor(text, isLong ? kLongNoteMs : kNoteMs); }

void TvServerScreenModel::noteFor(const QString &text, int ms) {
    if (m_steps.note)
        m_steps.note(text, ms);
    else
        TvNotices::instance()->show(text, ms);
}

// Closing the dialog without an answer gives false, so only an explicit yes lets the caller go on.
QCoro::Task<bool> TvServerScreenModel::confirm(QString question, QString action) {
    if (m_steps.confirm)
        co_return co_await m_steps.confirm(std::move(question), std::move(action));
    const std::optional<QVariant> answer = co_await tvPushFor(
        view(), confirmUrl(), {{QStringLiteral("question"), question}, {QStringLiteral("action"), action}},
        NavRoute::Kind::dialog);
    co_return answer && answer->toBool();
}

TvOutsideSteps TvServerScreenModel::outsideSteps() const {
    return m_steps.outside ? *m_steps.outside : tvOutsideStepsFor(view(), m_backend);
}

TvProgressNote TvServerScreenModel::progressNote() const {
    return m_steps.progress ? *m_steps.progress : tvProgressNoteFor(view());
}

// ---- scan and found servers

void TvServerScreenModel::scan() { scanNow(); }

// m_scanning is raised before the wait, so a second call during a scan returns at once. The former
// results are cleared up front, and the found rows stay empty until the new ones arrive.
QCoro::Task<> TvServerScreenModel::scanNow() {
    if (!m_backend || m_scanning)
        co_return;
    m_scanning = true;
    m_discovered.clear();
    Q_EMIT changed();
    // The model may be destroyed while discovery runs. After the wait, self is tested before a
    // member is touched, and this pattern repeats in the coroutines below.
    QPointer<TvServerScreenModel> self(this);
    QPointer<TvMediaBackend> backend(m_backend);
    QList<TvDiscoveredServer> result;
    try {
        result = co_await backend->discover(kScanWindowMs);
    } catch (...) {
        // A failed discovery counts as an empty result, so the scan still finishes and the screen
        // leaves its scanning state.
        result.clear();
    }
    if (!self || !self->shown())
        co_return;
    m_discovered = result;
    m_scanning = false;
    m_scanned = true;
    Q_EMIT changed();
}

void TvServerScreenModel::addAndOpen(const QString &id) { addAndOpenNow(id); }

// Signs in to a found server, or probes a dlna one for an outside address, then saves and opens
// it. While a probe is marked in m_checking, further calls are ignored.
QCoro::Task<> TvServerScreenModel::addAndOpenNow(QString id) {
    if (!m_backend || m_checking)
        co_return;
    // Copied out of the list, because a scan started during one of the waits below clears
    // m_discovered.
    std::optional<TvDiscoveredServer> server;
    for (const TvDiscoveredServer &d : std::as_const(m_discovered))
        if (d.id == id)
            server = d;
    if (!server)
        co_return;
    QPointer<TvServerScreenModel> self(this);
    QPointer<TvMediaBackend> backend(m_backend);
    // Captures the guarded pointer and not this, since it is also handed to findOutside and may be
    // called after the model has been destroyed.
    const auto gone = [self] { return !self || !self->shown(); };

    if (server->kind != TvServerKind::dlna) {
        const std::optional<TvServerConnection> saved =
            m_steps.signIn ? co_await m_steps.signIn(*server) : co_await tvOpenServerSignIn(view(), backend, *server);
        if (!saved || gone())
            co_return;
        // Dropped by id, so the row goes even if the connection was saved with a different host,
        // which newDiscovered() would not match.
        m_discovered.removeIf([&](const TvDiscoveredServer &d) { return d.id == server->id; });
        Q_EMIT changed();
        co_await openNow(*saved);
        co_return;
    }

    m_checking = server->id;
    Q_EMIT changed();
    std::optional<TvOutsideOffer> offer;
    try {
        offer = co_await backend->findOutside(server->host, gone);
    } catch (...) {
        // A failed probe is treated like no outside address being found, and the server is still
        // added for home use.
        offer.reset();
    }
    if (gone())
        co_return;
    m_checking.reset();
    Q_EMIT changed();
    // One try spans the add, the outside question and the opening, so a failure in any of them
    // ends in the same note.
    try {
        std::optional<TvServerConnection> saved;
        if (!offer) {
            saved = co_await backend->addDiscovered(*server);
        } else {
            // With an offer, nothing is saved until the question is answered; closing it leaves
            // the server among the found ones. The backend is tested again afterwards because it
            // can be destroyed while the dialog is open.
            const std::optional<TvOutsideUse> use = co_await tvAskOutsideUseWith(outsideSteps(), offer->address,
                                                                                 std::nullopt, false, std::nullopt);
            if (!use || gone() || !backend)
                co_return;
            saved = co_await backend->addDiscoveredWith(*server, use->reach, use->login);
        }
        if (saved && !gone())
            co_await openNow(*saved);
    } catch (...) {
        if (!gone())
            note(tvCouldNotReachServer());
    }
}

// ---- typed, edited and removed servers

void TvServerScreenModel::addManual() { addManualNow(); }

QCoro::Task<> TvServerScreenModel::addManualNow() {
    if (!m_backend)
        co_return;
    QPointer<TvServerScreenModel> self(this);
    const std::optional<TvServerConnection> saved =
        m_steps.form ? co_await m_steps.form(std::nullopt) : co_await tvOpenServerForm(view(), m_backend, std::nullopt);
    if (!saved || !self || !self->shown())
        co_return;
    // The server is already saved by the form. offerOutside() hands back the same connection when
    // the offer is declined or fails, so the server is opened either way.
    const TvServerConnection offered = co_await offerOutside(*saved);
    if (self && self->shown())
        co_await openNow(offered);
}

// Returns the connection unchanged unless setReach() succeeds, so callers can always go on with
// the result. No address found, a closed question, the answer inside, a vanished screen and a
// failed write all take that way out.
QCoro::Task<TvServerConnection> TvServerScreenModel::offerOutside(TvServerConnection connection) {
    QPointer<TvServerScreenModel> self(this);
    QPointer<TvMediaBackend> backend(m_backend);
    const auto gone = [self] { return !self || !self->shown(); };
    if (!backend)
        co_return connection;
    std::optional<TvOutsideOffer> offer;
    try {
        offer = co_await tvWithRemoteProgressWith(progressNote(), backend->findOutside(connection.host, gone));
    } catch (...) {
        offer.reset();
    }
    if (!offer || gone())
        co_return connection;
    const std::optional<TvOutsideUse> use =
        co_await tvAskOutsideUseWith(outsideSteps(), offer->address, std::nullopt, false, std::nullopt);
    if (!use || use->reach == TvServerReach::inside || gone() || !backend)
        co_return connection;
    try {
        co_return co_await backend->setReach(connection, use->reach, use->login);
    } catch (...) {
    }
    // Reached only after setReach() threw; success has already returned from inside the try.
    if (!gone())
        note(tvCouldNotReachServer());
    co_return connection;
}

void TvServerScreenModel::edit(const QString &id) { editNow(id); }

QCoro::Task<> TvServerScreenModel::editNow(QString id) {
    const std::optional<TvServerConnection> connection = savedById(id);
    if (!m_backend || !connection)
        co_return;
    QPointer<TvServerScreenModel> self(this);
    const std::optional<TvServerConnection> saved =
        m_steps.form ? co_await m_steps.form(connection) : co_await tvOpenServerForm(view(), m_backend, connection);
    if (!self || !self->shown())
        co_return;
    if (saved)
        note(tr2(QStringLiteral("Server saved"), QStringLiteral("Sunucu kaydedildi")));
    // Focus returns to the row both after saving and after cancelling. The list's content is not
    // announced here, as it follows the backend's connectionsChanged signal.
    Q_EMIT focusRequested(rowNode(id));
}

void TvServerScreenModel::remove(const QString &id) { removeNow(id); }

QCoro::Task<> TvServerScreenModel::removeNow(QString id) {
    const std::optional<TvServerConnection> connection = savedById(id);
    if (!m_backend || !connection)
        co_return;
    QPointer<TvServerScreenModel> self(this);
    QPointer<TvMediaBackend> backend(m_backend);
    const bool yes = co_await confirm(tr2(QString::fromUtf8("Remove “") + connection->name +
                                              QString::fromUtf8("” from your servers?"),
                                          QString::fromUtf8("“") + connection->name +
                                              QString::fromUtf8("” sunucusu kaldırılsın mı?")),
                                      tr2(QStringLiteral("Remove"), QString::fromUtf8("Çıkar")));
    if (!yes || !self || !self->shown() || !backend)
        co_return;
    // The position is looked up after the question, because the list may have changed while the
    // dialog was open, and before the removal, because the id is gone afterwards. It stays 0 if
    // the id is no longer listed.
    qsizetype at = 0;
    const QList<TvServerConnection> before = savedEntries();
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i].id == id)
            at = i;
    // If the backend refuses, the function leaves here, and the server's resume points and posters
    // are kept along with it.
    try {
        co_await backend->remove(*connection);
    } catch (...) {
        if (self && self->shown())
            note(tvCouldNotReachServer());
        co_return;
    }
    // Done before the screen check on purpose: the server is already removed, so its stored data
    // must go even if the user has left. Neither call needs this model to be alive.
    TvMediaResume::homeMediaResume()->forgetConnection(id);
    homeMediaPosters().forgetConnection(id);
    if (!self || !self->shown())
        co_return;
    Q_EMIT changed();
    note(tr2(QStringLiteral("Server removed"), QStringLiteral("Sunucu kaldırıldı")));
    const QList<TvServerConnection> left = savedEntries();
    // With no saved row left, focus goes to the first found server, which may be the one just
    // removed if the last scan saw it, and otherwise to the scan button.
    if (left.isEmpty()) {
        const QList<TvDiscoveredServer> found = newDiscovered();
        Q_EMIT focusRequested(found.isEmpty() ? QStringLiteral("tvServerScan") : QStringLiteral("found-") + found.first().id);
    } else {
        // The row that moved into the gap gets the focus, or the new last row. Of three rows,
        // removing index 0 focuses the new index 0; removing index 2 leaves two rows, and min(2,
        // 1) picks index 1.
        Q_EMIT focusRequested(rowNode(left.at(std::min(at, left.size() - 1)).id));
    }
}

// ---- opening a server

void TvServerScreenModel::open(const QString &id) {
    const std::optional<TvServerConnection> c = savedById(id);
    if (!c)
        return;
    // The access question needs the USB backend's own calls, so a disk listed by another backend
    // opens like an ordinary server.
    if (c->kind == TvServerKind::usb && usbBackend())
        openDiskNow(*c);
    else
        openNow(*c);
}

QCoro::Task<> TvServerScreenModel::openNow(TvServerConnection connection) { co_await show(std::move(connection)); }

QCoro::Task<> TvServerScreenModel::show(TvServerConnection connection) {
    // The browser asks which address reaches the server (home or outside) and lists its top.
    co_await m_browser.open(std::move(connection));
}

// Can be called repeatedly: m_guarded keeps it to one guard, and it is set only once a route
// exists, so a call made too early does not block a later one. The guard returns true to let the
// screen close, which happens when up() found nothing to leave or the model is gone.
void TvServerScreenModel::guardBack() {
    NavRoute *route = view() ? Navigator::routeOf(view()) : nullptr;
    if (!route || m_guarded)
        return;
    m_guarded = true;
    QPointer<TvServerScreenModel> self(this);
    // While a server is open, Back goes up instead of leaving the screen.
    route->addPopGuard([self] { return !self || !self->up(); });
}

// The backend and shown steps are replaced even when m_playSteps supplies its own, tying the
// attempt to this screen. Only a supplied note is kept.
TvServerPlay TvServerScreenModel::playing() {
    TvServerPlaySteps steps = m_playSteps ? *m_playSteps : TvServerPlaySteps::standard(view());
    QPointer<TvServerScreenModel> self(this);
    // Fixed when the attempt starts, unlike the browser's host function: a later setBackend() does
    // not move a running attempt to the new backend. If this backend is destroyed, the step
    // returns null.
    QPointer<TvMediaBackend> backend(m_backend);
    steps.backend = [backend] { return backend.data(); };
    steps.shown = [self] { return self && self->shown(); };
    if (!m_playSteps || !m_playSteps->note)
        steps.note = [self](QString text) {
            if (self)
                self->note(text);
        };
    return TvServerPlay(&m_browser, std::move(steps));
}

TvServerActions TvServerScreenModel::actions() {
    QPointer<TvServerScreenModel> self(this);
    QPointer<TvMediaBackend> backend(m_backend);
    TvServerActionSteps steps;
    steps.backend = [backend] { return backend.data(); };
    steps.shown = [self] { return self && self->shown(); };
    steps.note = [self](QString text, int ms) {
        if (self)
            self->noteFor(text, ms);
    };
    // Captures of a coroutine lambda live in the lambda, not in the coroutine frame, so self is
    // read only before the wait. If the model is gone the answer is none, the same as a closed
    // dialog; confirm and moveTarget below behave alike.
    steps.options = [self](QString title, QList<TvOption> options) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->askOptions(std::move(title), std::move(options), QString());
    };
    steps.confirm = [self](QString message, QString action) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->confirm(std::move(message), std::move(action));
    };
    steps.moveTarget = [self, backend](TvServerConnection server,
                                       TvServerEntry entry) -> QCoro::Task<std::optional<TvMoveTarget>> {
        if (!self)
            co_return std::nullopt;
        if (self->m_steps.moveTarget)
            co_return co_await self->m_steps.moveTarget(std::move(server), std::move(entry));
        co_return co_await TvMoveTargetDialog::show(self->view(), backend, std::move(server), std::move(entry));
    };
    return TvServerActions(&m_browser, std::move(steps));
}

bool TvServerScreenModel::up() { return m_browser.up() != TvMediaBrowser::Up::none; }

// ---- USB disks

TvUsbMediaBackend *TvServerScreenModel::usbBackend() const { return qobject_cast<TvUsbMediaBackend *>(m_backend); }

// Looks the volume up by the connection's id. The plain "USB disk" is returned when the backend is
// not the USB one, the volume is not found, or its free space cannot be read.
QString TvServerScreenModel::diskLine(const TvServerConnection &disk) const {
    const QString line = QStringLiteral("USB disk");
    TvUsbMediaBackend *usb = usbBackend();
    TvStorage *storage = usb ? usb->storage() : nullptr;
    const std::optional<TvVolume> volume = storage ? storage->byId(disk.id) : std::nullopt;
    if (!volume)
        return line;
    const std::optional<qint64> free = diskFreeBytes(volume->dir);
    if (!free)
        return line;
    return line + QStringLiteral(" · ") + formatBytes(*free) + tr2(QStringLiteral(" free"), QString::fromUtf8(" boş"));
}

QCoro::Task<std::optional<QString>> TvServerScreenModel::askOptions(QString title, QList<TvOption> options,
                                                                    QString note) {
    if (m_steps.options)
        co_return co_await m_steps.options(std::move(title), std::move(options), std::move(note));
    co_return co_await showTvOptions(view(), std::move(title), std::move(options), std::nullopt, std::move(note));
}

// Settles read access to the disk, then opens it. A refusal does not stop the opening, it only
// limits what is listed; opening is given up when the question is closed, or when the screen or
// backend is gone.
QCoro::Task<> TvServerScreenModel::openDiskNow(TvServerConnection connection) {
    QPointer<TvServerScreenModel> self(this);
    QPointer<TvUsbMediaBackend> usb(usbBackend());
    const auto gone = [self, usb] { return !self || !self->shown() || !usb; };
    if (!usb)
        co_return;
    TvUsbMediaBackend::ReadAccess access;
    try {
        access = co_await usb->readAccess(connection);
    } catch (...) {
        // A failed query is handled as no access and no way to ask for it, which leads to the
        // noWindow message below.
        access = {false, TvReadMode::none};
    }
    if (gone())
        co_return;

    const QString noWindow = tr2(QStringLiteral("This TV has no window for choosing a disk: only the Vexo Player folder is shown."),
                                 QString::fromUtf8("Bu TV'de disk seçme penceresi yok: yalnız Vexo Player klasörü gösteriliyor."));
    std::optional<QString> message;
    // Mode none means there is nothing to ask, so only the message is prepared. Otherwise the
    // question offers either the disk picker or the permission request, each next to the app's own
    // folder.
    if (!access.granted && access.mode == TvReadMode::none) {
        message = noWindow;
    } else if (!access.granted) {
        const bool picker = access.mode == TvReadMode::picker;
        QList<TvOption> options;
        QString explain;
        if (picker) {
            options << TvOption{QStringLiteral("\u25A4"), QStringLiteral("allow"),
                                tr2(QStringLiteral("Choose the Disk"), QString::fromUtf8("Diski Seç"))};
            explain = tr2(QStringLiteral("To show your videos on the USB disk the TV will open a window. Choose the disk or a "
                                      "folder on it there; only the videos in what you choose are shown.\n\n"
                                      "The app's own recordings and downloads show without it."),
                       QString::fromUtf8("USB diskteki videolarınızı göstermek için TV bir pencere açacak. Orada diski ya "
                                         "da içindeki bir klasörü seçin; yalnız seçtiğiniz yerdeki videolar gösterilir."
                                         "\n\nUygulamanın kendi kayıtları ve indirmeleri seçmeden de görünür."));
        } else {
            options << TvOption{QStringLiteral("\u2714"), QStringLiteral("allow"),
                                tr2(QStringLiteral("Allow"), QString::fromUtf8("İzin Ver"))};
            explain = tr2(QStringLiteral("To show your videos on the USB disk the TV will ask for permission. With it, only "
                                      "videos are read.\n\nThe app's own recordings and downloads show without it."),
                       QString::fromUtf8("USB diskteki videolarınızı göstermek için TV izin isteyecek. İzin verirseniz "
                                         "yalnız videolar okunur.\n\nUygulamanın kendi kayıtları ve indirmeleri izin "
                                         "olmadan da görünür."));
        }
        options << TvOption{QStringLiteral("\u26C1"), QStringLiteral("own"),
                            tr2(QStringLiteral("Vexo Player folder"), QString::fromUtf8("Vexo Player klasörü"))};
        const std::optional<QString> chosen =
            co_await askOptions(tr2(QStringLiteral("Videos on the Disk"), QStringLiteral("Diskteki Videolar")), options, explain);
        // Closing the question opens nothing, unlike choosing "own", which carries on to the
        // listing.
        if (!chosen || gone())
            co_return;
        const bool allow = *chosen == QLatin1String("allow");
        if (picker) {
            // Starts as cancelled so that choosing "own" without the picker ends in the "No disk
            // chosen" message. An unset result from pickFolder() matches none of the cases below
            // and leaves the message empty.
            std::optional<TvPickFailure> failure = TvPickFailure::cancelled;
            if (allow) {
                try {
                    failure = co_await usb->pickFolder(connection);
                } catch (...) {
                    failure = TvPickFailure::cancelled;
                }
            }
            if (failure == TvPickFailure::noPicker)
                message = noWindow;
            else if (failure == TvPickFailure::cancelled)
                message = tr2(QStringLiteral("No disk chosen: only the Vexo Player folder is shown."),
                              QString::fromUtf8("Disk seçilmedi: yalnız Vexo Player klasörü gösteriliyor."));
            else if (failure == TvPickFailure::otherDisk)
                message = tr2(QStringLiteral("The folder chosen isn't on this disk: only the Vexo Player folder is shown."),
                              QString::fromUtf8("Seçilen klasör bu diskte değil: yalnız Vexo Player klasörü gösteriliyor."));
        } else {
            bool granted = false;
            if (allow) {
                try {
                    granted = co_await usb->requestReadAccess();
                } catch (...) {
                    granted = false;
                }
            }
            // A refused permission is told here in a short note and leaves message unset, so the
            // longer advice on copying videos is not added. The screen is checked first because
            // note() works on this model.
            if (!granted && !gone())
                note(tr2(QStringLiteral("Not allowed: only the app's own recordings are shown."),
                         QString::fromUtf8("İzin verilmedi: yalnız uygulamanın kendi kayıtları gösteriliyor.")));
        }
        if (gone())
            co_return;
    }
    // Set only on the paths where just the app's folder will be listed, which is why the advice
    // names that folder. The note is shown long because of its length, and usb has been checked
    // since the last wait on each path leading here.
    if (message) {
        const QString folder = usb->ownFolderOf(connection);
        note(*message + QStringLiteral("\n\n") +
                 tr2(QStringLiteral("To see your own videos too, copy them into the ") + folder +
                         QStringLiteral(" folder on the disk. If the app is uninstalled while the disk is plugged in, "
                                        "this folder is deleted."),
                     QString::fromUtf8("Kendi videolarınızı da görmek için onları diskteki ") + folder +
                         QString::fromUtf8(" klasörüne kopyalayın. Disk takılıyken uygulama kaldırılırsa bu klasör silinir.")),
             true);
    }
    co_await openNow(std::move(connection));
}

}  // namespace vexo
