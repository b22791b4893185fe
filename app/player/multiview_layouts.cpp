/*
 * Picks a multiview layout from a tile count, the screen's orientation and the stored settings,
 * and turns it into tile rectangles, draggable dividers and pixel geometry. multiviewLayoutFor
 * finds the layout, multiviewRatiosFor reads its ratios and clamps them, and build and dividers
 * must then get those same ratios so that lines and tiles meet. A finished drag is stored under
 * tile count, layout kind and ratio number. The layout tables are shared, built once and constant,
 * and a stored choice is an index into them.
 */
#include "player/multiview_layouts.h"

#include "data/stores/settings_store.h"

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {

constexpr double kThird = 1.0 / 3.0;
constexpr double kTwoThirds = 2.0 / 3.0;

// The upper bound is applied last, so it wins when hi lies below lo. A NaN v passes through
// unchanged, because each comparison with it is false.
double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// The edges of the small tiles along the band: [0, b, 1] or [0, b, c, 1].
std::vector<double> smallSplits(int n, double b, double c) {
    // Each neighbouring pair bounds one tile: three tiles take 0 to b, b to c and c to 1. With two
    // tiles c plays no part.
    if (n == 3)
        return {0, b, c, 1};
    return {0, b, 1};
}

// Values after the kind are the number of small tiles, then the default a, b and c. The settings
// store a position in these lists, so a new order would change what a stored choice means; the
// portrait defaults in multiviewLayoutIndex count on it too.
std::vector<MvLayout> makeLayouts(int count) {
    using K = MvLayoutKind;
    switch (count) {
    case 3:
        return {{K::bigLeft, 2, kTwoThirds, 0.5, 0.5},
                {K::bigTop, 2, kTwoThirds, 0.5, 0.5},
                {K::columns, 0, kThird, kTwoThirds, 0.5},
                {K::rows, 0, kThird, kTwoThirds, 0.5}};
    case 4:
        return {{K::grid, 0, 0.5, 0.5, 0.5}, {K::bigLeft, 3, 0.75, kThird, kTwoThirds}, {K::bigTop, 3, 0.75, kThird, kTwoThirds}};
    default:
        return {{K::sideBySide, 0, 0.5, 0.5, 0.5}, {K::stacked, 0, 0.5, 0.5, 0.5}};
    }
}

}  // namespace

// These strings are part of the key of stored ratios: with a changed one, ratios stored earlier
// are no longer found.
QString mvKindName(MvLayoutKind kind) {
    switch (kind) {
    case MvLayoutKind::sideBySide: return QStringLiteral("sideBySide");
    case MvLayoutKind::stacked: return QStringLiteral("stacked");
    case MvLayoutKind::bigLeft: return QStringLiteral("bigLeft");
    case MvLayoutKind::bigTop: return QStringLiteral("bigTop");
    case MvLayoutKind::columns: return QStringLiteral("columns");
    case MvLayoutKind::rows: return QStringLiteral("rows");
    case MvLayoutKind::grid: return QStringLiteral("grid");
    }
    return {};
}

int MvLayout::tileCount() const {
    switch (kind) {
    case MvLayoutKind::sideBySide:
    case MvLayoutKind::stacked: return 2;
    case MvLayoutKind::columns:
    case MvLayoutKind::rows: return 3;
    case MvLayoutKind::grid: return 4;
    case MvLayoutKind::bigLeft:
    case MvLayoutKind::bigTop: return 1 + small;
    }
    return 2;
}

// The big tile comes first, then the small ones along the band; a grid goes row by row. Ratios are
// used as given, so they should have passed clamp. Big left with three small tiles and a = 0.75, b
// = 1/3 gives {0, 0, 0.75, 1}, then {0.75, 0, 1, 1/3} and so on.
std::vector<MvRect> MvLayout::build(const MvRatios &r) const {
    const double a = r.a, b = r.b, c = r.c;
    switch (kind) {
    case MvLayoutKind::sideBySide: return {{0, 0, a, 1}, {a, 0, 1, 1}};
    case MvLayoutKind::stacked: return {{0, 0, 1, a}, {0, a, 1, 1}};
    case MvLayoutKind::columns: return {{0, 0, a, 1}, {a, 0, b, 1}, {b, 0, 1, 1}};
    case MvLayoutKind::rows: return {{0, 0, 1, a}, {0, a, 1, b}, {0, b, 1, 1}};
    case MvLayoutKind::grid: return {{0, 0, a, b}, {a, 0, 1, b}, {0, b, a, 1}, {a, b, 1, 1}};
    case MvLayoutKind::bigLeft:
    case MvLayoutKind::bigTop: {
        const bool left = kind == MvLayoutKind::bigLeft;
        const std::vector<double> s = smallSplits(small, b, c);
        std::vector<MvRect> out{left ? MvRect{0, 0, a, 1} : MvRect{0, 0, 1, a}};
        for (size_t k = 1; k < s.size(); ++k)
            out.push_back(left ? MvRect{a, s[k - 1], 1, s[k]} : MvRect{s[k - 1], a, s[k], 1});
        return out;
    }
    }
    return {};
}

std::vector<MvDivider> MvLayout::dividers(const MvRatios &r) const {
    const double a = r.a, b = r.b, c = r.c;
    const MvAxis x = MvAxis::horizontal, y = MvAxis::vertical;
    switch (kind) {
    case MvLayoutKind::sideBySide: return {{x, 0, a, 0, 1, 0.25, 0.75}};
    case MvLayoutKind::stacked: return {{y, 0, a, 0, 1, 0.25, 0.75}};
    case MvLayoutKind::columns:
    case MvLayoutKind::rows: {
        const MvAxis axis = kind == MvLayoutKind::columns ? x : y;
        // Each line's limit follows the other line, which keeps the middle tile at least 0.15
        // wide. With a = 1/3 and b = 2/3, a may move from 0.15 to about 0.517 and b from about
        // 0.483 to 0.85.
        return {{axis, 0, a, 0, 1, 0.15, clampTo(b, 0.3, 0.85) - 0.15},
                {axis, 1, b, 0, 1, clampTo(a, 0.15, 0.7) + 0.15, 0.85}};
    }
    case MvLayoutKind::grid: {
        // The upright line's handle sits on the taller row, the level line's on the left column.
        const double from = b >= 0.5 ? 0 : b, to = b >= 0.5 ? b : 1;
        return {{x, 0, a, from, to, 0.25, 0.75}, {y, 1, b, 0, a, 0.25, 0.75}};
    }
    case MvLayoutKind::bigLeft:
    case MvLayoutKind::bigTop: {
        const bool left = kind == MvLayoutKind::bigLeft;
        const std::vector<double> s = smallSplits(small, b, c);
        size_t best = 1;
        // The big tile's handle goes beside the longest small tile, the first one on a tie, which
        // keeps its middle off the points where the small tiles' lines meet it. Splits 0, 0.3,
        // 0.8, 1 give the stretch from 0.3 to 0.8.
        for (size_t k = 2; k < s.size(); ++k)
            if (s[k] - s[k - 1] > s[best] - s[best - 1])
                best = k;
        std::vector<MvDivider> out{{left ? x : y, 0, a, s[best - 1], s[best], small == 3 ? 0.5 : 0.4,
                                    small == 3 ? 0.85 : 0.8}};
        const MvAxis across = left ? y : x;
        if (small == 3) {
            // As with columns, b and c limit each other, here with 0.2 left between them. Clamping
            // c to at least 0.4 first keeps the upper limit of b from falling below 0.2.
            out.push_back({across, 1, b, a, 1, 0.2, clampTo(c, 0.4, 0.8) - 0.2});
            out.push_back({across, 2, c, a, 1, clampTo(b, 0.2, 0.6) + 0.2, 0.8});
        } else {
            out.push_back({across, 1, b, a, 1, 0.2, 0.8});
        }
        return out;
    }
    }
    return {};
}

// Goes through a, b and c in that order and asks for the dividers anew each time, so later limits
// rest on ratios already corrected. Columns with a = 0.9 and b = 0.1 end at a = 0.15, then b =
// 0.3. A ratio that no divider moves stays as it is.
MvRatios MvLayout::clamp(MvRatios r) const {
    for (int which = 0; which < 3; ++which) {
        for (const MvDivider &d : dividers(r)) {
            if (d.which != which)
                continue;
            // The upper limit can be NaN when a later ratio still is; the lower one then stands
            // alone. Lower limits depend only on constants or on earlier, corrected ratios.
            const double upper = (std::isnan(d.max) || d.max < d.min) ? d.min : d.max;
            double &v = r.at(which);
            if (std::isnan(v))
                v = d.min;
            v = clampTo(v, d.min, upper);
        }
    }
    return r;
}

bool MvLayout::movesThird(const MvRatios &r) const {
    const std::vector<MvDivider> ds = dividers(r);
    return std::any_of(ds.begin(), ds.end(), [](const MvDivider &d) { return d.which == 2; });
}

QString MvLayout::label(bool turkish) const {
    switch (kind) {
    case MvLayoutKind::sideBySide: return turkish ? QStringLiteral("Yan yana") : QStringLiteral("Side by side");
    case MvLayoutKind::stacked: return turkish ? QStringLiteral("Alt alta") : QStringLiteral("Stacked");
    case MvLayoutKind::bigLeft: return turkish ? QStringLiteral("Büyük sol") : QStringLiteral("Big left");
    case MvLayoutKind::bigTop: return turkish ? QStringLiteral("Büyük üst") : QStringLiteral("Big top");
    case MvLayoutKind::columns: return turkish ? QStringLiteral("Sütunlar") : QStringLiteral("Columns");
    case MvLayoutKind::rows: return turkish ? QStringLiteral("Satırlar") : QStringLiteral("Rows");
    case MvLayoutKind::grid: return turkish ? QStringLiteral("Izgara") : QStringLiteral("Grid");
    }
    return {};
}

// The range is checked before the cast to int, so a huge stored number cannot wrap round into 2 to
// 4.
int multiviewCountOf(qint64 count) { return count >= 2 && count <= 4 ? int(count) : 2; }

int multiviewStoredCount(const SettingsStore *settings) {
    return settings ? multiviewCountOf(settings->multiviewCount()) : 2;
}

// The lists live until the program ends, which lets multiviewLayoutFor hand out references into
// them.
const std::vector<MvLayout> &multiviewLayouts(int count) {
    static const std::vector<MvLayout> two = makeLayouts(2), three = makeLayouts(3), four = makeLayouts(4);
    return count == 3 ? three : count == 4 ? four : two;
}

bool multiviewPortrait(QSizeF screen) { return screen.height() > screen.width(); }

// An unset portrait choice gets a default of its own. A stored index outside the list gives layout
// 0 in both orientations: 3 is valid for three tiles, but not for four, which have only three
// layouts.
int multiviewLayoutIndex(const SettingsStore *settings, int count, bool portrait) {
    count = multiviewCountOf(count);
    const int size = int(multiviewLayouts(count).size());
    int index = 0;
    if (portrait) {
        const std::optional<int> chosen = settings ? settings->multiviewLayoutPortrait(count) : std::nullopt;
        // Portrait defaults: stacked, rows, big top.
        index = chosen ? *chosen : count == 2 ? 1 : count == 3 ? 3 : 2;
    } else if (settings) {
        index = settings->multiviewLayout(count);
    }
    return index < 0 || index >= size ? 0 : index;
}

const MvLayout &multiviewLayoutFor(const SettingsStore *settings, int count, bool portrait) {
    return multiviewLayouts(multiviewCountOf(count))[size_t(multiviewLayoutIndex(settings, count, portrait))];
}

MvRatios multiviewRatiosFor(const SettingsStore *settings, int count, bool portrait) {
    count = multiviewCountOf(count);
    const MvLayout &layout = multiviewLayoutFor(settings, count, portrait);
    const QString k = mvKindName(layout.kind);
    auto stored = [&](int which) { return settings ? settings->multiviewRatio(count, k, which) : std::nullopt; };
    MvRatios r;
    // b must be set before c, whose fallback depends on it: b = 1/3 gives c = 2/3, and b = 0.5
    // gives 0.75. The keys carry no orientation, so portrait and landscape share the ratios of a
    // kind.
    r.b = stored(1).value_or(layout.ratio2);
    r.a = stored(0).value_or(layout.ratio);
    // The middle of the space after b.
    r.c = stored(2).value_or((1 + r.b) / 2);
    return layout.clamp(r);
}

void setMultiviewLayoutIndex(SettingsStore *settings, int count, int index, bool portrait) {
    if (!settings)
        return;
    if (portrait)
        settings->setMultiviewLayoutPortrait(count, index);
    else
        settings->setMultiviewLayout(count, index);
}

void storeMultiviewRatios(SettingsStore *settings, int count, const MvLayout &layout, const MvRatios &r) {
    if (!settings)
        return;
    const QString k = mvKindName(layout.kind);
    settings->setMultiviewRatio(count, k, r.a, 0);
    settings->setMultiviewRatio(count, k, r.b, 1);
    if (layout.movesThird(r))
        settings->setMultiviewRatio(count, k, r.c, 2);
}

double multiviewGlyphAspect(QSizeF screen) {
    if (!multiviewPortrait(screen))
        return 0.5625;
    // Only a portrait screen gets here; the check keeps a zero width out of the division below.
    if (screen.width() <= 0)
        return 1.3333333333333333;
    return clampTo(screen.height() / screen.width(), 1.0, 1.7777777777777777);
}

// Both neighbours give up a pixel, so two lie between them. In a width of 1000 split at 0.5, the
// left tile covers 0 to 499 and the right one 501 to 1000.
QRectF multiviewTileGeometry(const MvRect &r, QSizeF area) {
    const double w = area.width(), h = area.height();
    const double left = r.left * w + (r.left > 0 ? 1 : 0);
    const double top = r.top * h + (r.top > 0 ? 1 : 0);
    const double right = (1 - r.right) * w + (r.right < 0.999 ? 1 : 0);
    const double bottom = (1 - r.bottom) * h + (r.bottom < 0.999 ? 1 : 0);
    return QRectF(left, top, std::max(0.0, w - left - right), std::max(0.0, h - top - bottom));
}

// The handle is 36 thick, centred on the line, and at most 120 long. A full-height line at 0.5 in
// 1000 by 600 gives x 482, y 240, width 36, height 120. A stretch of 36 or less leaves it no
// length.
QRectF mvHandleRect(const MvDivider &d, QSizeF area) {
    const double w = area.width(), h = area.height();
    const bool upright = d.axis == MvAxis::horizontal;
    const double extent = (d.to - d.from) * (upright ? h : w);
    const double length = std::min(std::max(extent - 36, 0.0), 120.0);
    const double middle = (d.from + d.to) / 2 * (upright ? h : w);
    if (upright)
        return QRectF(d.at * w - 18, middle - length / 2, 36, length);
    return QRectF(middle - length / 2, d.at * h - 18, length, 36);
}

MvInsets multiviewTileInsets(const MvRect &r, const MvInsets &screen) {
    return {r.left <= 0.001 ? screen.left : 0, r.top <= 0.001 ? screen.top : 0, r.right >= 0.999 ? screen.right : 0,
            r.bottom >= 0.999 ? screen.bottom : 0};
}

// Tries the visible picture within the insets, then the tile within the insets, and takes the
// first that is still 166 by 48 after losing 2 on each side. If none is, the whole tile is
// returned unshrunk. An unknown or empty picture size counts as 16:9, which in a 640 by 480 tile
// is drawn 640 by 360, starting at y 60.
QRectF multiviewOverlayArea(QSizeF tile, const MvInsets &insets, std::optional<QSizeF> picture) {
    const double w = tile.width(), h = tile.height();
    QSizeF pic(16, 9);
    if (picture && picture->width() > 0 && picture->height() > 0)
        pic = *picture;
    const QRectF full(0, 0, w, h);
    const double scale = std::min(w / pic.width(), h / pic.height());
    const QSizeF shown(pic.width() * scale, pic.height() * scale);
    const QRectF drawn((w - shown.width()) / 2, (h - shown.height()) / 2, shown.width(), shown.height());
    const QRectF safe(QPointF(insets.left, insets.top), QPointF(w - insets.right, h - insets.bottom));
    for (const QRectF &candidate : {drawn.intersected(safe), safe, full}) {
        const QRectF shrunk = candidate.adjusted(2, 2, -2, -2);
        if (shrunk.width() >= 166 && shrunk.height() >= 48)
            return shrunk;
    }
    return full;
}

}  // namespace vexo
