#include "player/video_item.h"

#include "player/gpu_video.h"
#include "player/mpv_engine.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QtQml/qqml.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace vexo {

namespace {

std::atomic<bool> g_gpuAllowed{true};

// The item's picture: the GPU renderer's texture once it drew the media, else the last
// software picture (so a change of path shows no empty frame).
class VideoNode : public QSGNode {
public:
    ~VideoNode() override {
        // The view samples the textures below: it goes first.
        if (view) {
            removeChildNode(view);
            delete view;
        }
        // An item of the same window may take the renderer on (the page hands its video to
        // the small window).
        GpuVideo::letGo(std::move(gpu));
    }
    void show(QSGTexture *texture, const QRectF &rect) {
        if (!view) {
            view = new QSGSimpleTextureNode;
            view->setFiltering(QSGTexture::Linear);
            view->setOwnsTexture(false);
            appendChildNode(view);
        }
        if (view->texture() != texture)
            view->setTexture(texture);
        view->setRect(rect);
    }
    void hide() {
        if (!view)
            return;
        removeChildNode(view);
        delete view;
        view = nullptr;
    }

    QSGSimpleTextureNode *view = nullptr;
    std::unique_ptr<QSGTexture> soft;
    quint64 serial = 0;
    std::shared_ptr<GpuVideo> gpu;
    const MpvEngine *gpuEngine = nullptr;  // compared only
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

void registerVideoItem() {
    // A switch for measuring the software path on a machine with OpenGL.
    if (qEnvironmentVariable("VEXO_VIDEO") == QLatin1String("software"))
        VideoItem::setGpuAllowed(false);
    qmlRegisterType<VideoItem>("Vexo.Player", 1, 0, "EngineVideo");
}

void VideoItem::setGpuAllowed(bool on) { g_gpuAllowed = on; }

VideoItem::VideoItem(QQuickItem *parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    // Made inside a window: the scene change came before this class was there to see it.
    if ((m_window = window()))
        connect(m_window, &QWindow::visibilityChanged, this, &VideoItem::refreshGpu);
}

VideoItem::~VideoItem() {
    // The renderer goes with the node, on the render thread; the engine waits for it.
    if (m_engine)
        m_engine->setViewer(this, nullptr, false, false);
}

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
    bindEngine();
    takeFrame();
    Q_EMIT outputChanged();
}

void VideoItem::setGpu(bool on) {
    if (on == m_gpu)
        return;
    m_gpu = on;
    refreshGpu();
    Q_EMIT gpuChanged();
}

void VideoItem::bindEngine() {
    auto *engine = m_output && m_output->player() && !m_output->player()->isDisposed()
                       ? qobject_cast<MpvEngine *>(m_output->player())
                       : nullptr;
    if (engine == m_engine)
        return;
    if (m_engine) {
        disconnect(m_engine, nullptr, this, nullptr);
        m_engine->setViewer(this, nullptr, false, false);
    }
    m_engine = engine;
    if (engine) {
        // A renderer to take, to pass on or to free at the next sync.
        connect(engine, &MpvEngine::gpuLeaseReady, this, &QQuickItem::update);
        connect(engine, &MpvEngine::gpuDropAsked, this, &QQuickItem::update);
        // The path may be free again for this item (another let go of it).
        connect(engine, &MpvEngine::gpuChanged, this, [this] {
            refreshGpu();
            update();
        });
    }
    refreshGpu();
}

void VideoItem::refreshGpu() {
    QQuickWindow *w = window();
    const bool shown = m_engine && isVisible() && w && w->isVisible();
    // A minimised window draws no frames, so the GPU renderer would wait for one (holding a
    // first open until the window comes back): it keeps the software path meanwhile.
    const bool wish = shown && m_gpu && g_gpuAllowed && !m_engine->headless() &&
                      w->visibility() != QWindow::Minimized &&
                      w->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    m_gpuWished = wish;
    if (m_engine)
        m_engine->setViewer(this, w, shown, wish);
}

void VideoItem::takeFrame() {
    // An engine going away lets go of its renderer at the next sync.
    if (m_engine && m_engine->isDisposed())
        bindEngine();
    QImage frame = m_output ? m_output->frame() : QImage();
    // The GPU path reports frames too: the software picture it keeps is uploaded once.
    if (frame.isNull() != m_frame.isNull() || frame.cacheKey() != m_frame.cacheKey()) {
        m_frame = std::move(frame);
        ++m_serial;
    }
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
    if (change == ItemSceneChange) {
        if (m_window)
            disconnect(m_window, nullptr, this, nullptr);
        m_window = value.window;
        if (m_window)
            connect(m_window, &QWindow::visibilityChanged, this, &VideoItem::refreshGpu);
    }
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        refreshGpu();
}

// Runs on the render thread with the UI thread blocked.
QSGNode *VideoItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<VideoNode *>(old);
    if (!node)
        node = new VideoNode;
    MpvEngine *engine = m_engine.data();
    // The renderer this item draws with: the engine's while this item holds its GPU path,
    // taken from the item of this window that held it before, or made from the lease.
    std::shared_ptr<GpuVideo> gpu;
    if (engine && m_gpuWished) {
        if (std::shared_ptr<GpuLink> link = engine->gpuLinkFor(this))
            gpu = GpuVideo::find(*link, window());
        if (!gpu) {
            if (std::optional<GpuLease> lease = engine->takeGpuLease(this))
                gpu = GpuVideo::create(std::move(*lease), window());
        }
    }
    if (node->gpu && node->gpu != gpu) {
        // Let go: its last picture stays on screen until the software renderer draws anew or
        // the item shows no more.
        if (engine && node->gpuEngine == engine && node->gpu->alive()) {
            if (QImage last = node->gpu->picture(); !last.isNull()) {
                engine->keepPicture(last);
                m_frame = std::move(last);
                ++m_serial;
            }
        }
        node->hide();
        GpuVideo::letGo(std::move(node->gpu));
        node->gpuEngine = nullptr;
    }
    bool taken = false;
    if (gpu && node->gpu != gpu) {
        node->gpu = std::move(gpu);
        node->gpuEngine = engine;
        node->gpu->showIn(this);
        taken = true;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QSize pixels(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
    if (node->gpu && !pixels.isEmpty()) {
        // Taken from another item, which may read its last picture back in this same sync:
        // shown at the size it has, made anew at the next.
        if (taken && node->gpu->hasPicture() && node->gpu->sizedFor() && node->gpu->sizedFor() != node)
            QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
        else
            node->gpu->setSize(pixels, node);
    }

    if (width() <= 0 || height() <= 0) {
        node->hide();
    } else if (node->gpu && node->gpu->texture() && (node->gpu->hasPicture() || node->gpu->pictureComing())) {
        node->show(node->gpu->texture(), boundingRect());
        node->soft.reset();
        node->serial = 0;
    } else if (!m_frame.isNull()) {
        if (node->serial != m_serial || !node->soft) {
            std::unique_ptr<QSGTexture> next(window()->createTextureFromImage(m_frame));
            if (next)
                node->show(next.get(), fitted(boundingRect(), m_frame.size()));
            else
                node->hide();
            node->soft = std::move(next);  // the old one goes once the view let go of it
            node->serial = m_serial;
        } else {
            node->show(node->soft.get(), fitted(boundingRect(), m_frame.size()));
        }
    } else {
        node->hide();
    }
    if (!node->view && !node->gpu) {
        delete node;  // nothing drawn: what lies beneath (a still, the page) shows
        return nullptr;
    }
    return node;
}

}  // namespace vexo
