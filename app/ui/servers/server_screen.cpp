/*
 * Runs the list of saved home media servers and the flows that change it. Tiles are built from the
 * store on each read, and the store's change signal is passed on so that the view reads them
 * again. A scan leads through the found-servers sheet either to the sign-in form or, for a DLNA
 * server, straight to storing it. The flows are coroutines that pause on sheets and network calls,
 * during which the screen can be destroyed, so they hold a QPointer to it and test that and the
 * shell context before showing more. Passwords pass through to the store's upsert and are not kept
 * here.
 */
#include "ui/servers/server_screen.h"

#include "features/media/media_source_service.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_resume.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "ui/servers/home_media_kinds.h"
#include "ui/servers/outside_access.h"
#include "ui/servers/server_browser.h"
#include "ui/servers/server_form_sheet.h"

#include <QVariantMap>

namespace vexo {

namespace {
const QUrl kFoundView(QStringLiteral("qrc:/qt/qml/Vexo/ui/servers/FoundServersSheet.qml"));
const QUrl kHintView(QStringLiteral("qrc:/qt/qml/Vexo/ui/servers/ScanHintSheet.qml"));

QString savedText() { return tr2(QStringLiteral("Server saved"), QStringLiteral("Sunucu kaydedildi")); }
QString outsideSavedText() { return tr2(QStringLiteral("Outside access saved"), QString::fromUtf8("Dışarıdan erişim kaydedildi")); }

// Narrower than usesOutside: it holds just for the outside reach, so the tile can drop the home
// address. Any reach other than inside and outside, on a server with an outside address, makes
// usesOutside true and this false.
bool outsideOnly(const MediaConnection &s) { return s.outside() && s.reach() == MediaReach::outside; }

bool usesOutside(const MediaConnection &s) { return s.outside() && s.reach() != MediaReach::inside; }

QString signInText(MediaSourceType type) {
    return homeMediaTypeLabel(type) + tr2(QString::fromUtf8(" — sign in"), QString::fromUtf8(" — giriş yap"));
}

// The scan hint sheet: scan again or add by address.
class ScanHintSheet : public SheetModel {
public:
    explicit ScanHintSheet(QString hint) : m_hint(std::move(hint)) {}
    QString title() const override { return m_hint; }
    QString kind() const override { return QStringLiteral("scanHint"); }
    QUrl viewUrl() const override { return kHintView; }
    // The row id itself becomes the sheet's answer, which showScanHint compares with the same two
    // strings. Any other id leaves the sheet open.
    void activate(const QString &rowId) override {
        if (rowId == QLatin1String("scan") || rowId == QLatin1String("add"))
            close(rowId);
    }

private:
    QString m_hint;
};
}  // namespace

// A replaceable factory: each call returns a new detector with its own settings. The look-up
// lambda captures nothing and takes the host by value, so it stays valid while suspended, whatever
// happens to the detector's caller. No offer becomes nullopt, otherwise the offer's URL is handed
// over as text.
std::function<ServerAutodetect()> ServerScreen::autodetect = [] {
    ServerAutodetect::Settings s;
    s.timeoutMs = 6000;
    s.outside = [](QString host) -> QCoro::Task<std::optional<QString>> {
        const std::optional<RemoteOffer> offer = co_await MediaSourceService::instance()->findOutside(host);
        if (!offer)
            co_return std::nullopt;
        co_return offer->url.toString();
    };
    return ServerAutodetect(std::move(s));
};

ServerScreen::Scan ServerScreen::scan = [](std::function<bool()> cancelled) {
    return MediaSourceService::instance()->discoverLan(std::move(cancelled));
};

// Gives no hint unless it is replaced, so an empty scan then ends in the toast of discoverNow
// instead of the hint sheet.
std::function<std::optional<QString>()> ServerScreen::scanHint = [] { return std::optional<QString>(); };

// ---- the found-servers sheet

FoundServersSheet::FoundServersSheet(QList<MediaConnection> servers, QObject *parent)
    : SheetModel(parent), m_servers(std::move(servers)) {
    std::vector<SheetRow> rows;
    int i = 0;
    for (const MediaConnection &s : m_servers) {
        SheetRow r;
        // The id is the server's index in m_servers, starting at "0". activate turns it back into
        // that index, so the rows must keep the order of the list.
        r.id = QString::number(i++);
        r.text = serverDisplayName(s);
        r.icon = homeMediaTypeIcon(s.type());
        // A DLNA server needs no sign-in and can be added at once, so its row shows the host and
        // an add mark. Other kinds show a sign-in text, with the host in front when the server has
        // a name. The second row, for example, gets the key "foundAdd-1" or "foundSignIn-1".
        if (s.type() == MediaSourceType::dlna) {
            r.subtitle = s.host();
            r.trailing = QStringLiteral("add");
            r.key = QStringLiteral("foundAdd-") + r.id;
        } else {
            QStringList parts;
            if (!s.name().isEmpty())
                parts << s.host();
            parts << signInText(s.type());
            r.subtitle = parts.join(QStringLiteral(" · "));
            r.trailing = QStringLiteral("login");
            r.key = QStringLiteral("foundSignIn-") + r.id;
        }
        rows.push_back(r);
    }
    setRows(std::move(rows));
}

QString FoundServersSheet::title() const {
    return tr2(QStringLiteral("Servers Found"), QStringLiteral("Bulunan Sunucular")) + QStringLiteral(" (") +
           QString::number(m_servers.size()) + QStringLiteral(")");
}

QUrl FoundServersSheet::viewUrl() const { return kFoundView; }

// Closes with the index as an int, which discoverNow applies to its own copy of the same list.
// Text that is no number, or an index outside the list, is ignored and the sheet stays open.
void FoundServersSheet::activate(const QString &rowId) {
    bool ok = false;
    const int i = rowId.toInt(&ok);
    if (ok && i >= 0 && i < m_servers.size())
        close(i);
}

// ---- the screen

ServerScreen::ServerScreen(QObject *parent) : QObject(parent) { setService(MediaSourceService::instance()); }

ServerScreen::~ServerScreen() = default;

// Moves the screen to another service, which must not be null. The old store's connection is cut
// first, or its changes would go on refreshing this screen.
void ServerScreen::setService(MediaSourceService *service) {
    if (m_storeConnection)
        disconnect(m_storeConnection);
    m_service = service;
    MediaSourceStore *store = m_service->store();
    m_storeConnection = connect(store, &MediaSourceStore::changed, this, &ServerScreen::changed);
    if (!store->loaded()) {
        // A QCoro task starts running at once and goes on after its Task object is dropped, so
        // loading is not awaited here. The same holds for the tasks started in discover,
        // addServer, menu and open.
        QCoro::Task<> loading = store->load();
    }
    Q_EMIT changed();
}

void ServerScreen::setLifecycle(AppLifecycle *lifecycle) { m_lifecycle = lifecycle; }

void ServerScreen::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

// The context is made at the first call that finds a view and is kept from then on. Before that
// the result is null, which callers must check.
ShellCtx ServerScreen::ctx() {
    if (!m_ctx && m_view)
        m_ctx = shellContextFor(m_view);
    return m_ctx;
}

// Once a context exists, its mounted state decides; until then, having a view is enough.
bool ServerScreen::shown() const { return m_ctx ? m_ctx->mounted() : bool(m_view); }

bool ServerScreen::loaded() const { return m_service->store()->loaded(); }

std::optional<MediaConnection> ServerScreen::byId(const QString &id) const { return m_service->store()->byId(id); }

QVariantMap ServerScreen::tileOf(const MediaConnection &server) {
    const bool outOnly = outsideOnly(server);
    const QString name = serverDisplayName(server);
    const QString subtitle = outOnly ? QStringLiteral("WebDAV · ") + server.outside()->display()
                                     : homeMediaTypeLabel(server.type()) + QStringLiteral(" · ") + server.host();
    const QString tag = remoteReachTag(server).value_or(QString());
    const QString note = !outOnly && !server.streamsDirectly()
                             ? tr2(QStringLiteral("Files from this server are downloaded before they play."),
                                   QString::fromUtf8("Bu sunucudaki dosyalar oynatılmadan önce indirilir."))
                             : QString();
    // "lines" is 2 for title and subtitle alone and 3 as soon as there is a tag or a note; having
    // both still gives 3.
    return {{QStringLiteral("id"), server.id()},
            {QStringLiteral("title"), name},
            {QStringLiteral("icon"), outOnly ? QStringLiteral("public") : homeMediaTypeIcon(server.type())},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("tag"), tag},
            {QStringLiteral("tagKey"), QStringLiteral("remoteTag-") + server.id()},
            {QStringLiteral("note"), note},
            {QStringLiteral("lines"), tag.isEmpty() && note.isEmpty() ? 2 : 3},
            {QStringLiteral("tooltip"), tr2(QStringLiteral("Options for ") + name, name + QString::fromUtf8(" seçenekleri"))},
            {QStringLiteral("menu"), menuOf(server)}};
}

QStringList ServerScreen::menuOf(const MediaConnection &server) {
    QStringList out{QStringLiteral("edit")};
    // A server that already has an outside address keeps this entry even if its host fails the
    // canHaveOutside test, so the setting stays reachable.
    if (server.outside() || MediaSourceService::canHaveOutside(server.host()))
        out << QStringLiteral("outside");
    out << QStringLiteral("delete");
    return out;
}

QVariantList ServerScreen::servers() const {
    QVariantList out;
    for (const MediaConnection &s : m_service->store()->servers())
        out.append(tileOf(s));
    return out;
}

void ServerScreen::discover() { QCoro::Task<> t = discoverNow(); }

void ServerScreen::addServer() { QCoro::Task<> t = addOrEdit(); }

void ServerScreen::menu(const QString &id, const QString &entry) {
    const std::optional<MediaConnection> server = byId(id);
    if (!server)
        return;
    if (entry == QLatin1String("edit")) {
        // The coroutine takes its server by value, so the copy lives on in its frame after the
        // local optional here is gone.
        QCoro::Task<> t = addOrEdit(*server);
    } else if (entry == QLatin1String("outside")) {
        QCoro::Task<> t = outsideSettings(*server);
    } else if (entry == QLatin1String("delete")) {
        QCoro::Task<> t = remove(*server);
    }
}

void ServerScreen::open(const QString &id) {
    const std::optional<MediaConnection> server = byId(id);
    if (!server)
        return;
    QCoro::Task<> t = openServerBrowser(ctx(), *server);
}

QCoro::Task<> ServerScreen::addOrEdit(std::optional<MediaConnection> existing, std::optional<MediaConnection> prefill) {
    ShellCtx c = ctx();
    if (!c)
        co_return;
    QPointer<ServerScreen> self(this);
    MediaSourceService *service = m_service;
    // Read before existing is moved into the form, since it picks the toast at the end.
    const bool adding = !existing;
    const std::optional<FormResult> result = co_await openServerForm(c, std::move(existing), std::move(prefill));
    if (!result)
        co_return;
    // Runs on the local service pointer and without testing self first, so a form that was
    // confirmed is stored even if the screen went away meanwhile. Just the toast needs the screen.
    const MediaConnection stored = co_await service->store()->upsert(result->server, result->password, result->outsidePassword);
    if (!self || !c->mounted())
        co_return;
    c->toast(adding && usesOutside(stored) ? outsideSavedText() : savedText());
}

// One scan, which is told to stop when the screen is gone or its context is unmounted; a missing
// context alone does not stop it. An exception from the scan counts as nothing found, so callers
// need no error path.
QCoro::Task<QList<MediaConnection>> ServerScreen::scanOnce() {
    QPointer<ServerScreen> self(this);
    ShellCtx c = m_ctx;
    try {
        co_return co_await scan([self, c] { return !self || (c && !c->mounted()); });
    } catch (...) {
        co_return QList<MediaConnection>();
    }
}

// Scans once, and once more if the app left the resumed state during the first scan, since that
// result may be incomplete. The flags are shared pointers and the listener hangs on the lifecycle
// object, not on the screen, so both outlive a screen destroyed during the wait.
QCoro::Task<QList<MediaConnection>> ServerScreen::scanWatchingLifecycle() {
    QPointer<ServerScreen> self(this);
    AppLifecycle *lifecycle = m_lifecycle ? m_lifecycle.data() : AppLifecycle::instance();
    auto hidden = std::make_shared<bool>(false);
    auto back = std::make_shared<SharedValue<int>>();
    QMetaObject::Connection listening =
        QObject::connect(lifecycle, &AppLifecycle::stateChanged, lifecycle, [hidden, back](AppLifecycle::State s) {
            if (s != AppLifecycle::State::resumed)
                *hidden = true;
            else if (*hidden && !back->ready())
                back->set(1);
        });
    QList<MediaConnection> first = co_await scanOnce();
    if (!*hidden || !self || !self->shown()) {
        QObject::disconnect(listening);
        co_return first;
    }
    // Waits only if the app is still away. If it left and came back during the first scan, the
    // second starts right away.
    if (lifecycle->state() != AppLifecycle::State::resumed && !back->ready())
        co_await *back;
    QObject::disconnect(listening);
    if (!self || !self->shown())
        co_return first;
    QList<MediaConnection> second = co_await self->scanOnce();
    // The lists are not merged. If the first scan found two servers and the second one, the result
    // is that one; if the second found none, the two are kept.
    co_return second.isEmpty() ? first : second;
}

QCoro::Task<> ServerScreen::discoverNow() {
    // Allows one scan at a time; a second request during a scan does nothing.
    if (m_scanning)
        co_return;
    ShellCtx c = ctx();
    QPointer<ServerScreen> self(this);
    m_scanning = true;
    Q_EMIT changed();
    const QList<MediaConnection> found = co_await scanWatchingLifecycle();
    if (!self)
        co_return;
    // Cleared before any sheet opens, so that "scan" in the hint sheet can call discoverNow again
    // without being turned away by the check at its start.
    m_scanning = false;
    Q_EMIT changed();
    if (!shown() || !c)
        co_return;
    const QList<MediaConnection> fresh = MediaSourceService::notYetSaved(found, m_service->store()->servers());
    if (!fresh.isEmpty()) {
        QStringList hosts;
        for (const MediaConnection &s : fresh)
            hosts << s.host();
        m_service->prefetchOutside(hosts, [self, c] { return !self || !c->mounted(); });
        // The sheet is passed on as a bare pointer, so this shared pointer must hold it in the
        // coroutine's frame until showSheet has returned.
        auto sheet = std::make_shared<FoundServersSheet>(fresh);
        const QVariant picked = co_await c->showSheet(sheet.get());
        sheet->markClosed();
        if (!self || !c->mounted())
            co_return;
        bool ok = false;
        const int i = picked.toInt(&ok);
        // An invalid answer converts to 0, which is also the index of the first row. Without the
        // ok check, a sheet closed without a choice would add the first server.
        if (!ok || !picked.isValid() || i < 0 || i >= fresh.size())
            co_return;
        if (fresh[i].type() == MediaSourceType::dlna)
            co_await addFound(fresh[i]);
        else
            co_await addOrEdit(std::nullopt, fresh[i]);
        co_return;
    }
    if (found.isEmpty()) {
        if (const std::optional<QString> hint = scanHint()) {
            co_await showScanHint(*hint);
            co_return;
        }
    }
    c->toast(tr2(QStringLiteral("No media servers found. Make sure this device is on the same Wi-Fi, or add the server by its address."),
                 QString::fromUtf8("Medya sunucusu bulunamadı. Bu cihazın aynı Wi-Fi'da olduğundan emin olun ya da sunucuyu adresiyle ekleyin.")));
}

QCoro::Task<> ServerScreen::showScanHint(QString hint) {
    ShellCtx c = ctx();
    QPointer<ServerScreen> self(this);
    auto sheet = std::make_shared<ScanHintSheet>(hint);
    const QString answer = (co_await c->showSheet(sheet.get())).toString();
    sheet->markClosed();
    if (!self || !c->mounted())
        co_return;
    if (answer == QLatin1String("scan"))
        co_await discoverNow();
    else if (answer == QLatin1String("add"))
        co_await addOrEdit();
}

// Adds a found server without the form. Without an outside offer it is stored as found. With one,
// the user is asked first, and if no choice comes back nothing is stored.
QCoro::Task<> ServerScreen::addFound(MediaConnection server) {
    ShellCtx c = ctx();
    if (!c)
        co_return;
    QPointer<ServerScreen> self(this);
    MediaSourceService *service = m_service;
    const std::optional<RemoteOffer> offer =
        co_await withRemoteProgress(c, service->findOutside(server.host(), [self, c] { return !self || !c->mounted(); }));
    if (!self || !c->mounted())
        co_return;
    if (!offer) {
        co_await service->store()->upsert(server);
        if (self && c->mounted())
            c->toast(savedText());
        co_return;
    }
    const std::optional<OutsideChoice> choice = co_await askOutsideUse(c, server, offer->url);
    if (!choice || !self || !c->mounted())
        co_return;
    // No home password is passed, since none was asked for on this path; only the outside one can
    // come from the choice.
    const MediaConnection stored = co_await service->store()->upsert(choice->server, std::nullopt, choice->outsidePassword);
    if (self && c->mounted())
        c->toast(usesOutside(stored) ? outsideSavedText() : savedText());
}

QCoro::Task<> ServerScreen::outsideSettings(MediaConnection server) {
    ShellCtx c = ctx();
    if (!c)
        co_return;
    QPointer<ServerScreen> self(this);
    MediaSourceService *service = m_service;
    QUrl address;
    // A known outside address is reused without a search. Otherwise one is looked up, and finding
    // none ends here with the stored server unchanged.
    if (server.outside()) {
        address = QUrl(server.outside()->url());
    } else {
        const std::optional<RemoteOffer> offer = co_await withRemoteProgress(
            c, service->findOutside(server.host(), [self, c] { return !self || !c->mounted(); }, true));
        if (!self || !c->mounted())
            co_return;
        if (!offer) {
            c->toast(tr2(QStringLiteral("No outside access found for this server. It works on your home network."),
                         QString::fromUtf8("Bu sunucu için dışarıdan erişim bulunamadı. Ev ağınızda çalışır.")));
            co_return;
        }
        address = offer->url;
    }
    // The present reach is handed to the question only if there is an outside address; none marks
    // a server that has not been set up for outside use.
    const std::optional<MediaReach> current = server.outside() ? std::optional<MediaReach>(server.reach()) : std::nullopt;
    const std::optional<OutsideChoice> choice = co_await askOutsideUse(c, server, address, current);
    if (!choice || !self || !c->mounted())
        co_return;
    const auto urlOf = [](const MediaConnection &s) {
        return s.outside() ? std::optional<QString>(s.outside()->url()) : std::nullopt;
    };
    // Confirming without a change writes nothing and shows no toast. A new password alone still
    // counts as a change: with the same reach and URL, the choice goes on to upsert. Two missing
    // addresses compare as equal.
    if (choice->server.reach() == server.reach() && urlOf(choice->server) == urlOf(server) && !choice->outsidePassword)
        co_return;
    const MediaConnection stored = co_await service->store()->upsert(choice->server, std::nullopt, choice->outsidePassword);
    if (!self || !c->mounted())
        co_return;
    c->toast(usesOutside(stored) ? outsideSavedText()
                                 : tr2(QStringLiteral("Now on your home network only"), QStringLiteral("Artık yalnız ev ağında")));
}

QCoro::Task<> ServerScreen::remove(MediaConnection server) {
    ShellCtx c = ctx();
    if (!c)
        co_return;
    const QString name = serverDisplayName(server);
    const bool yes = co_await c->confirm(
        tr2(QStringLiteral("Remove Server"), QStringLiteral("Sunucuyu Kaldır")),
        tr2(QString::fromUtf8("Remove “") + name + QString::fromUtf8("” from your servers?"),
            QString::fromUtf8("“") + name + QString::fromUtf8("” sunucusu kaldırılsın mı?")),
        tr2(QStringLiteral("Delete"), QStringLiteral("Sil")), tr2(QStringLiteral("Cancel"), QStringLiteral("Vazgeç")), true);
    if (!yes)
        co_return;
    MediaSourceService *service = m_service;
    // The id comes from this coroutine's own copy of the server, so it can still be used after the
    // store has dropped the entry, to clear the resume data and posters kept under it.
    co_await service->store()->remove(server.id());
    TvMediaResume::homeMediaResume()->forgetConnection(server.id());
    homeMediaPosters().forgetConnection(server.id());
}

// Does nothing without a context. The route carries its own copy of the server, so a later edit in
// the store does not reach that payload.
QCoro::Task<> openServerBrowser(ShellCtx ctx, MediaConnection server) {
    if (!ctx)
        co_return;
    PageRoute r;
    r.name = QStringLiteral("serverBrowser");
    r.payload = QVariant::fromValue(std::move(server));
    co_await ctx->push(std::move(r));
}

}  // namespace vexo
