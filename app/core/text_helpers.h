// Folding, name order, title and size helpers shared by the catalog, search and file screens.
#pragma once

#include <QString>

#include <optional>

namespace vexo {

// Lower case, with Turkish letters and common accented Latin letters reduced to ASCII.
QString normalizeForSearch(const QString &text);

// The folded code unit that naturalCompare compares.
char16_t foldForSort(char16_t c);

// The app's one name order: ignores case and accents, numbers by value, total. Gives -1, 0 or 1.
int naturalCompare(const QString &a, const QString &b);

// White space as the name patterns read it: Unicode white space (QChar::isSpace) and the byte
// order mark. A pattern's \s alone matches ASCII white space only.
inline bool isNameSpace(char32_t c) { return c == 0xFEFF || QChar::isSpace(c); }
// The same set written for the inside of a pattern's character class.
inline constexpr char kNameSpaceClass[] =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";

// The release year (1920..2039) at the end of a title, else one in parentheses anywhere.
std::optional<int> extractYear(const QString &title);
// The first pattern of extractYear: a year at the end of a title. Shared with the title cut.
const class QRegularExpression &trailingYearPattern();

// A text fit to be a file or folder name.
QString fileSafeName(const QString &text);

// "1.3 KB", "100 MB", ""; units up to TB.
QString formatBytes(qint64 bytes);

// Free bytes of the volume holding `path` (its nearest existing folder), or none.
std::optional<qint64> diskFreeBytes(const QString &path);

}  // namespace vexo
