/*
 * Holds typed digits until take() or clear() empties them; the timer's callback only tells the
 * owner that the time is up. take() also stops the timer, so a number taken early is not announced
 * again.
 */
#include "tv/toolkit/digit_entry.h"

#include "core/clock.h"

namespace vexo {

DigitEntry::DigitEntry(std::function<void()> onCommit) : m_timer(Clock::timer()), m_onCommit(std::move(onCommit)) {}

DigitEntry::~DigitEntry() = default;

void DigitEntry::type(int digit) {
    if (digit < 0 || digit > 9)
        return;
    m_timer->stop();
    // Typing 1, 2, 3, 4 and then 5 leaves "5".
    if (m_digits.size() < kMaxDigits)
        m_digits.append(QChar(u'0' + digit));
    else
        m_digits = QString(QChar(u'0' + digit));
    m_timer->start(kCommitMs, [this] {
        if (m_onCommit)
            m_onCommit();
    });
}

std::optional<QString> DigitEntry::take() {
    m_timer->stop();
    if (m_digits.isEmpty())
        return std::nullopt;
    QString out;
    out.swap(m_digits);
    return out;
}

void DigitEntry::clear() {
    m_timer->stop();
    m_digits.clear();
}

bool DigitEntry::timerRunning() const { return m_timer->isActive(); }

std::optional<qint64> DigitEntry::number(const QString &digits) {
    if (digits.isEmpty())
        return std::nullopt;
    bool ok = false;
    // Text too large for 64 bits gives none, like text that is no number.
    const qint64 n = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace vexo
