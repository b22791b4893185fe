// The TV's sign-in to a server the network scan found: only a user name and a password; the
// backend finds port, folder and share, saves the server and, for an SMB server with several
// shares, offers them. Closes with the saved connection.
#pragma once

#include "features/media/tv_media_backend.h"
#include "tv/media/tv_server_page.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace vexo {

// Opens the page over the context's page and waits: the saved connection, or none.
QCoro::Task<std::optional<TvServerConnection>> tvOpenServerSignIn(QQuickItem *context, TvMediaBackend *backend,
                                                                  TvDiscoveredServer server);

class TvServerSignInScreenModel : public TvServerPage {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvServerSignInScreenModel)
    Q_PROPERTY(QObject *backend READ backendObject WRITE setBackendObject NOTIFY formChanged)
    Q_PROPERTY(QVariant server READ serverValue WRITE setServerValue NOTIFY formChanged)
    Q_PROPERTY(QString title READ title NOTIFY formChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY formChanged)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY formChanged)
    Q_PROPERTY(QString pass READ pass WRITE setPass NOTIFY formChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY formChanged)
    Q_PROPERTY(QString message READ message NOTIFY formChanged)
    Q_PROPERTY(QStringList shares READ shares NOTIFY formChanged)
public:
    explicit TvServerSignInScreenModel(QObject *parent = nullptr);
    ~TvServerSignInScreenModel() override;

    static QString messageOf(TvSignInFailure failure, TvServerKind kind);

    QObject *backendObject() const { return m_backend; }
    void setBackendObject(QObject *backend);
    void setBackend(TvMediaBackend *backend) { setBackendObject(backend); }
    QVariant serverValue() const { return QVariant::fromValue(m_server); }
    void setServerValue(const QVariant &value);
    void setServer(TvDiscoveredServer server);
    QString title() const { return m_server.name; }
    QString caption() const;
    QString user() const { return m_user; }
    void setUser(const QString &text);
    QString pass() const { return m_pass; }
    void setPass(const QString &text);
    bool busy() const { return m_busy; }
    QString message() const { return m_message; }
    QStringList shares() const { return m_shares; }

    // "Sign in and add" (no share) or a share button.
    Q_INVOKABLE void signIn(const QString &share = QString());
    // The same, for tests that wait for it; the saved connection when the page closed with it.
    QCoro::Task<std::optional<TvServerConnection>> signInNow(std::optional<QString> share = std::nullopt);

Q_SIGNALS:
    void formChanged();

private:
    QPointer<TvMediaBackend> m_backend;
    TvDiscoveredServer m_server;
    QString m_user, m_pass;
    bool m_busy = false;
    QString m_message;
    QStringList m_shares;
};

}  // namespace vexo
