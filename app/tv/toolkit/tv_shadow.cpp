/*
 * Draws a soft box shadow as a nine-part stretched texture. patch() paints a small rounded box,
 * blurs its alpha and caches the image by its look, so boxes of different sizes share one.
 * updatePaintNode() turns that image into a texture and lays it over a four by four vertex grid,
 * where the corners keep their size and the middle strips stretch. The setters mark the patch
 * dirty, while a resize only moves vertices. The cache is shared by the whole process and guarded
 * by a mutex.
 */
#include "tv/toolkit/tv_shadow.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGTexture>
#include <QSGTextureMaterial>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexo {

namespace {

// Everything that changes the pixels of a patch must be in this key, or two different shadows
// would share an image.
struct PatchKey {
    int radius, blur;
    QRgb color;
    int dprPercent;
    bool operator==(const PatchKey &) const = default;
};

size_t qHash(const PatchKey &k, size_t seed = 0) {
    return qHashMulti(seed, k.radius, k.blur, k.color, k.dprPercent);
}

// Render threads of several windows may ask at once.
QMutex &patchesLock() {
    static QMutex m;
    return m;
}
QHash<PatchKey, QImage> &patches() {
    static QHash<PatchKey, QImage> p;
    return p;
}

// One pass of a box blur of the alpha channel along rows (horizontal) or columns.
void boxBlurAlpha(std::vector<float> &a, int w, int h, int r, bool horizontal) {
    if (r <= 0)
        return;
    std::vector<float> out(a.size());
    const int len = horizontal ? w : h, lines = horizontal ? h : w;
    const float norm = 1.0f / float(2 * r + 1);
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> float & { return horizontal ? a[size_t(line * w + i)] : a[size_t(i * w + line)]; };
        auto put = [&](int i) -> float & { return horizontal ? out[size_t(line * w + i)] : out[size_t(i * w + line)]; };
        float sum = 0;
        // Fills the window around the first pixel; positions beyond the edge count as transparent.
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < len) ? at(i) : 0.0f;
        for (int i = 0; i < len; ++i) {
            put(i) = sum * norm;
            const int add = i + r + 1, drop = i - r;
            // Slides the window by one pixel, so the cost per pixel does not grow with the radius.
            // With r = 1 the row 0, 3, 0 becomes 1, 1, 1.
            sum += (add < len ? at(add) : 0.0f) - (drop >= 0 ? at(drop) : 0.0f);
        }
    }
    // Results go to a second buffer because the sliding sum still needs the unblurred values it
    // drops.
    a.swap(out);
}

// Owns the texture its material draws.
struct ShadowNode : QSGGeometryNode {
    // A member of the node, so it lives and dies with it; the node must not be told to own it as
    // well.
    QSGTextureMaterial material;
    QSGTexture *texture = nullptr;
    ~ShadowNode() override { delete texture; }
};

// Inside the box, how far the corner part of the patch reaches: the corner's curve, and at least
// as far as the blur eats into the box.
int innerCorner(int radius, qreal blur) { return std::max(radius, TvShadow::spread(blur)); }

}  // namespace

// Without this flag the scene graph does not call updatePaintNode().
TvShadow::TvShadow(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void TvShadow::setRadius(qreal r) {
    if (qFuzzyCompare(r + 1, m_radius + 1))
        return;
    m_radius = r;
    m_patchDirty = true;
    update();
    Q_EMIT changed();
}

void TvShadow::setBlur(qreal b) {
    if (qFuzzyCompare(b + 1, m_blur + 1))
        return;
    m_blur = b;
    m_patchDirty = true;
    update();
    Q_EMIT changed();
}

void TvShadow::setColor(const QColor &c) {
    if (c == m_color)
        return;
    m_color = c;
    m_patchDirty = true;
    update();
    Q_EMIT changed();
}

// Three standard deviations of the blur, with a blur radius of about 1.7 of them.
int TvShadow::spread(qreal blur) { return int(std::ceil(std::max<qreal>(0, blur) * 0.57735 * 3)); }

int TvShadow::madePatches() {
    QMutexLocker lock(&patchesLock());
    return int(patches().size());
}

QImage TvShadow::patch(int radius, int blur, QRgb color, qreal dpr) {
    // The pixel ratio is keyed in whole percent, so 1.25 becomes 125 and tiny rounding differences
    // still hit the cache.
    const PatchKey key{radius, blur, color, int(std::lround(dpr * 100))};
    // Held until the image is stored, so a second thread asking for the same patch waits and then
    // finds it.
    QMutexLocker lock(&patchesLock());
    if (auto it = patches().constFind(key); it != patches().constEnd())
        return *it;
    // Three box passes of half-width b give a standard deviation of about b.
    const double sigma = blur * 0.57735 * dpr;
    // For blur 12 at ratio 1, sigma is about 6.93 and the half-width 7. Three passes then reach 21
    // px, which is also the margin s.
    const int box = std::max(0, int(std::lround(sigma)));
    const int s = int(std::ceil(spread(blur) * dpr));
    const int r = int(std::ceil(radius * dpr));
    const int inner = int(std::ceil(innerCorner(radius, blur) * dpr));
    // The extra pixel is the middle one that gets stretched. With radius 16 and blur 12 both s and
    // inner are 21, so the side is 2 * 42 + 1 = 85.
    const int side = 2 * (s + inner) + 1;
    QImage shape(side, side, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(s, s, side - 2 * s, side - 2 * s), r, r);
    }
    std::vector<float> alpha(size_t(side * side));
    for (int y = 0; y < side; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(shape.constScanLine(y));
        for (int x = 0; x < side; ++x)
            alpha[size_t(y * side + x)] = float(qAlpha(line[x])) / 255.0f;
    }
    for (int pass = 0; pass < 3; ++pass) {
        // Blurring rows and then columns equals one square box blur at far less cost.
        boxBlurAlpha(alpha, side, side, box, true);
        boxBlurAlpha(alpha, side, side, box, false);
    }
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int a = std::clamp(int(std::lround(alpha[size_t(y * side + x)] * 255.0f)), 0, 255);
            // Alpha comes from the blur alone; the colour is premultiplied by it because the image
            // format expects that.
            line[x] = qPremultiply(qRgba(qRed(color), qGreen(color), qBlue(color), a));
        }
    }
    patches().insert(key, out);
    return out;
}

QSGNode *TvShadow::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<ShadowNode *>(old);
    if (width() <= 0 || height() <= 0 || !window()) {
        // An item without a size or window gives up its node, and with it the texture; a later
        // call builds both anew.
        delete node;
        return nullptr;
    }
    const qreal dpr = window()->effectiveDevicePixelRatio();
    const int r = int(std::ceil(m_radius));
    const int blur = int(std::lround(m_blur));
    if (!node) {
        node = new ShadowNode;
        // Sixteen vertices form the grid; nine cells of two triangles with three corners each need
        // 54 indices.
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 16, 54,
                                         QSGGeometry::UnsignedShortType);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        quint16 *idx = geometry->indexDataAsUShort();
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                // The cell's top left vertex, with four vertices to a row. Row 1, column 2 gives
                // 6, and the triangles 6, 7, 10 and 7, 11, 10.
                const quint16 tl = quint16(row * 4 + col);
                const quint16 quad[6] = {tl, quint16(tl + 1), quint16(tl + 4), quint16(tl + 1), quint16(tl + 5),
                                         quint16(tl + 4)};
                std::copy(quad, quad + 6, idx);
                idx += 6;
            }
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->material.setFiltering(QSGTexture::Linear);
        node->setMaterial(&node->material);
        // A new node has no texture yet, whatever the flag said before.
        m_patchDirty = true;
    }
    if (m_patchDirty || !node->texture) {
        const QImage img = patch(r, blur, m_color.rgb(), dpr);
        delete node->texture;
        node->texture = window()->createTextureFromImage(img);
        // Replaces the pointer to the texture just deleted before anything can draw with it.
        node->material.setTexture(node->texture);
        m_patchDirty = false;
        node->markDirty(QSGNode::DirtyMaterial);
    }
    // The patch's corners in logical px; the texture's are the same in its own pixels.
    const qreal corner = spread(m_blur) + innerCorner(r, m_blur);
    const QSize ts = node->texture->textureSize();
    // The patch has an odd width, so this is its middle pixel: 42 for a width of 85. The stretched
    // strip samples from 42/85 to 43/85.
    const qreal texCorner = std::floor((ts.width() - 1) / 2.0);
    const qreal xs[4] = {-qreal(spread(m_blur)), -qreal(spread(m_blur)) + corner,
                         width() + spread(m_blur) - corner, width() + spread(m_blur)};
    const qreal ys[4] = {-qreal(spread(m_blur)), -qreal(spread(m_blur)) + corner,
                         height() + spread(m_blur) - corner, height() + spread(m_blur)};
    const qreal us[4] = {0, texCorner / ts.width(), (texCorner + 1) / ts.width(), 1};
    const qreal vs[4] = {0, texCorner / ts.height(), (texCorner + 1) / ts.height(), 1};
    // A box smaller than its own corners: the corners meet in the middle.
    qreal x1 = xs[1], x2 = xs[2], y1 = ys[1], y2 = ys[2];
    // With radius 16 and blur 12, a 30 px wide box gives 21 and 9 as inner edges. They have
    // crossed, so both move to the middle at 15 and the centre strip gets no width.
    if (x1 > x2)
        x1 = x2 = (xs[0] + xs[3]) / 2;
    if (y1 > y2)
        y1 = y2 = (ys[0] + ys[3]) / 2;
    const qreal X[4] = {xs[0], x1, x2, xs[3]};
    const qreal Y[4] = {ys[0], y1, y2, ys[3]};
    QSGGeometry::TexturedPoint2D *v = node->geometry()->vertexDataAsTexturedPoint2D();
    // The order has to match the indices built above: row times four plus column.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            v[row * 4 + col].set(float(X[col]), float(Y[row]), float(us[col]), float(vs[row]));
    // The vertices were rewritten in place, so the renderer has to be told to take them up again.
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

}  // namespace vexo
