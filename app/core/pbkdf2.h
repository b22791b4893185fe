// PBKDF2 with HMAC-SHA256, the key derivation behind the adult PIN record.
#pragma once

#include <QString>

namespace vexo {

// One 32-byte PBKDF2-HMAC-SHA256 block of the UTF-8 bytes of `password` and `salt` (a salt
// written in hex is used as those characters, not decoded), as 64 lower-case hex digits.
// Fewer than one round counts as one. Slow by design: call it on a worker thread.
QString pbkdf2Hex(const QString &password, const QString &salt, int rounds);
// The same without the CPU's SHA extensions (what other machines run).
QString pbkdf2HexPortable(const QString &password, const QString &salt, int rounds);

}  // namespace vexo
