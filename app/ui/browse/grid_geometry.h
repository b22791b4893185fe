// The column count and tile size of the desktop poster and channel grids, worked out once per
// layout pass from the space the grid has and the "gridCols" setting (1..10 fixed, else automatic).
#pragma once

#include <QSizeF>
#include <QVariantMap>

namespace vexo {

struct GridGeometry {
    static constexpr double kLeft = 10, kTop = 6, kRight = 10, kBottom = 16, kSpacing = 8;

    int columns = 1;
    double tileWidth = 8;
    double tileHeight = 12;
    double left = kLeft, top = kTop, right = kRight, bottom = kBottom;
    double spacing = kSpacing;  // between rows and between columns

    // `space` is the largest size the grid may take; a height that is not a number counts as 1.
    static GridGeometry of(QSizeF space, int columnSetting, bool live);
    // What QML grids bind: columns, tileWidth, tileHeight, left, top, right, bottom, spacing.
    QVariantMap toMap() const;
};

}  // namespace vexo
