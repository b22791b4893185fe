// How a home server is reached from outside the home, asked on the TV: the reach dialog (home
// only, outside only, both), the outside sign-in page that tests the login before it answers,
// and the note shown while an outside address is looked for. Nothing here is stored: the callers
// save the answer through the TV media backend.
//
// The outside login travels only to an https address whose certificate the system trusts: the
// backend's check is the only request, and an address that fails verification counts as one
// that does not answer.
#pragma once

#include "features/media/tv_media_backend.h"
#include "tv/media/tv_server_page.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vexo {

// "inside", "outside", "both".
QString tvReachName(TvServerReach reach);
std::optional<TvServerReach> tvReachFromName(const QString &name);
// The label of a reach choice in the active language.
QString tvReachLabel(TvServerReach reach);
// Host, ":port" when it is not the scheme's default, then the path ("/" when empty); the text
// as it is when it is no address with a host.
QString tvDisplayAddress(const QString &text);

// The answer of tvAskOutsideUse.
struct TvOutsideUse {
    std::optional<TvOutsideLogin> login;
    TvServerReach reach = TvServerReach::inside;
};

// The dialogs tvAskOutsideUse goes through: the TV's own by default, a test's own otherwise.
struct TvOutsideSteps {
    // The reach dialog: none when it was dismissed; else a pick, without a reach for the
    // sign-in-again tile.
    std::function<QCoro::Task<std::optional<std::optional<TvServerReach>>>(
        QString address, std::optional<TvServerReach> current, bool signInAgain)>
        askReach;
    // The sign-in page: the tested login, or none on Cancel or Back.
    std::function<QCoro::Task<std::optional<TvOutsideLogin>>(QString address, std::optional<QString> username)> signIn;
    // Whether the calling screen is still shown.
    std::function<bool()> mounted;
};

// The reach and, when one is needed, a new outside login for `address`; none when the user
// backed out or the calling screen closed.
QCoro::Task<std::optional<TvOutsideUse>> tvAskOutsideUseWith(TvOutsideSteps steps, QString address,
                                                             std::optional<TvServerReach> current, bool keepLogin,
                                                             std::optional<QString> username);
QCoro::Task<std::optional<TvOutsideUse>> tvAskOutsideUse(QQuickItem *context, TvMediaBackend *backend, QString address,
                                                         std::optional<TvServerReach> current = std::nullopt,
                                                         bool keepLogin = false,
                                                         std::optional<QString> username = std::nullopt);
// The steps of tvAskOutsideUse on the context's navigator.
TvOutsideSteps tvOutsideStepsFor(QQuickItem *context, TvMediaBackend *backend);

// The choices of the reach dialog as QML reads them: [{id, icon, label, current}], the sign-in
// tile last (id "again") when offered; and the index the focus starts on.
QVariantList tvReachChoices(std::optional<TvServerReach> current, bool signInAgain);
int tvReachFocusIndex(std::optional<TvServerReach> current);

// ---- the note "Checking for outside access…"

struct TvProgressNote {
    std::function<bool()> mounted;
    std::function<void()> show;
    std::function<void()> close;
};
// On the context's navigator: a dialog that neither Back nor a tap outside closes.
TvProgressNote tvProgressNoteFor(QQuickItem *context);
inline constexpr qint64 kTvRemoteProgressDelayMs = 250;

// Waits for `work`; the note shows only once the work has taken longer than 250 ms and closes
// when it ends. The work's failure reaches the caller.
QCoro::Task<> tvRunWithProgress(TvProgressNote note, QCoro::Task<> work);

template <typename T>
QCoro::Task<T> tvWithRemoteProgressWith(TvProgressNote note, QCoro::Task<T> work) {
    auto value = std::make_shared<std::optional<T>>();
    co_await tvRunWithProgress(
        std::move(note), [](QCoro::Task<T> w, std::shared_ptr<std::optional<T>> v) -> QCoro::Task<> {
            v->emplace(co_await std::move(w));
        }(std::move(work), value));
    co_return std::move(**value);
}

template <typename T>
QCoro::Task<T> tvWithRemoteProgress(QQuickItem *context, QCoro::Task<T> work) {
    co_return co_await tvWithRemoteProgressWith(tvProgressNoteFor(context), std::move(work));
}

// ---- the outside sign-in page

class TvOutsideSignInScreenModel : public TvServerPage {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvOutsideSignInScreenModel)
    Q_PROPERTY(QObject *backend READ backendObject WRITE setBackendObject NOTIFY formChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY formChanged)
    Q_PROPERTY(QString displayAddress READ displayAddress NOTIFY formChanged)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY formChanged)
    Q_PROPERTY(QString pass READ pass WRITE setPass NOTIFY formChanged)
    Q_PROPERTY(bool editingAddress READ editingAddress NOTIFY formChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY formChanged)
    Q_PROPERTY(QString error READ error NOTIFY formChanged)
public:
    explicit TvOutsideSignInScreenModel(QObject *parent = nullptr);
    ~TvOutsideSignInScreenModel() override;

    // The https address with its path ending in "/"; none when the text is no https address with
    // a host. User information, query and fragment are dropped.
    static std::optional<QString> normalized(const QString &text);
    static QString insecureText();
    static QString invalidText();
    static QString exampleAddress();
    static QString errorTextOf(TvOutsideCheck check);

    QObject *backendObject() const { return m_backend; }
    void setBackendObject(QObject *backend);
    void setBackend(TvMediaBackend *backend) { setBackendObject(backend); }
    QString address() const { return m_address; }
    void setAddress(const QString &text);
    QString displayAddress() const { return tvDisplayAddress(m_address); }
    QString user() const { return m_user; }
    void setUser(const QString &text);
    QString pass() const { return m_pass; }
    void setPass(const QString &text);
    bool editingAddress() const { return m_editingAddress; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }

    // "Change address": the address becomes a field and takes the focus.
    Q_INVOKABLE void changeAddress();
    // "Connect and save".
    Q_INVOKABLE void connect();
    // The same, for tests that wait for it; the login when the test passed and the page closed.
    QCoro::Task<std::optional<TvOutsideLogin>> connectNow();

    static QVariant loginValue(const TvOutsideLogin &login);
    static std::optional<TvOutsideLogin> loginOf(const QVariant &value);

Q_SIGNALS:
    void formChanged();

private:
    QPointer<TvMediaBackend> m_backend;
    QString m_address, m_user, m_pass;
    bool m_editingAddress = false;
    bool m_busy = false;
    QString m_error;
};

}  // namespace vexo
