/*
 * Links the player to the host's picture-in-picture window. PlayerPip turns the host's calls into
 * signals and passes requests on. The MpvPip objects compete for one window: attach() takes it and
 * makes the object g_owner, sync() sends only what differs from the values sent before, and the
 * host's state calls reach only the owner. A switch common to all MpvPip objects can turn the
 * feature off; a window that is open or starting is then kept until it ends, and letGoIfOff()
 * gives it up.
 */
#include "player/player_pip.h"

#include "core/clock.h"
#include "platform/host_link.h"
#include "player/channel_values.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// The index is the PipEventKind value in both directions, so the order has to match the enum.
constexpr const char *kKindNames[] = {"restore", "closed", "failed", "progress", "starting", "stage"};

std::optional<qint64> durationOf(const QVariant &v) {
    if (!isChannelNumber(v) || v.toDouble() < 0)
        return std::nullopt;
    return std::llround(v.toDouble());
}

std::optional<QString> textOf(const QVariant &v) {
    if (v.typeId() != QMetaType::QString || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

// 0 counts as no code, also when rounding leads there: 0.4 gives none. Negative codes pass.
std::optional<qint64> codeOf(const QVariant &v) {
    if (!isChannelNumber(v))
        return std::nullopt;
    const qint64 n = std::llround(v.toDouble());
    return n == 0 ? std::nullopt : std::optional<qint64>(n);
}

// Calls a channel and ignores every failure, now or later.
void fireAndForget(QString channel, QString method, QVariant arguments) {
    [](QString channel, QString method, QVariant arguments) -> QCoro::Task<> {
        co_await callHost(channel, method, arguments);
    }(std::move(channel), std::move(method), std::move(arguments));
}

// A plain pointer that does not notice a deletion: dispose(), which the destructor runs, has to
// clear it.
MpvPip *g_owner = nullptr;

}  // namespace

QString pipEventKindName(PipEventKind k) { return QString::fromLatin1(kKindNames[int(k)]); }

std::optional<PipEventKind> pipEventKindFromName(const QString &name) {
    for (int i = 0; i < int(std::size(kKindNames)); ++i) {
        if (name == QLatin1String(kKindNames[i]))
            return PipEventKind(i);
    }
    return std::nullopt;
}

std::optional<PipEvent> PipEvent::fromCall(const QString &method, const QVariant &arguments) {
    const std::optional<PipEventKind> kind = pipEventKindFromName(method);
    if (!kind)
        return std::nullopt;
    // Arguments that are no map still give an event, with its optional fields empty.
    const QVariantMap a = arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap();
    PipEvent e;
    e.kind = *kind;
    e.positionMs = durationOf(a.value(u"positionMs"_s));
    e.durationMs = durationOf(a.value(u"durationMs"_s));
    e.reason = textOf(a.value(u"reason"_s));
    e.detail = textOf(a.value(u"detail"_s));
    e.stage = textOf(a.value(u"stage"_s));
    e.elapsedMs = durationOf(a.value(u"elapsedMs"_s));
    e.domain = textOf(a.value(u"domain"_s));
    e.code = codeOf(a.value(u"code"_s));
    e.httpStatus = codeOf(a.value(u"httpStatus"_s));
    const QVariant retried = a.value(u"retried"_s);
    e.retried = retried.typeId() == QMetaType::Bool && retried.toBool();
    const QVariant playing = a.value(u"playing"_s);
    // Counts as playing unless the host says false outright, the opposite of retried, which needs
    // an explicit true.
    e.playing = !(playing.typeId() == QMetaType::Bool && !playing.toBool());
    return e;
}

QString PipEvent::toString() const {
    QString s = u"PipEvent("_s + pipEventKindName(kind);
    if (positionMs)
        s += u' ' + QString::number(*positionMs) + u"ms"_s;
    if (reason)
        s += u' ' + *reason;
    return s + u')';
}

// ---- PlayerPip

PlayerPip *PlayerPip::instance() {
    static PlayerPip *s = [] {
        auto *p = new PlayerPip;
        p->listen();
        return p;
    }();
    return s;
}

void PlayerPip::setActive(bool on) {
    if (on == m_active)
        return;
    m_active = on;
    Q_EMIT activeChanged(on);
}

void PlayerPip::listen() {
    QPointer<PlayerPip> self(this);
    serveChannel(QString::fromLatin1(kChannel), [self](const abi::MethodCall &call, abi::Reply reply) {
        // Each call is answered with success before any slot runs, even if its method is unknown.
        reply(abi::MethodResult::success());
        if (!self)
            return;
        if (call.method == QLatin1String("changed")) {
            self->setActive(call.arguments.typeId() == QMetaType::Bool && call.arguments.toBool());
            return;
        }
        if (const std::optional<PipEvent> e = PipEvent::fromCall(call.method, call.arguments))
            Q_EMIT self->pipEvent(*e);
    });
}

QCoro::Task<std::optional<bool>> PlayerPip::allowed() {
    const abi::MethodResult r = co_await callHost(QString::fromLatin1(kChannel), u"allowed"_s);
    // None says that the host gave no usable answer, which differs from its answering no.
    if (!r.isValue() || r.value.typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return r.value.toBool();
}

QCoro::Task<bool> PlayerPip::enter(int aspectW, int aspectH) {
    const abi::MethodResult r = co_await callHost(QString::fromLatin1(kChannel), u"enter"_s,
                                                  QVariantMap{{u"aspectW"_s, aspectW}, {u"aspectH"_s, aspectH}});
    co_return r.isValue() && r.value.typeId() == QMetaType::Bool && r.value.toBool();
}

QCoro::Task<bool> PlayerPip::openSettings() {
    const abi::MethodResult r = co_await callHost(QString::fromLatin1(kChannel), u"openSettings"_s);
    co_return r.isValue() && r.value.typeId() == QMetaType::Bool && r.value.toBool();
}

void PlayerPip::setAutoEnter(bool enabled, int aspectW, int aspectH) {
    call(u"setAutoEnter"_s, QVariantMap{{u"enabled"_s, enabled}, {u"aspectW"_s, aspectW}, {u"aspectH"_s, aspectH}});
}

void PlayerPip::stopAv(bool restore) { call(u"stop"_s, QVariantMap{{u"restore"_s, restore}}); }
void PlayerPip::releaseAv() { call(u"release"_s); }

void PlayerPip::call(const QString &method, const QVariant &arguments) {
    fireAndForget(QString::fromLatin1(kChannel), method, arguments);
}

// ---- MpvPip

MpvPipSwitch *MpvPipSwitch::instance() {
    static MpvPipSwitch s;
    return &s;
}

bool MpvPip::serverSwitch() { return MpvPipSwitch::instance()->on; }

void MpvPip::setServerSwitch(bool on) {
    MpvPipSwitch *s = MpvPipSwitch::instance();
    if (s->on == on)
        return;
    s->on = on;
    Q_EMIT s->changed();
}

MpvPip *MpvPip::owner() { return g_owner; }

void MpvPip::listen() {
    serveChannel(QString::fromLatin1(kChannel), [](const abi::MethodCall &call, abi::Reply reply) {
        reply(abi::MethodResult::success());
        // The state describes the one shared window, so it goes to the owner; without one it is
        // dropped.
        if (call.method != QLatin1String("state") || !g_owner)
            return;
        const QVariantMap a = call.arguments.toMap();
        g_owner->setWindowState(a.value(u"starting"_s).toBool(), a.value(u"active"_s).toBool());
    });
}

MpvPip::MpvPip(MpvPipHost *host, QObject *parent) : QObject(parent), m_host(host) {
    connect(MpvPipSwitch::instance(), &MpvPipSwitch::changed, this, &MpvPip::onServerSwitch);
}

MpvPip::~MpvPip() { dispose(); }

QCoro::Task<bool> MpvPip::attach(QObject *output) {
    if (m_disposed || !output)
        co_return false;
    QPointer<MpvPip> self(this);
    // letGoIfOff() and dispose() raise m_generation. An attach they overtake while the host is
    // answering no longer matches and must not take the window.
    const quint64 gen = m_generation;
    const abi::MethodResult r = co_await callHost(QString::fromLatin1(kChannel), u"attach"_s,
                                                  QVariantMap{{u"output"_s, QVariant::fromValue(output)}});
    // self is tested first: the object can be destroyed during the wait, and then no member may be
    // read.
    if (!self || m_disposed || gen != m_generation || !r.isValue() || !r.value.toBool())
        co_return false;
    // No detach is sent for the old owner, as the window stays in use here.
    if (g_owner && g_owner != this)
        g_owner->m_window = nullptr;  // another screen's window is this one's now
    m_window = output;
    g_owner = this;
    // Nothing was sent to this window yet.
    m_live = m_playing = m_auto = m_fill = std::nullopt;
    // Empty values make the next sync() send each flag again and drifted() answer true.
    m_duration = m_position = m_positionAt = std::nullopt;
    Q_EMIT changed();
    co_return true;
}

void MpvPip::setWindowState(bool starting, bool active) {
    if (m_disposed || !attached() || (starting == m_starting && active == m_active))
        return;
    m_starting = starting;
    m_active = active;
    Q_EMIT changed();
    // If the switch went off while the window was open or starting, this is where the window is
    // finally given up.
    letGoIfOff();
}

void MpvPip::send(const QString &method, const QVariant &arguments) {
    fireAndForget(QString::fromLatin1(kChannel), method, arguments);
}

// Compares with the last position sent, moved on by the time passed if playing. With 60000 sent
// while playing, 63000 is expected 3000 ms later: 61500 is 1500 off and does not count, 65000 is
// 2000 off and does.
bool MpvPip::drifted(qint64 positionMs) const {
    if (!m_position || !m_positionAt)
        return true;
    qint64 expected = *m_position;
    if (m_playing.value_or(false))
        expected += Clock::monotonicMs() - *m_positionAt;
    return std::llabs(positionMs - expected) >= 2000;
}

void MpvPip::sync(bool autoWanted, std::optional<qint64> durationMs, bool fill, bool live, bool playing,
                  std::optional<qint64> positionMs) {
    if (!attached() || m_disposed)
        return;
    QVariantMap change;
    // An empty optional differs from both true and false, so a flag not sent before goes out
    // whatever its value.
    if (m_live != live)
        change.insert(u"live"_s, live);
    const bool playingChanged = m_playing != playing;
    if (playingChanged)
        change.insert(u"playing"_s, playing);
    const bool autoOn = autoWanted && serverSwitch();
    if (m_auto != autoOn)
        change.insert(u"auto"_s, autoOn);
    if (m_fill != fill)
        change.insert(u"fill"_s, fill);
    bool sendDuration = false, sendPosition = false;
    if (!live) {
        // An unknown or zero length is not sent, and the one sent before stays on record.
        sendDuration = durationMs && *durationMs > 0 && m_duration != durationMs;
        if (sendDuration)
            change.insert(u"durationMs"_s, *durationMs);
        // The drift is judged against what was sent, before this call's values count.
        sendPosition = positionMs && (playingChanged || drifted(*positionMs));
        if (sendPosition)
            change.insert(u"positionMs"_s, *positionMs);
    }
    m_live = live;
    m_playing = playing;
    m_auto = autoOn;
    m_fill = fill;
    // Recorded only when sent, so small deviations add up against the last position sent instead
    // of being forgotten at each call.
    if (sendDuration)
        m_duration = durationMs;
    if (sendPosition) {
        m_position = positionMs;
        m_positionAt = Clock::monotonicMs();
    }
    if (!change.isEmpty())
        send(u"update"_s, change);
}

void MpvPip::abandon() {
    if (!attached() || m_disposed || m_active)
        return;
    m_starting = false;
    // Noted as off without sending an update, so a later sync() that wants auto sees a difference
    // and sends it again.
    m_auto = false;
    send(u"abandon"_s);
    Q_EMIT changed();
}

bool MpvPip::holdsBackground(bool playing) const {
    if (!attached())
        return false;
    // An open or starting window counts even while paused; the automatic one counts only while
    // something plays.
    if (m_active || m_starting)
        return true;
    if (m_auto.value_or(false) && serverSwitch())
        return playing;
    return false;
}

void MpvPip::backToPlayer() {
    if (m_disposed || !(m_starting || m_active))
        return;
    // m_starting and m_active stay as they are until the host reports the new state.
    send(u"stop"_s, QVariantMap{{u"restore"_s, true}});
}

void MpvPip::onServerSwitch() {
    // Turning the switch on needs nothing here, since the next sync() sends auto if it is wanted.
    // Turning it off withdraws auto first, while the window is still attached.
    if (serverSwitch() || m_disposed || !attached())
        return;
    if (m_auto.value_or(false)) {
        m_auto = false;
        send(u"update"_s, QVariantMap{{u"auto"_s, false}});
    }
    letGoIfOff();
}

void MpvPip::letGoIfOff() {
    if (serverSwitch() || !attached() || m_starting || m_active || m_disposed)
        return;
    ++m_generation;
    // Only the owner sends the detach; an object whose window was taken over would otherwise
    // release it under the new owner.
    if (g_owner == this) {
        g_owner = nullptr;
        send(u"detach"_s);
    }
    m_window = nullptr;
    Q_EMIT changed();
}

void MpvPip::dispose() {
    if (m_disposed)
        return;
    // Set first, so the destructor's call after an explicit one does nothing and a pending
    // attach() fails when it resumes.
    m_disposed = true;
    disconnect(MpvPipSwitch::instance(), nullptr, this, nullptr);
    ++m_generation;
    if (g_owner == this) {
        g_owner = nullptr;
        if (attached())
            send(u"detach"_s);
    }
    m_window = nullptr;
}

}  // namespace vexo
