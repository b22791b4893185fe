/*
 * Paints the thumbnail of one media entry, scaled to cover its tile. start looks for the key's
 * encoded bytes in MediaThumbs and otherwise lets load request them once, through the loader if
 * one is set or else as a frame of the video. The bytes stay in m_bytes, so a new decode width
 * needs just another decode and no new request.
 */
#include "ui/media/media_preview.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vexo {

MediaPreviewItem::MediaPreviewItem(QQuickItem *parent) : QQuickPaintedItem(parent) {}

// load holds its own share of m_alive, so the flag outlives the item and tells a waiting coroutine
// not to touch it.
MediaPreviewItem::~MediaPreviewItem() {
    *m_alive = false;
    // Scrolled away before its turn: its queued work never starts an engine.
    if (!m_bytes && !m_key.isEmpty())
        if (MediaThumbs *t = thumbs())
            t->forget(m_key);
}

MediaThumbs *MediaPreviewItem::thumbs() const { return m_thumbs ? m_thumbs.data() : MediaThumbs::instance(); }

void MediaPreviewItem::setLoader(Loader loader) {
    m_loader = std::move(loader);
    if (isComponentComplete())
        start();
}

void MediaPreviewItem::setKey(const QString &key) {
    if (key == m_key)
        return;
    m_key = key;
    // The request flag and the bytes are reset before start, which would otherwise return early
    // because of the old key's state.
    m_asked = false;
    m_bytes.reset();
    m_image = QImage();
    Q_EMIT keyChanged();
    Q_EMIT readyChanged();
    if (isComponentComplete())
        start();
    update();
}

void MediaPreviewItem::setVideoUrl(const QString &url) {
    if (url == m_videoUrl)
        return;
    m_videoUrl = url;
    Q_EMIT keyChanged();
    // Lets an address that arrives after the key trigger the first request; once the key has been
    // asked for, a new address does not repeat it.
    if (isComponentComplete())
        start();
}

void MediaPreviewItem::setDurationMs(double ms) {
    if (ms == m_durationMs)
        return;
    // Read by load when a request begins, so a later change does not affect one already under way.
    m_durationMs = ms;
    Q_EMIT keyChanged();
}

void MediaPreviewItem::setDecodeWidth(int width) {
    if (width == m_decodeWidth)
        return;
    m_decodeWidth = width;
    Q_EMIT decodeWidthChanged();
    decode();
}

void MediaPreviewItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    start();
}

void MediaPreviewItem::start() {
    if (m_key.isEmpty() || m_bytes)
        return;
    MediaThumbs *t = thumbs();
    // Checked before the loader and address, so a tile whose bytes are in memory needs neither.
    if (ThumbBytes hit = t->cached(m_key)) {
        m_bytes = hit;
        decode();
        return;
    }
    if (m_asked || (!m_loader && m_videoUrl.isEmpty()))
        return;
    m_asked = true;
    load(m_key);
}

QCoro::Task<> MediaPreviewItem::load(QString key) {
    std::shared_ptr<bool> alive = m_alive;
    QPointer<MediaThumbs> t = thumbs();
    const std::optional<qint64> duration =
        m_durationMs > 0 ? std::optional<qint64>(qint64(m_durationMs)) : std::nullopt;
    const ThumbBytes bytes = m_loader ? co_await t->bytes(key, m_loader) : co_await t->frame(key, m_videoUrl, duration);
    // The flag is tested first because m_key may be read only while the item exists. A key that
    // changed during the wait makes these bytes stale, and they are dropped.
    if (!*alive || key != m_key)
        co_return;
    m_bytes = bytes;
    decode();
}

void MediaPreviewItem::decode() {
    const bool was = ready();
    m_image = QImage();
    if (m_bytes && !m_bytes->isEmpty()) {
        QBuffer buffer;
        buffer.setData(*m_bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        // Pictures are only scaled down: 640 × 360 at width 200 becomes 200 × 113, while a smaller
        // one or one of unknown size is read as it is.
        if (m_decodeWidth > 0 && size.isValid() && size.width() > m_decodeWidth)
            reader.setScaledSize(QSize(m_decodeWidth, std::max(1, int(std::lround(double(size.height()) * m_decodeWidth /
                                                                                size.width())))));
        m_image = reader.read();
    }
    if (was != ready())
        Q_EMIT readyChanged();
    update();
}

void MediaPreviewItem::paint(QPainter *painter) {
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // Scaled to cover the tile, centred.
    const double scale = std::max(width() / m_image.width(), height() / m_image.height());
    // A 320 × 180 picture in a 100 × 100 tile is scaled by about 0.556 and drawn about 178 wide,
    // so the target starts near x -39.
    const QSizeF drawn(m_image.width() * scale, m_image.height() * scale);
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The covering picture can reach past the tile on one axis; the clip cuts that part off.
    painter->setClipRect(boundingRect());
    painter->drawImage(target, m_image);
}

}  // namespace vexo
