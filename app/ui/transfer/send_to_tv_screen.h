// "Send to a TV or another device": the code of a waiting receiver is typed, the mailbox says
// who waits with it, the user ticks what to send, and the payload goes sealed for that
// receiver's key alone; then the delivery is followed until the receiver answers. The sealed
// blob stays in memory and only while the page needs it for a retry.
#pragma once

#include "data/stores/profile.h"
#include "features/handoff/handoff_client.h"
#include "features/handoff/handoff_payload.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AdultLock;
class ProfileStore;
class SettingsStore;
class ClockTimer;
class MediaSourceStore;

inline constexpr const char *kSendToTvRoute = "sendToTv";

// Pushes the page (with a receiver already known, or none) and completes when it closes.
QCoro::Task<> openSendToTv(ShellCtx ctx, std::optional<HandoffTarget> target = std::nullopt);

struct HandoffCode {
    // 8 characters of "ABCDEFGHJKLMNPQRSTUVWXYZ23456789".
    static bool isValid(const QString &text);
};

class SendToTvScreen : public QObject {
    Q_OBJECT
    // "connect", "loading", "form", "sending", "sent", "received", "failed".
    Q_PROPERTY(QString step READ stepName NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // "Try again" and "Change what to send" on the failed step.
    Q_PROPERTY(bool offersRetry READ offersRetry NOTIFY changed)
    Q_PROPERTY(bool offersEdit READ offersEdit NOTIFY changed)
    Q_PROPERTY(QString targetLine READ targetLine NOTIFY changed)
    Q_PROPERTY(QString targetIcon READ targetIcon NOTIFY changed)
    // "Security code", the title of either code.
    Q_PROPERTY(QString securityTitle READ securityTitle NOTIFY changed)
    // The receiver's key code ("482 093 771 205") while the form shows a key from the mailbox.
    Q_PROPERTY(QString keyCode READ keyCode NOTIFY changed)
    Q_PROPERTY(QString keyCodeHint READ keyCodeHint NOTIFY changed)
    // The key came with the QR link: nothing to compare, and the form says so.
    Q_PROPERTY(bool keyFromLink READ keyFromLink NOTIFY changed)
    Q_PROPERTY(QString keyFromLinkNote READ keyFromLinkNote NOTIFY changed)
    // The code of the delivery, on the step "sent" ("482 093 771").
    Q_PROPERTY(QString deliveryCode READ deliveryCode NOTIFY changed)
    Q_PROPERTY(QString deliveryCodeHint READ deliveryCodeHint NOTIFY changed)
    Q_PROPERTY(bool toTv READ toTv NOTIFY changed)
    // {id, title, subtitle, ticked}, in the profile list's order.
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY changed)
    Q_PROPERTY(bool sendSettings READ sendSettings WRITE setSendSettings NOTIFY changed)
    Q_PROPERTY(bool sendPin READ sendPin NOTIFY changed)
    Q_PROPERTY(bool sendServers READ sendServers WRITE setSendServers NOTIFY changed)
    Q_PROPERTY(bool hasPin READ hasExportablePin NOTIFY changed)
    Q_PROPERTY(bool hasServers READ hasServers NOTIFY changed)
    Q_PROPERTY(bool somethingChosen READ somethingChosen NOTIFY changed)
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
public:
    enum class Step { connect, loading, form, sending, sent, received, failed };
    static constexpr qint64 pollEvery = 2000;

    // What the page works with; the app's services unless a test says otherwise.
    struct Services {
        ProfileStore *profiles = nullptr;
        SettingsStore *settings = nullptr;  // none: no settings go out
        std::function<std::optional<Profile>()> active;
        AdultLock *adult = nullptr;
        MediaSourceStore *media = nullptr;
        QUrl api;
        // The adult PIN question (unlock false); true when it was entered right.
        std::function<QCoro::Task<bool>(QString prompt)> askPin;
        // The question whether the receiver shows the same key code; true for the yes button.
        std::function<QCoro::Task<bool>(QString title, QString message, QString yes, QString no)> askSameCode;
    };
    static std::function<Services(SendToTvScreen *)> &servicesFactory();

    explicit SendToTvScreen(QObject *parent = nullptr);
    ~SendToTvScreen() override;

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    // Opening with a known receiver: it is looked up at once.
    void open(std::optional<HandoffTarget> target = std::nullopt);
    // From QML: [sid, public key] or nothing.
    Q_INVOKABLE void openWith(const QVariant &target);

    Step step() const { return m_step; }
    QString stepName() const;
    QString code() const { return m_code; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool offersRetry() const { return m_canRetry && m_target.has_value(); }
    bool offersEdit() const { return m_canEdit && m_info.has_value(); }
    QString targetLine() const;
    QString targetIcon() const;
    QString securityTitle() const;
    QString keyCode() const { return m_step == Step::form && !m_keyFromLink ? m_keyCode : QString(); }
    QString keyCodeHint() const;
    bool keyFromLink() const { return m_keyFromLink; }
    QString keyFromLinkNote() const;
    QString deliveryCode() const { return m_step == Step::sent ? m_sentCode : QString(); }
    QString deliveryCodeHint() const;
    // The user said the receiver shows the same key code (for this target).
    bool codeConfirmed() const { return m_codeConfirmed; }
    bool toTv() const;
    QVariantList accounts() const;
    bool sendSettings() const { return m_sendSettings; }
    void setSendSettings(bool on);
    bool sendPin() const { return m_sendPin; }
    bool sendServers() const { return m_sendServers; }
    void setSendServers(bool on);
    bool pinSet() const;
    bool hasExportablePin() const;
    bool hasServers() const;
    bool somethingChosen() const;
    const std::optional<HandoffTarget> &target() const { return m_target; }
    bool pinConfirmed() const { return m_pinConfirmed; }
    bool pollRunning() const;
    // The sealed blob kept for a retry (tests look, nothing else).
    bool holdsBlob() const { return m_sealed.has_value(); }

    // The code field's formatter: normalised, the first 8 characters, grouped by four.
    static QString formatCode(const QString &text);
    Q_INVOKABLE void editCode(const QString &text);
    Q_INVOKABLE void toggleAccount(const QString &id);
    Q_INVOKABLE void submitCode();
    Q_INVOKABLE void send();
    Q_INVOKABLE void setPin(bool on);
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void changeWhatToSend();
    Q_INVOKABLE void again();
    // The page went away: nothing pending changes anything afterwards.
    Q_INVOKABLE void close();

    // The running operations, for tests that wait for them.
    QCoro::Task<> submitCodeNow();
    QCoro::Task<> sendNow();
    QCoro::Task<> setPinNow(bool on);
    // A receiver known with its key (a scanned or typed QR link): the mailbox must name that key.
    QCoro::Task<> useNow(HandoffTarget target);

    static QString errorTextOf(HandoffError error);
    static QString accountSubtitle(const Profile &profile);

Q_SIGNALS:
    void changed();
    void viewChanged();
    // The code field takes the focus back (a refused code).
    void codeFocusRequested();
    // The code field gives the focus away (a code goes to the mailbox).
    void codeFocusDropped();

private:
    HandoffClient &client();
    QList<Profile> profiles() const;
    bool secretsChosen() const;
    void setStep(Step step);
    void fail(std::optional<HandoffError> error, bool canRetry, bool canEdit);
    void sent(int generation, HandoffTarget target);
    void armPoll(int generation, HandoffTarget target);
    QCoro::Task<> follow(int generation, HandoffTarget target);
    void stopPoll();
    bool alive(int generation) const { return !m_closed && generation == m_generation; }
    QCoro::Task<bool> askPin(QString prompt);
    QCoro::Task<bool> askSameCode();
    void refuse(const QString &text);

    Services m_s;
    std::unique_ptr<HandoffClient> m_client;
    std::unique_ptr<ClockTimer> m_poll;
    QPointer<QQuickItem> m_view;
    Step m_step = Step::connect;
    QString m_code;
    std::optional<HandoffTarget> m_target;
    std::optional<HandoffInfo> m_info;
    std::optional<QString> m_error;
    bool m_canRetry = false;
    bool m_canEdit = false;
    struct Sealed {
        QString blob;
        QString sid;
        QString deliveryCode;
    };
    std::optional<Sealed> m_sealed;
    bool m_pinConfirmed = false;
    // The key code of the target's key, when it came from the mailbox.
    QString m_keyCode;
    bool m_keyFromLink = false;
    bool m_codeConfirmed = false;
    // A QR link typed or pasted into the code field, in place of a code.
    std::optional<HandoffTarget> m_typedLink;
    QString m_sentCode;
    std::optional<QSet<QString>> m_accounts;  // made at first use
    bool m_sendSettings = true;
    bool m_sendPin = true;
    bool m_sendServers = false;
    bool m_polling = false;
    bool m_opened = false;
    bool m_closed = false;
    int m_generation = 0;
    QList<QMetaObject::Connection> m_links;
};

}  // namespace vexo
