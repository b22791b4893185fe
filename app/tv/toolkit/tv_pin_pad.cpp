/*
 * Collects PIN digits and runs each entry through send(), submit() and answer(), which compares it
 * or awaits the adult lock. While an answer is pending, or the lock imposes a wait, digits and
 * sends are refused. A ticker repeats changed() during a wait so that the message counts down.
 */
#include "tv/toolkit/tv_pin_pad.h"

#include "core/clock.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"

namespace vexo {

QString tvPinWaitText(qint64 leftMs, bool turkish) {
    // Rounds up so the text never promises too little: 1 ms and 1000 ms both give 1, 1001 ms gives
    // 2, and a negative rest gives 0.
    const qint64 seconds = (std::max<qint64>(leftMs, 0) + 999) / 1000;
    const QString n = QString::number(seconds);
    return turkish ? QStringLiteral("Çok fazla yanlış deneme. ") + n + QStringLiteral(" sn sonra yeniden deneyin.")
                   : QStringLiteral("Too many wrong tries. Try again in ") + n + QStringLiteral(" s.");
}

TvPinPadModel::TvPinPadModel(QObject *parent) : QObject(parent) { followWait(); }

TvPinPadModel::~TvPinPadModel() {
    // The digits do not outlive the pad.
    m_pin.fill(QLatin1Char('0'));
    m_expected.fill(QLatin1Char('0'));
}

void TvPinPadModel::setMode(int mode) {
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT settingsChanged();
}

void TvPinPadModel::setChecksLock(bool on) {
    if (on == m_checksLock)
        return;
    m_checksLock = on;
    Q_EMIT settingsChanged();
    // Whether a wait applies depends on this setting, so the ticker has to be started or stopped
    // again.
    followWait();
}

void TvPinPadModel::setInGate(bool on) {
    if (on == m_inGate)
        return;
    m_inGate = on;
    Q_EMIT settingsChanged();
}

std::optional<qint64> TvPinPadModel::waitLeft() const {
    if (!m_checksLock)
        return std::nullopt;
    return AdultLock::instance()->waitLeft();
}

bool TvPinPadModel::waiting() const { return waitLeft().has_value(); }

QString TvPinPadModel::message() const {
    // Worked out on each read, so a wait hides the stored message without erasing it.
    if (const std::optional<qint64> left = waitLeft())
        return tvPinWaitText(*left, isTurkish(UiLanguage::instance()->l10n()));
    return m_message;
}

bool TvPinPadModel::type(int digit, bool fromKey) {
    if (m_working || waiting() || m_pin.size() >= kMaxDigits || digit < 0 || digit > 9)
        return false;
    m_pin.append(QChar(u'0' + digit));
    m_message.clear();
    Q_EMIT changed();
    if (m_pin.size() == kMaxDigits) {
        // The fifth digit sends by itself, so the focus has no need to move to OK.
        send();
        return false;
    }
    return m_pin.size() == 4 && fromKey;
}

void TvPinPadModel::remove() {
    if (m_working || m_pin.isEmpty())
        return;
    m_pin.chop(1);
    m_message.clear();
    Q_EMIT changed();
}

void TvPinPadModel::send() {
    if (m_working || waiting())
        return;
    if (!AdultLock::validPin(m_pin)) {
        m_message = tr2(QStringLiteral("The PIN must be 4 or 5 digits"), QStringLiteral("PIN 4 veya 5 rakam olmalı"));
        Q_EMIT changed();
        return;
    }
    // Set before submit(), so a second send() during the check is turned away.
    m_working = true;
    Q_EMIT changed();
    submit(m_pin);
}

QCoro::Task<std::optional<QString>> TvPinPadModel::answer(QString pin) {
    switch (m_mode) {
    case NewFirst:
        co_return std::nullopt;
    case NewAgain:
        if (pin == m_expected)
            co_return std::nullopt;
        co_return tr2(QStringLiteral("The two PINs don't match"), QStringLiteral("İki PIN aynı değil"));
    default:
        break;
    }
    AdultLock *lock = AdultLock::instance();
    // The pad may be destroyed during this await; the mode is read before it, and no member field
    // is read after it.
    const PinCheck result = co_await lock->check(pin, m_mode == CheckUnlock);
    if (result == PinCheck::ok)
        co_return std::nullopt;
    if (result == PinCheck::wrong)
        co_return tr2(QStringLiteral("Wrong PIN"), QStringLiteral("PIN yanlış"));
    // If the wait has already run out by now, the full block time stands in for it.
    co_return tvPinWaitText(lock->waitLeft().value_or(AdultLock::kBlockMs), isTurkish(UiLanguage::instance()->l10n()));
}

QCoro::Task<> TvPinPadModel::submit(QString pin) {
    // Tells after the await whether the pad still exists; the PIN is passed by value for the same
    // reason.
    QPointer<TvPinPadModel> self(this);
    std::optional<QString> error;
    try {
        error = co_await answer(pin);
    } catch (...) {
        // A check that throws counts as a failed entry, otherwise the pad would stay busy.
        error = tr2(QStringLiteral("Wrong PIN"), QStringLiteral("PIN yanlış"));
    }
    if (!self)
        co_return;
    if (error) {
        m_working = false;
        m_pin.clear();
        // The wait's own text counts down in the slot; once the wait is over the slot is empty
        // again rather than showing the wait text of its first second.
        m_message = waiting() ? QString() : *error;
        Q_EMIT changed();
        followWait();
        co_return;
    }
    // In the launch gate the pad stays busy until the gate layer takes the page away.
    if (!m_inGate) {
        m_working = false;
        m_pin.clear();
        Q_EMIT changed();
        // Comes last because a listener may close the pad; it passes the local copy, as m_pin is
        // already cleared.
        Q_EMIT accepted(pin);
        co_return;
    }
    Q_EMIT accepted(QString());
}

void TvPinPadModel::followWait() {
    // Stopping first keeps a restart from leaving an older countdown running.
    if (m_ticker)
        m_ticker->stop();
    if (!waiting())
        return;
    if (!m_ticker)
        m_ticker = Clock::timer();
    m_ticker->start(kTickMs, [this] { tick(); });
}

void TvPinPadModel::tick() {
    // Sent before the test, so the tick that finds the wait over still refreshes the message and
    // the waiting flag.
    Q_EMIT changed();
    if (!waiting())
        return;
    m_ticker->start(kTickMs, [this] { tick(); });
}

}  // namespace vexo
