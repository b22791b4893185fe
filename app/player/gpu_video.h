// An engine's picture drawn by libmpv's OpenGL renderer into a texture of the window's own
// scene graph. Only the player on screen draws this way; every other engine keeps its
// FrameSink. Lives on the window's render thread and is made and freed there with the
// scene graph's OpenGL context current.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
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
class GpuVideo;

// What the engine and its OpenGL renderer tell each other across threads. The engine clears
// it when it goes, so a late report reaches nobody.
class GpuLink {
public:
    enum class Report { Attached, Failed, Released, Frame };
    // Queued to the engine's thread while the engine is there to take it.
    void report(Report what);
    void setEngine(MpvEngine *engine);
    // The engine still draws through this renderer: the item that lets go of it hands it on to
    // the next item of its window.
    bool wanted();
    // The engine asks for the renderer to be freed (its video track is off).
    void askDrop();
    // Has the renderer's window draw a frame, at which a renderer no item holds sees a drop
    // asked or its engine gone.
    void wake();
    // Set by the engine once the video track is back after the switch: from then on a frame
    // is the media's picture, not the black of an empty output.
    std::atomic<bool> videoOn{false};
    std::atomic<bool> frameQueued{false};

private:
    friend class GpuVideo;
    std::mutex m_mutex;
    MpvEngine *m_engine = nullptr;
    bool m_dropAsked = false;
    // Render thread: the renderer, and the same held while no item holds it (between the item
    // that let go and the one that takes it).
    std::weak_ptr<GpuVideo> m_renderer;
    std::shared_ptr<GpuVideo> m_parked;
    QPointer<QQuickWindow> m_window;
};

// The engine's handle lent to one item's render thread (see MpvEngine::takeGpuLease).
struct GpuLease {
    std::shared_ptr<MpvCore> core;
    std::shared_ptr<GpuLink> link;
};

// Held by the item that shows it; passed between items of one window with its render context
// (libmpv's video goes on untouched). Render thread only.
class GpuVideo : public QObject {
    Q_OBJECT
public:
    // Binds an OpenGL render context to the lent handle; none when libmpv refuses it (the
    // engine then stays on its software renderer). Render thread, context current.
    static std::shared_ptr<GpuVideo> create(GpuLease lease, QQuickWindow *window);
    // The renderer of `link` drawing in `window`, whether an item holds it or it waits for the
    // next one; none once freed.
    static std::shared_ptr<GpuVideo> find(GpuLink &link, QQuickWindow *window);
    // An item lets go: the renderer waits for the next item of its window while its engine
    // draws through it, else it is freed.
    static void letGo(std::shared_ptr<GpuVideo> video);
    // Frees the render context (render thread, context current) and tells the engine.
    ~GpuVideo() override;

    // The texture the picture is drawn into, sized for the item; null until a size is set.
    QSGTexture *texture() const { return m_texture.get(); }
    // Pixels to draw at for the item `by`; the texture is made anew when it changes (render
    // thread).
    void setSize(QSize pixels, const void *by);
    QSize size() const { return m_size; }
    // The item the texture was sized for last (compared only).
    const void *sizedFor() const { return m_sizedFor; }
    // True once the media's picture was drawn: until then the item shows its last software
    // picture.
    bool hasPicture() const { return m_hasPicture; }
    // A picture of the media waits to be drawn into the texture before this frame's pass
    // (asked while the items synchronise): the first one shows in the frame that draws it.
    bool pictureComing();
    // The item that shows it from now on (render thread, the UI thread blocked).
    void showIn(QObject *item);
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
    void sweep();
    void unpark();

    GpuLease m_lease;
    QQuickWindow *m_window;
    QOpenGLContext *m_gl;
    mpv_render_context *m_context;
    std::unique_ptr<QSGTexture> m_texture;
    unsigned m_textureId = 0;
    unsigned m_fbo = 0;
    QSize m_size;
    const void *m_sizedFor = nullptr;
    bool m_hasPicture = false;
    bool m_redraw = false;
    bool m_frameDue = false;  // seen by pictureComing(), drawn by the next render()
    std::atomic<bool> m_updated{false};
    std::mutex m_windowMutex;  // the update callback's path to the window, cleared before the free
    QQuickWindow *m_notify;
    // The item showing it, told of each new picture so that it synchronises in the frame that
    // draws the picture (a window update alone would draw it and show it a frame later).
    QPointer<QObject> m_notifyItem;
};

}  // namespace vexo
