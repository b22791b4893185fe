// Which subtitle files beside a video belong to it, and in which order to offer them.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vexo {

// srt, ass, ssa, vtt, sub, smi; txt only when asked.
bool isSubtitleFile(const QString &name, bool txt = false);
// 100 same name, 80 same episode, 60 one name begins the other, else 0.
int subtitleMatchScore(const QString &video, const QString &subtitle);
// The two-letter language of the name's last word, when it has more than one.
std::optional<QString> subtitleFileLang(const QString &name);
std::optional<QString> bestSubtitleFor(const QString &video, const QStringList &entries,
                                       const QStringList &languages);
// The best first, then other good matches in folder order; at most five.
QStringList subtitlesFor(const QString &video, const QStringList &entries, const QStringList &languages);
// By score, highest first; equal scores keep their order.
QStringList rankSubtitles(const QString &video, const QStringList &names);

}  // namespace vexo
