// The names under which a home server may be known from outside: reverse (PTR) names from the
// home router's DNS server or the system resolver, and the names in the server's TLS
// certificate, read from its first flight without finishing the handshake. Nothing here is
// trusted or verified: the names only become candidates, which are then probed over properly
// verified https, and never get credentials before the user accepts them.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>

namespace vexo {

struct DnsRecord {
    QString name;
    int type = 0;
    std::optional<QString> value;  // PTR and CNAME: the name; A: the address; else none

    bool operator==(const DnsRecord &) const = default;
};

// A label over 63 bytes in a query name.
class DnsArgumentError : public std::invalid_argument {
public:
    explicit DnsArgumentError(const QString &name) : std::invalid_argument("name: label too long: " + name.toStdString()) {}
};

struct Dns {
    static constexpr int kMaxPointers = 64;
    // "20.1.168.192.in-addr.arpa" for 192.168.1.20.
    static QString reverseName(const QString &ipv4);
    // A PTR query, recursion desired. Throws DnsArgumentError for a label over 63 bytes.
    static QByteArray query(quint16 id, const QString &name);
    // None for a message that is not a response to `id` or is malformed; an empty list for an
    // error response code.
    static std::optional<QList<DnsRecord>> parse(const QByteArray &bytes, quint16 id);
    // The name at `offset` and the offset after it; none when it cannot be read.
    static std::optional<std::pair<QString, int>> readName(const QByteArray &bytes, int offset);
};

struct TlsPeer {
    QStringList names;  // the common name first (when there is one), then the DNS alternative names
};

class TlsFormatError : public std::runtime_error {
public:
    explicit TlsFormatError(const char *what) : std::runtime_error(what) {}
};

// Reassembles a server's first TLS flight up to its certificate, within fixed bounds.
class TlsFlightReader {
public:
    static constexpr int kMaxRecords = 256;
    static constexpr qint64 kMaxBytes = 262144;

    // The DER bytes of the server's own certificate once they are complete; none while more
    // bytes are needed. Throws TlsFormatError.
    std::optional<QByteArray> add(const QByteArray &bytes);

private:
    QByteArray m_records;
    QByteArray m_handshake;
    int m_recordCount = 0;
    qint64 m_byteCount = 0;
};

struct X509Names {
    static std::optional<QString> commonNameFromDer(const QByteArray &der);
    static QStringList subjectAltNames(const QByteArray &der);
    // The CN of a subject text such as "/C=DE/CN=nas.example.net".
    static std::optional<QString> commonName(const QString &subject);
    // One DER length at `offset`: (length, offset of the content); none when it cannot be read.
    static std::optional<std::pair<qint64, qint64>> len(const QByteArray &bytes, qint64 offset);
};

struct TlsCertPeek {
    // A TLS 1.2 ClientHello record; throws TlsFormatError for a server name that is not ASCII.
    static QByteArray clientHello(const std::optional<QString> &serverName);
    // Never fails: none for any failure or time-out.
    static QCoro::Task<std::optional<TlsPeer>> read(QString host, quint16 port, std::optional<QString> serverName, qint64 ms);
};

struct SsdpDevice;

// The network seam of the outside-address detection. IoRemoteNet is the real one; it holds no
// state and one constant instance serves everybody. Tests script their own.
class RemoteNet {
public:
    virtual ~RemoteNet() = default;
    // The device's private IPv4 addresses, in interface order, skipping tunnels, VPNs and
    // virtual interfaces as the LAN scan does. Any failure gives an empty list.
    virtual QStringList localIPv4() const = 0;
    // The distinct SSDP answers heard within `ms` (multicast, and unicast to each target).
    virtual QCoro::Task<QList<SsdpDevice>> ssdpSearch(QString searchTarget, QStringList unicastTargets, qint64 ms) const = 0;
    // The first datagram from host:port (an IP literal) after sending `payload` (once more at
    // half the time); none otherwise.
    virtual QCoro::Task<std::optional<QByteArray>> udpRequest(QString host, quint16 port, QByteArray payload, qint64 ms) const = 0;
    // At most one name.
    virtual QCoro::Task<QStringList> systemReverse(QString address, qint64 ms) const = 0;
    // The peek, and with a server name a real handshake that takes any certificate when the
    // peek gives nothing (a server that speaks only TLS 1.3).
    virtual QCoro::Task<std::optional<TlsPeer>> tlsPeer(QString host, quint16 port, qint64 ms, std::optional<QString> serverName) const = 0;
};

class IoRemoteNet : public RemoteNet {
public:
    static const IoRemoteNet &instance();

    QStringList localIPv4() const override;
    QCoro::Task<QList<SsdpDevice>> ssdpSearch(QString searchTarget, QStringList unicastTargets, qint64 ms) const override;
    QCoro::Task<std::optional<QByteArray>> udpRequest(QString host, quint16 port, QByteArray payload, qint64 ms) const override;
    QCoro::Task<QStringList> systemReverse(QString address, qint64 ms) const override;
    QCoro::Task<std::optional<TlsPeer>> tlsPeer(QString host, quint16 port, qint64 ms, std::optional<QString> serverName) const override;
};

// The PTR names of `host` as the DNS server at `gateway` answers them, within `limitMs`.
QCoro::Task<QStringList> ptrNames(const RemoteNet &net, QString gateway, QString host, qint64 limitMs);

}  // namespace vexo
