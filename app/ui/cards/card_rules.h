// The layout and text rules of poster and channel cards, star ratings and language badges,
// kept out of QML so they can be checked in tables.
#pragma once

#include "data/catalog/catalog.h"
#include "data/catalog/lang_hints.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexo {

class AppLocalizations;
struct WatchMark;

// Where the logo goes inside a channel's logo plate, with or without the quality badge.
QRectF channelLogoBox(QSizeF plate, bool hasBadge);
// Where the quality badge goes inside the logo plate.
QRectF channelBadgeRect(QSizeF plate);
// Room for two lines of the 11 px channel name at the user's text scaling.
double channelNameHeight(double textScale);

namespace cardtext {
// The channel name without a leading country code ("TR: Kanal 7" → "Kanal 7"); the whole name
// when nothing would be left.
QString displayName(const QString &name);
// One or two letters for a channel without a logo: the first character (a whole grapheme
// cluster) of the first two words, upper-cased for the language.
QString initials(const QString &name, const AppLocalizations &l10n);
// "3 qualities" / "3 kalite seçeneği" for n ≥ 2, else empty.
QString qualityText(int n, const AppLocalizations &l10n);
// The title shown on a poster, and the title without its year with the year.
QString posterTitle(const CatalogItem &item);
std::optional<int> itemYear(const CatalogItem &item);
// "Heat (2014), S1 E3, Watched".
QString posterLabel(const CatalogItem &item, const QString &subtitle, const QString &watchLabel);
QString channelLabel(const Channel &channel, const AppLocalizations &l10n);
}  // namespace cardtext

// The progress bar shows only for a known progress above 0 of a title not watched to the end.
bool posterShowsProgress(std::optional<double> progress, const WatchMark &mark);
// The box the watch badge is fitted into (left, top, right and bottom margins from the card's
// edges; bottom is unbounded and reported as 0).
struct Margins {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Margins &) const = default;
};
Margins watchBadgeMargins(bool favourite);

// Five stars for a 0-10 rating: 2 full, 1 half, 0 outline.
QList<int> starShapes(double rating);
// "3.5 out of 5 stars" / "5 üzerinden 3.5 yıldız".
QString starRatingLabel(double rating, const AppLocalizations &l10n);

struct LangBadgeLook {
    QColor fill;
    QString glyph;  // glyph name of ShellGlyph
    QString label;
    QString title;  // of the explanation dialog
};
LangBadgeLook langBadgeLook(LangMatch match, const AppLocalizations &l10n);

}  // namespace vexo
