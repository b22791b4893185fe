// The small text scanners behind the DLNA client: tags, blocks, attributes and entities of the
// loose markup home servers send. Letter case of names is ignored. Each function walks its text
// forward once (no backtracking pattern over outside text), so hostile replies cost linear time.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace vexo::dlna_markup {

// "&", then "<", then ">" escaped; quotes left alone.
QString esc(const QString &text);
// Named entities, then hexadecimal and decimal references, "&amp;" last. Throws
// DlnaException("format") for a reference that names no character.
QString unescape(const QString &text);
// The entity-decoded text between the first "<tag" (followed by a word boundary) and the first
// "</tag>" after its ">"; none when any of them is missing. Not trimmed.
std::optional<QString> tagText(QStringView markup, const QString &tag);
// The outermost elements of that name, whole, in document order (nested ones stay inside).
QStringList blocks(const QString &markup, const QString &tag);
// name -> value over the whole markup: double-quoted pairs (a later one replacing an earlier one
// of the same name), then single-quoted pairs whose name is not present yet. Values decoded.
QHash<QString, QString> attrs(QStringView markup);
// The attributes of the markup's first tag only (up to its first ">").
QHash<QString, QString> openingAttrs(QStringView markup);
// "h:mm:ss[.fff]" ("," read as "."); none unless it has exactly three parts.
std::optional<qint64> parseDuration(const std::optional<QString> &text);
// A resource whose protocolInfo names a subtitle format in its third part.
bool isCaptionRes(const QHash<QString, QString> &resAttrs);

struct Resource {
    QString url;
    std::optional<qint64> size;
    std::optional<qint64> durationMs;
};
// The largest usable http resource of an item that is not a caption (the earlier one on a tie).
std::optional<Resource> firstRes(const QString &itemMarkup);
// The address of a still-picture resource of an item whose main resource is not a picture (the
// JPEG_TN thumbnail MiniDLNA lists for a video with cover art), or none.
std::optional<QString> thumbnailRes(const QString &itemMarkup);
// The caption resources' URLs, then the captions named by Samsung and PacketVideo elements;
// only http ones, each once.
QStringList captionUrls(const QString &itemMarkup);
// dc:title, else a file name of the URL that is not just digits, else "Video · <dc:date>",
// else "Video <name>" or "Video".
QString itemTitle(const QString &itemMarkup, const std::optional<QString> &url);

}  // namespace vexo::dlna_markup
