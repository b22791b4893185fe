/*
 * Runs the receiving end of a handoff: it opens a mailbox session under a fresh key, polls it
 * until a sealed payload arrives, then holds the decoded payload until it is accepted or rejected.
 * Control runs from start() through run(), the timer and tick() to poll() and openBlob(), and each
 * stage change is announced through changed(). Session, keys, payload and timer are shared by
 * coroutines that may resume late, so run() and dispose() raise m_generation and resumed code
 * compares its own number before it moves the stage. Expiry leads back into run() until the
 * renewal limit is reached.
 */
#include "features/handoff/handoff_receiver.h"

#include "core/clock.h"
#include "features/device_identity.h"
#include "features/handoff/handoff_codes.h"
#include "features/maker_services.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

#include <sodium.h>

namespace vexo {

namespace {

// The task is taken by value, so this coroutine's own frame keeps it alive after ack() drops the
// returned handle.
QCoro::Task<> swallow(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        // An acknowledgement never fails the receiver.
    }
}

struct Credentials {
    QString id;
    QString secret;
};

// Id and secret count as a pair: if either getter is unset, or either value is missing or empty,
// there are no credentials. They are asked for again on each call, so values that change during a
// forced check-in are seen by the next attempt.
std::optional<Credentials> credentialsOf(const HandoffDevice &device) {
    const std::optional<QString> id = device.id ? device.id() : std::nullopt;
    const std::optional<QString> secret = device.secret ? device.secret() : std::nullopt;
    if (!id || !secret || id->isEmpty() || secret->isEmpty())
        return std::nullopt;
    return Credentials{*id, *secret};
}

QString platformOf(const HandoffDevice &device) {
    const QString platform = device.platform ? device.platform() : QString();
    return platform.isEmpty() ? QStringLiteral("macos") : platform;
}

}  // namespace

// Several mailbox errors fold into one failure the user can be told about. The switch has no
// default, so a compiler can warn when an enumerator is added; the last return covers values
// outside the enum.
HandoffFailure handoffFailureOf(HandoffError error) {
    switch (error) {
    case HandoffError::network: return HandoffFailure::network;
    case HandoffError::rateLimited: return HandoffFailure::rateLimited;
    case HandoffError::checkinFirst:
    case HandoffError::badSecret:
    case HandoffError::forbidden: return HandoffFailure::device;
    case HandoffError::secretUnbound: return HandoffFailure::unbound;
    case HandoffError::expired:
    case HandoffError::alreadySent:
    case HandoffError::tooBig:
    case HandoffError::server: return HandoffFailure::server;
    }
    return HandoffFailure::server;
}

// The getters hold a QPointer, not the raw pointer, so a device identity destroyed before the
// receiver reads as having no id, secret or platform.
HandoffDevice handoffDeviceOf(DeviceIdentity *identity) {
    QPointer<DeviceIdentity> who(identity);
    HandoffDevice d;
    d.id = [who] { return who ? who->deviceId() : std::nullopt; };
    d.secret = [who] { return who ? who->deviceSecret() : std::nullopt; };
    d.platform = [who] { return who ? who->platformName() : QString(); };
    d.forcedCheckIn = [who]() -> QCoro::Task<bool> {
        if (!who)
            co_return false;
        co_return co_await who->checkIn(true);
    };
    return d;
}

HandoffDevice appHandoffDevice() { return handoffDeviceOf(DeviceIdentity::instance()); }

// The reference is mutable and shared by the process. appCollaborators() copies the values, so a
// change here reaches receivers built afterwards, not existing ones.
HandoffAddresses &handoffAddresses() {
    static HandoffAddresses addresses{makerApiBase(), makerWebBase()};
    return addresses;
}

HandoffReceiver::Collaborators HandoffReceiver::appCollaborators() {
    Collaborators c;
    c.base = handoffAddresses().api;
    c.device = appHandoffDevice();
    c.apply = [](HandoffPayload payload, bool open) { return applyHandoff(std::move(payload), appHandoffApplyContext(), open); };
    c.webBase = handoffAddresses().web;
    return c;
}

HandoffReceiver::HandoffReceiver(QObject *parent) : HandoffReceiver(appCollaborators(), parent) {}

// The client is built from m_c, not from the parameter, which has already been moved from. m_c
// must therefore stay declared before m_client, because members are initialised in declaration
// order.
HandoffReceiver::HandoffReceiver(Collaborators collaborators, QObject *parent)
    : QObject(parent), m_c(std::move(collaborators)), m_client(handoffClientFactory()(m_c.base, m_c.http)), m_timer(Clock::timer()) {}

HandoffReceiver::~HandoffReceiver() { dispose(); }

std::optional<QString> HandoffReceiver::code() const {
    if (!m_session)
        return std::nullopt;
    return DeviceCode::format(m_session->code);
}

// Measured on the monotonic clock, so changing the system time neither shortens nor extends a
// session. Without a session, or past the deadline, the result is 0.
qint64 HandoffReceiver::timeLeftMs() const {
    if (!m_session)
        return 0;
    return std::max<qint64>(0, m_deadlineMono - Clock::monotonicMs());
}

void HandoffReceiver::notify() {
    if (!m_disposed)
        Q_EMIT changed();
}

// Stage and failure are both stored before the signal goes out, so a slot that reads them sees a
// matching pair.
void HandoffReceiver::setStage(HandoffStage stage, std::optional<HandoffFailure> failure) {
    m_stage = stage;
    m_failure = failure;
    notify();
}

QCoro::Task<> HandoffReceiver::start(bool userAsked) { return run(userAsked); }

QCoro::Task<> HandoffReceiver::run(bool userAsked) {
    if (m_disposed)
        co_return;
    // A start by the user restores the full allowance of automatic renewals; a renewal from
    // expire() passes false and keeps the count.
    if (userAsked)
        m_renewals = 0;
    m_timer->stop();
    // From here on, a coroutine or timer callback of the previous session finds a different number
    // and leaves this session alone.
    const int generation = ++m_generation;
    m_session.reset();
    m_link.reset();
    m_expiresAtMs.reset();
    m_payload.reset();
    m_keyCode.clear();
    m_deliveryCode.clear();
    m_polling = false;
    setStage(HandoffStage::opening);
    QPointer<HandoffReceiver> self(this);
    bool unexpected = false;
    try {
        // A fresh key for every session; the one it replaces is wiped.
        m_keys = HandoffKeyPair::generate();
        const QString pub = m_keys->publicB64u();
        // The key code takes a slow hash: it runs on a worker while the mailbox is asked.
        const auto &key = m_keys->publicKey();
        // The worker gets its own copy of the public key bytes, since m_keys can be replaced by
        // another run() or reset by dispose() while the hash is still going.
        QFuture<QString> keyCode = QtConcurrent::run(
            [raw = QByteArray(reinterpret_cast<const char *>(key.data()), int(key.size()))] { return handoffKeyCode(raw); });
        // A build without the maker's services can reach no mailbox.
        if (m_c.base.isEmpty()) {
            fail(generation, HandoffFailure::network);
            co_return;
        }
        // The second pass exists for checkinFirst: the first such answer forces a check-in and
        // asks again, the second ends as a device failure.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto credentials = credentialsOf(m_c.device);
            if (!credentials) {
                fail(generation, HandoffFailure::device);
                co_return;
            }
            std::optional<HandoffError> error;
            std::optional<HandoffSession> session;
            try {
                session = co_await m_client->open(credentials->id, credentials->secret, platformOf(m_c.device), pub);
            } catch (const HandoffException &e) {
                // The error is carried out of the handler because C++ forbids co_await inside a
                // catch block, and the forced check-in below has to be awaited.
                error = e.error();
            }
            // self must be tested first: the object may have been destroyed during the await, and
            // reading m_generation would then touch freed memory.
            if (!self || generation != m_generation)
                co_return;
            if (session) {
                // The code shows with the session, never after it: the user compares it before
                // anything is sent to this key.
                const QString code = co_await keyCode;
                if (!self || generation != m_generation)
                    co_return;
                m_keyCode = code;
                m_session = session;
                const QString link = handoffLink(session->sid, pub, m_c.webBase);
                m_link = link.isEmpty() ? std::nullopt : std::optional<QString>(link);
                // expiresIn is in seconds, so 600 gives 600000 ms. The wall-clock value is a point
                // in time; the monotonic one beside it is what timeLeftMs() and tick() go by.
                m_expiresAtMs = Clock::nowMs() + session->expiresIn * 1000;
                m_deadlineMono = Clock::monotonicMs() + session->expiresIn * 1000;
                setStage(HandoffStage::waiting);
                schedulePoll(generation);
                co_return;
            }
            if (*error == HandoffError::checkinFirst && attempt == 0) {
                if (m_c.device.forcedCheckIn)
                    co_await m_c.device.forcedCheckIn();
                if (!self || generation != m_generation)
                    co_return;
                continue;
            }
            fail(generation, handoffFailureOf(*error));
            co_return;
        }
    } catch (...) {
        unexpected = true;
    }
    // Nothing may leave this task: it runs detached from the screen that started it.
    if (unexpected && self)
        fail(generation, HandoffFailure::server);
}

void HandoffReceiver::schedulePoll(int generation) {
    QPointer<HandoffReceiver> self(this);
    // The timer is armed again before tick() runs, so a stop() inside tick(), as when the session
    // expires, has the last word. In the reverse order the timer would be restarted after it.
    m_timer->start(m_c.pollMs, [self, generation] {
        if (!self || generation != self->m_generation || self->m_stage != HandoffStage::waiting)
            return;
        self->schedulePoll(generation);
        self->tick(generation);
    });
}

void HandoffReceiver::tick(int generation) {
    // While a request is still in flight, further ticks do nothing, so a slow mailbox does not
    // pile up requests. The deadline check waits for that request too.
    if (m_polling || generation != m_generation || m_stage != HandoffStage::waiting)
        return;
    if (timeLeftMs() == 0) {
        expire(generation);
        return;
    }
    (void)poll(generation);
}

QCoro::Task<> HandoffReceiver::poll(int generation) {
    m_polling = true;
    QPointer<HandoffReceiver> self(this);
    // A copy, because m_session can be reset or replaced during the await and a late blob must
    // still be acknowledged under the session it came from.
    const HandoffSession session = *m_session;
    std::optional<QString> blob;
    std::optional<HandoffError> error;
    bool unexpected = false;
    bool skipped = false;
    try {
        if (const auto credentials = credentialsOf(m_c.device))
            blob = co_await m_client->poll(credentials->id, credentials->secret, session.sid);
        else
            skipped = true;
    } catch (const HandoffException &e) {
        error = e.error();
    } catch (...) {
        unexpected = true;
    }
    if (!self)
        co_return;
    m_polling = false;
    // Missing credentials are not a failure here: the stage stays at waiting and later ticks try
    // again until the deadline.
    if (skipped)
        co_return;
    if (unexpected) {
        fail(generation, HandoffFailure::server);
        co_return;
    }
    if (error) {
        if (generation != m_generation)
            co_return;
        switch (*error) {
        // The mailbox reporting expiry takes the same path as the local deadline, so it can also
        // lead to an automatic renewal.
        case HandoffError::expired: expire(generation); break;
        case HandoffError::network:
        case HandoffError::rateLimited:
        case HandoffError::server: break;  // the next tick tries again
        default: fail(generation, handoffFailureOf(*error)); break;
        }
        co_return;
    }
    if (!blob)
        co_return;
    if (generation != m_generation || m_stage != HandoffStage::waiting || m_disposed) {
        // Too late for the session it was meant for.
        ack(session, 0, false);
        co_return;
    }
    m_timer->stop();
    openBlob(*blob);
}

// Opens the blob with this session's key pair and leaves the result in m_payload, where it waits
// for accept() or reject(). Nothing is applied here.
void HandoffReceiver::openBlob(const QString &blob) {
    const int generation = m_generation;
    const HandoffSession session = *m_session;
    try {
        QString delivery;
        QByteArray bytes = m_keys->open(blob, &delivery);
        // Declared after bytes, so it is destroyed first and clears the plaintext while the buffer
        // still exists, also when decode() throws. sodium_memzero is used because a plain memset
        // on a dying buffer may be optimised away.
        struct Wipe {
            QByteArray &b;
            ~Wipe() {
                if (!b.isEmpty())
                    sodium_memzero(b.data(), size_t(b.size()));
            }
        } wipe{bytes};
        // Only a payload for this session, and a fresh one: a replayed one is refused.
        m_payload = HandoffPayload::decode(bytes, Clock::nowMs(), session.sid);
        m_deliveryCode = delivery;
    } catch (...) {
        // Whatever open() or decode() throws ends here, so a blob that cannot be opened, another
        // session's payload and an expired one all show as unreadable.
        ack(session, 0, false);
        fail(generation, HandoffFailure::unreadable);
        return;
    }
    setStage(HandoffStage::received);
}

void HandoffReceiver::expire(int generation) {
    if (generation != m_generation)
        return;
    m_timer->stop();
    // After a start by the user, kAutomaticRenewals expiries in a row each open a new session; the
    // next one stops at the expired stage.
    if (m_renewals >= kAutomaticRenewals) {
        setStage(HandoffStage::expired);
        return;
    }
    ++m_renewals;
    (void)run(false);
}

void HandoffReceiver::fail(int generation, HandoffFailure failure) {
    if (generation != m_generation)
        return;
    m_timer->stop();
    setStage(HandoffStage::failed, failure);
}

// Sent without waiting for the result. Without credentials nothing is sent.
void HandoffReceiver::ack(const HandoffSession &session, int accounts, bool ok) {
    const auto credentials = credentialsOf(m_c.device);
    if (!credentials)
        return;
    (void)swallow(m_client->ack(credentials->id, credentials->secret, accounts, ok, session.sid));
}

QCoro::Task<std::optional<HandoffApplied>> HandoffReceiver::accept() {
    if (m_stage != HandoffStage::received || !m_payload || !m_session)
        co_return std::nullopt;
    const int generation = m_generation;
    const HandoffSession session = *m_session;
    const int accounts = int(m_payload->accounts.size());
    // Leaving the received stage before the await makes a second accept() return none instead of
    // applying the payload twice.
    setStage(HandoffStage::applying);
    QPointer<HandoffReceiver> self(this);
    std::optional<HandoffApplied> applied;
    try {
        if (!m_c.apply)
            throw std::runtime_error("nothing to apply with");
        applied = co_await m_c.apply(*m_payload, true);
    } catch (...) {
        applied.reset();
    }
    // With the receiver gone, the outcome still goes to the caller, but no member may be touched
    // and no acknowledgement is sent.
    if (!self)
        co_return applied;
    m_payload.reset();
    if (!applied) {
        ack(session, 0, false);
        fail(generation, HandoffFailure::apply);
        co_return std::nullopt;
    }
    m_applied = applied;
    // The count was taken before the payload was dropped: three accounts are acknowledged as 3 and
    // true. This happens even if a newer session has begun, since the data has been applied; only
    // the stage change depends on the generation.
    ack(session, accounts, true);
    if (generation == m_generation)
        setStage(HandoffStage::done);
    co_return applied;
}

QCoro::Task<> HandoffReceiver::reject() {
    if (m_stage != HandoffStage::received || !m_session)
        co_return;
    m_payload.reset();
    // Must come before run(), which resets m_session.
    ack(*m_session, 0, false);
    co_await run(true);
}

// Can be called early and again from the destructor; the second call does nothing. A payload still
// awaiting a decision is acknowledged as refused first, while the session is at hand. Raising the
// generation then makes suspended coroutines give up when they resume, and m_disposed silences
// changed() and blocks a new run().
void HandoffReceiver::dispose() {
    if (m_disposed)
        return;
    if (m_stage == HandoffStage::received && m_session)
        ack(*m_session, 0, false);
    m_payload.reset();
    m_disposed = true;
    ++m_generation;
    m_timer->stop();
    m_keys.reset();
}

}  // namespace vexo
