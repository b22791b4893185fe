// The TV's account form: an Xtream Codes server or an M3U link with a guide, typed field by field
// with the remote. The form says what is wrong before anything is sent, logs in through a fresh
// source before saving, and keeps stored passwords and links behind the adult PIN.
#pragma once

#include "data/stores/profile.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AppState;
class IptvSource;

// Trimmed, with a doubled scheme ("http://https://…") collapsed to the last one.
QString tvNormalizeServerUrl(const QString &text);
// The host of a server address ("http://" assumed when it names no scheme); empty when none.
QString tvServerHost(const QString &text);

// Opens the account form over the context's page: a new account without a profile. Completes
// when the form closes (true: an edited account that is not the active one was saved).
QCoro::Task<bool> tvOpenSetup(QQuickItem *context, std::optional<Profile> profile = std::nullopt);

// QML singleton `TvSetup`: the same for the TV's pages.
class TvSetupOpener : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvSetup)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void open(QQuickItem *context, const QVariant &profile = QVariant());
    // The form for the open account (a new one when none is open).
    Q_INVOKABLE void openActive(QQuickItem *context);
};

class TvSetupScreenModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvSetupScreenModel)
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QVariant profile READ profileValue WRITE setProfileValue NOTIFY formChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY formChanged)
    Q_PROPERTY(bool m3u READ m3u NOTIFY formChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY formChanged)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY formChanged)
    Q_PROPERTY(QString pass READ pass WRITE setPass NOTIFY formChanged)
    Q_PROPERTY(QString epg READ epg WRITE setEpg NOTIFY formChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged)
    Q_PROPERTY(bool linkKept READ linkKept NOTIFY formChanged)
    Q_PROPERTY(bool passKept READ passKept NOTIFY formChanged)
    Q_PROPERTY(bool epgKept READ epgKept NOTIFY formChanged)
    Q_PROPERTY(bool showPass READ showPass NOTIFY formChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY formChanged)
    Q_PROPERTY(QString linkError READ linkError NOTIFY formChanged)
    Q_PROPERTY(QString userError READ userError NOTIFY formChanged)
    Q_PROPERTY(QString passError READ passError NOTIFY formChanged)
    Q_PROPERTY(QString connectError READ connectError NOTIFY formChanged)
    Q_PROPERTY(QString serverExample READ serverExample CONSTANT)
    Q_PROPERTY(QString playlistExample READ playlistExample CONSTANT)
public:
    using SourceFactory = std::function<std::unique_ptr<IptvSource>(const Profile &)>;
    // The source a login check runs on: the real one of the profile's kind unless a test says otherwise.
    static SourceFactory apiFactory;

    explicit TvSetupScreenModel(QObject *parent = nullptr);
    ~TvSetupScreenModel() override;

    // The profile to edit (none: a new account); resets the form.
    void setProfile(std::optional<Profile> profile);
    QVariant profileValue() const;
    void setProfileValue(const QVariant &value);
    // Tests bring their own app state; by default the app's.
    void setState(AppState *state);

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);

    bool editing() const { return m_profile.has_value(); }
    bool m3u() const { return m_kind == ProfileKind::m3u; }
    ProfileKind kind() const { return m_kind; }
    QString url() const { return m_url; }
    void setUrl(const QString &text);
    QString user() const { return m_user; }
    void setUser(const QString &text);
    QString pass() const { return m_pass; }
    void setPass(const QString &text);
    QString epg() const { return m_epg; }
    void setEpg(const QString &text);
    QString name() const { return m_name; }
    void setName(const QString &text);
    bool linkKept() const;
    bool passKept() const { return m_keptPass.has_value() && m_pass.isEmpty(); }
    bool epgKept() const { return m_keptEpg.has_value(); }
    bool showPass() const { return m_showPass; }
    bool checking() const { return m_checking; }
    QString linkError() const { return m_linkError; }
    QString userError() const { return m_userError; }
    QString passError() const { return m_passError; }
    QString connectError() const { return m_connectError; }
    static QString serverExample();
    static QString playlistExample();

    // The link field was submitted: the type and the credentials it carries, then the next field.
    Q_INVOKABLE void submitUrl();
    Q_INVOKABLE void pickKind(bool m3u);
    Q_INVOKABLE void save();
    // Back while checking stops the check and keeps the form; Cancel (leave) also leaves.
    Q_INVOKABLE void abandonCheck(bool leave = false);
    Q_INVOKABLE void showLink();
    Q_INVOKABLE void toggleShowPass();
    Q_INVOKABLE void setupWithPhone();

    // The running save, for tests that wait for it; true when the account was saved.
    QCoro::Task<bool> saveNow();
    QCoro::Task<> showLinkNow();
    QCoro::Task<> toggleShowPassNow();
    bool validate();
    Profile build() const;

Q_SIGNALS:
    void viewChanged();
    void formChanged();
    // The screen moves the focus to one of its nodes ("setup.url", "setup.user", "setup.pass",
    // "setup.epg", "setup.name", "setup.save").
    void focusRequested(const QString &node);

private:
    AppState *state() const;
    void resetForm();
    void kindFromUrl();
    void takeCredentialsFromUrl();
    void noteLinkKept();
    bool shown() const;
    void leave(const QVariant &result);

    QPointer<QQuickItem> m_view;
    QPointer<AppState> m_state;
    std::optional<Profile> m_profile;
    ProfileKind m_kind = ProfileKind::xtream;
    bool m_kindPicked = false;
    QString m_url, m_user, m_pass, m_epg, m_name;
    std::optional<QString> m_keptLink, m_keptPass, m_keptEpg;
    bool m_showPass = false;
    bool m_checking = false;
    int m_generation = 0;
    std::shared_ptr<IptvSource> m_checkSource;
    QString m_linkError, m_userError, m_passError, m_connectError;
    bool m_lastLinkKept = false;
    bool m_closed = false;
    bool m_guarded = false;
    bool m_hadView = false;
};

}  // namespace vexo
