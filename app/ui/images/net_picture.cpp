/*
 * Draws one network picture in the scene graph and decides when another has to be requested.
 * Changes of address, width or size class queue a load, which takes the picture from the loader's
 * memory or asks for it; show then passes it to updatePaintNode through m_image and
 * m_imageChanged. Fill mode, radius and blur affect only the drawing, so they just schedule a
 * repaint. m_generation ties an answer to the request that is still wanted.
 */
#include "ui/images/net_picture.h"

#include "ui/images/net_image_loader.h"

#include <QPointer>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QTimer>

#include <cmath>

namespace vexo {

namespace {
QPointer<NetImageLoader> g_testLoader;
// The QPointer turns null when a test's loader is destroyed, and pictures go back to the app's
// loader.
NetImageLoader *loader() { return g_testLoader ? g_testLoader.data() : NetImageLoader::instance(); }
}  // namespace

void NetPicture::setLoaderForTests(NetImageLoader *l) { g_testLoader = l; }

NetPicture::NetPicture(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void NetPicture::setSource(const QString &source) {
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    scheduleLoad();
}

void NetPicture::setDecodeWidth(qreal width) {
    // qFuzzyCompare is relative and does not work against 0, the default here, so both sides are
    // shifted by 1.
    if (qFuzzyCompare(width + 1, m_decodeWidth + 1))
        return;
    m_decodeWidth = width;
    Q_EMIT decodeWidthChanged();
    scheduleLoad();
}

void NetPicture::setFillMode(int mode) {
    if (mode == m_fill)
        return;
    m_fill = mode;
    Q_EMIT fillModeChanged();
    update();
}

void NetPicture::setLarge(bool large) {
    if (large == m_large)
        return;
    m_large = large;
    Q_EMIT largeChanged();
    scheduleLoad();
}

void NetPicture::setRadius(qreal radius) {
    if (qFuzzyCompare(radius + 1, m_radius + 1))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void NetPicture::setBlur(qreal sigma) {
    if (qFuzzyCompare(sigma + 1, m_blur + 1))
        return;
    m_blur = sigma;
    Q_EMIT blurChanged();
    update();
}

void NetPicture::componentComplete() {
    QQuickItem::componentComplete();
    load();
}

void NetPicture::itemChange(ItemChange change, const ItemChangeData &data) {
    QQuickItem::itemChange(change, data);
    // A new window or screen can change the pixel ratio and with it the decode width; load returns
    // early if the width comes out the same.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        scheduleLoad();
}

// Several properties usually change together; one load follows them all.
void NetPicture::scheduleLoad() {
    // Changes before completion need no timer, because componentComplete loads with the final
    // values.
    if (!isComponentComplete() || m_loadQueued)
        return;
    m_loadQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before load, so a property changed by a signal handler during the load queues
        // another one.
        m_loadQueued = false;
        load();
    });
}

void NetPicture::setStatus(Status status) {
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void NetPicture::show(const QImage &image) {
    const bool had = !m_image.isNull();
    m_image = image;
    m_imageChanged = true;
    update();
    if (had || !image.isNull())
        Q_EMIT pictureChanged();
}

void NetPicture::load() {
    const std::optional<QString> sized =
        sizedImageUrl(m_source.isEmpty() ? std::nullopt : std::optional<QString>(m_source), m_large);
    const QString address = sized.value_or(QString());
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // 171 logical px on a screen with ratio 2 asks for 342.
    const int widthPx = m_decodeWidth > 0 ? int(std::lround(m_decodeWidth * ratio)) : 0;
    // An unchanged request is not repeated, not even after Error; a different address or width is
    // needed for another try.
    if (address == m_requested && widthPx == m_requestedWidth && m_status != Null)
        return;
    m_requested = address;
    m_requestedWidth = widthPx;
    // Raised before the empty and cached cases too, so a late answer to an older request cannot
    // replace what they show.
    const int generation = ++m_generation;
    if (address.isEmpty()) {
        show({});
        setStatus(Null);
        return;
    }
    NetImageLoader *l = loader();
    if (const QImage image = l->cached(address, widthPx); !image.isNull()) {
        show(image);
        setStatus(Ready);
        return;
    }
    // Set before fetch, which may answer an unsupported address before it returns; the other order
    // would overwrite Error with Loading.
    setStatus(Loading);
    l->fetch(address, widthPx, this, [this, generation](const QImage &image, const QString &error) {
        if (generation != m_generation)
            return;
        if (!error.isEmpty()) {
            show({});
            setStatus(Error);
            return;
        }
        show(image);
        setStatus(Ready);
    });
}

// Runs on the render thread while the GUI thread is blocked, which is why it can read the members
// without a lock.
QSGNode *NetPicture::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<QSGImageNode *>(old);
    if (m_image.isNull() || width() <= 0 || height() <= 0 || !window()) {
        delete node;
        m_shapedKey.clear();
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        // A new node has no texture yet, so one must be made even if the picture is the same.
        m_imageChanged = true;
    }
    const QSizeF picture = m_image.size();
    const QRectF box = boundingRect();
    QRectF source(QPointF(0, 0), picture);
    QRectF target = box;
    if (m_fill == PreserveAspectFit) {
        // A 1000 × 500 picture in a 200 × 200 box gets scale 0.2 and is drawn 200 × 100, centred
        // with 50 left free above and below.
        const qreal s = qMin(box.width() / picture.width(), box.height() / picture.height());
        const QSizeF size = picture * s;
        target = QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    } else if (m_fill == PreserveAspectCrop) {
        // Cut what does not fit from the texture instead of clipping the node.
        const qreal s = qMax(box.width() / picture.width(), box.height() / picture.height());
        // The same picture and box when cropping: scale 0.4, so 500 × 500 picture pixels fit and
        // the source starts at x 250.
        const QSizeF shown(box.width() / s, box.height() / s);
        source = QRectF(QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2), shown);
    }
    const bool shaped = m_radius > 0 || m_blur > 0;
    if (shaped) {
        // Corners and blur are baked into a copy of the shown part, in the picture's own pixels.
        const QRect cut = source.toAlignedRect().intersected(m_image.rect());
        // Converts logical px to picture pixels: 500 pixels drawn 200 wide give 2.5, so a radius
        // of 8 is baked in as 20.
        const qreal perPoint = cut.width() / qMax<qreal>(1, target.width());
        // Names everything the baked copy depends on, so repaints that change none of it skip the
        // costly blur and upload.
        const QString key = QStringLiteral("%1 %2,%3,%4,%5 %6 %7")
                                .arg(m_image.cacheKey())
                                .arg(cut.x()).arg(cut.y()).arg(cut.width()).arg(cut.height())
                                .arg(m_radius * perPoint, 0, 'f', 2)
                                .arg(m_blur * perPoint, 0, 'f', 2);
        if (m_imageChanged || key != m_shapedKey) {
            QImage part = m_image.copy(cut);
            if (m_blur > 0)
                part = gaussianBlur(part, m_blur * perPoint);
            if (m_radius > 0)
                part = roundedCorners(part, m_radius * perPoint);
            node->setTexture(window()->createTextureFromImage(part));
            m_shapedKey = key;
            m_imageChanged = false;
        }
        // The texture now holds just the cut part, so the source starts at its origin.
        source = QRectF(QPointF(0, 0), QSizeF(cut.size()));
    } else if (m_imageChanged || !m_shapedKey.isEmpty()) {
        // A non-empty key means the node still has a baked texture, which must be replaced even
        // though the picture itself did not change.
        node->setTexture(window()->createTextureFromImage(m_image));
        m_shapedKey.clear();
        m_imageChanged = false;
    }
    node->setFiltering(QSGTexture::Linear);
    node->setMipmapFiltering(QSGTexture::None);
    node->setSourceRect(source);
    node->setRect(target);
    return node;
}

}  // namespace vexo
