// An engine's picture drawn by libmpv's OpenGL renderer into a texture of the window's own
// scene graph. Only the player on screen draws this way; every other engine keeps its
// FrameSink. Lives on the window's render thread and is made and freed there with the
// scene graph's OpenGL context current.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

#include <atomic>
#include <memory>
#include <mutex>

struct mpv_render_context;
class QOpenGLContext;
class QQuickWindow;
class QSGTexture;

namespace vexo {

struct MpvCore;
class MpvEngine;

// What the engine and its OpenGL renderer tell each other across threads. The engine clears
// it when it goes, so a late report reaches nobody.
class GpuLink {
public:
    enum class Report { Attached, Failed, Released, Frame };
    // Queued to the engine's thread while the engine is there to take it.
    void report(Report what);
    void setEngine(MpvEngine *engine);
    // Set by the engine once the video track is back after the switch: from then on a frame
    // is the media's picture, not the black of an empty output.
    std::atomic<bool> videoOn{false};
    std::atomic<bool> frameQueued{false};

private:
    std::mutex m_mutex;
    MpvEngine *m_engine = nullptr;
};

// The engine's handle lent to one item's render thread (see MpvEngine::takeGpuLease).
struct GpuLease {
    std::shared_ptr<MpvCore> core;
    std::shared_ptr<GpuLink> link;
};

class GpuVideo : public QObject {
    Q_OBJECT
public:
    // Binds an OpenGL render context to the lent handle; none when libmpv refuses it (the
    // engine then stays on its software renderer). Render thread, context current.
    static std::unique_ptr<GpuVideo> create(GpuLease lease, QQuickWindow *window);
    // Frees the render context (render thread, context current) and tells the engine.
    ~GpuVideo() override;

    // The texture the picture is drawn into, sized for the item; null until a size is set.
    QSGTexture *texture() const { return m_texture.get(); }
    // Pixels to draw at; the texture is made anew when it changes (render thread).
    void setSize(QSize pixels);
    QSize size() const { return m_size; }
    // True once the media's picture was drawn: until then the item shows its last software
    // picture.
    bool hasPicture() const { return m_hasPicture; }
    // False once the render context was freed (the window stopped drawing).
    bool alive() const { return m_context != nullptr; }
    // The picture drawn last, read back for the software path that follows (render thread).
    QImage picture() const;

private:
    GpuVideo(GpuLease lease, QQuickWindow *window, mpv_render_context *context);
    static void onUpdate(void *self);
    void render();
    void resetState();
    void freeTarget();
    void release();

    GpuLease m_lease;
    QQuickWindow *m_window;
    QOpenGLContext *m_gl;
    mpv_render_context *m_context;
    std::unique_ptr<QSGTexture> m_texture;
    unsigned m_textureId = 0;
    unsigned m_fbo = 0;
    QSize m_size;
    bool m_hasPicture = false;
    bool m_redraw = false;
    std::atomic<bool> m_updated{false};
    std::atomic<bool> m_frameQueued{false};
    std::mutex m_windowMutex;  // the update callback's path to the window, cleared before the free
    QQuickWindow *m_notify;
};

}  // namespace vexo
