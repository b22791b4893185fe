/*
 * Drives the TV's device list page: it turns the state of the watch, the identity and the open
 * profile into a body, rows and texts, and passes the user's actions back to the watch. start
 * fills in missing services, links their signals to onChanged and asks for one refresh after the
 * page has drawn. From then on data flows one way: an action asks the watch for work, the watch
 * notifies, and onChanged builds the rows anew. Actions run detached, so each one checks after a
 * wait that the model and its page are still there.
 */
#include "tv/devices/tv_devices_screen.h"

#include "core/log.h"
#include "features/device_identity.h"
#include "features/device_watch_texts.h"
#include "features/sync_service.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "tv/setup/tv_setup_screen.h"
#include "tv/shell/tv_route_observer.h"

#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace vexo {

namespace {

const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }

const QUrl &screenUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/devices/TvDevicesScreen.qml"));
    return url;
}

}  // namespace

TvDevicesBody tvDevicesBody(const std::optional<Profile> &active, const QString &watchError,
                            const std::optional<QString> &syncAccount) {
    const bool noAccount = watchError == QLatin1String("noAccount");
    // Without a profile the sync account alone is enough for the list, unless the watch reports
    // "noAccount". With a profile open, syncAccount plays no part in the choice.
    if (!active && (noAccount || !syncAccount))
        return TvDevicesBody::noAccount;
    if (active && !SyncService::hasAccount(*active))
        return TvDevicesBody::publicList;
    // Reached just for a profile that can have an account, so "noAccount" here means not found
    // yet. The same error without a profile has already returned above.
    if (active && noAccount)
        return TvDevicesBody::preparing;
    return TvDevicesBody::list;
}

QString tvDevicesBodyName(TvDevicesBody body) {
    switch (body) {
    case TvDevicesBody::noAccount:
        return QStringLiteral("noAccount");
    case TvDevicesBody::publicList:
        return QStringLiteral("publicList");
    case TvDevicesBody::preparing:
        return QStringLiteral("preparing");
    case TvDevicesBody::list:
        // Leaves the switch so that the return below serves both the list and a value outside the
        // enum.
        break;
    }
    return QStringLiteral("list");
}

QString tvDeviceAlertLine(const AppLocalizations &l, const DeviceAlert &alert) {
    QString line = DeviceWatchService::deviceLabel(l, alert.platform, alert.model);
    // An alert without a valid time ends after the label, with no dangling separator.
    if (alert.at.isValid())
        line += QString::fromUtf8(" · ") + formatShortDateTime(l, alert.at);
    return line;
}

QString tvPlatformGlyph(const QString &icon) {
    if (icon == QLatin1String("phone"))
        return QStringLiteral("\u260E");
    if (icon == QLatin1String("tv"))
        return QStringLiteral("\u25A6");
    if (icon == QLatin1String("computer"))
        return QStringLiteral("\u25A1");
    // Catches each icon name not matched above, so a new platform still gets a glyph.
    return QStringLiteral("\u25CE");
}

QCoro::Task<> tvOpenDevicesScreen(Navigator *navigator) {
    if (!navigator)
        co_return;
    // Held in a QPointer since the push can yield no route; the task then completes at once
    // instead of waiting.
    QPointer<NavRoute> route = navigator->pushUrl(screenUrl());
    if (route)
        co_await route->result();
}

QCoro::Task<> tvOpenDevicesScreen(QQuickItem *context) {
    // A null context becomes a null navigator, which the other overload turns into a plain return.
    co_await tvOpenDevicesScreen(context ? Navigator::of(context) : nullptr);
}

TvDevicesScreenModel::TvDevicesScreenModel(QObject *parent) : QObject(parent) {}

TvDevicesScreenModel::~TvDevicesScreenModel() {
    for (const QMetaObject::Connection &c : std::as_const(m_links))
        disconnect(c);
}

// Has to come before start, which links the services once and doesn't look at them again.
void TvDevicesScreenModel::setServices(TvDevicesScreenServices services) { m_s = std::move(services); }

void TvDevicesScreenModel::setView(QQuickItem *view) {
    if (m_view == view)
        return;
    m_view = view;
    // Latches on the first real view and stays set when the view goes, which lets shown tell a
    // closed page from a model that had none.
    m_hadView = m_hadView || view;
    Q_EMIT viewChanged();
}

// A model that never had a view counts as shown, so its flows run without a page. Once it had one,
// losing it means the page is closed and late answers are dropped.
bool TvDevicesScreenModel::shown() const { return m_hadView ? !m_view.isNull() : true; }

void TvDevicesScreenModel::start() {
    // A second run would link each signal twice and ask for another refresh.
    if (m_started)
        return;
    m_started = true;
    if (!m_s.app)
        m_s.app = AppState::instance();
    if (!m_s.watch)
        m_s.watch = DeviceWatchService::instance();
    if (!m_s.identity)
        m_s.identity = DeviceIdentity::instance();
    if (!m_s.confirm)
        m_s.confirm = &showTvConfirm;
    if (!m_s.addAccount)
        m_s.addAccount = [](QQuickItem *view) -> QCoro::Task<> { co_await tvOpenSetup(view, std::nullopt); };
    // All three signals lead to onChanged, which works everything out afresh, so it doesn't matter
    // which one fired or in what order.
    m_links << connect(m_s.watch, &DeviceWatchService::changed, this, &TvDevicesScreenModel::onChanged);
    m_links << connect(m_s.identity, &DeviceIdentity::changed, this, &TvDevicesScreenModel::onChanged);
    m_links << connect(m_s.app, &AppState::stateChanged, this, &TvDevicesScreenModel::onChanged);
    // Fills the page from what the watch already holds, before the refresh brings anything new.
    onChanged();
    // One refresh once the page has drawn.
    QPointer<TvDevicesScreenModel> self(this);
    auto first = [self] {
        if (self && self->shown())
            self->refresh();
    };
    QQuickWindow *window = m_view ? m_view->window() : nullptr;
    // An unexposed window may not draw, and its frameSwapped might not come; the zero timer below
    // covers that case and a missing window.
    if (window && window->isExposed()) {
        // The handler needs its own connection to end it, but that exists only once connect has
        // returned; the shared pointer lets the lambda reach the value assigned afterwards.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(window, &QQuickWindow::frameSwapped, this, [once, first] {
            disconnect(*once);
            first();
        }, Qt::QueuedConnection);
        // Asks for a frame, as an idle scene may not draw one and the first refresh would then
        // keep waiting.
        window->update();
    } else {
        QTimer::singleShot(0, this, first);
    }
}

TvDevicesBody TvDevicesScreenModel::body() const {
    // Holds before start when no watch was handed in.
    if (!m_s.watch)
        return TvDevicesBody::noAccount;
    return tvDevicesBody(m_s.app ? m_s.app->active() : std::nullopt, m_s.watch->error(),
                         m_s.identity ? m_s.identity->syncAccount() : std::nullopt);
}

bool TvDevicesScreenModel::busy() const { return m_s.watch && m_s.watch->busy(); }

QString TvDevicesScreenModel::errorText() const {
    // Outside the list the body itself tells what is wrong, so the error isn't said twice.
    return m_s.watch && body() == TvDevicesBody::list ? devicesErrorText(l10n(), m_s.watch->error()) : QString();
}

void TvDevicesScreenModel::onChanged() {
    // Both lists stay empty outside the list body, so leaving that body clears the rows of the
    // account shown before.
    QVariantList alerts, devices;
    if (m_s.watch && body() == TvDevicesBody::list) {
        const AppLocalizations &l = l10n();
        for (const DeviceAlert &a : m_s.watch->alerts())
            alerts << QVariantMap{{QStringLiteral("glyph"), tvPlatformGlyph(DeviceWatchService::platformIcon(a.platform))},
                                  {QStringLiteral("text"), tvDeviceAlertLine(l, a)}};
        for (const AccountDevice &d : m_s.watch->devices())
            devices << QVariantMap{{QStringLiteral("key"), d.key},
                                   {QStringLiteral("glyph"), tvPlatformGlyph(DeviceWatchService::platformIcon(d.platform))},
                                   {QStringLiteral("label"), DeviceWatchService::deviceLabel(l, d.platform, d.model)},
                                   {QStringLiteral("detail"), deviceRowSubtitle(l, d)},
                                   {QStringLiteral("isThis"), d.isThis}};
    }
    // The rows are drawn again only when they changed, so a busy flag keeps the focus.
    if (alerts != m_alerts || devices != m_devices) {
        m_alerts = std::move(alerts);
        m_devices = std::move(devices);
        Q_EMIT rowsChanged();
    }
    // Sent even when the rows are equal: body, busy and errorText are computed on reading, and
    // nothing is stored here to tell whether they changed.
    Q_EMIT changed();
}

void TvDevicesScreenModel::refresh() {
    if (!m_s.watch)
        return;
    ++m_refreshes;
    QPointer<DeviceWatchService> watch = m_s.watch;
    tvRunDetached([](QPointer<DeviceWatchService> w) -> QCoro::Task<> {
        // The watch may have gone by the time this runs, hence the check on the pointer passed in.
        if (w)
            co_await w->refresh();
    }(watch), "tv-devices");
}

void TvDevicesScreenModel::dismissAll() {
    if (!m_s.watch)
        return;
    tvRunDetached([](QPointer<DeviceWatchService> w) -> QCoro::Task<> {
        if (w)
            co_await w->dismissAll();
    }(m_s.watch), "tv-devices");
}

void TvDevicesScreenModel::remove(const QString &key) {
    // The key is copied into the coroutine, because the caller's reference may end while the
    // question is still open.
    tvRunDetached([](QPointer<TvDevicesScreenModel> self, QString k) -> QCoro::Task<> {
        if (self)
            co_await self->removeDevice(std::move(k));
    }(this, key), "tv-devices");
}

// Answers true just when the user agreed and the watch's forget succeeded; an unknown key, a
// refusal or a closed page gives false.
QCoro::Task<bool> TvDevicesScreenModel::removeDevice(QString key) {
    QPointer<TvDevicesScreenModel> self(this);
    if (!m_s.watch || !m_s.confirm)
        co_return false;
    std::optional<AccountDevice> device;
    // The device is copied out, since the watch's list may change while the question is open. This
    // TV's own entry doesn't match, so it can't be removed here even if its key is passed.
    for (const AccountDevice &d : m_s.watch->devices())
        if (d.key == key && !d.isThis)
            device = d;
    if (!device)
        co_return false;
    const AppLocalizations &l = l10n();
    TvConfirm ask;
    ask.message = removeDeviceQuestion(l, DeviceWatchService::deviceLabel(l, device->platform, device->model));
    ask.no = tr2(l, QStringLiteral("Cancel"), QString::fromUtf8("Vazgeç"));
    ask.yes = tr2(l, QStringLiteral("Remove from list"), QString::fromUtf8("Listeden kaldır"));
    const bool yes = co_await m_s.confirm(m_view, ask);
    // The wait may have outlived the model, its page or the watch, and a yes given to a page that
    // is gone removes nothing.
    if (!yes || !self || !self->shown() || !self->m_s.watch)
        co_return false;
    co_return co_await self->m_s.watch->forget(*device);
}

void TvDevicesScreenModel::addAccount() { tvRunDetached(addAccountFlow(), "tv-devices"); }

QCoro::Task<> TvDevicesScreenModel::addAccountFlow() {
    QPointer<TvDevicesScreenModel> self(this);
    if (!m_s.addAccount)
        co_return;
    co_await m_s.addAccount(m_view);
    // The form gives no result, so the list is refreshed however it was closed, as long as the
    // page is still open.
    if (self && self->shown())
        self->refresh();
}

}  // namespace vexo
