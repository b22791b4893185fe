// The sheet in which a home media server is added or edited: its kind and address, a sign-in,
// a connection test that fills in port, folder, share and scheme, and for a new server at a home
// address the question whether to use its outside address. It stores nothing itself: it closes
// with the server and its passwords for the caller to store.
#pragma once

#include "features/media/discovery/autodetect.h"
#include "features/media/media_connection.h"
#include "ui/shell/sheet_model.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexo {

class MediaSourceService;

struct FormResult {
    MediaConnection server;
    // None keeps the stored password, empty deletes it, any other text replaces it.
    std::optional<QString> password;
    std::optional<QString> outsidePassword;
};

class ServerFormSheet : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(bool editing READ editing CONSTANT)
    Q_PROPERTY(int type READ typeIndex NOTIFY changed)
    // Maps with "index", "label", "icon" for the kind chips, in their order.
    Q_PROPERTY(QVariantList types READ types CONSTANT)
    Q_PROPERTY(QString typeNote READ typeNote NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY changed)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY changed)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    Q_PROPERTY(QString share READ share WRITE setShare NOTIFY changed)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY changed)
    Q_PROPERTY(QString pass READ pass WRITE setPass NOTIFY changed)
    Q_PROPERTY(QString domain READ domain WRITE setDomain NOTIFY changed)
    Q_PROPERTY(bool https READ https WRITE setHttps NOTIFY changed)
    Q_PROPERTY(bool needsAuth READ needsAuth NOTIFY changed)
    Q_PROPERTY(bool asksPlainPassword READ asksPlainPassword NOTIFY changed)
    Q_PROPERTY(bool plainPassword READ plainPassword WRITE setPlainPassword NOTIFY changed)
    Q_PROPERTY(bool notLan READ notLan NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(bool checkingOutside READ checkingOutside NOTIFY changed)
    // -1 not tested, 0 failed, 1 connected.
    Q_PROPERTY(int testResult READ testResult NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString foundText READ foundText NOTIFY changed)
    Q_PROPERTY(QStringList shareChoices READ shareChoices NOTIFY changed)
    Q_PROPERTY(bool offerSaveAnyway READ offerSaveAnyway NOTIFY changed)
    Q_PROPERTY(bool advancedExpanded READ advancedExpanded WRITE setAdvancedExpanded NOTIFY changed)
    Q_PROPERTY(QString downloadHint READ downloadHint NOTIFY changed)
public:
    static constexpr const char *kMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

    ServerFormSheet(std::optional<MediaConnection> existing, std::optional<MediaConnection> prefill, ShellCtx ctx,
                    MediaSourceService *service = nullptr, QObject *parent = nullptr);

    QString title() const override;
    QString kind() const override { return QStringLiteral("serverForm"); }
    QUrl viewUrl() const override;
    void activate(const QString &) override {}

    bool editing() const { return m_existing.has_value(); }
    MediaSourceType type() const { return m_type; }
    int typeIndex() const { return int(m_type); }
    QVariantList types() const;
    QString typeNote() const;
    QString name() const { return m_name; }
    void setName(const QString &v) { setField(m_name, v); }
    QString host() const { return m_host; }
    void setHost(const QString &v) { setField(m_host, v); }
    QString port() const { return m_port; }
    void setPort(const QString &v) { setField(m_port, v); }
    QString path() const { return m_path; }
    void setPath(const QString &v) { setField(m_path, v); }
    QString share() const { return m_share; }
    void setShare(const QString &v) { setField(m_share, v); }
    QString user() const { return m_user; }
    void setUser(const QString &v) { setField(m_user, v); }
    QString pass() const { return m_pass; }
    // A change of the password field's text by the user (never a click or a cursor move).
    void setPass(const QString &v);
    bool passwordChanged() const { return m_passChanged; }
    QString domain() const { return m_domain; }
    void setDomain(const QString &v) { setField(m_domain, v); }
    bool https() const { return m_https; }
    void setHttps(bool on);
    bool needsAuth() const { return m_type != MediaSourceType::dlna; }
    // A named FTP sign-in with a password to a host outside the home: plain FTP would carry the
    // password unencrypted, so the form asks first.
    bool asksPlainPassword() const;
    bool plainPassword() const { return m_plainPassword; }
    void setPlainPassword(bool on);
    bool notLan() const;
    bool testing() const { return m_testing; }
    bool checkingOutside() const { return m_checkingOutside; }
    int testResult() const { return m_lastResult ? int(*m_lastResult) : -1; }
    QString errorText() const { return m_error; }
    QString foundText() const { return m_found; }
    QStringList shareChoices() const { return m_shares; }
    bool offerSaveAnyway() const { return m_offerAnyway; }
    bool advancedExpanded() const { return m_advanced; }
    void setAdvancedExpanded(bool open);
    QString downloadHint() const;
    const std::optional<FormResult> &result() const { return m_result; }

    // The server of the fields; none while the host is blank.
    std::optional<MediaConnection> build() const;
    std::optional<QString> passwordToSave() const;
    QString signature() const;
    // The typed port is a number outside 1..65535.
    bool portOutOfRange() const;
    static QString describe(const MediaConnection &found);
    static QString failureText(AutodetectFailure failure, MediaSourceType type);

    Q_INVOKABLE void setType(int index);
    Q_INVOKABLE void chooseShare(const QString &name);
    Q_INVOKABLE void runTest();
    Q_INVOKABLE void runSave(bool anyway = false);
    QCoro::Task<bool> test();
    QCoro::Task<> save(bool anyway = false);

Q_SIGNALS:
    void changed();

private:
    void setField(QString &field, const QString &value);
    void apply(const MediaConnection &found);
    bool shown() const;
    bool refuseBadPort();

    std::optional<MediaConnection> m_existing;
    ShellCtx m_ctx;
    MediaSourceService *m_service;
    QString m_newId;
    MediaSourceType m_type = MediaSourceType::dlna;
    QString m_name, m_host, m_port, m_path, m_share, m_user, m_pass, m_domain;
    bool m_https = false;
    bool m_plainPassword = false;
    bool m_passChanged = false;
    bool m_testing = false;
    bool m_checkingOutside = false;
    std::optional<bool> m_lastResult;
    QString m_error, m_found;
    std::optional<QString> m_testedSignature;
    QStringList m_shares;
    bool m_offerAnyway = false;
    bool m_advanced = false;
    std::optional<FormResult> m_result;
};

// Shows the form over the caller: the server and passwords to store, none when dismissed.
QCoro::Task<std::optional<FormResult>> openServerForm(ShellCtx ctx, std::optional<MediaConnection> existing = std::nullopt,
                                                      std::optional<MediaConnection> prefill = std::nullopt);

}  // namespace vexo
