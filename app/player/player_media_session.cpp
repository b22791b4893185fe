/*
 * Keeps one holder's playback in step with the host's media session over a single channel.
 * Outgoing calls go through invoke(), which learns from the first activate whether the host serves
 * a session and goes quiet if it does not; hold() must therefore come first, and calls from an
 * object that is not the holder are dropped. Incoming calls land in onCall(), which parses them
 * into a SessionCommand for the holder's handler, or has the shutdown handler asked under a time
 * limit. Handlers, armed flag and last snapshot belong to the current holder.
 */
#include "player/player_media_session.h"

#include "core/clock.h"
#include "core/telemetry.h"
#include "platform/host_link.h"
#include "player/channel_values.h"

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// Indexed by the enum value, so the order must be that of SessionAction; both lookups depend on
// it.
constexpr const char *kActionNames[] = {
    "play",  "pause",        "toggle", "stop",  "seekTo", "skip",  "next", "previous", "interruptionBegan",
    "interruptionEnded", "focusLoss", "focusLossTransient", "focusGain", "duck", "noisy",
};

QVariantMap argumentMap(const QVariant &v) {
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

}  // namespace

QVariantMap PlaybackSnapshot::toMap() const {
    QVariantMap m{{u"playing"_s, playing}, {u"positionMs"_s, positionMs}, {u"rate"_s, playing ? 1.0 : 0.0}};
    if (durationMs && *durationMs > 0)
        m.insert(u"durationMs"_s, *durationMs);
    return m;
}

QVariantMap SessionTitle::toMap() const {
    return {{u"title"_s, title},   {u"subtitle"_s, subtitle}, {u"artUrl"_s, artUrl},
            {u"live"_s, live},     {u"canZap"_s, canZap}};
}

QString sessionActionName(SessionAction a) { return QString::fromLatin1(kActionNames[int(a)]); }

std::optional<SessionAction> sessionActionFromName(const QString &name) {
    for (int i = 0; i < int(std::size(kActionNames)); ++i) {
        if (name == QLatin1String(kActionNames[i]))
            return SessionAction(i);
    }
    return std::nullopt;
}

// Rests on the enum's order: everything up to previous is transport, everything after it an audio
// event. A new action has to be added on the right side of that border.
bool isTransportAction(SessionAction a) { return int(a) <= int(SessionAction::previous); }

std::optional<SessionCommand> SessionCommand::fromCall(const QString &method, const QVariant &arguments) {
    const QVariantMap args = argumentMap(arguments);
    QVariant nameValue;
    if (method == QLatin1String("command"))
        nameValue = args.value(u"action"_s);
    else if (method == QLatin1String("audio"))
        nameValue = args.value(u"event"_s);
    else
        return std::nullopt;
    if (nameValue.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::optional<SessionAction> action = sessionActionFromName(nameValue.toString());
    // The name must also arrive by its own method: pause sent as audio is refused, and so is duck
    // sent as command.
    if (!action || isTransportAction(*action) != (method == QLatin1String("command")))
        return std::nullopt;
    const QVariant position = args.value(u"positionMs"_s);
    const QVariant seconds = args.value(u"seconds"_s);
    if (*action == SessionAction::seekTo && !isChannelNumber(position))
        return std::nullopt;
    if (*action == SessionAction::skip && !isChannelNumber(seconds))
        return std::nullopt;
    SessionCommand c;
    c.action = *action;
    // Rounded to whole milliseconds and held at 0 or more: -250.4 becomes 0, 1499.6 becomes 1500.
    // The seconds below keep their sign, so -10 stays -10.
    if (isChannelNumber(position))
        c.positionMs = std::max<qint64>(0, std::llround(position.toDouble()));
    if (isChannelNumber(seconds))
        c.seconds = std::llround(seconds.toDouble());
    const QVariant resume = args.value(u"shouldResume"_s);
    c.shouldResume = resume.typeId() == QMetaType::Bool && resume.toBool();
    const QVariant reason = args.value(u"reason"_s);
    if (reason.typeId() == QMetaType::QString)
        c.reason = reason.toString();
    return c;
}

QString SessionCommand::toString() const {
    QString s = u"SessionCommand("_s + sessionActionName(action);
    if (positionMs)
        s += u' ' + QString::number(*positionMs) + u"ms"_s;
    if (seconds)
        s += u' ' + QString::number(*seconds) + u's';
    if (shouldResume)
        s += u" resume"_s;
    return s + u')';
}

PlayerMediaSession *PlayerMediaSession::instance() {
    static PlayerMediaSession *s = [] {
        auto *p = new PlayerMediaSession;
        p->listen();
        return p;
    }();
    return s;
}

PlayerMediaSession::PlayerMediaSession(QObject *parent) : QObject(parent) {}

void PlayerMediaSession::listen() {
    QPointer<PlayerMediaSession> self(this);
    serveChannel(QString::fromLatin1(kChannel), [self](const abi::MethodCall &call, abi::Reply reply) {
        if (!self) {
            reply(abi::MethodResult::success());
            return;
        }
        self->onCall(call.method, call.arguments,
                     [reply](QVariant answer) { reply(abi::MethodResult::success(std::move(answer))); });
    });
}

void PlayerMediaSession::onCall(const QString &method, const QVariant &arguments,
                                std::function<void(QVariant)> answer) {
    if (method == QLatin1String("shutdown")) {
        shutdown(std::move(answer));
        return;
    }
    // Replied before the command is parsed or run, so the host neither waits for the handler nor
    // learns that a call was refused.
    answer({});
    const std::optional<SessionCommand> command = SessionCommand::fromCall(method, arguments);
    if (!command)
        return;
    if (command->reason)
        Telemetry::breadcrumb(u"media session "_s + sessionActionName(command->action) + u": "_s + *command->reason,
                              u"player"_s);
    if (m_onCommand)
        m_onCommand(*command);
}

QCoro::Task<> PlayerMediaSession::shutdown(std::function<void(QVariant)> answer) {
    const auto result = [](bool stopped, bool keep) {
        return QVariant(QVariantMap{{u"stopped"_s, stopped}, {u"keepProcess"_s, keep}});
    };
    // With nobody to ask, the command handler gets a plain stop, and the host hears that nothing
    // was confirmed as stopped.
    if (!m_onShutdown) {
        if (m_onCommand)
            m_onCommand(SessionCommand{SessionAction::stop, std::nullopt, std::nullopt, false, u"appClosing"_s});
        answer(result(false, false));
        co_return;
    }
    // The first of the holder's answer and the time limit answers the host.
    auto answered = std::make_shared<bool>(false);
    std::shared_ptr<ClockTimer> limit = Clock::timer();
    limit->start(kShutdownMs, [answered, answer, result] {
        if (*answered)
            return;
        *answered = true;
        answer(result(false, false));
    });
    // A copy, because deactivate() or a new holder can replace m_onShutdown while the task is
    // suspended, and the callable must outlive that.
    ShutdownHandler ask = m_onShutdown;
    bool keep = false;
    bool ok = true;
    try {
        keep = co_await ask();
    } catch (...) {
        ok = false;
    }
    // If the limit fired first, the late result is dropped. A handler that threw counts as not
    // stopped.
    limit->stop();
    if (*answered)
        co_return;
    *answered = true;
    answer(ok ? result(true, keep) : result(false, false));
}

// m_supported has three states: false stops everything, true lets everything through, and while it
// is unset only a probe goes out, or a call made while a probe is under way.
void PlayerMediaSession::invoke(const QString &method, const QVariant &arguments, bool probe) {
    if (m_supported == false)
        return;
    // While the first call is out, later ones follow it rather than being lost.
    if (m_supported != true && !probe && !m_probing)
        return;
    if (probe && m_supported != true)
        m_probing = true;
    QPointer<PlayerMediaSession> self(this);
    // The lambda captures nothing and takes parameters, which live in the coroutine; captures
    // would die with the closure at the end of this statement.
    [](QPointer<PlayerMediaSession> self, QString method, QVariant arguments) -> QCoro::Task<> {
        const abi::MethodResult r = co_await callHost(QString::fromLatin1(kChannel), method, arguments);
        if (!self)
            co_return;
        self->m_probing = false;
        // Any other failure leaves m_supported as it was, so if it is still unset the next new
        // holder probes again.
        if (r.isValue())
            self->m_supported = true;
        else if (r.isMissingPlugin())
            self->m_supported = false;
    }(self, method, arguments);
}

void PlayerMediaSession::hold(QObject *holder, CommandHandler onCommand, ShutdownHandler onShutdown,
                              const SessionTitle &title) {
    if (!holder)
        return;
    if (m_holder == holder) {
        m_onCommand = std::move(onCommand);
        m_onShutdown = std::move(onShutdown);
        describe(holder, title);
        return;
    }
    m_holder = holder;
    m_onCommand = std::move(onCommand);
    m_onShutdown = std::move(onShutdown);
    // A new holder starts unarmed and with no snapshot on record, so needsUpdate() cannot hold
    // back its first update().
    m_armed = false;
    m_lastSent.reset();
    // Until the host has answered once, this call finds out whether it serves a session.
    invoke(u"activate"_s, title.toMap(), true);
}

void PlayerMediaSession::describe(QObject *holder, const SessionTitle &title) {
    if (!holds(holder))
        return;
    invoke(u"describe"_s, title.toMap());
}

void PlayerMediaSession::setArmed(QObject *holder, bool armed) {
    if (!holds(holder) || armed == m_armed)
        return;
    m_armed = armed;
    invoke(u"setArmed"_s, QVariantMap{{u"armed"_s, armed}});
}

// Between changes of state or length, a snapshot goes out once a second or on a jump. With 10000
// sent while playing, the expected position 400 ms later is 10400: 11900 is exactly 1500 off and
// is held back, 12000 is sent. When paused, the expected position stays 10000.
bool PlayerMediaSession::needsUpdate(const PlaybackSnapshot &last, qint64 sentAtMs, const PlaybackSnapshot &next,
                                     qint64 nowMs) {
    if (last.playing != next.playing)
        return true;
    if (last.durationMs != next.durationMs)
        return true;
    const qint64 since = nowMs - sentAtMs;
    if (since >= 1000)
        return true;
    const qint64 expected = last.positionMs + (last.playing ? since : 0);
    return std::llabs(next.positionMs - expected) > 1500;
}

void PlayerMediaSession::update(QObject *holder, const PlaybackSnapshot &snapshot, bool force) {
    if (!holds(holder))
        return;
    const qint64 now = Clock::monotonicMs();
    if (!force && m_lastSent && !needsUpdate(m_lastSent->first, m_lastSent->second, snapshot, now))
        return;
    m_lastSent = std::make_pair(snapshot, now);
    invoke(u"update"_s, snapshot.toMap());
}

void PlayerMediaSession::deactivate(QObject *holder) {
    if (!holds(holder))
        return;
    // A screen that was already replaced does not get here, so it cannot end its successor's
    // session.
    m_holder = nullptr;
    m_onCommand = {};
    m_onShutdown = {};
    m_armed = false;
    m_lastSent.reset();
    invoke(u"deactivate"_s);
}

}  // namespace vexo
