/*
 * Works out what catalogue cards show: the boxes for a channel's logo and badge, names, initials
 * and spoken-style labels, and the looks of the progress, star and language marks. The functions
 * keep no state of their own beyond compiled patterns, so they can be called in any order. The
 * logo box and the badge box belong together, since the first leaves room for the second by fixed
 * distances. Labels build on each other: the poster label takes its title and year from the
 * helpers above it, and the channel label its quality text.
 */
#include "ui/cards/card_rules.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "ui/widgets/watch_mark.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>

namespace vexo {

namespace {
QRectF fromEdges(double left, double top, double right, double bottom) {
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}
double shorterSide(const QRectF &r) { return std::min(r.width(), r.height()); }
}  // namespace

QRectF channelLogoBox(QSizeF plate, bool hasBadge) {
    const double w = plate.width();
    const double h = plate.height();
    if (!hasBadge)
        return fromEdges(6, 6, std::max(w - 6, 6.0), std::max(h - 4, 6.0));
    const std::array<QRectF, 3> candidates = {
        fromEdges(34, 6, std::max(w - 34, 34.0), std::max(h - 4, 6.0)),  // centred, the badge's column free on both sides
        fromEdges(6, 22, std::max(w - 6, 6.0), std::max(h - 4, 22.0)),   // under the badge row
        fromEdges(6, 6, std::max(w - 34, 6.0), std::max(h - 4, 6.0)),    // beside the badge
    };
    double best = 0;
    for (const QRectF &r : candidates)
        best = std::max(best, shorterSide(r));
    // No candidate has any area on a plate this small, so the logo gets an empty box.
    if (best <= 0)
        return QRectF(6, 6, 0, 0);
    // The order is the preference: the first box within 85% of the best shorter side wins, even if
    // a later one is larger. On a 100 by 80 plate the shorter sides are 32, 54 and 60; the limit
    // is 51, so the second box is taken.
    for (const QRectF &r : candidates)
        if (shorterSide(r) >= 0.85 * best)
            return r;
    return candidates.back();
}

// The badge ends 3 px from the right edge and takes up 31 px from there, and its bottom lies at 19
// px at most. The 34 and 22 px in `channelLogoBox` clear it by 3 px, so these sizes must change
// together.
QRectF channelBadgeRect(QSizeF plate) {
    const double w = plate.width();
    return fromEdges(w - 3 - 28, 3, w - 3, 3 + std::clamp(plate.height() - 6, 0.0, 16.0));
}

// Rounded up so that no part of a pixel is cut off: at a text scale of 1, 25.3 becomes 26.
double channelNameHeight(double textScale) { return std::ceil(11 * textScale * 1.15 * 2); }

namespace cardtext {

// Drops a leading code of two or three capitals, with or without brackets, but only when a colon,
// bar or hyphen follows: "[UK] | News" gives "News", while "BBC News" stays whole. A name that is
// nothing but such a prefix is kept, so the card is not left blank.
QString displayName(const QString &name) {
    static const QRegularExpression countryPrefix(QStringLiteral(R"(^\s*[\[(|]?[A-Z]{2,3}[\])|]?\s*[:|\-]\s*)"));
    QString rest = name;
    rest.remove(countryPrefix);
    return rest.isEmpty() ? name : rest;
}

QString initials(const QString &name, const AppLocalizations &l10n) {
    // Narrower than the pattern in `displayName`: brackets and hyphens do not count here, and a
    // name of only a code gives no initials.
    static const QRegularExpression code(QStringLiteral(R"(^[A-Z]{2,3}\s*[:|]\s*)"));
    static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
    QString rest = name;
    rest.remove(code);
    const QStringList words = rest.split(blanks, Qt::SkipEmptyParts);
    QString out;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i) {
        const QString &word = words[i];
        // Cuts at the end of the first grapheme, not the first code unit, so a letter with a
        // combining mark or an emoji is not split.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = graphemes.toNextBoundary();
        out += UpperL10n::upper(l10n, word.left(end > 0 ? end : word.size()));
    }
    return out;
}

QString qualityText(int n, const AppLocalizations &l10n) {
    if (n < 2)
        return {};
    return QString::number(n) + tr2(l10n, QStringLiteral(" qualities"), QString::fromUtf8(" kalite seçeneği"));
}

// An empty title falls back to the item's name, which is also what channels use.
QString posterTitle(const CatalogItem &item) {
    if (const auto *m = dynamic_cast<const Movie *>(&item); m && !m->title.isEmpty())
        return m->title;
    if (const auto *s = dynamic_cast<const Series *>(&item); s && !s->title.isEmpty())
        return s->title;
    return item.name;
}

std::optional<int> itemYear(const CatalogItem &item) {
    if (const auto *m = dynamic_cast<const Movie *>(&item))
        return m->year;
    if (const auto *s = dynamic_cast<const Series *>(&item))
        return s->year;
    return std::nullopt;
}

QString posterLabel(const CatalogItem &item, const QString &subtitle, const QString &watchLabel) {
    QString title = posterTitle(item);
    if (const auto year = itemYear(item))
        title += QStringLiteral(" (%1)").arg(*year);
    QStringList parts{title};
    if (!subtitle.isEmpty())
        parts << subtitle;
    if (!watchLabel.isEmpty())
        parts << watchLabel;
    return parts.join(QStringLiteral(", "));
}

QString channelLabel(const Channel &channel, const AppLocalizations &l10n) {
    const QString quality = qualityText(int(channel.variants.size()), l10n);
    return quality.isEmpty() ? channel.name : channel.name + QStringLiteral(", ") + quality;
}

}  // namespace cardtext

bool posterShowsProgress(std::optional<double> progress, const WatchMark &mark) {
    return progress && *progress > 0 && !mark.complete;
}

Margins watchBadgeMargins(bool favourite) {
    return favourite ? Margins{4, 28, 4, 0} : Margins{4, 4, 32, 0};
}

// Halves a rating of 0 to 10 into 0 to 5, then gives each star 2 when the value reaches it, 1 when
// it is at most half short and 0 otherwise. A rating of 7.3 becomes 3.65 and gives 2, 2, 2, 1, 0.
QList<int> starShapes(double rating) {
    const double value = std::clamp(rating / 2, 0.0, 5.0);
    QList<int> shapes;
    for (int i = 1; i <= 5; ++i)
        shapes << (value >= i ? 2 : value >= i - 0.5 ? 1 : 0);
    return shapes;
}

QString starRatingLabel(double rating, const AppLocalizations &l10n) {
    const QString v = QString::number(std::clamp(rating / 2, 0.0, 5.0), 'f', 1);
    return tr2(l10n, v + QStringLiteral(" out of 5 stars"), QString::fromUtf8("5 üzerinden ") + v + QString::fromUtf8(" yıldız"));
}

LangBadgeLook langBadgeLook(LangMatch match, const AppLocalizations &l10n) {
    switch (match) {
    case LangMatch::match:
        return {QColor(0xFF22C55E), QStringLiteral("check"),
                tr2(l10n, QStringLiteral("Matches language preferences"), QString::fromUtf8("Dil tercihlerine uyuyor")),
                tr2(l10n, QStringLiteral("Matching"), QStringLiteral("Uygun"))};
    case LangMatch::unknown:
        return {QColor(0xFFEAB308), QStringLiteral("minus"),
                tr2(l10n, QStringLiteral("Language info unknown"), QString::fromUtf8("Dil bilgisi bilinmiyor")),
                tr2(l10n, QStringLiteral("Unknown"), QStringLiteral("Bilinmiyor"))};
    // Leaves the switch for the return below, so each path out of the function has a look to give.
    case LangMatch::mismatch:
        break;
    }
    return {QColor(0xFFF87171), QStringLiteral("cross"),
            tr2(l10n, QStringLiteral("Doesn't match language preferences"), QString::fromUtf8("Dil tercihlerine uymuyor")),
            tr2(l10n, QStringLiteral("Not matching"), QString::fromUtf8("Uygun değil"))};
}

}  // namespace vexo
