// A channel number typed on the remote: up to four digits (a fifth starts a new number),
// committed 1200 ms after the last digit or at once by OK, and the result note that shows for
// 2 s. The TV player and the TV home's live tab share it.
#pragma once

#include "core/clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class DigitEntry {
public:
    static constexpr int kMaxDigits = 4;
    static constexpr qint64 kCommitMs = 1200;
    static constexpr qint64 kNoteMs = 2000;

    // `onCommit` gets the typed number (leading zeros drop out); `onChange` runs after every
    // change of the digits or the note.
    DigitEntry(std::function<void(qint64 number)> onCommit, std::function<void()> onChange = {});

    void digit(int d);
    // Commits now; nothing when no digit is typed.
    void commit();
    // Drops the typed digits without committing; the note stays until its own time.
    void cancel();
    // Shows a result note for 2 s (a new note replaces the old one).
    void note(const QString &text);
    // Stops both timers for good (the page goes).
    void dispose();

    const QString &digits() const { return m_digits; }
    bool typing() const { return !m_digits.isEmpty(); }
    const std::optional<QString> &noteText() const { return m_note; }
    bool shown() const { return typing() || m_note.has_value(); }
    bool timersActive() const;

private:
    void changed();

    std::function<void(qint64)> m_onCommit;
    std::function<void()> m_onChange;
    QString m_digits;
    std::optional<QString> m_note;
    std::unique_ptr<ClockTimer> m_commitTimer = Clock::timer();
    std::unique_ptr<ClockTimer> m_noteTimer = Clock::timer();
};

}  // namespace vexo
