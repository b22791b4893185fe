// What stands in for a catalog that is missing, loading, empty or broken, the progress strip of
// a running refresh, and the banners for account problems and a list that could not be updated.
#pragma once

#include "state/app_state.h"
#include "ui/shell/shell_context.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace vexo {

class AppLocalizations;

struct StateAction {
    QString id;  // "addAccount", "homeMedia", "retry", "editAccount"
    QString label;
    QString icon;
    bool operator==(const StateAction &) const = default;
};

// The placeholder of one catalog status.
struct CatalogStateContent {
    QString view;  // "empty" (an empty-state view), "loading", or "" (no view, no space)
    QString icon, title, message;
    std::optional<StateAction> primary, secondary;
    bool operator==(const CatalogStateContent &) const = default;
};

// `lastError`: the app state's last error; `noAccountMessage` replaces the no-account message.
CatalogStateContent catalogStateContent(CatalogStatus status, const std::optional<QString> &lastError,
                                        const std::optional<QString> &noAccountMessage,
                                        const AppLocalizations &texts);
// The no-account view with its own message or title.
CatalogStateContent noAccountContent(const AppLocalizations &texts, const std::optional<QString> &message = {},
                                     const std::optional<QString> &title = {});
// What the loading view says: the state's loading message, else "Loading list".
QString catalogLoadingText(const QString &statusLine, const AppLocalizations &texts);

// The view-model of CatalogStateView, CatalogLoading and RefreshStrip over the app state.
class CatalogStateModel : public QObject {
    Q_OBJECT
    // The status shown; -1 (the default) follows the app state's catalog status.
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY changed)
    Q_PROPERTY(QString noAccountMessage READ noAccountMessage WRITE setNoAccountMessage NOTIFY changed)
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QVariantMap primary READ primary NOTIFY changed)
    Q_PROPERTY(QVariantMap secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY changed)
    // A refresh or cache load runs: the strip shows.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
public:
    explicit CatalogStateModel(AppState *app = nullptr, QObject *parent = nullptr);

    int status() const { return m_status; }
    void setStatus(int status);
    QString noAccountMessage() const { return m_noAccountMessage; }
    void setNoAccountMessage(const QString &text);

    const CatalogStateContent &content() const { return m_content; }
    QString view() const { return m_content.view; }
    QString icon() const { return m_content.icon; }
    QString title() const { return m_content.title; }
    QString message() const { return m_content.message; }
    QVariantMap primary() const;
    QVariantMap secondary() const;
    QString loadingText() const;
    bool refreshing() const;

    // The context actions run on (tests, screens in C++); else the one of the view item.
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }
    // Runs an action of the view ("addAccount", "homeMedia", "retry", "editAccount").
    Q_INVOKABLE void act(const QString &actionId, QObject *view = nullptr);

Q_SIGNALS:
    void changed();

private:
    void update();

    QPointer<AppState> m_app;
    int m_status = -1;
    QString m_noAccountMessage;
    CatalogStateContent m_content;
    ShellCtx m_ctx;
};

// The banners above a catalog: the account's problem (when asked for) and the saved list shown
// after a failed refresh.
class CatalogIssueBannersModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showAccountIssue READ showAccountIssue WRITE setShowAccountIssue NOTIFY changed)
    Q_PROPERTY(bool hasIssue READ hasIssue NOTIFY changed)
    Q_PROPERTY(QString issueIcon READ issueIcon NOTIFY changed)
    Q_PROPERTY(QString issueTitle READ issueTitle NOTIFY changed)
    Q_PROPERTY(QString issueBody READ issueBody NOTIFY changed)
    Q_PROPERTY(bool hasStale READ hasStale NOTIFY changed)
    Q_PROPERTY(QString staleText READ staleText NOTIFY changed)
    Q_PROPERTY(QString editText READ editText NOTIFY changed)
    Q_PROPERTY(QString retryText READ retryText NOTIFY changed)
public:
    explicit CatalogIssueBannersModel(AppState *app = nullptr, QObject *parent = nullptr);

    bool showAccountIssue() const { return m_showAccountIssue; }
    void setShowAccountIssue(bool on);

    const std::optional<AccountIssue> &issue() const { return m_issue; }
    bool hasIssue() const { return m_issue.has_value(); }
    QString issueIcon() const;
    QString issueTitle() const;
    QString issueBody() const;
    bool hasStale() const { return m_stale.has_value(); }
    QString staleText() const;
    QString editText() const;
    QString retryText() const;

    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }
    Q_INVOKABLE void editAccount(QObject *view = nullptr);
    Q_INVOKABLE void retry(QObject *view = nullptr);

Q_SIGNALS:
    void changed();

private:
    void update();
    ShellCtx contextFor(QObject *view) const;

    QPointer<AppState> m_app;
    bool m_showAccountIssue = false;
    std::optional<AccountIssue> m_issue;
    std::optional<QString> m_stale;
    ShellCtx m_ctx;
};

}  // namespace vexo
