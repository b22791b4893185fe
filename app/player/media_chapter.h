// A chapter of the playing media, and the reader of the engine's "chapter-list" text.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vexo {

struct MediaChapter {
    QString title;          // empty when the chapter has none
    qint64 startUs = 0;     // microseconds
    bool operator==(const MediaChapter &o) const { return title == o.title && startUs == o.startUs; }
};

// The chapters in the list's order; an empty text gives an empty list, a text that is not a
// JSON list gives none. Entries without a readable, non-negative time are skipped.
std::optional<QList<MediaChapter>> parseMpvChapterList(const QString &text);

}  // namespace vexo
