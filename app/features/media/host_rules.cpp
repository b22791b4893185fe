/*
 * Sorts host texts by how they are written; nothing is looked up in DNS. A text is tested as an
 * address before it is judged as a dotted or single-label name. Two IPv4 readers are in use: the
 * strict four-part parser for most rules, and inet_aton in isLocalHost, where the address the
 * system would connect to is what counts. The certificate filter and the outside check both build
 * on isPublicName. The only state is constant sets and patterns, built on first use.
 */
#include "features/media/host_rules.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <arpa/inet.h>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// Exactly four dot-separated decimal parts of 0 to 255.
bool parseStrictIpv4(const QString &text, quint8 (&out)[4]) {
    // Empty parts are kept by split, so "1..2.3" has four parts and fails on the empty one.
    // Leading zeros pass and are read as decimal: "010" gives 10, where inet_aton reads octal 8.
    // out may be partly filled when the result is false.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        const QString &p = parts[i];
        // Three digits at most keep v at 999 or below, so the sum cannot overflow before the range
        // check.
        if (p.isEmpty() || p.size() > 3)
            return false;
        int v = 0;
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            v = v * 10 + (c.unicode() - '0');
        }
        if (v > 255)
            return false;
        out[i] = quint8(v);
    }
    return true;
}

bool isIpv6Literal(const QString &text) {
    if (!text.contains(QLatin1Char(':')))
        return false;
    QHostAddress a;
    return a.setAddress(text) && a.protocol() == QAbstractSocket::IPv6Protocol;
}

bool localIpv4(const quint8 b[4]) {
    return b[0] == 127 || (b[0] == 169 && b[1] == 254) || b[0] == 10 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) ||
           (b[0] == 192 && b[1] == 168);
}

// The router administration names consumer routers and range extenders answer under inside a
// home network; never an outside address.
const QSet<QString> &routerNames() {
    static const QSet<QString> names{
        u"my.keenetic.net"_s,                                                        // Keenetic
        u"tplinkwifi.net"_s, u"tplinklogin.net"_s, u"tplinkrepeater.net"_s,           // TP-Link
        u"tplinkap.net"_s, u"tplinkmodem.net"_s,                                     //
        u"router.asus.com"_s, u"repeater.asus.com"_s, u"www.asusrouter.com"_s,       // ASUS
        u"routerlogin.net"_s, u"routerlogin.com"_s, u"mywifiext.net"_s,              // Netgear
        u"fritz.box"_s,                                                              // AVM
        u"speedport.ip"_s,                                                           // Telekom
        u"myrouter.local"_s,                                                         // Zyxel
        u"router.local"_s,                                                           // generic
    };
    return names;
}

const QSet<QString> &privateSuffixes() {
    static const QSet<QString> suffixes{u"local"_s,  u"lan"_s,      u"home"_s,    u"arpa"_s,     u"localdomain"_s, u"internal"_s,
                                        u"intranet"_s, u"corp"_s,   u"private"_s, u"localhost"_s, u"test"_s,      u"invalid"_s,
                                        u"example"_s, u"router"_s,  u"box"_s,     u"gateway"_s,  u"domain"_s,     u"workgroup"_s};
    return suffixes;
}

}  // namespace

// The ranges do not overlap, so the order of the tests does not change the result. Whatever
// matches none of them counts as public; IPv6 text gives invalid.
Ipv4Kind ipv4Kind(const QString &text) {
    quint8 b[4];
    if (!parseStrictIpv4(text.trimmed(), b))
        return Ipv4Kind::invalid;
    if (b[0] == 10 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168))
        return Ipv4Kind::private_;
    if (b[0] == 100 && b[1] >= 64 && b[1] <= 127)
        return Ipv4Kind::cgnat;
    if (b[0] == 127)
        return Ipv4Kind::loopback;
    if (b[0] == 169 && b[1] == 254)
        return Ipv4Kind::linkLocal;
    if (b[0] == 0 || b[0] >= 224)
        return Ipv4Kind::reserved;
    if ((b[0] == 192 && b[1] == 0 && b[2] == 2) || (b[0] == 198 && b[1] == 51 && b[2] == 100) ||
        (b[0] == 203 && b[1] == 0 && b[2] == 113))
        return Ipv4Kind::reserved;
    if (b[0] == 198 && (b[1] == 18 || b[1] == 19))
        return Ipv4Kind::reserved;
    if (b[0] == 192 && b[1] == 0 && b[2] == 0)
        return Ipv4Kind::reserved;
    return Ipv4Kind::public_;
}

bool isIpLiteral(const QString &text) {
    const QString t = text.trimmed();
    quint8 b[4];
    return parseStrictIpv4(t, b) || isIpv6Literal(t);
}

bool isPublicName(const QString &text) {
    QString t = text.trimmed().toLower();
    // One closing dot is allowed. A second one leaves an empty last label, which the loop below
    // refuses, so "a.com.." is not public.
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    if (t.isEmpty() || t.size() > 253)
        return false;
    if (isIpLiteral(t) || !t.contains(QLatin1Char('.')))
        return false;
    // Compared as whole names, since endings such as ".net" would pass the rules below.
    if (routerNames().contains(t))
        return false;
    static const QRegularExpression labelRe(u"^[a-z0-9_]([a-z0-9-]*[a-z0-9])?$"_s);
    const QStringList labels = t.split(QLatin1Char('.'));
    for (const QString &l : labels)
        if (l.isEmpty() || l.size() > 63 || !labelRe.match(l).hasMatch())
            return false;
    // The dot test above guarantees at least two labels, so the index labels.size() - 2 is valid.
    const QString &last = labels.last();
    const QString lastTwo = labels[labels.size() - 2] + u"."_s + last;
    if (privateSuffixes().contains(last) || privateSuffixes().contains(lastTwo) || lastTwo == u"home.arpa"_s)
        return false;
    static const QRegularExpression tldRe(u"^[a-z]{2,63}$"_s);
    // A punycode ending may hold digits and hyphens, which the letters-only pattern would refuse.
    return tldRe.match(last).hasMatch() || last.startsWith(u"xn--"_s);
}

QString normalizeName(const QString &text) {
    QString t = text.trimmed().toLower();
    while (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t;
}

QStringList usableCertNames(const QStringList &names) {
    QStringList out;
    for (const QString &n : names) {
        // Normalised before the comparison, so "NAS.Example.com." and "nas.example.com" give one
        // entry, at the place of the first.
        const QString name = normalizeName(n);
        if (name.contains(QLatin1Char('*')) || !isPublicName(name) || out.contains(name))
            continue;
        out.append(name);
    }
    return out;
}

// Text that does not parse strictly or has no scheme comes back unchanged. User name, query and
// fragment are left out of the short form.
QString displayRemoteUrl(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return address;
    QString out = url.host();
    const int defaultPort = url.scheme() == u"https"_s ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        out += u":"_s + QString::number(url.port());
    const QString path = url.path(QUrl::PrettyDecoded);
    return out + (path.isEmpty() ? u"/"_s : path);
}

bool isLocalHost(const QString &hostText) {
    QString host = hostText.trimmed().toLower();
    // An empty host has no dot either, so without this the last line would accept it as a
    // single-label name.
    if (host.isEmpty())
        return false;
    if (host.endsWith(u".local"_s) || host == u"localhost"_s)
        return true;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // An IPv4 address is judged as the network stack reads it: "10.1", "0x7f.1", "134744072"
    // or "010.0.0.1" (octal) are addresses too, not single-label names.
    in_addr v4{};
    const QByteArray latin = host.toLatin1();
    if (!host.contains(QLatin1Char(':')) && ::inet_aton(latin.constData(), &v4) == 1) {
        const quint32 a = ntohl(v4.s_addr);
        const quint8 b[4] = {quint8(a >> 24), quint8(a >> 16), quint8(a >> 8), quint8(a)};
        return localIpv4(b);
    }
    QHostAddress v6;
    if (host.contains(QLatin1Char(':')) && v6.setAddress(host) && v6.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 embedded = v6.toIPv4Address(&mapped);
        if (mapped) {
            const quint8 b[4] = {quint8(embedded >> 24), quint8(embedded >> 16), quint8(embedded >> 8), quint8(embedded)};
            return localIpv4(b);
        }
        const Q_IPV6ADDR bytes = v6.toIPv6Address();
        if (v6.isLoopback())
            return true;
        // The mask keeps the top two bits of the second byte, so fe80 to febf match.
        if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80)  // fe80::/10
            return true;
        return (bytes[0] & 0xfe) == 0xfc;  // fc00::/7
    }
    if (host.contains(QLatin1Char(':')))
        return false;  // neither an address nor a host name
    return !host.contains(QLatin1Char('.'));
}

// Short numeric forms such as "10.1" are not parsed here and pass as names, unlike in isLocalHost.
bool isLanHost(const QString &hostText) {
    const QString host = hostText.trimmed();
    if (host.isEmpty())
        return false;
    quint8 b[4];
    if (parseStrictIpv4(host, b))
        return localIpv4(b);
    if (host.contains(QLatin1Char(':'))) {
        const QString h = host.toLower();
        return h == u"::1"_s || h.startsWith(u"fd"_s) || h.startsWith(u"fc"_s) || h.startsWith(u"fe80"_s);
    }
    return true;
}

// Of the addresses only private IPv4 qualifies; an IPv6 literal does not, since ipv4Kind calls it
// invalid. Of the names "nas" and "fritz.box" qualify, "nas.example.com" does not.
bool canHaveOutside(const QString &hostText) {
    const QString host = hostText.trimmed();
    if (host.isEmpty())
        return false;
    if (isIpLiteral(host))
        return ipv4Kind(host) == Ipv4Kind::private_;
    return !isPublicName(host);
}

}  // namespace vexo
