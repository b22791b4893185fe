/*
 * Shares out the room inside the margins as columns and tiles. The setting or the width gives the
 * column count, and the height then follows one of three ways: channel cards, posters in fixed
 * columns, or automatic posters that may add columns to fit their rows. `toMap` passes the
 * finished numbers to QML.
 */
#include "ui/browse/grid_geometry.h"

#include <algorithm>
#include <cmath>

namespace vexo {

GridGeometry GridGeometry::of(QSizeF space, int columnSetting, bool live) {
    const double w = space.width() - (kLeft + kRight);
    double h = space.height() - (kTop + kBottom);
    if (std::isnan(h) || h < 1)
        h = 1;
    const int fixed = columnSetting < 1 ? 0 : std::clamp(columnSetting, 1, 10);
    int cols = fixed ? fixed : std::max(5, int(std::floor(w / 210)));
    double tile = std::max((w - (cols - 1) * kSpacing) / cols, 8.0);

    GridGeometry g;
    if (live) {
        // Three rows of channel cards fill the height when they can.
        g.tileHeight = std::clamp((h - 16) / 3, 0.62 * tile, 0.95 * tile);
    } else if (fixed) {
        g.tileHeight = 1.5 * tile;
    } else {
        const int rows = h / 3 >= 1.3 * tile ? 3 : 2;
        // A space of 1280 by 500 starts with 6 columns and posters 305 px tall, too tall for rows
        // of 235 px; 7 columns give about 260 px and 8 give 225.75 px, which fits.
        const double rowRoom = (h - (rows - 1) * kSpacing) / rows;
        // More columns while a poster would be taller than its row, never below 120 px wide.
        while (1.5 * tile > rowRoom) {
            const double candidate = std::max((w - cols * kSpacing) / (cols + 1), 8.0);
            if (candidate < 120)
                break;
            tile = candidate;
            ++cols;
        }
        g.tileHeight = 1.5 * tile;
    }
    g.columns = cols;
    g.tileWidth = tile;
    return g;
}

QVariantMap GridGeometry::toMap() const {
    return {{QStringLiteral("columns"), columns}, {QStringLiteral("tileWidth"), tileWidth},
            {QStringLiteral("tileHeight"), tileHeight}, {QStringLiteral("left"), left},
            {QStringLiteral("top"), top}, {QStringLiteral("right"), right},
            {QStringLiteral("bottom"), bottom}, {QStringLiteral("spacing"), spacing}};
}

}  // namespace vexo
