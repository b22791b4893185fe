// Keeps a screen subscribed to the user data of whichever IPTV account is active: it binds to the
// active user store, listens to the change counters the screen names, and binds again exactly
// when the active profile or its user store changes.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexo {

class AppState;
class ShellContext;
class UserStore;

class AccountBound : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // The user-store counters to follow: "lists", "history", "lang", "ratings", "follows".
    Q_PROPERTY(QStringList listens READ listens WRITE setListens NOTIFY listensChanged)
    // Whether the screen is shown; a screen that is not gets no rebuilds or account resets.
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY mountedChanged)
    Q_PROPERTY(QObject *userStore READ userStoreObject NOTIFY accountChanged)
    Q_PROPERTY(QString accountId READ accountIdText NOTIFY accountChanged)
public:
    using Listenable = void (UserStore::*)();

    // The process-wide app state unless one is given.
    explicit AccountBound(AppState *app = nullptr, QObject *parent = nullptr);
    ~AccountBound() override;

    // Subscribes to the app state and binds; QML does it when the component is complete.
    void start();
    // Unsubscribes and unbinds; the destructor does it too.
    void stop();

    const QStringList &listens() const { return m_listens; }
    void setListens(const QStringList &names);
    bool mounted() const { return m_mounted; }
    void setMounted(bool on);

    UserStore *userStore() const;
    const std::optional<QString> &accountId() const { return m_accountId; }
    int listenableCount() const { return int(m_links.size()); }

    // The change counters of the store the screen shows; by default those named by `listens`.
    virtual QList<Listenable> accountListenables(UserStore &store);
    // One of them changed: by default a rebuild while the screen is shown.
    virtual void onAccountData();
    // The account changed under the screen: nothing by default (detail pages leave).
    virtual void onAccountChanged() {}

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void listensChanged();
    void mountedChanged();
    // After a rebind while shown; a rebuild follows.
    void accountChanged();
    // The screen should draw again.
    void rebuild();

private:
    void bind();
    void unbind();
    void onApp();
    QObject *userStoreObject() const;
    QString accountIdText() const { return m_accountId.value_or(QString()); }

    QPointer<AppState> m_app;
    QPointer<UserStore> m_store;
    std::optional<QString> m_accountId;
    QList<QMetaObject::Connection> m_links;
    QList<QMetaObject::Connection> m_appLinks;
    QStringList m_listens;
    bool m_mounted = true;
    bool m_started = false;
};

// After the current frame removes the caller's page when it is still active and not the first.
void leaveRouteOf(ShellContext &ctx);

}  // namespace vexo
