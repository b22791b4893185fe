// The multiview's layout model: per tile count an ordered list of layouts, each giving the tiles'
// rectangles (unit coordinates of the whole area) from three ratios and the draggable dividers
// that move those ratios; the stored choice and ratios in the settings; and the small geometry
// helpers of the screen (tile placement, handles, insets, the label row's area).
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace vexo {

class SettingsStore;

enum class MvLayoutKind { sideBySide, stacked, bigLeft, bigTop, columns, rows, grid };

// The kind's name as the ratio keys spell it ("sideBySide", ...).
QString mvKindName(MvLayoutKind kind);

struct MvRect {
    double left = 0, top = 0, right = 1, bottom = 1;
    bool operator==(const MvRect &) const = default;
};

struct MvRatios {
    double a = 0.5, b = 0.5, c = 0.5;
    double &at(int which) { return which == 2 ? c : which == 1 ? b : a; }
    double at(int which) const { return which == 2 ? c : which == 1 ? b : a; }
    bool operator==(const MvRatios &) const = default;
};

// horizontal: a vertical line dragged left and right (sets an x); vertical: a level line.
enum class MvAxis { horizontal, vertical };

struct MvDivider {
    MvAxis axis = MvAxis::horizontal;
    int which = 0;    // the ratio it moves: 0 = a, 1 = b, 2 = c
    double at = 0;    // its position along the axis
    double from = 0;  // its extent along the other axis
    double to = 1;
    double min = 0;   // bounds of the ratio while dragged (max may lie below min)
    double max = 1;
    bool operator==(const MvDivider &) const = default;
};

struct MvLayout {
    MvLayoutKind kind = MvLayoutKind::sideBySide;
    int small = 0;  // small tiles beside the big one (bigLeft, bigTop)
    double ratio = 0.5, ratio2 = 0.5, ratioT = 0.5;

    int tileCount() const;
    std::vector<MvRect> build(const MvRatios &r) const;
    std::vector<MvDivider> dividers(const MvRatios &r) const;
    std::vector<MvRect> rects() const { return build(defaults()); }
    MvRatios defaults() const { return {ratio, ratio2, ratioT}; }
    MvRatios clamp(MvRatios r) const;
    bool movesThird(const MvRatios &r) const;
    QString label(bool turkish) const;
};

// A stored or asked count outside 2..4 reads as 2.
int multiviewCountOf(qint64 count);
// The stored "mvCount", always 2, 3 or 4.
int multiviewStoredCount(const SettingsStore *settings);

// The layouts of a count (2, 3 or 4; any other count gives those of 2).
const std::vector<MvLayout> &multiviewLayouts(int count);
bool multiviewPortrait(QSizeF screen);
int multiviewLayoutIndex(const SettingsStore *settings, int count, bool portrait = false);
const MvLayout &multiviewLayoutFor(const SettingsStore *settings, int count, bool portrait = false);
MvRatios multiviewRatiosFor(const SettingsStore *settings, int count, bool portrait = false);
void setMultiviewLayoutIndex(SettingsStore *settings, int count, int index, bool portrait = false);
// What a divider drag writes when it ends: a and b, and c only when a divider moves it.
void storeMultiviewRatios(SettingsStore *settings, int count, const MvLayout &layout, const MvRatios &r);

// Height over width of the small layout drawings.
double multiviewGlyphAspect(QSizeF screen);

// The tile's place in an area of the given size, with a 1-pixel gap on its inner edges.
QRectF multiviewTileGeometry(const MvRect &r, QSizeF area);
// The hit rectangle of a divider's handle in an area of the given size.
QRectF mvHandleRect(const MvDivider &d, QSizeF area);

struct MvInsets {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MvInsets &) const = default;
};
// The screen's insets on the sides of a tile that touch the screen's border.
MvInsets multiviewTileInsets(const MvRect &r, const MvInsets &screen);
// Where a tile's label row goes: the bottom of the visible picture when it fits there.
QRectF multiviewOverlayArea(QSizeF tile, const MvInsets &insets, std::optional<QSizeF> picture);

}  // namespace vexo
