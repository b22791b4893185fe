// Subtitle bytes to text: byte order marks, strict UTF-8, legacy code pages and their guess,
// and repair of lines the engine decoded as Latin-1.
#pragma once

#include "player/codepage_tables.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

namespace vexo {

class AppLocalizations;

struct DecodedSubtitle {
    QString text;
    // "utf-8", "utf-16" or a legacy code page id.
    QString codepage;
};

enum class SubtitleRegion { unicode, turkish, western, central, cyrillic, russian, greek, hebrew, arabic };

struct SubtitleEncoding {
    QString id;
    QString label;
    std::optional<SubtitleRegion> region;
};

// All fifteen selectable encodings, "auto" first.
std::span<const SubtitleEncoding> subtitleEncodings();
// The entry with that id; the "auto" entry for an unknown id.
const SubtitleEncoding &subtitleEncodingById(const QString &id);
QString subtitleEncodingLabel(const AppLocalizations &l10n, const QString &id,
                              const std::optional<QString> &resolved = std::nullopt);

bool isLegacyCodepage(const QString &id);
// id must be a legacy code page.
QString decodeCodepage(const QByteArray &bytes, const QString &id);
// Always a legacy code page id.
QString guessCodepage(const QByteArray &bytes, const std::optional<QString> &hint);
DecodedSubtitle decodeSubtitle(const QByteArray &bytes, const std::optional<QString> &chosen,
                               const std::optional<QString> &hint = std::nullopt);

// guessing: the user's encoding is not a legacy code page, so one would have to be guessed.
bool looksMisdecoded(const QString &line, bool guessing);
QString redecodeLine(const QString &line, const QString &id);

// Strict UTF-8: any malformed, overlong, surrogate or truncated sequence fails.
bool isStrictUtf8(const QByteArray &bytes);

}  // namespace vexo
