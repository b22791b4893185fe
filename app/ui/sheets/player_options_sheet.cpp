/*
 * Builds the chips of the playback options sheet, applies taps on them, and feeds the stream info
 * sheet. The options model keeps its own speed and aspect, seeded from the host, while the sleep
 * state lives in the shared SleepTimer and is read anew for each list. Chips carry text keys that
 * come back through pick(), so the lists and pick() must build the same keys. The choices that
 * close the sheet (portrait, lock, info) run in showPlayerOptionsSheet after its model is gone.
 * StreamInfoModel asks its loader again every second and keeps the last good answer.
 */
#include "ui/sheets/player_options_sheet.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "player/engine_player.h"
#include "player/sleep_timer.h"
#include "ui/sheets/app_sheet.h"

#include <QVariantMap>

#include <cmath>

namespace vexo {

namespace {

const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }

// The key is kept as text beside the number, so "speed1.0" does not depend on how a double is
// printed.
struct SpeedChoice {
    double value;
    const char *key;
};
constexpr SpeedChoice kSpeeds[] = {{0.5, "0.5"},  {0.75, "0.75"}, {1.0, "1.0"}, {1.25, "1.25"},
                                   {1.5, "1.5"},  {1.75, "1.75"}, {2.0, "2.0"}};
// Serves both as the list of chips and as the set of lengths pick() accepts.
constexpr int kSleepMinutes[] = {15, 30, 45, 60, 90, 120};

// 3725 seconds give h 1, m 2, s 5 and so "1:02:05"; 125 seconds give "02:05". Hours are not
// padded.
QString clockText(qint64 totalSeconds)
{
    const qint64 h = totalSeconds / 3600;
    const qint64 m = (totalSeconds % 3600) / 60;
    const qint64 s = totalSeconds % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + mmss : mmss;
}

QVariantMap chip(const QString &key, const QString &label, bool selected)
{
    return {{QStringLiteral("key"), key}, {QStringLiteral("label"), label}, {QStringLiteral("selected"), selected}};
}

}  // namespace

// Any aspect other than 0 or 1 counts as the last mode, whose next step is "Fit".
QString aspectNextTooltip(const AppLocalizations &l, int aspect)
{
    if (aspect == 0)
        return tr2(l, QStringLiteral("Fill screen"), QStringLiteral("Ekranı doldur"));
    if (aspect == 1)
        return tr2(l, QStringLiteral("Stretch to screen"), QStringLiteral("Ekrana uzat"));
    return tr2(l, QStringLiteral("Fit"), QString::fromUtf8("Sığdır"));
}

// Part seconds are cut off: 59999 ms reads "00:59".
QString sleepLeftText(qint64 ms) { return clockText(std::max<qint64>(0, ms) / 1000); }

// The aspect is clamped into the known modes, so exactly one aspect chip is selected whatever the
// host passes.
PlayerOptionsSheetModel::PlayerOptionsSheetModel(const PlayerOptionsHost &host, QObject *parent)
    : QObject(parent), m_host(host), m_speed(host.speed), m_aspect(std::clamp(host.aspect, 0, kAspectModeCount - 1))
{
    // Timer changes from any source refresh the chips, which is why the sleep branches of pick()
    // emit nothing themselves.
    connect(SleepTimer::instance(), &SleepTimer::changed, this, &PlayerOptionsSheetModel::rebuilt);
}

QString PlayerOptionsSheetModel::title() const
{
    return tr2(l10n(), QStringLiteral("Playback options"), QString::fromUtf8("Oynatma seçenekleri"));
}

QVariantList PlayerOptionsSheetModel::speedChips() const
{
    QVariantList out;
    if (!m_speed)
        return out;
    // Speeds are compared with a tiny tolerance instead of ==. A speed outside the list, such as
    // 1.1, selects no chip.
    for (const SpeedChoice &s : kSpeeds)
        out.append(chip(QStringLiteral("speed") + QLatin1String(s.key), speedLabel(s.value),
                        std::abs(*m_speed - s.value) < 1e-9));
    return out;
}

QVariantList PlayerOptionsSheetModel::aspectChips() const
{
    QVariantList out;
    for (int a = 0; a < kAspectModeCount; ++a)
        out.append(chip(QStringLiteral("aspect") + aspectModeName(a), aspectChipLabel(l10n(), a), a == m_aspect));
    return out;
}

QVariantList PlayerOptionsSheetModel::sleepChips() const
{
    const SleepTimer *timer = SleepTimer::instance();
    const AppLocalizations &l = l10n();
    QVariantList out;
    // Off is selected only when neither a deadline nor the end-of-title stop is set.
    out.append(chip(QStringLiteral("sleepOff"), tr2(l, QStringLiteral("Off"), QStringLiteral("Kapalı")),
                    !timer->deadline() && !timer->endOfTitle()));
    for (int m : kSleepMinutes)
        out.append(chip(QStringLiteral("sleep") + QString::number(m),
                        QString::number(m) + tr2(l, QStringLiteral(" min"), QStringLiteral(" dk")),
                        timer->deadline() && timer->minutes() == m));
    if (m_host.endOfTitle)
        out.append(chip(QStringLiteral("sleepEnd"), tr2(l, QStringLiteral("When this ends"), QStringLiteral("Bitince")),
                        timer->endOfTitle()));
    return out;
}

QString PlayerOptionsSheetModel::sleepNote() const
{
    const SleepTimer *timer = SleepTimer::instance();
    const AppLocalizations &l = l10n();
    if (timer->endOfTitle())
        return tr2(l, QStringLiteral("Stops when this ends"), QStringLiteral("Bu bitince durur"));
    if (const std::optional<qint64> left = timer->remaining()) {
        // The time comes last in English and first in Turkish, so each language joins its own
        // sentence.
        const QString t = sleepLeftText(*left);
        return tr2(l, QStringLiteral("Stops in ") + t, t + QStringLiteral(" sonra durur"));
    }
    return {};
}

// The prefix of the key picks the section, and a key that matches no chip changes nothing. For
// speed and aspect the model updates itself and emits rebuilt before it calls the host, so the
// view already shows the new choice when the callback runs.
void PlayerOptionsSheetModel::pick(const QString &key)
{
    if (key.startsWith(QStringLiteral("speed"))) {
        for (const SpeedChoice &s : kSpeeds)
            if (key == QStringLiteral("speed") + QLatin1String(s.key)) {
                m_speed = s.value;
                Q_EMIT rebuilt();
                if (m_host.onSpeed)
                    m_host.onSpeed(s.value);
            }
        return;
    }
    if (key.startsWith(QStringLiteral("aspect"))) {
        for (int a = 0; a < kAspectModeCount; ++a)
            if (key == QStringLiteral("aspect") + aspectModeName(a)) {
                m_aspect = a;
                Q_EMIT rebuilt();
                if (m_host.onAspect)
                    m_host.onAspect(a);
            }
        return;
    }
    SleepTimer *timer = SleepTimer::instance();
    // The two named keys are tested before the general "sleep" prefix, which expects a number
    // after it.
    if (key == QStringLiteral("sleepOff")) {
        timer->cancel();
    } else if (key == QStringLiteral("sleepEnd")) {
        timer->startEndOfTitle();
    } else if (key.startsWith(QStringLiteral("sleep"))) {
        bool ok = false;
        // Skips the five letters of "sleep": "sleep30" gives 30 and starts 1800000 ms. A number
        // outside the list, as in "sleep20", is ignored.
        const int minutes = key.mid(5).toInt(&ok);
        if (ok && std::find(std::begin(kSleepMinutes), std::end(kSleepMinutes), minutes) != std::end(kSleepMinutes))
            timer->start(qint64(minutes) * 60000);
    }
}

StreamInfoModel::StreamInfoModel(StreamInfoLoader loader, QObject *parent)
    : QObject(parent), m_loader(std::move(loader)), m_timer(Clock::timer())
{
}

// The timer's callback holds a bare pointer to this model, so it must not fire after this point.
StreamInfoModel::~StreamInfoModel() { m_timer->stop(); }

QString StreamInfoModel::title() const { return tr2(l10n(), QStringLiteral("Stream info"), QStringLiteral("Yayın bilgisi")); }

QString StreamInfoModel::emptyText() const
{
    return tr2(l10n(), QStringLiteral("No details yet."), QStringLiteral("Henüz bilgi yok."));
}

QVariantList StreamInfoModel::rows() const
{
    QVariantList out;
    if (!m_info)
        return out;
    for (const auto &[label, value] : streamInfoRows(l10n(), *m_info))
        out.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    return out;
}

// Loads right away, so the first details do not wait for the first tick.
void StreamInfoModel::start()
{
    load();
    schedule();
}

void StreamInfoModel::stop() { m_timer->stop(); }

void StreamInfoModel::schedule()
{
    // Each tick arms the next before it loads, so a slow or failing load does not end the polling.
    m_timer->start(1000, [this] {
        schedule();
        load();
    });
}

QCoro::Task<> StreamInfoModel::load()
{
    if (!m_loader || m_loading)
        co_return;
    QPointer<StreamInfoModel> self(this);
    m_loading = true;
    try {
        StreamInfo info = co_await m_loader();
        // The model may have been destroyed during the wait; no member may be touched before this
        // check.
        if (!self)
            co_return;
        m_loading = false;
        m_info = std::move(info);
        Q_EMIT rebuilt();
    } catch (const std::exception &) {
        // The last details stay.
        if (self)
            m_loading = false;
    }
}

QCoro::Task<> showStreamInfoSheet(QPointer<QQuickItem> context, StreamInfoLoader loader)
{
    if (!context)
        co_return;
    StreamInfoModel model(std::move(loader));
    co_await showAppSheet(context, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/sheets/StreamInfoSheet.qml")),
                          {{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}});
    model.stop();
}

QCoro::Task<> showPlayerOptionsSheet(PlayerOptionsHost host)
{
    if (!host.context)
        co_return;
    QPointer<QQuickItem> context = host.context;
    std::optional<QVariant> chosen;
    {
        // The inner block destroys the model before any follow-up runs, so it no longer listens to
        // the sleep timer while the stream info sheet is open.
        PlayerOptionsSheetModel model(host);
        chosen = co_await showAppSheet(context, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/sheets/PlayerOptionsSheet.qml")),
                                       {{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}});
    }
    if (!context || !chosen || !chosen->isValid())
        co_return;
    // The sheet closes with the name of the follow-up. Portrait passes the opposite of the state
    // the host gave at opening; info is awaited, so this task ends only once that second sheet has
    // closed.
    const QString what = chosen->toString();
    if (what == QStringLiteral("portrait") && host.onPortrait)
        host.onPortrait(!host.portrait);
    else if (what == QStringLiteral("lock") && host.onLock)
        host.onLock();
    else if (what == QStringLiteral("info"))
        co_await showStreamInfoSheet(context, host.loadInfo);
}

}  // namespace vexo
