// Which addresses and host names are private, local or usable on the internet. Free functions
// without state.
//
// Two different questions, two rules:
// - isLocalHost: may a sign-in travel over plain http to this host? Only for names ending in
//   ".local", "localhost", single-label names, loopback, link-local and private addresses.
//   This is the only rule used for that decision.
// - isLanHost: does this host look like it is inside the home network (for choosing addresses)?
//   Every name counts, so it must never decide where credentials may go.
#pragma once

#include <QString>
#include <QStringList>

namespace vexo {

enum class Ipv4Kind { private_, cgnat, public_, loopback, linkLocal, reserved, invalid };

Ipv4Kind ipv4Kind(const QString &text);
// The trimmed text is a numeric IPv4 or IPv6 address.
bool isIpLiteral(const QString &text);
// A DNS name that can be resolved on the internet (not an address, not a home-network name).
bool isPublicName(const QString &text);
// Trimmed, lower case, every trailing dot removed.
QString normalizeName(const QString &text);
// The certificate names that may become outside candidates, normalised, in order, once each.
QStringList usableCertNames(const QStringList &names);
// The short form of an outside address: host, ":port" unless the scheme's own, then the path.
QString displayRemoteUrl(const QString &address);

// Whether a host name or address counts as on the local network, for sending a sign-in over
// plain http. A host in square brackets is accepted.
bool isLocalHost(const QString &host);
// Whether a host looks like it is inside the home network; any name is.
bool isLanHost(const QString &host);
// A private IPv4 literal, or a name that is not public: a host an outside address may stand for.
bool canHaveOutside(const QString &host);

}  // namespace vexo
