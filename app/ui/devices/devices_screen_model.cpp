/*
 * Feeds the device list page, the new-device banner and the settings switch row from shared
 * services, keeping only view state of its own. Signals from those services end in one changed
 * signal per model, after which QML reads the getters again and gets texts and rows built afresh
 * in the current language. User actions run the other way as coroutines: they hold guarded
 * pointers, await the watch service and report through a toast. The page and the switch row follow
 * their sources only while shown, whereas the banner listens from construction on.
 */
#include "ui/devices/devices_screen_model.h"

#include "core/log.h"
#include "features/device_identity.h"
#include "features/follow_check.h"
#include "features/sync_service.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "state/app_state.h"
#include "ui/accounts/account_env.h"
#include "ui/shell/page_actions.h"
#include "ui/widgets/feedback.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace vexo {

namespace {

const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }

// Reuses the sentence for the "network" code wherever a failure brought no code of its own.
QString noServer(const AppLocalizations &l) { return devicesErrorText(l, QStringLiteral("network")); }

// The view's toast host, or the window's.
void say(const ShellCtx &ctx, const QString &text, bool error) {
    if (ctx)
        ctx->toast(text, error);
    else
        Feedback::instance()->toast(text, error);
}

// The page's fixed texts by key, English and Turkish.
// Every fixed text by key, in the app's language (empty key: all of them).
QVariantMap fixedTexts(const QString &only = QString()) {
    struct Pair {
        const char *key, *en, *tr;
    };
    static const Pair texts[] = {
        {"title", "My Devices", "Cihazlarım"},
        {"refresh", "Refresh devices", "Cihazları yenile"},
        {"emptyTitle", "No IPTV account yet", "Henüz IPTV hesabı yok"},
        {"emptyMessage", "Add an IPTV account to see the devices using it.",
         "Kullanan cihazları görmek için bir IPTV hesabı ekleyin."},
        {"addAccount", "Add IPTV account", "IPTV hesabı ekle"},
        {"publicList",
         "This M3U list is public: its link has no login or key, so sync and the device list aren't available with it.",
         "Bu M3U listesi herkese açık: bağlantısında giriş bilgisi ya da anahtar yok, bu yüzden eşitleme ve cihaz listesi bu "
         "listeyle kullanılamaz."},
        {"tryAgain", "Try again", "Tekrar dene"},
        {"dismissAll", "Dismiss all", "Tümünü kapat"},
        {"thisDevice", "This device", "Bu cihaz"},
        {"remove", "Remove from list", "Listeden kaldır"},
        {"cancel", "Cancel", "Vazgeç"},
        {"removed", "Removed from the list", "Listeden kaldırıldı"},
        {"note",
         "Don't recognize a device? Change your password with your IPTV provider; devices using the old password stop "
         "syncing. Only the device type, model and approximate time are shown. No IP address or location is collected.",
         "Tanımadığınız bir cihaz mı var? IPTV sağlayıcınızda şifrenizi değiştirin; eski şifreyi kullanan cihazların "
         "eşitlemesi durur. Yalnızca cihaz türü, modeli ve yaklaşık saat gösterilir; IP adresi veya konum toplanmaz."},
        {"bannerTitle", "New Device on Your Account", "Hesabınızda Yeni Cihaz"},
        {"dismiss", "Dismiss", "Kapat"},
        {"review", "Review", "İncele"},
    };
    QVariantMap out;
    // The table is static, but the language is picked on each call, so a map kept from an earlier
    // call stays in the old language after a switch. A key that is not in the table leaves the map
    // empty.
    for (const Pair &p : texts)
        if (only.isEmpty() || only == QLatin1String(p.key))
            out.insert(QString::fromLatin1(p.key), tr2(l10n(), QString::fromUtf8(p.en), QString::fromUtf8(p.tr)));
    return out;
}

// An unknown key gives an empty string, because the map for it has no entry.
QString fixedText(const QString &key) { return fixedTexts(key).value(key).toString(); }

}  // namespace

// --- Rules ------------------------------------------------------------------------------------

DevicesPageState devicesPageState(const std::optional<Profile> &active, const std::optional<QString> &syncAccount) {
    // A known sync account is enough for the list when no profile is open. Once a profile is open
    // it alone decides: a public one gives publicList even if a sync account exists.
    if (!active)
        return syncAccount ? DevicesPageState::list : DevicesPageState::noAccount;
    if (!SyncService::hasAccount(*active))
        return DevicesPageState::publicList;
    return DevicesPageState::list;
}

bool devicesPreparing(const std::optional<Profile> &active, const QString &watchError) {
    // While a profile is open, the watch's "noAccount" code is read as a wait and not as a
    // failure. showError depends on this to keep the error text hidden in that phase.
    return active && watchError == QLatin1String("noAccount");
}

QString alertRowSubtitle(const AppLocalizations &l, const DeviceAlert &alert) {
    return alert.at.isValid() ? formatShortDateTime(l, alert.at) : QString();
}

QString newDeviceBannerMessage(const AppLocalizations &l, const QList<DeviceAlert> &alerts) {
    if (alerts.isEmpty())
        return QString();
    // Only the first alert is named, so the list has to arrive newest first; the others become a
    // count. Three alerts leave n = 2 and add "+2 more", two add "+1 more", and a single one adds
    // nothing.
    const DeviceAlert &newest = alerts.first();
    QString text = tr2(l, QStringLiteral("A new device opened your account: "), QString::fromUtf8("Hesabınızı yeni bir cihaz açtı: ")) +
                   DeviceWatchService::deviceLabel(l, newest.platform, newest.model) + QString::fromUtf8(" · ") +
                   alertRowSubtitle(l, newest);
    const qsizetype n = alerts.size() - 1;
    if (n > 0) {
        text += QStringLiteral("  ");
        if (n == 1)
            text += tr2(l, QStringLiteral("+1 more"), QStringLiteral("+1 tane daha"));
        else
            text += tr2(l, QStringLiteral("+%1 more").arg(n), QStringLiteral("+%1 tane daha").arg(n));
    }
    return text;
}

// --- Notification permission -------------------------------------------------------------------

DeviceAlertNotifications *DeviceAlertNotifications::instance() {
    static DeviceAlertNotifications *s = new DeviceAlertNotifications;
    return s;
}

DeviceAlertNotifications::DeviceAlertNotifications() {
    // The query sits in a public function member, so a caller can put another source of answers in
    // its place before refresh runs.
    check = [] { return notificationsAllowedByOs(); };
}

QCoro::Task<> DeviceAlertNotifications::refresh() {
    if (!check)
        co_return;
    try {
        const std::optional<bool> answer = co_await check();
        // Comparing optionals treats "no answer" as a value of its own: going from none to false
        // is announced, while none to none is not.
        if (answer != m_enabled) {
            m_enabled = answer;
            Q_EMIT enabledChanged();
        }
    } catch (...) {
    }
}

QCoro::Task<> DeviceAlertNotifications::askOnce() {
    DeviceWatchService::instance();
    co_return;
}

void DeviceAlertNotifications::askOnceAfterFrame(QObject *view) {
    if (m_asked)
        return;
    // Set before the window is looked up, so later calls do nothing even while the first one still
    // waits for its frame.
    m_asked = true;
    auto *item = qobject_cast<QQuickItem *>(view);
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window) {
        // The zero timer moves the request to the event loop, so it does not run inside the
        // caller, which may be a property setter.
        QTimer::singleShot(0, this, [this] { askOnce(); });
        return;
    }
    // The lambda has to cut its own connection, but connect returns the handle only after the
    // lambda exists; the shared pointer bridges that gap. The connection is queued because a
    // window can emit frameSwapped from the render thread, while the request belongs on this
    // object's thread.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(window, &QQuickWindow::frameSwapped, this, [this, once] {
        disconnect(*once);
        askOnce();
    }, Qt::QueuedConnection);
}

// --- The page ----------------------------------------------------------------------------------

DevicesScreenModel::DevicesScreenModel(QObject *parent) : QObject(parent) {
    // This connects nothing yet, because setServices follows the new services only for a page that
    // is already shown.
    setServices(AppState::instance(), DeviceWatchService::instance(), DeviceIdentity::instance());
}

DevicesScreenModel::~DevicesScreenModel() { follow(false); }

void DevicesScreenModel::setServices(AppState *app, DeviceWatchService *watch, DeviceIdentity *identity) {
    const bool wasFollowing = m_shown;
    // The old links are cut while the members still point at the old services; the new ones are
    // made only if the page was on screen.
    follow(false);
    m_app = app;
    m_watch = watch;
    m_identity = identity;
    if (wasFollowing)
        follow(true);
}

void DevicesScreenModel::setView(QObject *view) {
    if (m_view == view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

// A context handed in through setContext wins. Otherwise it is looked up from the view on each
// call, so a view set later is taken into account.
ShellCtx DevicesScreenModel::context() const { return m_ctx ? m_ctx : shellContextFor(m_view); }

// Cutting all links first makes a repeated follow(true) harmless to the link count: each source
// stays connected once. All sources end in the same changed signal because a getter can draw on
// several of them, as state does with the profile and the sync account.
void DevicesScreenModel::follow(bool on) {
    for (const QMetaObject::Connection &c : m_links)
        disconnect(c);
    m_links.clear();
    if (!on)
        return;
    if (m_watch)
        m_links << connect(m_watch, &DeviceWatchService::changed, this, &DevicesScreenModel::changed);
    if (m_identity) {
        m_links << connect(m_identity, &DeviceIdentity::changed, this, &DevicesScreenModel::changed);
        m_links << connect(m_identity, &DeviceIdentity::newDeviceCountChanged, this, &DevicesScreenModel::changed);
    }
    if (m_app) {
        m_links << connect(m_app, &AppState::accountChanged, this, &DevicesScreenModel::changed);
        m_links << connect(m_app, &AppState::stateChanged, this, &DevicesScreenModel::changed);
    }
    // The getters return finished sentences, so a change of language has to make the page read
    // them again just like a change of data.
    m_links << connect(UiLanguage::instance(), &UiLanguage::changed, this, &DevicesScreenModel::changed);
}

void DevicesScreenModel::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    follow(shown);
    // Needed in both directions: shown itself notifies through this signal, and a page coming back
    // has to catch up with whatever happened while its links were cut.
    Q_EMIT changed();
    if (shown && !m_refreshedOnce) {
        m_refreshedOnce = true;
        // After the first frame, if still shown.
        QTimer::singleShot(0, this, [this] {
            // The page may have been hidden before the timer fired. A destroyed model needs no
            // check, since it is the timer's context object and the call is dropped with it.
            if (!m_shown)
                return;
            refresh();
            DeviceAlertNotifications::instance()->askOnce();
        });
    }
}

DevicesPageState DevicesScreenModel::state() const {
    const std::optional<Profile> active = m_app ? m_app->active() : std::nullopt;
    return devicesPageState(active, m_identity ? m_identity->syncAccount() : std::nullopt);
}

QString DevicesScreenModel::pageState() const {
    // QML reads the state as a string. A new enum value needs its own case here, or it would fall
    // through to the last line and be shown as "list".
    switch (state()) {
    case DevicesPageState::noAccount:
        return QStringLiteral("noAccount");
    case DevicesPageState::publicList:
        return QStringLiteral("publicList");
    case DevicesPageState::list:
        break;
    }
    return QStringLiteral("list");
}

bool DevicesScreenModel::preparing() const {
    // A missing service counts as no profile or no error, and either one means not preparing.
    return devicesPreparing(m_app ? m_app->active() : std::nullopt, m_watch ? m_watch->error() : QString());
}

bool DevicesScreenModel::busy() const { return m_watch && m_watch->busy(); }

// The watch holds an error code, not a sentence; turning it into text on each read lets the
// message follow the language.
QString DevicesScreenModel::errorText() const { return devicesErrorText(l10n(), m_watch ? m_watch->error() : QString()); }

QVariantList DevicesScreenModel::alerts() const {
    QVariantList out;
    // The guarded pointer becomes null when the service is deleted, and the page then gets an
    // empty list.
    if (!m_watch)
        return out;
    for (const DeviceAlert &a : m_watch->alerts())
        out << QVariantMap{{QStringLiteral("icon"), DeviceWatchService::platformIcon(a.platform)},
                           {QStringLiteral("title"), DeviceWatchService::deviceLabel(l10n(), a.platform, a.model)},
                           {QStringLiteral("subtitle"), alertRowSubtitle(l10n(), a)}};
    return out;
}

QVariantList DevicesScreenModel::devices() const {
    QVariantList out;
    if (!m_watch)
        return out;
    // The watch's own order is kept, because rows numbers these entries and removeDevice uses that
    // number to index the watch's list again.
    for (const AccountDevice &d : m_watch->devices())
        out << QVariantMap{{QStringLiteral("icon"), DeviceWatchService::platformIcon(d.platform)},
                           {QStringLiteral("title"), DeviceWatchService::deviceLabel(l10n(), d.platform, d.model)},
                           {QStringLiteral("subtitle"), deviceRowSubtitle(l10n(), d)},
                           {QStringLiteral("isThis"), d.isThis}};
    return out;
}

// Flattens both sections into one list: header, alerts, dismiss row, header, devices, note. An
// empty section loses its header too, so two devices without alerts give header, device, device,
// note. Without a watch even the note is left out.
QVariantList DevicesScreenModel::rows() const {
    QVariantList out;
    if (!m_watch)
        return out;
    const QString kind = QStringLiteral("kind");
    if (!m_watch->alerts().isEmpty()) {
        out << QVariantMap{{kind, QStringLiteral("header")}, {QStringLiteral("text"), alertsHeader()}};
        for (const QVariant &a : alerts()) {
            QVariantMap row = a.toMap();
            row.insert(kind, QStringLiteral("alert"));
            out << row;
        }
        out << QVariantMap{{kind, QStringLiteral("dismiss")}};
    }
    if (!m_watch->devices().isEmpty()) {
        out << QVariantMap{{kind, QStringLiteral("header")}, {QStringLiteral("text"), devicesHeader()}};
        int index = 0;
        for (const QVariant &d : devices()) {
            QVariantMap row = d.toMap();
            row.insert(kind, QStringLiteral("device"));
            // Counts devices only, not places in the mixed list. With one alert the first device
            // stands at place 4, counted from 0, yet its index is 0, which is what removeQuestion
            // and removeAt expect.
            row.insert(QStringLiteral("index"), index++);
            out << row;
        }
    }
    out << QVariantMap{{kind, QStringLiteral("note")}, {QStringLiteral("text"), fixedText(QStringLiteral("note"))}};
    return out;
}

QString DevicesScreenModel::alertsHeader() const {
    // The language is passed along because upper-casing depends on it: Turkish turns i into İ,
    // where a neutral conversion gives I.
    return UpperL10n::upper(l10n(), tr2(l10n(), QStringLiteral("New Device on Your Account"), QString::fromUtf8("Hesabınızda Yeni Cihaz")));
}

QString DevicesScreenModel::devicesHeader() const {
    return UpperL10n::upper(l10n(), tr2(l10n(), QStringLiteral("Devices using this IPTV account"),
                                        QString::fromUtf8("Bu IPTV hesabını kullanan cihazlar")));
}

QString DevicesScreenModel::text(const QString &key) const { return fixedText(key); }

QVariantMap DevicesScreenModel::texts() const { return fixedTexts(); }

void DevicesScreenModel::refresh() {
    if (!m_watch)
        return;
    // The watch is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures live in the lambda object, which is gone at the end of this statement
    // although the refresh may still be waiting.
    [](QPointer<DeviceWatchService> watch) -> QCoro::Task<> {
        try {
            co_await watch->refresh();
        } catch (const std::exception &e) {
            // A failure is only logged here; the error text on the page comes from the code the
            // watch keeps.
            logLine(QStringLiteral("devices"), QStringLiteral("refresh failed: ") + QString::fromUtf8(e.what()));
        }
    }(m_watch);
}

QCoro::Task<bool> DevicesScreenModel::dismissAlerts() {
    // The page or the service can be deleted while the call below is waiting, so both are held
    // through guarded pointers, and members are read afterwards only once self has been checked.
    // The local watch also keeps this call on one service if setServices swaps the member
    // meanwhile.
    QPointer<DevicesScreenModel> self(this);
    QPointer<DeviceWatchService> watch = m_watch;
    if (!watch)
        co_return false;
    bool ok = false;
    try {
        ok = co_await watch->dismissAll();
    } catch (const std::exception &) {
        ok = false;
    }
    // Only a failure is announced, and only on a page that is still shown. The caller gets the
    // result either way.
    if (self && m_shown && !ok)
        say(context(), noServer(l10n()), true);
    co_return ok;
}

// Starts the flow without waiting for it, so for QML the toast is the only word of a failure.
void DevicesScreenModel::dismissAll() { dismissAlerts(); }

QString DevicesScreenModel::removeQuestion(int index) const {
    // The empty string marks a row that cannot be asked about, and removeAt stops when it gets
    // one.
    if (!m_watch || index < 0 || index >= m_watch->devices().size())
        return QString();
    const AccountDevice &d = m_watch->devices().at(index);
    return removeDeviceQuestion(l10n(), DeviceWatchService::deviceLabel(l10n(), d.platform, d.model));
}

QCoro::Task<bool> DevicesScreenModel::removeDevice(int index) {
    QPointer<DevicesScreenModel> self(this);
    QPointer<DeviceWatchService> watch = m_watch;
    // An index outside the current list ends the flow without a toast: with three devices, both -1
    // and 3 are turned down. The entry of the device the app runs on is refused as well.
    if (!watch || index < 0 || index >= watch->devices().size() || watch->devices().at(index).isThis)
        co_return false;
    // Taken by value, because the watch may replace its list while forget is waiting, and a
    // reference into the old list would then dangle.
    const AccountDevice device = watch->devices().at(index);
    bool ok = false;
    try {
        ok = co_await watch->forget(device);
    } catch (const std::exception &) {
        ok = false;
    }
    if (!self || !m_shown)
        co_return ok;
    if (ok) {
        say(context(), fixedText(QStringLiteral("removed")), false);
    } else {
        // The service may have gone during the wait, which leaves no reason to show. The general
        // network message fills in then, as it does when the watch kept no error code.
        const QString why = watch ? devicesErrorText(l10n(), watch->error()) : QString();
        say(context(), why.isEmpty() ? noServer(l10n()) : why, true);
    }
    co_return ok;
}

void DevicesScreenModel::removeAt(int index) {
    [](QPointer<DevicesScreenModel> self, int index) -> QCoro::Task<> {
        ShellCtx ctx = self->context();
        const QString question = self->removeQuestion(index);
        // Without a shell there is nowhere to put the question, so nothing is removed.
        if (!ctx || question.isEmpty())
            co_return;
        const QString remove = fixedText(QStringLiteral("remove"));
        const bool yes = co_await ctx->confirm(remove, question, remove, fixedText(QStringLiteral("cancel")), true);
        // The page may have closed while the dialog was open, so self is checked before the answer
        // is acted on. Up to the first wait it needs no check, because the caller is still running
        // on that object.
        if (self && yes)
            co_await self->removeDevice(index);
    }(this, index);
}

void DevicesScreenModel::addAccount() {
    if (ShellCtx ctx = context())
        openAddAccount(ctx);
}

// --- The banner --------------------------------------------------------------------------------

NewDeviceBannerModel::NewDeviceBannerModel(QObject *parent) : QObject(parent) {
    // setServices ends in onChanged, but no view is set at this point, so constructing the banner
    // does not start a permission request.
    setServices(DeviceWatchService::instance(), DeviceIdentity::instance());
    connect(UiLanguage::instance(), &UiLanguage::changed, this, &NewDeviceBannerModel::changed);
}

void NewDeviceBannerModel::setServices(DeviceWatchService *watch, DeviceIdentity *identity) {
    if (m_watch)
        disconnect(m_watch, nullptr, this, nullptr);
    m_watch = watch;
    if (watch)
        connect(watch, &DeviceWatchService::changed, this, &NewDeviceBannerModel::onChanged);
    if (identity)
        connect(identity, &DeviceIdentity::changed, this, &NewDeviceBannerModel::onChanged);
    onChanged();
}

void NewDeviceBannerModel::setView(QObject *view) {
    if (m_view == view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
    // An alert may have arrived before the view did. Running the check again here saves the
    // permission request from waiting for the next service change.
    onChanged();
}

void NewDeviceBannerModel::onChanged() {
    // The request waits for an alert to show and for a view whose window can supply the frame.
    // This runs on each service change, and repeats end at the flag inside askOnceAfterFrame.
    if (visible() && m_view)
        DeviceAlertNotifications::instance()->askOnceAfterFrame(m_view);
    Q_EMIT changed();
}

ShellCtx NewDeviceBannerModel::context() const { return m_ctx ? m_ctx : shellContextFor(m_view); }

bool NewDeviceBannerModel::visible() const { return m_watch && !m_watch->alerts().isEmpty(); }

QString NewDeviceBannerModel::message() const { return m_watch ? newDeviceBannerMessage(l10n(), m_watch->alerts()) : QString(); }

bool NewDeviceBannerModel::busy() const { return m_watch && m_watch->busy(); }

QString NewDeviceBannerModel::text(const QString &key) const { return fixedText(key); }

QVariantMap NewDeviceBannerModel::texts() const { return fixedTexts(); }

QCoro::Task<bool> NewDeviceBannerModel::dismissAlerts() {
    QPointer<NewDeviceBannerModel> self(this);
    QPointer<DeviceWatchService> watch = m_watch;
    if (!watch)
        co_return false;
    bool ok = false;
    try {
        ok = co_await watch->dismissAll();
    } catch (const std::exception &) {
        ok = false;
    }
    // The banner has no shown flag, so a view or a handed-in context takes its place: with neither
    // there is nobody to tell.
    if (self && !ok && (m_view || m_ctx))
        say(context(), noServer(l10n()), true);
    co_return ok;
}

void NewDeviceBannerModel::dismiss() { dismissAlerts(); }

void NewDeviceBannerModel::review() {
    // The name must stay equal to the one registerDevicesTypes adds to the page routes.
    if (ShellCtx ctx = context())
        ctx->push(PageRoute{QStringLiteral("devices"), {}, {}, std::nullopt, false});
}

// --- The notification switch ------------------------------------------------------------------

DeviceAlertNotifySwitchModel::DeviceAlertNotifySwitchModel(QObject *parent) : QObject(parent) {}

DeviceAlertNotifySwitchModel::~DeviceAlertNotifySwitchModel() { setShown(false); }

void DeviceAlertNotifySwitchModel::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    // Runs in both directions: hiding needs nothing more than this, and showing starts from an
    // empty list of links.
    for (const QMetaObject::Connection &c : m_links)
        disconnect(c);
    m_links.clear();
    if (shown) {
        m_links << connect(DeviceWatchService::instance(), &DeviceWatchService::changed, this, &DeviceAlertNotifySwitchModel::changed);
        m_links << connect(DeviceIdentity::instance(), &DeviceIdentity::changed, this, &DeviceAlertNotifySwitchModel::changed);
        m_links << connect(DeviceAlertNotifications::instance(), &DeviceAlertNotifications::enabledChanged, this,
                           &DeviceAlertNotifySwitchModel::changed);
        // A handed-in lifecycle that has since been deleted reads as null, and the app's own is
        // used.
        AppLifecycle *life = m_lifecycle ? m_lifecycle.data() : AppLifecycle::instance();
        // The user can change the permission in the system's settings while the app is in the
        // background, so it is queried again on return. A different answer comes back through
        // enabledChanged, linked just above.
        m_links << connect(life, &AppLifecycle::shown, this, [] { DeviceAlertNotifications::instance()->refresh(); });
    }
    Q_EMIT changed();
}

// Has to run before any QML that imports Vexo.Devices is loaded and before the banner's review
// pushes its route.
void registerDevicesTypes() {
    qmlRegisterType<DeviceAlertNotifySwitchModel>("Vexo.Devices", 1, 0, "DeviceAlertNotifySwitchModel");
    qmlRegisterType<DevicesScreenModel>("Vexo.Devices", 1, 0, "DevicesScreenModel");
    qmlRegisterType<NewDeviceBannerModel>("Vexo.Devices", 1, 0, "NewDeviceBannerModel");
    PageRoutes::instance().add(QStringLiteral("devices"), [](const PageRoute &) -> QObject * {
        return makeAppPage(QStringLiteral("ui/devices/DevicesScreen.qml"), {});
    });
}

}  // namespace vexo
