// The one seam between the LAN scan and the network: the machine's interface addresses, TCP
// port probes, UDP sockets and WebDAV PROPFIND probes. IoLanNet is the real one and holds no
// state; tests script their own.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QUdpSocket;

namespace vexo {

struct LanAddress {
    QString name;  // the interface name as the platform reports it
    QHostAddress address;
};

struct LanDatagram {
    QString text;     // the payload as UTF-8, malformed sequences replaced
    QString address;  // the sender
};

// An open UDP socket of one scan. Datagrams arrive through the signal, on the UI thread.
class LanUdpSocket : public QObject {
    Q_OBJECT
public:
    // False without trying once the socket is closed; else whether any byte was accepted.
    virtual bool send(const QByteArray &payload, const QString &address, quint16 port) = 0;
    // False once closed, by close() or by an error of the socket.
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

Q_SIGNALS:
    void datagram(const vexo::LanDatagram &datagram);
};

// The head of a PROPFIND reply; header names lower case, repeated values joined by ", ".
struct LanHttpReply {
    int status = 0;
    QMap<QString, QString> headers;

    // 401 with a Basic or Digest challenge.
    bool asksSignIn() const;
};

enum class TcpProbe { open, closed, silent, unreachable };

// Operating-system codes and texts of a failed connection attempt.
bool isConnectionRefused(std::optional<int> osCode, const QString &text);
bool isHostUnreachable(std::optional<int> osCode, const QString &text);
// What a failed connection attempt says about the host.
TcpProbe classifyTcpFailure(std::optional<int> osCode, const QString &text);

class LanNet {
public:
    virtual ~LanNet() = default;
    // Every address of every interface that is up, loopback and link-local ones left out.
    // Throws when the platform cannot list its interfaces.
    virtual QList<LanAddress> localAddresses() = 0;
    // Never fails: every failure is classified.
    virtual QCoro::Task<TcpProbe> probeTcp(QString address, quint16 port, qint64 limitMs) = 0;
    // Throws when no socket can be opened.
    virtual std::shared_ptr<LanUdpSocket> bindUdp() = 0;
    // Never fails: none for a time-out or any failure.
    virtual QCoro::Task<std::optional<LanHttpReply>> propfind(QUrl url, qint64 limitMs) = 0;
};

class IoLanNet : public LanNet {
public:
    static IoLanNet &instance();

    QList<LanAddress> localAddresses() override;
    QCoro::Task<TcpProbe> probeTcp(QString address, quint16 port, qint64 limitMs) override;
    std::shared_ptr<LanUdpSocket> bindUdp() override;
    QCoro::Task<std::optional<LanHttpReply>> propfind(QUrl url, qint64 limitMs) override;
};

}  // namespace vexo
