// A channel number typed on the remote: up to four digits, a fifth digit starts a new number,
// and the number is committed 1200 ms after the last digit or at once on OK.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;

class DigitEntry {
public:
    static constexpr int kCommitMs = 1200;
    static constexpr int kMaxDigits = 4;

    // `onCommit` runs when the timer commits; it reads the digits through commit().
    explicit DigitEntry(std::function<void()> onCommit);
    ~DigitEntry();

    // Appends the digit (or starts over with it after four) and restarts the commit timer.
    void type(int digit);
    // Stops the timer and hands out the digits, leaving none; none when nothing was typed.
    std::optional<QString> take();
    // Forgets the digits and stops the timer.
    void clear();

    const QString &digits() const { return m_digits; }
    bool active() const { return !m_digits.isEmpty(); }
    bool timerRunning() const;

    // The typed text as a number ("007" is 7); none when it is not one.
    static std::optional<qint64> number(const QString &digits);

private:
    QString m_digits;
    std::unique_ptr<ClockTimer> m_timer;
    std::function<void()> m_onCommit;
};

}  // namespace vexo
