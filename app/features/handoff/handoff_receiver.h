// The receiving side of a handoff, for both receive screens: a mailbox session with a fresh key
// pair, its code and QR link, a poll every 2 s, the blob opened and checked, applied only when
// the user accepts, and the outcome told to the sender. An unused session is renewed twice.
#pragma once

#include "features/handoff/handoff_apply.h"
#include "features/handoff/handoff_client.h"
#include "features/handoff/handoff_crypto.h"
#include "features/handoff/handoff_payload.h"
#include "features/handoff/handoff_text.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;
class HttpClient;

enum class HandoffStage { opening, waiting, received, applying, done, failed, expired };

HandoffFailure handoffFailureOf(HandoffError error);

// What the receiver needs of this device's identity.
struct HandoffDevice {
    std::function<std::optional<QString>()> id;
    std::function<std::optional<QString>()> secret;
    std::function<QString()> platform;  // "macos" when empty
    std::function<QCoro::Task<bool>()> forcedCheckIn;
};
class DeviceIdentity;
// A device identity as the receiver uses it; the app's is DeviceIdentity::instance().
HandoffDevice handoffDeviceOf(DeviceIdentity *identity);
HandoffDevice appHandoffDevice();

// The maker's API and web page the app's handoffs use: the build's addresses unless a test puts
// its stand-in in place. An empty API address means a build without the maker's services.
struct HandoffAddresses {
    QUrl api;
    QString web;
};
HandoffAddresses &handoffAddresses();

class HandoffReceiver : public QObject {
    Q_OBJECT
    Q_PROPERTY(int stage READ stageIndex NOTIFY changed)
    Q_PROPERTY(int failure READ failureIndex NOTIFY changed)
    Q_PROPERTY(QString code READ codeText NOTIFY changed)
    Q_PROPERTY(QString link READ linkText NOTIFY changed)
    Q_PROPERTY(QString keyCode READ keyCode NOTIFY changed)
    Q_PROPERTY(QString deliveryCode READ deliveryCode NOTIFY changed)
public:
    static constexpr qint64 kPollMs = 2000;
    static constexpr int kAutomaticRenewals = 2;

    using Apply = std::function<QCoro::Task<HandoffApplied>(HandoffPayload payload, bool open)>;
    struct Collaborators {
        QUrl base;               // the maker's API
        HttpClient *http = nullptr;
        qint64 pollMs = kPollMs;
        HandoffDevice device;
        Apply apply;             // applyHandoff on the app's stores
        QString webBase;         // the maker's web page for the QR link
    };
    // The app's collaborators.
    static Collaborators appCollaborators();

    explicit HandoffReceiver(QObject *parent = nullptr);
    explicit HandoffReceiver(Collaborators collaborators, QObject *parent = nullptr);
    ~HandoffReceiver() override;

    QCoro::Task<> start(bool userAsked = true);
    // The apply's result; none when nothing waited for the user or applying failed.
    QCoro::Task<std::optional<HandoffApplied>> accept();
    QCoro::Task<> reject();
    // Refuses a waiting payload, stops polling and notifies no more.
    void dispose();

    HandoffStage stage() const { return m_stage; }
    std::optional<HandoffFailure> failure() const { return m_failure; }
    const std::optional<HandoffSession> &session() const { return m_session; }
    const std::optional<QString> &link() const { return m_link; }
    // Milliseconds since the epoch.
    std::optional<qint64> expiresAt() const { return m_expiresAtMs; }
    const std::optional<HandoffPayload> &payload() const { return m_payload; }
    const std::optional<HandoffApplied> &applied() const { return m_applied; }
    std::optional<QString> code() const;
    qint64 timeLeftMs() const;
    // The key code of this session's public key (handoffKeyCode); empty before a session opened.
    QString keyCode() const { return m_session ? m_keyCode : QString(); }
    // The delivery code of what arrived (handoffDeliveryCode); empty while nothing did.
    QString deliveryCode() const { return m_payload ? m_deliveryCode : QString(); }
    bool disposed() const { return m_disposed; }
    // A poll request is in flight.
    bool polling() const { return m_polling; }

    int stageIndex() const { return int(m_stage); }
    int failureIndex() const { return m_failure ? int(*m_failure) : -1; }
    QString codeText() const { return code().value_or(QString()); }
    QString linkText() const { return m_link.value_or(QString()); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> run(bool userAsked);
    QCoro::Task<> poll(int generation);
    void tick(int generation);
    void openBlob(const QString &blob);
    void expire(int generation);
    void fail(int generation, HandoffFailure failure);
    void ack(const HandoffSession &session, int accounts, bool ok);
    void setStage(HandoffStage stage, std::optional<HandoffFailure> failure = std::nullopt);
    void schedulePoll(int generation);
    void notify();

    Collaborators m_c;
    std::unique_ptr<HandoffClient> m_client;
    std::unique_ptr<ClockTimer> m_timer;
    HandoffStage m_stage = HandoffStage::opening;
    std::optional<HandoffFailure> m_failure;
    std::optional<HandoffSession> m_session;
    std::optional<QString> m_link;
    std::optional<qint64> m_expiresAtMs;
    qint64 m_deadlineMono = 0;
    std::optional<HandoffPayload> m_payload;
    std::optional<HandoffApplied> m_applied;
    std::optional<HandoffKeyPair> m_keys;
    QString m_keyCode;
    QString m_deliveryCode;
    bool m_polling = false;
    int m_renewals = 0;
    int m_generation = 0;
    bool m_disposed = false;
};

}  // namespace vexo
