/*
 * Runs the account form from loading a profile to a checked, stored result. Loading splits stored
 * secrets from visible fields: with an adult PIN set they go to the kept values, and the fields
 * stay blank until the PIN is given or new text is typed. Address changes pass through
 * applyLink(), which picks the account kind and spreads a pasted link over the fields. Saving runs
 * applyLink(), validate() and build() in that order, then logs in, and writes to the store only
 * after the login succeeds. Coroutines check after a wait that the model still exists before
 * touching it.
 */
#include "ui/accounts/profile_edit_model.h"

#include "analytics/analytics.h"
#include "core/clock.h"
#include "data/errors.h"
#include "data/iptv_source.h"
#include "data/m3u/m3u_parser.h"
#include "data/m3u/playlist_links.h"
#include "data/stores/account_fields.h"
#include "data/stores/profile_store.h"
#include "data/xtream/account_links.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"

#include <QUrl>

namespace vexo {

ProfileEditModel::SourceFactory ProfileEditModel::apiFactory = [](const Profile &p) { return sourceFor(p); };

namespace {

QString required() { return tr2(QStringLiteral("Required"), QStringLiteral("Zorunlu alan")); }

QString req(const QString &text) { return text.trimmed().isEmpty() ? required() : QString(); }

// The port and path are dropped. QUrl finds no host in plain text such as "myserver", and the
// fallback is returned then.
QString hostOr(const QString &address, const QString &fallback) {
    const QString host = QUrl(address).host();
    return host.isEmpty() ? fallback : host;
}

QString storeFailureText(const SecureStoreError &) {
    return tr2(QStringLiteral("Couldn't save the account: the system's secure storage can't be reached. "
                              "Unlock the keyring and try again."),
               QString::fromUtf8("Hesap kaydedilemedi: sistemin güvenli deposuna ulaşılamıyor. "
                                 "Anahtarlığın kilidini açıp yeniden deneyin."));
}

}  // namespace

QString withoutPlainHttpAdvice(const QString &text) {
    static const QString en = QStringLiteral(", or try http:// instead of https://");
    static const QString tr = QString::fromUtf8(" ya da https:// yerine http:// deneyin");
    QString out = text;
    out.replace(en, QString());
    out.replace(tr, QString());
    return out;
}

bool lacksScheme(const QString &address) {
    const QString a = address.trimmed();
    // Only "://" counts as a scheme, so "host:8080" lacks one. Blank text answers false, which
    // keeps the plain-http note off an empty form.
    return !a.isEmpty() && !a.contains(QLatin1String("://"));
}

QString newProfileId() { return QStringLiteral("p") + QString::number(Clock::nowMs()); }

ProfileEditModel::ProfileEditModel(QObject *parent) : QObject(parent) {}

ProfileEditModel::~ProfileEditModel() { *m_alive = false; }

void ProfileEditModel::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

AccountEnvPtr ProfileEditModel::env() {
    if (!m_env)
        m_env = windowAccountEnv(m_view);
    return m_env;
}

// A store set from outside wins, then the app of the environment, then the global app. Null means
// that settings are not there yet, and saveNow() reports that as a failed write.
ProfileStore *ProfileEditModel::store() const {
    if (m_store)
        return m_store;
    AppState *app = m_env ? m_env->app() : AppState::instance();
    return app && app->hasSettings() ? &app->profiles() : nullptr;
}

void ProfileEditModel::setProfile(std::optional<Profile> profile) {
    m_profile = std::move(profile);
    resetForm();
    Q_EMIT formChanged();
}

void ProfileEditModel::setProfileValue(const QVariant &profile) {
    if (profile.canConvert<Profile>())
        setProfile(profile.value<Profile>());
    else
        setProfile(std::nullopt);
}

// Emits nothing itself; the caller sends formChanged. It reads m_env without creating one, so an
// environment set after the profile has no say in which secrets are kept back.
void ProfileEditModel::resetForm() {
    AdultLock *lock = m_env ? m_env->adultLock() : AdultLock::instance();
    const bool pin = lock && lock->hasPin();
    const std::optional<Profile> &p = m_profile;
    m_kind = p ? p->kind() : ProfileKind::xtream;
    m_keptPass.reset();
    m_keptLink.reset();
    m_keptEpg.reset();
    // A secret sits either in its kept value or in its field, not both. With a PIN, a stored "abc"
    // goes to m_keptPass and m_pass stays empty; without one it is the other way round.
    if (p && pin && !p->password().isEmpty())
        m_keptPass = p->password();
    if (p && pin && p->kind() == ProfileKind::m3u && !p->url().trimmed().isEmpty())
        m_keptLink = p->url();
    // The guide link is held back only together with the playlist link, and only if it shows the
    // profile's secret. Otherwise it stays visible.
    if (m_keptLink && p->epg() && AdultLock::showsSecretOf(*p, *p->epg()))
        m_keptEpg = *p->epg();
    if (!p || p->kind() == ProfileKind::xtream)
        m_url = p ? parseAccountLink(p->url()).server : QString();
    else
        m_url = m_keptLink ? QString() : p->url();
    m_user = p ? p->username() : QString();
    m_pass = p && !m_keptPass ? p->password() : QString();
    m_epg = p && p->epg() && !m_keptEpg ? *p->epg() : QString();
    m_name = p ? p->name() : QString();
    m_kindPicked = false;
    m_linkIsPlaylist = false;
    // The loaded address is the baseline for spotting a paste: after 30 stored characters, typing
    // one more gives 31, which is not above 36.
    m_lastUrlText = m_url;
    m_obscure = true;
    m_busy = false;
    m_fromLink = false;
    m_error.clear();
    m_urlError.clear();
    m_userError.clear();
    m_passError.clear();
}

// The kind follows the link only until the user picks one, and not while the stored link is
// hidden. For an existing profile the address must also differ from the stored one, so opening an
// account does not reclassify it.
bool ProfileEditModel::autoKind() const {
    if (m_kindPicked || linkKept())
        return false;
    if (!m_profile)
        return true;
    return m_url.trimmed() != m_profile->url();
}

bool ProfileEditModel::plainHttp() const { return !linkKept() && lacksScheme(m_url); }

void ProfileEditModel::setUrl(const QString &text) {
    if (text == m_url)
        return;
    const qsizetype before = m_lastUrlText.size();
    m_url = text;
    m_lastUrlText = text;
    m_error.clear();
    Q_EMIT formChanged();
    // A paste or an autofill: a plain keystroke never classifies.
    if (text.size() > before + 6)
        applyLink();
}

void ProfileEditModel::setUser(const QString &text) {
    if (text == m_user)
        return;
    m_user = text;
    Q_EMIT formChanged();
}

void ProfileEditModel::setPass(const QString &text) {
    if (text == m_pass)
        return;
    m_pass = text;
    Q_EMIT formChanged();
}

void ProfileEditModel::setEpg(const QString &text) {
    if (text == m_epg)
        return;
    m_epg = text;
    Q_EMIT formChanged();
}

void ProfileEditModel::setName(const QString &text) {
    if (text == m_name)
        return;
    m_name = text;
    Q_EMIT formChanged();
}

void ProfileEditModel::pickKind(bool m3u) {
    m_kind = m3u ? ProfileKind::m3u : ProfileKind::xtream;
    // From here on autoKind() answers false, so links no longer change the kind until the form is
    // reset.
    m_kindPicked = true;
    m_linkIsPlaylist = false;
    m_error.clear();
    Q_EMIT formChanged();
}

void ProfileEditModel::applyLink() {
    // Empty means undecided, either because detection is off or because the link does not tell;
    // the present kind then stays.
    std::optional<bool> playlist;
    if (autoKind())
        playlist = isM3uAccountLink(m_url);
    bool changed = false;
    if (playlist) {
        const ProfileKind wanted = *playlist ? ProfileKind::m3u : ProfileKind::xtream;
        if (m_kind != wanted || m_linkIsPlaylist != *playlist) {
            m_kind = wanted;
            m_linkIsPlaylist = *playlist;
            changed = true;
        }
    }
    if (m_kind == ProfileKind::m3u) {
        // A playlist link stays as typed, "|" headers and all.
        m_lastUrlText = m_url;
        if (changed)
            Q_EMIT formChanged();
        return;
    }
    const ParsedAccountLink parsed = parseAccountLink(m_url);
    // Only the server part stays in the field. An empty parse result leaves the typed text alone
    // instead of wiping it.
    if (!parsed.server.isEmpty() && parsed.server != m_url.trimmed()) {
        m_url = parsed.server;
        changed = true;
    }
    // Credentials in the link overwrite whatever the two fields held.
    if (parsed.hasCredentials()) {
        m_user = *parsed.username;
        m_pass = *parsed.password;
        m_fromLink = true;
        changed = true;
    }
    m_lastUrlText = m_url;
    if (changed)
        Q_EMIT formChanged();
}

void ProfileEditModel::urlFocusLost() {
    // Losing focus can be a result of the page closing, and the form is left alone then. With no
    // view set there is no page to ask about.
    if (!m_view || env()->mounted())
        applyLink();
}

// QCoro tasks start at once and run on after their handle is dropped, so QML gets no result to
// wait for.
void ProfileEditModel::toggleObscure() { toggleObscureNow(); }

QCoro::Task<> ProfileEditModel::toggleObscureNow() {
    // The PIN is asked only to reveal a stored password. One typed into the field toggles freely,
    // and so does a stored one after its first reveal, since it has moved into the field by then.
    if (m_obscure && m_keptPass && m_pass.isEmpty()) {
        AccountEnvPtr e = env();
        QPointer<ProfileEditModel> self(this);
        const bool ok = co_await e->askPin(
            tr2(QStringLiteral("Enter the adult content PIN to show the password."),
                QString::fromUtf8("Şifreyi göstermek için yetişkin içerik PIN'ini girin.")));
        // While the question was open the model may have been destroyed, the page closed or
        // another profile loaded, so the state is checked again. The model pointer has to come
        // first, as the last test reads a member.
        if (!self || !ok || !e->mounted() || !m_keptPass)
            co_return;
        m_pass = *m_keptPass;
        m_keptPass.reset();
    }
    m_obscure = !m_obscure;
    Q_EMIT formChanged();
}

void ProfileEditModel::showLink() { showLinkNow(); }

QCoro::Task<> ProfileEditModel::showLinkNow() {
    if (!m_keptLink)
        co_return;
    AccountEnvPtr e = env();
    QPointer<ProfileEditModel> self(this);
    const bool ok = co_await e->askPin(tr2(QStringLiteral("Enter the adult content PIN to show the link."),
                                           QString::fromUtf8("Bağlantıyı göstermek için yetişkin içerik PIN'ini girin.")));
    if (!self || !ok || !e->mounted() || !m_keptLink)
        co_return;
    // Copied out before the kept values are cleared. One PIN answer releases both the link and its
    // guide.
    const QString link = *m_keptLink;
    const std::optional<QString> guide = m_keptEpg;
    m_keptLink.reset();
    m_keptEpg.reset();
    // Text typed while the question was open wins over the stored link, and the same goes for the
    // guide below.
    if (m_url.trimmed().isEmpty()) {
        m_url = link;
        m_lastUrlText = link;
    }
    if (guide && m_epg.trimmed().isEmpty())
        m_epg = *guide;
    Q_EMIT formChanged();
}

bool ProfileEditModel::validate() {
    // A blank field is accepted where a kept secret stands behind it, as build() will use that
    // one.
    m_urlError = (isM3u() && m_keptLink && m_url.trimmed().isEmpty()) ? QString() : req(m_url);
    m_userError = isM3u() ? QString() : req(m_user);
    m_passError = isM3u() || (m_keptPass && m_pass.isEmpty()) ? QString() : req(m_pass);
    // A line break or another control character would reach request lines and headers (a
    // pasted "User-Agent=x%0D%0AHost: ..." in the link): refused at its field.
    if (m_urlError.isEmpty() && linkHoldsControlCharacter(m_url))
        m_urlError = controlCharacterText();
    if (m_userError.isEmpty() && !isM3u() && hasControlCharacter(m_user))
        m_userError = controlCharacterText();
    if (m_passError.isEmpty() && !isM3u() && hasControlCharacter(m_pass))
        m_passError = controlCharacterText();
    // Checked after all three fields, so the user sees every field error at once.
    if (!m_urlError.isEmpty() || !m_userError.isEmpty() || !m_passError.isEmpty())
        return false;
    // The name and the guide link have no line of their own under the field.
    if (hasControlCharacter(m_name)) {
        m_error = controlCharacterText(AccountField::name);
        return false;
    }
    if (isM3u() && hasControlCharacter(m_epg)) {
        m_error = controlCharacterText(AccountField::epg);
        return false;
    }
    return true;
}

// Expects a form that passed validate(). It changes no member, so a failed login leaves the form
// as typed.
Profile ProfileEditModel::build(const QString &id) const {
    const QString address = m_url.trimmed();
    const QString name = m_name.trimmed();
    Profile made;
    if (isM3u()) {
        const QString link = linkKept() ? *m_keptLink : address;
        // Headers written after "|" are split off, so the stored address is the bare link.
        const auto [linkUrl, headers] = splitPipeHeaders(withCleanPipeValues(link));
        std::optional<QString> guide;
        if (const QString typed = m_epg.trimmed(); !typed.isEmpty())
            guide = typed;
        else if (m_keptEpg && !m_keptEpg->trimmed().isEmpty())
            guide = m_keptEpg->trimmed();
        std::optional<QString> ua;
        // An agent named in the link wins. Without one the stored agent carries over only while
        // the link is unchanged, so a new playlist does not inherit it.
        if (headers.contains(QStringLiteral("User-Agent")))
            ua = headers.value(QStringLiteral("User-Agent"));
        else if (m_profile && m_profile->kind() == ProfileKind::m3u && m_profile->url() == linkUrl)
            ua = m_profile->ua();
        made = Profile(id, name, linkUrl, QString(), QString(), ProfileKind::m3u, guide, ua);
        if (name.isEmpty())
            made = made.copyWith(hostOr(made.playlistUrl(), made.url()));
    } else {
        // The password is used untrimmed, unlike the address and user name, because spaces may
        // belong to it. A typed password replaces the kept one.
        const QString password = !m_pass.isEmpty() ? m_pass : m_keptPass.value_or(QString());
        made = Profile(id, name, address, m_user.trimmed(), password, ProfileKind::xtream);
        if (name.isEmpty())
            made = made.copyWith(hostOr(made.base(), made.url()));
    }
    return made;
}

void ProfileEditModel::save() { saveNow(); }

QCoro::Task<std::optional<Profile>> ProfileEditModel::saveNow() {
    if (m_busy)
        co_return std::nullopt;
    // The address field may still have focus and hold an unsplit link, so it is read before
    // validation.
    applyLink();
    if (!validate()) {
        Q_EMIT formChanged();
        co_return std::nullopt;
    }
    // Set only after validation, so a refused form can be saved again at once. While it is set,
    // further calls return with nothing.
    m_busy = true;
    m_error.clear();
    Q_EMIT formChanged();

    const bool isNew = !m_profile;
    // Built before the first wait: edits made during the login do not reach the stored profile. An
    // edited account keeps its id.
    const Profile profile = build(isNew ? newProfileId() : m_profile->id());
    AccountEnvPtr e = env();
    ProfileStore *profiles = store();
    // Until this pointer is tested below, the code uses locals only, since the model may go away
    // during the login or the write. The save itself still runs to its end then.
    QPointer<ProfileEditModel> self(this);
    std::shared_ptr<IptvSource> source(apiFactory(profile));

    std::optional<QString> failure;
    try {
        co_await source->login();
    } catch (...) {
        failure = withoutPlainHttpAdvice(friendlyError(std::current_exception(), UiLanguage::instance()->l10n()));
    }
    std::optional<Profile> stored;
    if (!failure) {
        // A set value is an error and an empty one is success. Starting with an error makes a
        // missing store count as a failed write.
        SecureStoreWrite written = SecureStoreError{QStringLiteral("not_loaded"), {}};
        if (profiles)
            written = co_await profiles->upsert(profile);
        if (written)
            failure = storeFailureText(*written);
        else
            stored = profile;
        if (stored && isNew)
            Analytics::instance()->playlistAdded(playlistSourceOf(profile), std::nullopt, profile.id());
    }
    // Reached after a failed login too, because the exception was turned into text above.
    source->close();
    if (!self)
        co_return stored;
    m_busy = false;
    if (failure)
        m_error = *failure;
    Q_EMIT formChanged();
    // On failure the page stays open with the error. If the page has closed meanwhile, the profile
    // remains stored but nothing is announced or closed.
    if (stored && e->mounted()) {
        const QVariant value = QVariant::fromValue(*stored);
        Q_EMIT saved(value);
        e->close(value);
    }
    co_return stored;
}

}  // namespace vexo
