/*
 * Fills a form from the stored subtitle accounts, writes the edits back and shows the lines that
 * the service check returns. Attaching the view starts the one load, unless setServices came
 * first. The account setters change only the page's own fields until saveAndTest stores them,
 * while the automatic search switch goes straight to the settings. load and saveAndTest hold the
 * page by a QPointer, because it can be destroyed while they wait.
 */
#include "ui/media/subtitle_services_screen.h"

#include "data/stores/settings_store.h"
#include "features/subtitles/opensubtitles_config.h"
#include "features/subtitles/subtitle_services.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "features/subtitles/subtitle_service_status.h"

#include <QDesktopServices>

namespace vexo {

namespace {

const QUrl kPage(QStringLiteral("qrc:/qt/qml/Vexo/ui/media/SubtitleServicesScreen.qml"));

// Null when there is no app state yet or it has no settings, so callers must handle both.
SettingsStore *settingsOrNull()
{
    AppState *a = AppState::instance();
    return a && a->hasSettings() ? &a->settings() : nullptr;
}

QString mask() { return QString::fromUtf8(SubtitleServicesScreen::kMask); }

// Where a link of a site goes: the path on the site's own host.
QUrl onSite(const QUrl &site, const QString &path)
{
    QUrl url = site;
    // Scheme, host and port stay, but a path on the site is replaced, not extended: /en?a=1 with
    // /consumers gives /consumers.
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

}  // namespace

// The reference is to one shared, writable object, so a change made through it reaches every page.
SubtitleServicesScreen::Sites &SubtitleServicesScreen::sites()
{
    static Sites s{openSubtitlesWebSite(), subSourceWebSite()};
    return s;
}

std::function<void(const QUrl &)> &SubtitleServicesScreen::launcher()
{
    static std::function<void(const QUrl &)> open = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return open;
}

SubtitleServicesScreen::SubtitleServicesScreen(QObject *parent) : QObject(parent)
{
    // The switch is read again whenever the store reports a change, also one made outside this
    // page.
    if (SettingsStore *s = settingsOrNull())
        connect(s, &SettingsStore::changed, this, &SubtitleServicesScreen::autoOnlineChanged);
}

QCoro::Task<> SubtitleServicesScreen::open(QPointer<QQuickItem> context)
{
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return;
    QPointer<NavRoute> route = nav->pushUrl(kPage, {}, int(NavRoute::Kind::page), true);
    if (!route)
        co_return;
    // The value is dropped: only the moment of closing matters to the caller.
    co_await route->result();
}

void SubtitleServicesScreen::setServices(SubtitleServices *services)
{
    m_services = services;
    // The flag is set before load() runs, so attaching the view later starts no second load. A
    // later call swaps the services but does not fill the fields again.
    if (!m_started) {
        m_started = true;
        load();
    }
}

SubtitleServices *SubtitleServicesScreen::services() const
{
    // The pointer is weak, so the shared instance also takes over once the services set here are
    // destroyed.
    return m_services ? m_services.data() : SubtitleServices::instance();
}

void SubtitleServicesScreen::setView(QQuickItem *view)
{
    if (m_view == view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
    // Null selects the shared services; ones set before the view keep their place, since m_started
    // is already true then.
    if (!m_started)
        setServices(nullptr);
}

QCoro::Task<> SubtitleServicesScreen::load()
{
    QPointer<SubtitleServicesScreen> self(this);
    SubtitleServices *s = services();
    co_await s->accounts().load();
    if (!self)
        co_return;
    const SubtitleAccounts &a = s->accounts();
    m_user = a.openSubtitlesUser().value_or(QString());
    // The stored password stays in the store: the field only tells that there is one.
    m_password = a.openSubtitlesPassword().value_or(QString()).isEmpty() ? QString() : mask();
    // The bullets were not typed by the user: false makes saveAndTest send the stored password
    // instead of them.
    m_passwordChanged = false;
    m_ownKey = a.openSubtitlesKey().value_or(QString());
    // The switch has no stored value of its own; it starts on exactly when a key is stored.
    m_ownKeyOn = !m_ownKey.isEmpty();
    m_subsourceKey = a.subsourceKey().value_or(QString());
    m_loaded = true;
    Q_EMIT changed();
    Q_EMIT filled();
}

void SubtitleServicesScreen::setUser(const QString &v)
{
    if (v == m_user)
        return;
    m_user = v;
    Q_EMIT changed();
}

void SubtitleServicesScreen::setPassword(const QString &v)
{
    QString typed = v;
    // Only the first edit of a masked field comes through here. Typing "ab" after the eight
    // bullets arrives as the bullets plus "ab" and leaves "ab"; one backspace arrives as seven
    // bullets and leaves an empty field.
    if (!m_passwordChanged && m_password == mask()) {
        // The first keys typed into the mask replace it; erasing from it erases it all.
        if (typed.contains(mask()))
            typed.remove(mask());
        else if (typed.size() < m_password.size() && QString(typed).remove(QChar(0x2022)).isEmpty())
            typed.clear();
    }
    // Equal text is ignored only once the field counts as changed; before that, even the same text
    // marks it as changed.
    if (typed == m_password && m_passwordChanged)
        return;
    m_password = typed;
    m_passwordChanged = true;
    Q_EMIT changed();
}

void SubtitleServicesScreen::togglePasswordHidden()
{
    m_passwordHidden = !m_passwordHidden;
    Q_EMIT changed();
}

void SubtitleServicesScreen::setOwnKey(const QString &v)
{
    if (v == m_ownKey)
        return;
    m_ownKey = v;
    Q_EMIT changed();
}

void SubtitleServicesScreen::setOwnKeyOn(bool on)
{
    if (on == m_ownKeyOn)
        return;
    m_ownKeyOn = on;
    Q_EMIT changed();
}

void SubtitleServicesScreen::setSubsourceKey(const QString &v)
{
    if (v == m_subsourceKey)
        return;
    m_subsourceKey = v;
    Q_EMIT changed();
}

bool SubtitleServicesScreen::autoOnline() const
{
    const SettingsStore *s = settingsOrNull();
    // Without settings the search counts as on.
    return !s || s->autoOnlineSubtitles();
}

void SubtitleServicesScreen::setAutoOnline(bool on)
{
    if (SettingsStore *s = settingsOrNull())
        s->setAutoOnlineSubtitles(on);
    // Sent even when no settings took the value, so that a bound switch reads autoOnline() again.
    Q_EMIT autoOnlineChanged();
}

QString SubtitleServicesScreen::osTitle() const
{
    const QString host = sites().openSubtitles.host();
    return host.isEmpty() ? QStringLiteral("OpenSubtitles") : host;
}

QString SubtitleServicesScreen::osStep1() const
{
    return tr2(QStringLiteral("1. Open a free account on ") + osTitle() + QStringLiteral(" (if you don't have one)."),
               QStringLiteral("1. ") + osTitle() + QString::fromUtf8("'da ücretsiz hesap açın (yoksa)."));
}

QString SubtitleServicesScreen::ssStep1() const
{
    const QString host = sites().subsource.host();
    const QString where = host.isEmpty() ? QStringLiteral("SubSource") : host;
    return tr2(QStringLiteral("1. Open a free account on ") + where + QStringLiteral("."),
               QStringLiteral("1. ") + where + QString::fromUtf8("'te ücretsiz hesap açın."));
}

QCoro::Task<> SubtitleServicesScreen::saveAndTest()
{
    // A second press during a save does nothing; the flag falls only after the check's lines have
    // arrived.
    if (m_saving)
        co_return;
    QPointer<SubtitleServicesScreen> self(this);
    QPointer<SubtitleServices> services = this->services();
    m_saving = true;
    m_statuses.clear();
    Q_EMIT changed();
    // An untouched password field keeps what is stored.
    const QString password = m_passwordChanged ? m_password : services->accounts().openSubtitlesPassword().value_or(QString());
    // With the own key switched off none is passed on, though its text stays in the field.
    co_await services->accounts().save(m_ownKeyOn ? std::optional<QString>(m_ownKey) : std::nullopt, m_user, password,
                                       m_subsourceKey);
    // From here on the page may be gone: the checks still run, only their lines are dropped.
    const QStringList lines = co_await checkSubtitleServices(services, UiLanguage::instance()->l10n());
    if (!self)
        co_return;
    m_saving = false;
    m_statuses = lines;
    Q_EMIT changed();
}

void SubtitleServicesScreen::openSignUp()
{
    if (osLinks())
        launcher()(onSite(sites().openSubtitles, QStringLiteral("/users/sign_up")));
}

void SubtitleServicesScreen::openApiKeys()
{
    if (osLinks())
        launcher()(onSite(sites().openSubtitles, QStringLiteral("/consumers")));
}

void SubtitleServicesScreen::openSubSource()
{
    if (ssLink())
        launcher()(sites().subsource);
}

}  // namespace vexo
