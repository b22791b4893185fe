#include "player/video_item.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QtQml/qqml.h>

#include <cmath>
#include <memory>

namespace vexo {

namespace {

// Owns its texture, so a new picture replaces the old one only after the node let it go.
class FrameNode : public QSGSimpleTextureNode {
public:
    void show(QSGTexture *texture, quint64 serial) {
        setTexture(texture);
        m_texture.reset(texture);
        m_serial = serial;
    }
    quint64 serial() const { return m_serial; }

private:
    std::unique_ptr<QSGTexture> m_texture;
    quint64 m_serial = 0;
};

// The picture's aspect kept inside the item (the engine draws bars for its own size; a
// picture of an older size is fitted until the next one comes).
QRectF fitted(const QRectF &box, const QSize &picture) {
    if (picture.isEmpty() || box.isEmpty())
        return box;
    const qreal scale = std::min(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    return QRectF(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2,
                  size.width(), size.height());
}

}  // namespace

void registerVideoItem() { qmlRegisterType<VideoItem>("Vexo.Player", 1, 0, "EngineVideo"); }

VideoItem::VideoItem(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

VideoItem::~VideoItem() = default;

void VideoItem::setOutput(QObject *output) {
    auto *o = qobject_cast<VideoOutput *>(output);
    if (o == m_output)
        return;
    if (m_output)
        disconnect(m_output, nullptr, this, nullptr);
    m_output = o;
    if (o) {
        connect(o, &VideoOutput::frameChanged, this, &VideoItem::takeFrame);
        connect(o, &VideoOutput::released, this, &VideoItem::takeFrame);
        sendSize();
    }
    takeFrame();
    Q_EMIT outputChanged();
}

void VideoItem::takeFrame() {
    m_frame = m_output ? m_output->frame() : QImage();
    ++m_serial;
    update();
}

void VideoItem::sendSize() {
    if (!m_output || width() <= 0 || height() <= 0)
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    m_output->setFrameSize(QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio))));
}

void VideoItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        sendSize();
        update();
    }
}

void VideoItem::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        sendSize();
}

// Runs on the render thread with the UI thread blocked.
QSGNode *VideoItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<FrameNode *>(old);
    if (m_frame.isNull() || width() <= 0 || height() <= 0) {
        delete node;  // nothing drawn: what lies beneath (a still, the page) shows
        return nullptr;
    }
    if (!node) {
        node = new FrameNode;
        node->setFiltering(QSGTexture::Linear);
    }
    if (node->serial() != m_serial || !node->texture()) {
        QSGTexture *texture = window()->createTextureFromImage(m_frame);
        if (!texture) {
            delete node;
            return nullptr;
        }
        node->show(texture, m_serial);
    }
    node->setRect(fitted(boundingRect(), m_frame.size()));
    return node;
}

}  // namespace vexo
