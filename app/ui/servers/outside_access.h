// How a home server is reached from outside the home: the reach question, the tested sign-in at
// the outside https address, the short waiting dialog of a look-up and the reach label of the
// server list. Passwords only ever go to a verified https address.
#pragma once

#include "features/media/media_connection.h"
#include "features/media/shared_value.h"
#include "features/media/webdav/webdav_client.h"
#include "ui/shell/sheet_model.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vexo {

// The outside address as a URL, or none when the text is no usable https address. A bare host
// becomes https with "/"; the path always ends in "/"; user info, query and fragment are dropped.
std::optional<QUrl> parseOutsideAddress(const QString &text);
// The trimmed, lower-cased text begins with "http://".
bool isCleartextAddress(const QString &text);
// The message of a failed outside check; none for none (and for ok).
std::optional<QString> remoteCheckError(std::optional<WebdavCheck> check);
// "Home + Outside" for both, "Outside" for outside; none without an outside address or inside.
std::optional<QString> remoteReachTag(const MediaConnection &server);
// The example of a usable outside address in the error text.
inline constexpr const char *kOutsideExample = "https://nas.example/webdav/";

struct OutsideLogin {
    QUrl url;
    QString username;
    QString password;
};

// The dialog a slow look-up shows; it cannot be dismissed, only the look-up's end closes it.
class RemoteProgressDialog : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString text READ title CONSTANT)
public:
    using SheetModel::SheetModel;
    QString title() const override;
    QString kind() const override { return QStringLiteral("remoteChecking"); }
    QUrl viewUrl() const override;
    bool dismissible() const override { return false; }
    void activate(const QString &) override {}
};

// The waiting dialog shows only when the work takes longer than this.
inline constexpr qint64 kRemoteProgressDelayMs = 250;

// Runs `work`; once it has taken 250 ms while the caller is still shown, the waiting dialog
// shows until it ends. Its failure is passed on.
QCoro::Task<> runWithRemoteProgress(ShellCtx ctx, QCoro::Task<> work);

template <typename T>
QCoro::Task<T> withRemoteProgress(ShellCtx ctx, QCoro::Task<T> work) {
    auto out = std::make_shared<std::optional<T>>();
    co_await runWithRemoteProgress(std::move(ctx), [](QCoro::Task<T> w, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> {
        *o = co_await std::move(w);
    }(std::move(work), out));
    co_return std::move(**out);
}

// How to reach the server: one card per reach, and "Sign in again" when offered.
class ReachSheet : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString message READ message CONSTANT)
    // Maps with "id", "text", "icon", "current" and "key".
    Q_PROPERTY(QVariantList options READ options CONSTANT)
public:
    ReachSheet(QString address, std::optional<MediaReach> current, bool signInAgain, QObject *parent = nullptr);
    QString title() const override;
    QString kind() const override { return QStringLiteral("reach"); }
    QUrl viewUrl() const override;
    // "inside", "outside", "both" or "signInAgain": closes with it.
    void activate(const QString &rowId) override;
    QString message() const;
    QVariantList options() const;

private:
    QString m_address;
    std::optional<MediaReach> m_current;
    bool m_signInAgain;
};

// The sign-in at an outside address, tested before the sheet closes with it.
class OutsideSignInSheet : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QString addressText READ addressText NOTIFY changed)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool editingAddress READ editingAddress NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    using Checker = std::function<QCoro::Task<WebdavCheck>(QString url, QString user, QString password)>;
    // The check of the entered sign-in: the media source service's unless a test says otherwise.
    static Checker checker;

    OutsideSignInSheet(QUrl address, std::optional<QString> user, QObject *parent = nullptr);
    QString title() const override;
    QString kind() const override { return QStringLiteral("outsideSignIn"); }
    QUrl viewUrl() const override;
    void activate(const QString &) override {}

    QString address() const { return m_address; }
    void setAddress(const QString &text);
    // The parsed address as host[:port]/path, the raw text when it does not parse.
    QString addressText() const;
    QString user() const { return m_user; }
    void setUser(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    bool editingAddress() const { return m_editing; }
    bool busy() const { return m_busy; }
    QString errorText() const { return m_error; }
    const std::optional<OutsideLogin> &login() const { return m_login; }

    Q_INVOKABLE void editAddress();
    Q_INVOKABLE void connectNow();
    QCoro::Task<> connect();

Q_SIGNALS:
    void changed();

private:
    QString m_address, m_user, m_password;
    bool m_editing = false;
    bool m_busy = false;
    QString m_error;
    std::optional<OutsideLogin> m_login;
};

// The sheet over the caller; the tested login, or none when it was dismissed.
QCoro::Task<std::optional<OutsideLogin>> showOutsideSignIn(ShellCtx ctx, QUrl address, std::optional<QString> user);

struct OutsideChoice {
    MediaConnection server;
    std::optional<QString> outsidePassword;
};

// Asks how the server is reached, with the sign-in where it is needed; none when the user gave
// up or the caller is gone.
QCoro::Task<std::optional<OutsideChoice>> askOutsideUse(ShellCtx ctx, MediaConnection server, QUrl offered,
                                                        std::optional<MediaReach> current = std::nullopt);

}  // namespace vexo
