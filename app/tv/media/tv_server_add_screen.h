// The TV's form for typing a home media server or changing a saved one, and, for a saved one,
// setting up how it is reached from outside the home. It saves through the TV media backend and
// closes with the saved connection.
#pragma once

#include "features/media/tv_media_backend.h"
#include "tv/media/tv_remote_access.h"
#include "tv/media/tv_server_page.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

namespace vexo {

// Opens the form over the context's page (edit mode with a connection) and waits for it: the
// saved connection, or none after Cancel or Back.
QCoro::Task<std::optional<TvServerConnection>> tvOpenServerForm(QQuickItem *context, TvMediaBackend *backend,
                                                                std::optional<TvServerConnection> connection);

class TvServerAddScreenModel : public TvServerPage {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvServerAddScreenModel)
    Q_PROPERTY(QObject *backend READ backendObject WRITE setBackendObject NOTIFY formChanged)
    Q_PROPERTY(QVariant connection READ connectionValue WRITE setConnectionValue NOTIFY formChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY formChanged)
    Q_PROPERTY(QString kind READ kindName NOTIFY formChanged)
    Q_PROPERTY(bool needsAuth READ needsAuth NOTIFY formChanged)
    Q_PROPERTY(bool isSmb READ isSmb NOTIFY formChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY formChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY formChanged)
    Q_PROPERTY(QString share READ share WRITE setShare NOTIFY formChanged)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY formChanged)
    Q_PROPERTY(QString pass READ pass WRITE setPass NOTIFY formChanged)
    Q_PROPERTY(bool passHint READ passHint NOTIFY formChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY formChanged)
    Q_PROPERTY(QString hostError READ hostError NOTIFY formChanged)
    Q_PROPERTY(QString portError READ portError NOTIFY formChanged)
    Q_PROPERTY(QString error READ error NOTIFY formChanged)
    Q_PROPERTY(QString info READ info NOTIFY formChanged)
public:
    explicit TvServerAddScreenModel(QObject *parent = nullptr);
    ~TvServerAddScreenModel() override;

    static int defaultPort(TvServerKind kind);

    QObject *backendObject() const { return m_backend; }
    void setBackendObject(QObject *backend);
    void setBackend(TvMediaBackend *backend) { setBackendObject(backend); }
    QVariant connectionValue() const;
    void setConnectionValue(const QVariant &value);
    // The server to edit (none: add mode); resets the form.
    void setConnection(std::optional<TvServerConnection> connection);
    // Tests bring their own dialogs; by default the TV's over the view.
    void setOutsideSteps(TvOutsideSteps steps) { m_steps = std::move(steps); }
    void setProgressNote(TvProgressNote note) { m_note = std::move(note); }

    bool editing() const { return m_connection.has_value(); }
    TvServerKind kind() const { return m_kind; }
    QString kindName() const { return tvServerKindName(m_kind); }
    bool needsAuth() const { return m_kind != TvServerKind::dlna; }
    bool isSmb() const { return m_kind == TvServerKind::smb; }
    QString name() const { return m_name; }
    void setName(const QString &text);
    QString host() const { return m_host; }
    void setHost(const QString &text);
    QString port() const { return m_port; }
    // A text that differs from the one the form put there is the user's own port from then on.
    void setPort(const QString &text);
    QString share() const { return m_share; }
    void setShare(const QString &text);
    QString user() const { return m_user; }
    void setUser(const QString &text);
    QString pass() const { return m_pass; }
    void setPass(const QString &text);
    bool passHint() const { return m_connection && m_connection->authenticated(); }
    bool portEdited() const { return m_portEdited; }
    bool saving() const { return m_saving; }
    QString hostError() const { return m_hostError; }
    QString portError() const { return m_portError; }
    QString error() const { return m_error; }
    QString info() const { return m_info; }

    // The focus order of the fields, then "server-save".
    Q_INVOKABLE QStringList order() const;
    // The node after `node` in that order.
    Q_INVOKABLE QString next(const QString &node) const;
    // Whether Down in that field goes straight to Save (the last row of fields).
    Q_INVOKABLE bool inBottomRow(const QString &node) const;

    Q_INVOKABLE void pickKind(const QString &kind);
    void pickKind(TvServerKind kind);
    Q_INVOKABLE void save();
    Q_INVOKABLE void outside();
    // The same, for tests that wait for them; the saved connection when the form closed with it.
    QCoro::Task<std::optional<TvServerConnection>> saveNow();
    QCoro::Task<std::optional<TvServerConnection>> outsideNow();
    TvManualServer build() const;

Q_SIGNALS:
    void formChanged();

private:
    void resetForm();

    QPointer<TvMediaBackend> m_backend;
    std::optional<TvServerConnection> m_connection;
    TvServerKind m_kind = TvServerKind::dlna;
    QString m_name, m_host, m_port, m_share, m_user, m_pass;
    bool m_portEdited = false;
    QString m_portShown;
    bool m_saving = false;
    bool m_outsideRunning = false;
    QString m_hostError, m_portError, m_error, m_info;
    std::optional<TvOutsideSteps> m_steps;
    std::optional<TvProgressNote> m_note;
};

}  // namespace vexo
