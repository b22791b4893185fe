/*
 * Gathers digits until a pause or a direct commit() turns them into one number, using two
 * independent timers: one ends the typing, the other the note.
 */
#include "tv/screens/digit_entry.h"

namespace vexo {

DigitEntry::DigitEntry(std::function<void(qint64)> onCommit, std::function<void()> onChange)
    : m_onCommit(std::move(onCommit)), m_onChange(std::move(onChange)) {}

void DigitEntry::changed() {
    if (m_onChange)
        m_onChange();
}

void DigitEntry::digit(int d) {
    if (d < 0 || d > 9)
        return;
    m_commitTimer->stop();
    m_noteTimer->stop();
    // Typing replaces a note at once; its timer is stopped above so that it can't fire in the
    // middle of the entry.
    m_note.reset();
    if (m_digits.size() < kMaxDigits)
        m_digits += QChar(u'0' + d);
    else
        m_digits = QString(QChar(u'0' + d));
    m_commitTimer->start(kCommitMs, [this] { commit(); });
    changed();
}

void DigitEntry::commit() {
    m_commitTimer->stop();
    // Emptied before either callback runs, so both see typing() as false and a repeated commit()
    // sends nothing.
    const QString typed = std::exchange(m_digits, QString());
    if (typed.isEmpty())
        return;
    changed();
    bool ok = false;
    const qint64 n = typed.toLongLong(&ok);
    if (ok && m_onCommit)
        m_onCommit(n);
}

void DigitEntry::cancel() {
    m_commitTimer->stop();
    if (m_digits.isEmpty())
        return;
    m_digits.clear();
    changed();
}

void DigitEntry::note(const QString &text) {
    m_noteTimer->stop();
    m_note = text;
    m_noteTimer->start(kNoteMs, [this] {
        m_note.reset();
        changed();
    });
    changed();
}

void DigitEntry::dispose() {
    m_commitTimer->stop();
    m_noteTimer->stop();
    // With the callbacks empty, a later commit() or changed() reaches nobody.
    m_onCommit = {};
    m_onChange = {};
}

bool DigitEntry::timersActive() const { return m_commitTimer->isActive() || m_noteTimer->isActive(); }

}  // namespace vexo
