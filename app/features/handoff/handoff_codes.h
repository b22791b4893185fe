// The two codes a user compares between the sending and the receiving screen. The mailbox in
// between forwards every key and blob, so only what the user sees can tell its tricks apart:
// - the key code, shown by the receiver while it waits and by the sender before it seals: a
//   mailbox that hands the sender a key of its own shows the sender another code. It is a slow,
//   memory-hard hash (Argon2id) of the receiver's key, so a mailbox cannot search, while a session
//   lives, for a key of its own that gives the same code;
// - the delivery code, shown by the sender once it sent and by the receiver beside what arrived:
//   a payload that the mailbox sealed itself shows a code that no sender shows. It hashes both
//   public keys with their X25519 shared secret, which the mailbox cannot compute for the real
//   sender's blob: it has no code to aim its own key at.
#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace vexo {

inline constexpr int kHandoffKeyCodeDigits = 12;
inline constexpr int kHandoffDeliveryCodeDigits = 9;

// The key code of a receiver's 32-byte public key: 12 digits in groups of three
// ("482 093 771 205"). Takes Argon2id's interactive cost (64 MiB, two passes): never call it on
// the UI thread. Empty for a key of another length; throws std::runtime_error when the hash
// cannot run (no memory).
QString handoffKeyCode(const QByteArray &receiverPublicKey);
// The same on a worker thread.
QCoro::Task<QString> handoffKeyCodeOffThread(QByteArray receiverPublicKey);

// The delivery code: 9 digits in groups of three of BLAKE2b over a domain text, the receiver's
// public key, the sender's ephemeral public key and their X25519 shared secret.
QString handoffDeliveryCode(const QByteArray &receiverPublicKey, const QByteArray &senderPublicKey,
                            const QByteArray &sharedSecret);

// `value` modulo 10^digits as that many digits, in groups of three joined by spaces.
QString handoffGroupedDigits(quint64 value, int digits);

}  // namespace vexo
