/*
 * Opens the TV page of the subtitle service accounts and backs it with a model that holds editable
 * copies of the stored values. The copies are filled by one load, started by whichever of
 * setServices() and setView() comes first. Edits change the copies alone; a save hands them to the
 * account store and then runs the service checks. The switch for automatic subtitles has no copy
 * here and works straight on the settings store.
 */
#include "tv/settings/tv_subtitle_services.h"

#include "data/stores/settings_store.h"
#include "features/subtitles/opensubtitles_config.h"
#include "features/subtitles/subtitle_service_status.h"
#include "features/subtitles/subtitle_services.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

const QUrl kPage(u"qrc:/qt/qml/Vexo/tv/settings/TvSubtitleServicesScreen.qml"_s);

// Where the user signs up: the site's host as the build names it, else the service's name.
QString siteName(const QUrl &site, const QString &service) {
    const QString host = site.host();
    return host.isEmpty() ? service : host;
}

}  // namespace

QCoro::Task<> tvOpenSubtitleServices(QQuickItem *context) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return;
    QPointer<NavRoute> route = nav->pushUrl(kPage);
    if (route)
        co_await route->result();
}

TvSubtitleServicesScreenModel::TvSubtitleServicesScreenModel(QObject *parent) : QObject(parent) {
    // Wired once to the running app's store, since `settings` can't have been set yet while the
    // constructor runs.
    if (AppState *app = AppState::instance(); app && app->hasSettings())
        connect(&app->settings(), &SettingsStore::changed, this, &TvSubtitleServicesScreenModel::changed);
}

SubtitleServices *TvSubtitleServicesScreenModel::services() const {
    return m_services ? m_services.data() : SubtitleServices::instance();
}

SettingsStore *TvSubtitleServicesScreenModel::settingsStore() const {
    // A `settings` function wins even when it returns null; the switch then reads as off.
    if (settings)
        return settings();
    AppState *app = AppState::instance();
    return app && app->hasSettings() ? &app->settings() : nullptr;
}

void TvSubtitleServicesScreenModel::setServices(SubtitleServices *services) {
    // Call this before setView() if the load is to read from these services: start() runs once, so
    // a later call changes only where the next save goes.
    m_services = services;
    start();
}

void TvSubtitleServicesScreenModel::setView(QQuickItem *view) {
    if (m_view == view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
    start();
}

void TvSubtitleServicesScreenModel::start() {
    if (m_started)
        return;
    // Set before the load waits, so a second start() can't begin another load that would overwrite
    // what has been typed meanwhile.
    m_started = true;
    load();
}

QCoro::Task<> TvSubtitleServicesScreenModel::load() {
    QPointer<TvSubtitleServicesScreenModel> self(this);
    QPointer<SubtitleServices> s = services();
    co_await s->accounts().load();
    // Both the model and the services can be destroyed during the wait, and the lines below touch
    // both.
    if (!self || !s)
        co_return;
    const SubtitleAccounts &a = s->accounts();
    // A value that isn't stored becomes an empty field. The members are written directly, so one
    // changed() covers all four.
    m_user = a.openSubtitlesUser().value_or(QString());
    m_pass = a.openSubtitlesPassword().value_or(QString());
    m_osKey = a.openSubtitlesKey().value_or(QString());
    m_ssKey = a.subsourceKey().value_or(QString());
    m_loaded = true;
    // Bindings get the new values first, then filled() tells that they are there.
    Q_EMIT changed();
    Q_EMIT filled();
}

void TvSubtitleServicesScreenModel::set(QString &field, const QString &v) {
    // Writing back an equal text emits nothing, which keeps a two-way binding from looping.
    if (field == v)
        return;
    field = v;
    Q_EMIT changed();
}

void TvSubtitleServicesScreenModel::setUser(const QString &v) { set(m_user, v); }
void TvSubtitleServicesScreenModel::setPass(const QString &v) { set(m_pass, v); }
void TvSubtitleServicesScreenModel::setOsKey(const QString &v) { set(m_osKey, v); }
void TvSubtitleServicesScreenModel::setSsKey(const QString &v) { set(m_ssKey, v); }

bool TvSubtitleServicesScreenModel::autoOnline() const {
    const SettingsStore *s = settingsStore();
    return s && s->autoOnlineSubtitles();
}

void TvSubtitleServicesScreenModel::toggleAuto() {
    SettingsStore *s = settingsStore();
    if (!s)
        return;
    s->setAutoOnlineSubtitles(!s->autoOnlineSubtitles());
    // The constructor's connection doesn't cover a store that `settings` supplies, so the switch
    // is told here.
    Q_EMIT changed();
}

QString TvSubtitleServicesScreenModel::osStep1() const {
    const QString where = siteName(openSubtitlesWebSite(), u"OpenSubtitles"_s);
    return tr2(u"1. If you have no account yet, open a free one on "_s + where + u'.',
               u"1. Hesabınız yoksa "_s + where + u" üzerinde ücretsiz bir hesap açın."_s);
}

QString TvSubtitleServicesScreenModel::ssStep1() const {
    const QString where = siteName(subSourceWebSite(), u"SubSource"_s);
    return tr2(u"1. Open a free account on "_s + where + u'.', u"1. "_s + where + u" üzerinde ücretsiz bir hesap açın."_s);
}

QCoro::Task<> TvSubtitleServicesScreenModel::saveAndTest() {
    if (m_saving)
        co_return;
    QPointer<TvSubtitleServicesScreenModel> self(this);
    QPointer<SubtitleServices> s = services();
    // Raised before the first wait, so a second press during the save returns at the check above.
    // The old lines go at once, so they can't pass for results of this run.
    m_saving = true;
    m_statusLines.clear();
    Q_EMIT changed();
    co_await s->accounts().save(m_osKey, m_user, m_pass, m_ssKey);
    // The page may be gone from here on: the checks still run, their lines are dropped.
    const QStringList lines = co_await checkSubtitleServices(s, UiLanguage::instance()->l10n());
    if (!self)
        co_return;
    // Both members change before the one signal, so the page sees the save end together with its
    // lines.
    m_saving = false;
    m_statusLines = lines;
    Q_EMIT changed();
}

}  // namespace vexo
