// The IPTV account editor: an Xtream Codes server or an M3U link. It reads pasted links and
// fills the form from them, keeps stored secrets hidden behind the adult PIN, logs in through
// the real source before anything is saved, and closes its page with the saved profile.
#pragma once

#include "data/m3u/playlist_links.h"  // withCleanPipeValues
#include "data/stores/profile.h"
#include "ui/accounts/account_env.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class IptvSource;
class ProfileStore;

// A failure text without the advice to fall back from https to plain http.
QString withoutPlainHttpAdvice(const QString &text);
// The address names no scheme: it is used over plain http.
bool lacksScheme(const QString &address);
// "p" and the milliseconds since the epoch.
QString newProfileId();

class ProfileEditModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY formChanged)
    Q_PROPERTY(bool m3u READ isM3u NOTIFY formChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY formChanged)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY formChanged)
    Q_PROPERTY(QString pass READ pass WRITE setPass NOTIFY formChanged)
    Q_PROPERTY(QString epg READ epg WRITE setEpg NOTIFY formChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged)
    Q_PROPERTY(bool obscure READ obscure NOTIFY formChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY formChanged)
    Q_PROPERTY(bool linkKept READ linkKept NOTIFY formChanged)
    Q_PROPERTY(bool passKeptNote READ passKeptNote NOTIFY formChanged)
    Q_PROPERTY(bool epgKeptNote READ epgKeptNote NOTIFY formChanged)
    Q_PROPERTY(bool linkIsPlaylist READ linkIsPlaylist NOTIFY formChanged)
    Q_PROPERTY(bool fromLink READ fromLink NOTIFY formChanged)
    Q_PROPERTY(bool plainHttp READ plainHttp NOTIFY formChanged)
    Q_PROPERTY(QString error READ error NOTIFY formChanged)
    Q_PROPERTY(QString urlError READ urlError NOTIFY formChanged)
    Q_PROPERTY(QString userError READ userError NOTIFY formChanged)
    Q_PROPERTY(QString passError READ passError NOTIFY formChanged)
public:
    using SourceFactory = std::function<std::unique_ptr<IptvSource>(const Profile &)>;
    // The source a profile logs in with: the real one of its kind unless a test says otherwise.
    static SourceFactory apiFactory;

    explicit ProfileEditModel(QObject *parent = nullptr);
    ~ProfileEditModel() override;

    // The profile to edit (none: a new account); resets the form.
    void setProfile(std::optional<Profile> profile);
    Q_INVOKABLE void setProfileValue(const QVariant &profile);
    const std::optional<Profile> &profile() const { return m_profile; }
    // Tests bring their own surroundings and store; by default the view's window and the app's.
    void setEnv(AccountEnvPtr env) { m_env = std::move(env); }
    void setStore(ProfileStore *store) { m_store = store; }

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);

    bool editing() const { return m_profile.has_value(); }
    ProfileKind kind() const { return m_kind; }
    bool isM3u() const { return m_kind == ProfileKind::m3u; }
    QString url() const { return m_url; }
    void setUrl(const QString &text);  // the address field's change
    QString user() const { return m_user; }
    void setUser(const QString &text);
    QString pass() const { return m_pass; }
    void setPass(const QString &text);
    QString epg() const { return m_epg; }
    void setEpg(const QString &text);
    QString name() const { return m_name; }
    void setName(const QString &text);
    bool obscure() const { return m_obscure; }
    bool busy() const { return m_busy; }
    bool linkKept() const { return m_keptLink && m_url.trimmed().isEmpty(); }
    bool passKeptNote() const { return m_keptPass && m_pass.isEmpty(); }
    bool epgKeptNote() const { return m_keptEpg && m_epg.trimmed().isEmpty(); }
    bool linkIsPlaylist() const { return m_linkIsPlaylist; }
    bool fromLink() const { return m_fromLink; }
    bool plainHttp() const;
    QString error() const { return m_error; }
    QString urlError() const { return m_urlError; }
    QString userError() const { return m_userError; }
    QString passError() const { return m_passError; }
    bool autoKind() const;

    Q_INVOKABLE void pickKind(bool m3u);
    Q_INVOKABLE void applyLink();
    Q_INVOKABLE void urlFocusLost();
    Q_INVOKABLE void toggleObscure();
    Q_INVOKABLE void showLink();
    Q_INVOKABLE void save();
    // The running save, for tests that wait for it.
    QCoro::Task<std::optional<Profile>> saveNow();
    QCoro::Task<> toggleObscureNow();
    QCoro::Task<> showLinkNow();

Q_SIGNALS:
    void viewChanged();
    void formChanged();
    // The profile was saved (the page closes with it).
    void saved(const QVariant &profile);

private:
    AccountEnvPtr env();
    ProfileStore *store() const;
    void resetForm();
    bool validate();
    Profile build(const QString &id) const;

    QPointer<QQuickItem> m_view;
    AccountEnvPtr m_env;
    ProfileStore *m_store = nullptr;
    std::optional<Profile> m_profile;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    ProfileKind m_kind = ProfileKind::xtream;
    std::optional<QString> m_keptPass, m_keptLink, m_keptEpg;
    QString m_url, m_user, m_pass, m_epg, m_name;
    bool m_kindPicked = false;
    bool m_linkIsPlaylist = false;
    QString m_lastUrlText;
    bool m_obscure = true;
    bool m_busy = false;
    bool m_fromLink = false;
    QString m_error, m_urlError, m_userError, m_passError;
};

}  // namespace vexo
