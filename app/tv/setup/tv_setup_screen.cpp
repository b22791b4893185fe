/*
 * Runs the TV form that adds or edits an IPTV account, either a server login or a playlist link,
 * and opens that form for other pages. Saving validates the fields, builds a Profile from them,
 * logs in through a temporary source and writes the profile to the store only after that login
 * succeeds. With an adult PIN set, a stored password or playlist link stays out of the visible
 * fields until the PIN is given, yet still counts when saving. The generation counter, the closed
 * flag and the current check source decide whether a login that ends late may still change
 * anything.
 */
#include "tv/setup/tv_setup_screen.h"

#include "state/app_state.h"

#include "analytics/analytics.h"
#include "core/clock.h"
#include "data/errors.h"
#include "data/stores/account_fields.h"
#include "data/iptv_source.h"
#include "data/m3u/m3u_parser.h"
#include "data/m3u/playlist_links.h"
#include "data/stores/profile_ids.h"
#include "data/stores/profile_store.h"
#include "data/xtream/account_links.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"
#include "tv/setup/tv_phone_setup_screen.h"
#include "tv/toolkit/tv_adult_pin.h"

#include <QCoro/QCoroFuture>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace vexo {

// Replaceable, so a check can log in through another kind of source; saveNow() calls it once per
// check and owns what it returns.
TvSetupScreenModel::SourceFactory TvSetupScreenModel::apiFactory = [](const Profile &p) { return sourceFor(p); };

namespace {

const QUrl &setupUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/setup/TvSetupScreen.qml"));
    return url;
}

QString storeFailure() {
    return tr2(QStringLiteral("Couldn't save the account: the system's secure storage can't be reached. "
                              "Unlock the keyring and try again."),
               QString::fromUtf8("Hesap kaydedilemedi: sistemin güvenli deposuna ulaşılamıyor. "
                                 "Anahtarlığın kilidini açıp yeniden deneyin."));
}

}  // namespace

QString tvNormalizeServerUrl(const QString &text) {
    static const QRegularExpression doubled(QStringLiteral("^https?://(?=https?://)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString out = text.trimmed();
    for (QRegularExpressionMatch m = doubled.match(out); m.hasMatch(); m = doubled.match(out))
        out.remove(0, m.capturedLength());
    return out;
}

QString tvServerHost(const QString &text) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z]+://"));
    QString address = tvNormalizeServerUrl(text);
    if (address.isEmpty())
        return QString();
    if (!scheme.match(address).hasMatch())
        address.prepend(QStringLiteral("http://"));
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() ? url.host() : QString();
}

QCoro::Task<bool> tvOpenSetup(QQuickItem *context, std::optional<Profile> profile) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return false;
    QVariantMap properties;
    if (profile)
        properties.insert(QStringLiteral("profile"), QVariant::fromValue(*profile));
    QPointer<NavRoute> route = nav->pushUrl(setupUrl(), properties);
    if (!route)
        co_return false;
    // True needs a route result that converts to true, as leave(QVariant(true)) gives. A page
    // closed without a result counts as false.
    const std::optional<QVariant> result = co_await route->result();
    co_return result && result->toBool();
}

void TvSetupOpener::open(QQuickItem *context, const QVariant &profile) {
    std::optional<Profile> p;
    // Anything that isn't a Profile, such as an undefined value from QML, opens the form for a new
    // account.
    if (profile.isValid() && profile.canConvert<Profile>())
        p = profile.value<Profile>();
    tvOpenSetup(context, p);
}

void TvSetupOpener::openActive(QQuickItem *context) {
    AppState *state = AppState::instance();
    tvOpenSetup(context, state ? state->active() : std::nullopt);
}

TvSetupScreenModel::TvSetupScreenModel(QObject *parent) : QObject(parent) { resetForm(); }

TvSetupScreenModel::~TvSetupScreenModel() {
    // A login still running counts for nothing once the screen is gone.
    m_closed = true;
    // Both marks are set before close(): if closing resumes the waiting login at once, this
    // object's QPointer is not yet cleared, and only the marks tell saveNow() that the result no
    // longer counts.
    ++m_generation;
    if (std::shared_ptr<IptvSource> source = std::move(m_checkSource))
        source->close();
}

QString TvSetupScreenModel::serverExample() {
    return tr2(QStringLiteral("http://line.example.com:8080"), QStringLiteral("http://sunucu.ornek.com.tr:8080"));
}

QString TvSetupScreenModel::playlistExample() {
    return tr2(QStringLiteral("http://line.example.com/list.m3u"), QStringLiteral("http://sunucu.ornek.com.tr/liste.m3u"));
}

void TvSetupScreenModel::setProfile(std::optional<Profile> profile) {
    m_profile = std::move(profile);
    // A kind picked for the previous profile must not stop the next link from choosing its own.
    m_kindPicked = false;
    resetForm();
    Q_EMIT formChanged();
}

QVariant TvSetupScreenModel::profileValue() const { return m_profile ? QVariant::fromValue(*m_profile) : QVariant(); }

void TvSetupScreenModel::setProfileValue(const QVariant &value) {
    if (value.canConvert<Profile>() && value.isValid())
        setProfile(value.value<Profile>());
    else
        setProfile(std::nullopt);
}

void TvSetupScreenModel::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    // Remembered for good, so shown() can tell a model that never had a view from one whose view
    // was destroyed.
    m_hadView = m_hadView || view;
    Q_EMIT viewChanged();
}

void TvSetupScreenModel::setState(AppState *state) { m_state = state; }

AppState *TvSetupScreenModel::state() const { return m_state ? m_state.data() : AppState::instance(); }

// Sorts the profile's values into visible fields and kept ones. With a PIN set, a playlist link
// and a password go to the kept members and their fields start empty; without one, everything is
// visible. No signal is sent from here, so a caller with bindings must emit formChanged().
void TvSetupScreenModel::resetForm() {
    const bool pin = AdultLock::instance()->hasPin();
    const std::optional<Profile> &p = m_profile;
    m_kind = p ? p->kind() : ProfileKind::xtream;
    m_keptLink.reset();
    m_keptPass.reset();
    m_keptEpg.reset();
    if (p && pin && p->kind() == ProfileKind::m3u && !p->url().trimmed().isEmpty())
        m_keptLink = p->url();
    if (p && pin && !p->password().isEmpty())
        m_keptPass = p->password();
    // The guide link is held back only together with the playlist link, and only when it would
    // give away a secret of this profile. Otherwise it shows as usual.
    if (p && m_keptLink && AdultLock::showsSecretOf(*p, p->epg().value_or(QString())))
        m_keptEpg = p->epg().value_or(QString());
    // A server account shows just the server part of its stored link; a playlist shows the whole
    // link, or nothing while it is kept.
    if (!p)
        m_url.clear();
    else if (p->kind() == ProfileKind::m3u)
        m_url = m_keptLink ? QString() : p->url();
    else
        m_url = parseAccountLink(p->url()).server;
    m_user = p ? p->username() : QString();
    m_pass = p && !m_keptPass ? p->password() : QString();
    m_epg = p && !m_keptEpg ? p->epg().value_or(QString()) : QString();
    m_name = p ? p->name() : QString();
    m_showPass = false;
    m_linkError.clear();
    m_userError.clear();
    m_passError.clear();
    m_connectError.clear();
    // Comes last because linkKept() depends on both m_keptLink and m_url, set above.
    m_lastLinkKept = linkKept();
}

// The kept link counts only while the field is empty, where blanks alone are still empty. Typing
// doesn't discard it, so clearing the field brings it back into force.
bool TvSetupScreenModel::linkKept() const { return m_keptLink && tvNormalizeServerUrl(m_url).isEmpty(); }

void TvSetupScreenModel::noteLinkKept() {
    // "Show link" goes as soon as a new link is typed and comes back when the field is cleared.
    if (linkKept() != m_lastLinkKept && shown()) {
        m_lastLinkKept = linkKept();
        Q_EMIT formChanged();
    }
}

void TvSetupScreenModel::setUrl(const QString &text) {
    if (text == m_url)
        return;
    m_url = text;
    Q_EMIT formChanged();
    noteLinkKept();
}

void TvSetupScreenModel::setUser(const QString &text) {
    if (text == m_user)
        return;
    m_user = text;
    Q_EMIT formChanged();
}

void TvSetupScreenModel::setPass(const QString &text) {
    if (text == m_pass)
        return;
    m_pass = text;
    Q_EMIT formChanged();
}

void TvSetupScreenModel::setEpg(const QString &text) {
    if (text == m_epg)
        return;
    m_epg = text;
    Q_EMIT formChanged();
}

void TvSetupScreenModel::setName(const QString &text) {
    if (text == m_name)
        return;
    m_name = text;
    Q_EMIT formChanged();
}

// Asked after a wait, such as a login or a PIN prompt, before the result may touch the page.
bool TvSetupScreenModel::shown() const {
    if (m_closed)
        return false;
    // A form without a view (tests) lives as long as the model; one whose view went is gone.
    if (!m_view)
        return !m_hadView;
    // Outside a navigator (a bare view in a test) the view counts as shown while it lives.
    NavRoute *route = Navigator::routeOf(m_view);
    Navigator *nav = Navigator::of(m_view);
    return !route || !nav || nav->contains(route);
}

void TvSetupScreenModel::leave(const QVariant &result) {
    NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr;
    Navigator *nav = m_view ? Navigator::of(m_view) : nullptr;
    // The guard that saveNow() adds refuses a pop while m_checkSource is set, so it has to be
    // empty before this call. On the first route nothing happens and the result goes nowhere.
    if (route && nav && !route->isFirst())
        nav->maybePopRoute(route, result);
}

void TvSetupScreenModel::kindFromUrl() {
    const QString link = tvNormalizeServerUrl(m_url);
    // The kind stays as it is when the user picked one, when the stored link is still in use, or
    // when the link equals the profile's own. An edit of the name alone therefore can't turn one
    // kind into the other.
    if (m_kindPicked || linkKept() || (m_profile && link == m_profile->url()))
        return;
    // No answer means the link doesn't tell, and the current kind stays.
    if (const std::optional<bool> playlist = isM3uAccountLink(link))
        m_kind = *playlist ? ProfileKind::m3u : ProfileKind::xtream;
}

void TvSetupScreenModel::takeCredentialsFromUrl() {
    // Relies on the kind being settled, so kindFromUrl() runs first in both callers.
    if (m3u())
        return;
    const QUrl url(tvNormalizeServerUrl(m_url), QUrl::StrictMode);
    if (!url.isValid())
        return;
    const QUrlQuery query(url);
    const QString username = query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
    const QString password = query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    if (m_user.trimmed().isEmpty() && !username.isEmpty())
        m_user = username;
    if (m_pass.isEmpty() && !password.isEmpty())
        m_pass = password;
}

void TvSetupScreenModel::submitUrl() {
    kindFromUrl();
    takeCredentialsFromUrl();
    Q_EMIT formChanged();
    // A playlist has no user name or password to enter, so the focus goes on to the guide link.
    Q_EMIT focusRequested(m3u() ? QStringLiteral("setup.epg") : QStringLiteral("setup.user"));
}

void TvSetupScreenModel::pickKind(bool asM3u) {
    // The profile under check is already built, so a change of kind now would leave the form and
    // the check apart.
    if (m_checking)
        return;
    m_kind = asM3u ? ProfileKind::m3u : ProfileKind::xtream;
    m_kindPicked = true;
    m_linkError.clear();
    m_userError.clear();
    m_passError.clear();
    m_connectError.clear();
    Q_EMIT formChanged();
}

bool TvSetupScreenModel::validate() {
    kindFromUrl();
    takeCredentialsFromUrl();
    const QString link = tvNormalizeServerUrl(m_url);
    m_linkError.clear();
    // An empty field is fine while a kept link stands behind it; that link was stored before and
    // isn't judged again.
    if (!(m3u() && linkKept())) {
        if (link.isEmpty())
            m_linkError = m3u() ? tr2(QStringLiteral("Enter the playlist link"), QString::fromUtf8("Liste bağlantısını girin"))
                                : tr2(QStringLiteral("Enter the server address"), QStringLiteral("Sunucu adresini girin"));
        // A playlist link's "|" headers are no part of its address.
        else if (tvServerHost(m3u() ? link.section(QLatin1Char('|'), 0, 0) : link).isEmpty())
            m_linkError = tr2(QStringLiteral("This doesn't look like a server address. Example: "),
                              QString::fromUtf8("Bu bir sunucu adresine benzemiyor. Örnek: ")) +
                          serverExample();
    }
    m_userError = !m3u() && m_user.trimmed().isEmpty()
                      ? tr2(QStringLiteral("Enter your username"), QString::fromUtf8("Kullanıcı adınızı girin"))
                      : QString();
    // A kept password satisfies the field, so an account can be saved without revealing it.
    m_passError = !m3u() && m_pass.isEmpty() && !m_keptPass
                      ? tr2(QStringLiteral("Enter your password"), QString::fromUtf8("Şifrenizi girin"))
                      : QString();
    // A line break or another control character would reach request lines and headers (a
    // "User-Agent=x%0D%0AHost: ..." in the link): refused at its field.
    if (m_linkError.isEmpty() && !(m3u() && linkKept()) && linkHoldsControlCharacter(m_url))
        m_linkError = controlCharacterText();
    // User name and password matter for server accounts alone, as build() leaves them empty in a
    // playlist profile. An error found earlier keeps its message.
    if (m_userError.isEmpty() && !m3u() && hasControlCharacter(m_user))
        m_userError = controlCharacterText();
    if (m_passError.isEmpty() && !m3u() && hasControlCharacter(m_pass))
        m_passError = controlCharacterText();
    if (m_linkError.isEmpty() && m_userError.isEmpty() && m_passError.isEmpty()) {
        // The name and the guide link have no line of their own: the form's message names them.
        if (hasControlCharacter(m_name))
            m_connectError = controlCharacterText(AccountField::name);
        else if (m3u() && hasControlCharacter(m_epg))
            m_connectError = controlCharacterText(AccountField::epg);
        // This also fails on a message left from before, so m_connectError must be cleared ahead
        // of validate(), as saveNow() does. No focus is requested here.
        if (!m_connectError.isEmpty())
            return false;
    }
    // Every field keeps its own message, but the focus goes to the first failing one, from link to
    // user name to password.
    if (!m_linkError.isEmpty())
        Q_EMIT focusRequested(QStringLiteral("setup.url"));
    else if (!m_userError.isEmpty())
        Q_EMIT focusRequested(QStringLiteral("setup.user"));
    else if (!m_passError.isEmpty())
        Q_EMIT focusRequested(QStringLiteral("setup.pass"));
    return m_linkError.isEmpty() && m_userError.isEmpty() && m_passError.isEmpty();
}

Profile TvSetupScreenModel::build() const {
    // Expects fields that passed validate(). A kept link goes in exactly as it was stored.
    const QString link = m3u() && linkKept() ? *m_keptLink : tvNormalizeServerUrl(m_url);
    QString name = m_name.trimmed();
    // A playlist link's "|" headers are no part of its address: the host comes from before them.
    if (name.isEmpty())
        name = tvServerHost(m3u() ? link.section(QLatin1Char('|'), 0, 0) : link);
    // An edit keeps its id, so the store meets the same account again. A new one gets an id chosen
    // against the profiles already there and the current time.
    QString id;
    if (m_profile) {
        id = m_profile->id();
    } else {
        const AppState *app = state();
        id = freeProfileId(app ? app->profiles().profiles() : QList<Profile>{}, Clock::nowMs());
    }
    if (m3u()) {
        // Control characters in a "|" header would end a request line.
        const auto [playlist, headers] = splitPipeHeaders(withCleanPipeValues(link));
        // A typed guide link wins over a kept one. With neither, the guide stays unset, so
        // clearing a visible field removes it from the account.
        std::optional<QString> guide;
        if (const QString typed = m_epg.trimmed(); !typed.isEmpty())
            guide = typed;
        else if (m_keptEpg && !m_keptEpg->trimmed().isEmpty())
            guide = m_keptEpg->trimmed();
        std::optional<QString> ua;
        if (headers.contains(QStringLiteral("User-Agent")))
            ua = headers.value(QStringLiteral("User-Agent"));
        else if (m_profile && m_profile->kind() == ProfileKind::m3u && m_profile->url() == playlist)
            ua = m_profile->ua();
        return Profile(id, name, playlist, QString(), QString(), ProfileKind::m3u, guide, ua);
    }
    // The password is taken untrimmed, unlike the user name, since blanks may belong to it. Of the
    // link only the server part is stored.
    const QString password = !m_pass.isEmpty() ? m_pass : m_keptPass.value_or(QString());
    return Profile(id, name, parseAccountLink(link).server, m_user.trimmed(), password, ProfileKind::xtream);
}

void TvSetupScreenModel::save() { saveNow(); }

// Gives true once the store has taken the profile, even if the page is gone by then. Only one
// check runs at a time; a second call returns false at once.
QCoro::Task<bool> TvSetupScreenModel::saveNow() {
    if (m_checking)
        co_return false;
    m_connectError.clear();
    const bool valid = validate();
    Q_EMIT formChanged();
    if (!valid)
        co_return false;
    // Both are fixed before the first wait, so later edits or the end of the model can't change
    // what is being saved.
    const bool adding = !m_profile;
    const Profile profile = build();

    // Back while the login runs stops the check instead of leaving.
    if (NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr; route && !m_guarded) {
        // One guard per model is enough: it stays on the route and lets pops through whenever no
        // login runs. It holds the model weakly because the route may outlive it.
        m_guarded = true;
        QPointer<TvSetupScreenModel> guard(this);
        route->addPopGuard([guard] {
            if (!guard || !guard->m_checkSource)
                return true;
            guard->abandonCheck(false);
            return false;
        });
    }

    m_checking = true;
    // Gives this check its number. If it starts as 1 and Back raises the counter to 2, its login
    // may still finish, but 1 no longer equals 2 and the result is dropped.
    const int generation = ++m_generation;
    // This local share keeps the source alive until the coroutine ends, even after abandonCheck()
    // or the destructor has taken the member's share away.
    std::shared_ptr<IptvSource> source(apiFactory(profile));
    m_checkSource = source;
    Q_EMIT formChanged();
    QPointer<TvSetupScreenModel> self(this);
    // `self` is tested first, so no member is read once the model is gone.
    const auto current = [&] { return self && !self->m_closed && self->m_generation == generation; };

    std::optional<QString> failure;
    bool saved = false;
    try {
        co_await source->login();
        // For an abandoned check or a destroyed model nothing is written, although the login
        // succeeded.
        if (current()) {
            // From here on the check can no longer be abandoned: the save runs to its end.
            if (m_checkSource == source)
                m_checkSource.reset();
            AppState *app = state();
            // A SecureStoreWrite that holds something is an error. Starting with one makes a
            // missing app state end in the same message as a failed write.
            SecureStoreWrite written = SecureStoreError{QStringLiteral("not_loaded"), {}};
            if (app)
                written = co_await app->profiles().upsert(profile);
            if (written) {
                failure = storeFailure();
            } else {
                saved = true;
                if (adding)
                    Analytics::instance()->playlistAdded(playlistSourceOf(profile), std::nullopt, profile.id());
                const std::optional<Profile> active = app ? app->active() : std::nullopt;
                // A new account is opened, and so is an edited one that is active or finds none
                // active, so that its new data takes effect. An edit of some other account leaves
                // the running one alone and just reports true to whoever opened the form.
                if (adding || !active || active->id() == profile.id()) {
                    if (app)
                        co_await app->openProfile(profile);
                    // The model or its page may have gone while the profile was opening, so both
                    // are checked again before the stack is cut back.
                    if (self && self->shown()) {
                        // The TV home is the first page: everything above it goes.
                        if (Navigator *nav = Navigator::of(self->m_view); nav && nav->depth() > 0)
                            nav->popUntil(nav->routeAt(0));
                    }
                } else if (self) {
                    self->leave(QVariant(true));
                }
            }
        }
    } catch (...) {
        failure = friendlyError(std::current_exception(), UiLanguage::instance()->l10n());
    }
    // A failure of an abandoned check ends here unseen, including one caused by closing its
    // source.
    if (failure && current()) {
        m_connectError = *failure;
        Q_EMIT formChanged();
        Q_EMIT focusRequested(QStringLiteral("setup.save"));
    }
    // The app state opens a source of its own: the check's goes in every case.
    source->close();
    // A newer check may have put its own source here by now, and that one must stay.
    if (self && self->m_checkSource == source)
        self->m_checkSource.reset();
    // An abandoned check has had m_checking cleared already, and a newer check may have raised it
    // again, so only the current one may lower it.
    if (current() && self->shown()) {
        m_checking = false;
        Q_EMIT formChanged();
    }
    co_return saved;
}

// Works only while the login runs: saveNow() empties m_checkSource before it writes, and from then
// on this returns at once.
void TvSetupScreenModel::abandonCheck(bool leaving) {
    if (!m_checkSource)
        return;
    // The counter goes up and the source is taken out before anything else, so the late result is
    // ignored and the pop guard lets leave() through.
    ++m_generation;
    std::shared_ptr<IptvSource> source = std::move(m_checkSource);
    source->close();
    m_checking = false;
    Q_EMIT formChanged();
    NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr;
    // When asked to leave, the page closes without a result; on the first route it stays open like
    // an ordinary stop, with the focus back on the save button.
    if (leaving && route && !route->isFirst())
        leave(QVariant());
    else
        Q_EMIT focusRequested(QStringLiteral("setup.save"));
}

void TvSetupScreenModel::showLink() { showLinkNow(); }

QCoro::Task<> TvSetupScreenModel::showLinkNow() {
    if (!m_keptLink)
        co_return;
    QPointer<TvSetupScreenModel> self(this);
    const bool ok = co_await tvAskAdultPin(
        m_view, tr2(QStringLiteral("Enter the adult content PIN to show the link."),
                    QString::fromUtf8("Bağlantıyı göstermek için yetişkin içerik PIN'ini girin.")),
        false);
    // During the prompt the page may have closed, or another profile or an earlier prompt may have
    // emptied the kept link.
    if (!self || !ok || !shown() || !m_keptLink)
        co_return;
    const QString link = *m_keptLink;
    const std::optional<QString> guide = m_keptEpg;
    // From here the link and guide are ordinary field text, and a later save reads them from the
    // fields.
    m_keptLink.reset();
    m_keptEpg.reset();
    // Text typed while the prompt was open is not overwritten, and the same goes for the guide
    // below.
    if (tvNormalizeServerUrl(m_url).isEmpty())
        m_url = link;
    if (guide && m_epg.trimmed().isEmpty())
        m_epg = *guide;
    m_lastLinkKept = linkKept();
    Q_EMIT formChanged();
    Q_EMIT focusRequested(QStringLiteral("setup.url"));
}

void TvSetupScreenModel::toggleShowPass() { toggleShowPassNow(); }

QCoro::Task<> TvSetupScreenModel::toggleShowPassNow() {
    // The PIN is needed only to reveal a kept password; hiding one never asks.
    if (!m_showPass && m_keptPass && m_pass.isEmpty()) {
        QPointer<TvSetupScreenModel> self(this);
        const bool ok = co_await tvAskAdultPin(
            m_view, tr2(QStringLiteral("Enter the adult content PIN to show the password."),
                        QString::fromUtf8("Şifreyi göstermek için yetişkin içerik PIN'ini girin.")),
            false);
        if (!self || !ok || !shown() || !m_keptPass)
            co_return;
        // Once revealed, the password lives in the field alone, so the next toggles need no PIN
        // until the form is reset.
        m_pass = *m_keptPass;
        m_keptPass.reset();
    }
    // A password the user typed shows and hides without a PIN.
    m_showPass = !m_showPass;
    Q_EMIT formChanged();
}

void TvSetupScreenModel::setupWithPhone() {
    // The phone setup takes this screen's place: Back from it does not come here.
    tvReplaceWithPhoneSetup(m_view);
}

}  // namespace vexo
