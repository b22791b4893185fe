// Named method channels between the host and the App.
//
// A channel carries a method name and a plain value (null, bool, integer, real, string, bytes,
// list, map as QVariant). Its reply is a value, an error (code, message) or "not implemented".
// Each side installs handlers for the channels it serves; a call from one side reaches the
// handler the other side installed under that name. A call to a channel nobody serves on the
// other side fails with the code "MissingPlugin". Everything is delivered queued on the thread
// of the messenger (the UI thread), never inside the caller's stack.
#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace vexo::abi {

struct MethodCall {
    QString method;
    QVariant arguments;
};

struct MethodResult {
    enum class Kind { Value, Error, NotImplemented };
    Kind kind = Kind::Value;
    QVariant value;
    QString errorCode;
    QString errorMessage;

    static MethodResult success(QVariant v = {}) { return {Kind::Value, std::move(v), {}, {}}; }
    static MethodResult error(QString code, QString message = {}) {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static MethodResult notImplemented() { return {Kind::NotImplemented, {}, {}, {}}; }

    bool isValue() const { return kind == Kind::Value; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
    bool isMissingPlugin() const { return kind == Kind::Error && errorCode == missingPluginCode(); }
    static QString missingPluginCode() { return QStringLiteral("MissingPlugin"); }
};

using Reply = std::function<void(MethodResult)>;
using MethodHandler = std::function<void(const MethodCall &, Reply)>;

enum class Side { Host, App };

// One messenger joins the two sides. The host owns it; the App gets a pointer through the bridge.
class Messenger : public QObject {
public:
    explicit Messenger(QObject *parent = nullptr) : QObject(parent) {}

    // Installs (or with an empty handler removes) the handler that `side` serves under `channel`.
    void setHandler(Side side, const QString &channel, MethodHandler handler) {
        auto &map = side == Side::Host ? m_host : m_app;
        if (handler)
            map.insert(channel, std::make_shared<MethodHandler>(std::move(handler)));
        else
            map.remove(channel);
    }

    bool hasHandler(Side side, const QString &channel) const {
        return (side == Side::Host ? m_host : m_app).contains(channel);
    }

    // Sends a call from `from` to the other side. `reply` runs later on this object's thread.
    void send(Side from, const QString &channel, MethodCall call, Reply reply = {}) {
        QPointer<Messenger> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, from, channel, call = std::move(call), reply = std::move(reply)]() mutable {
                if (!self)
                    return;
                const auto &map = from == Side::Host ? self->m_app : self->m_host;
                const auto it = map.constFind(channel);
                if (it == map.constEnd()) {
                    if (reply)
                        reply(MethodResult::error(MethodResult::missingPluginCode(),
                                                  QStringLiteral("No implementation found for channel ") + channel));
                    return;
                }
                auto handler = it.value();  // keeps the handler alive while it runs
                auto answered = std::make_shared<bool>(false);
                (*handler)(call, [self, reply, answered](MethodResult r) {
                    if (*answered)
                        return;  // a handler answers once
                    *answered = true;
                    if (!reply)
                        return;
                    if (!self)
                        return;
                    QMetaObject::invokeMethod(self.data(), [reply, r = std::move(r)]() { reply(r); },
                                              Qt::QueuedConnection);
                });
            },
            Qt::QueuedConnection);
    }

private:
    QHash<QString, std::shared_ptr<MethodHandler>> m_host;
    QHash<QString, std::shared_ptr<MethodHandler>> m_app;
};

// A channel seen from one side.
class MethodChannel {
public:
    MethodChannel(Messenger *messenger, QString name, Side side)
        : m_messenger(messenger), m_name(std::move(name)), m_side(side) {}

    const QString &name() const { return m_name; }
    Messenger *messenger() const { return m_messenger; }

    void setMethodCallHandler(MethodHandler handler) {
        if (m_messenger)
            m_messenger->setHandler(m_side, m_name, std::move(handler));
    }

    void invokeMethod(const QString &method, QVariant arguments = {}, Reply reply = {}) const {
        if (!m_messenger) {
            if (reply)
                reply(MethodResult::error(MethodResult::missingPluginCode(), QStringLiteral("No messenger")));
            return;
        }
        m_messenger->send(m_side, m_name, MethodCall{method, std::move(arguments)}, std::move(reply));
    }

private:
    QPointer<Messenger> m_messenger;
    QString m_name;
    Side m_side;
};

}  // namespace vexo::abi
