// The text a subtitle overlay shows: the engine's lines trimmed, and re-decoded in a legacy code
// page once a line shows the engine read it as Latin-1.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vexo {

class SubtitleLineRepair {
public:
    // encoding: the user's setting ("auto", "utf-8" or a code page id); language: the
    // interface's two-letter code, the hint of a guess.
    QString text(const QStringList &lines, const QString &encoding, const std::optional<QString> &language);
    // A new track, player or encoding decides afresh.
    void forget() { m_codepage.reset(); }
    std::optional<QString> codepage() const { return m_codepage; }

private:
    std::optional<QString> m_codepage;
};

// Width times height over 1920 x 1080, clamped to 0..1, square-rooted: 960 x 540 draws at half.
double subtitleAreaScale(double width, double height);

}  // namespace vexo
