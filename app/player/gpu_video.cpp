#include "player/gpu_video.h"

#include "player/mpv_engine.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGTexture>
#include <QtQuick/qsgtexture_platform.h>

#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace vexo {

namespace {

void *procAddress(void *, const char *name) {
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    return gl ? reinterpret_cast<void *>(gl->getProcAddress(name)) : nullptr;
}

}  // namespace

void GpuLink::report(Report what) {
    std::lock_guard lock(m_mutex);
    if (MpvEngine *engine = m_engine)
        QMetaObject::invokeMethod(
            engine, [engine, self = this, what] { engine->gpuReport(self, what); }, Qt::QueuedConnection);
}

void GpuLink::setEngine(MpvEngine *engine) {
    std::lock_guard lock(m_mutex);
    m_engine = engine;
}

bool GpuLink::wanted() {
    std::lock_guard lock(m_mutex);
    return m_engine && !m_dropAsked;
}

void GpuLink::askDrop() {
    std::lock_guard lock(m_mutex);
    m_dropAsked = true;
}

void GpuLink::wake() {
    std::lock_guard lock(m_mutex);
    if (QQuickWindow *window = m_window.data())
        QMetaObject::invokeMethod(window, "update", Qt::QueuedConnection);
}

std::shared_ptr<GpuVideo> GpuVideo::create(GpuLease lease, QQuickWindow *window) {
    if (!lease.core || !lease.core->handle || !lease.link)
        return nullptr;
    if (!window || !QOpenGLContext::currentContext()) {
        lease.link->report(GpuLink::Report::Failed);
        return nullptr;
    }
    mpv_opengl_init_params init{&procAddress, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                                 {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context *context = nullptr;
    if (mpv_render_context_create(&context, lease.core->handle, params) < 0 || !context) {
        if (lease.link)
            lease.link->report(GpuLink::Report::Failed);
        return nullptr;
    }
    std::shared_ptr<GpuVideo> video(new GpuVideo(std::move(lease), window, context));
    mpv_render_context_set_update_callback(context, &GpuVideo::onUpdate, video.get());
    GpuLink &link = *video->m_lease.link;
    {
        std::lock_guard lock(link.m_mutex);
        link.m_renderer = video;
        link.m_window = window;
    }
    link.report(GpuLink::Report::Attached);
    return video;
}

std::shared_ptr<GpuVideo> GpuVideo::find(GpuLink &link, QQuickWindow *window) {
    std::shared_ptr<GpuVideo> video;
    {
        std::lock_guard lock(link.m_mutex);
        // Never across windows: another window draws on another thread and context.
        if (link.m_window != window)
            return nullptr;
        video = link.m_renderer.lock();
        if (!video || !video->alive())
            return nullptr;
        link.m_parked.reset();
    }
    return video;
}

void GpuVideo::letGo(std::shared_ptr<GpuVideo> video) {
    // Another item of the window took it already.
    if (!video || video.use_count() > 1)
        return;
    GpuLink &link = *video->m_lease.link;
    if (video->alive() && link.wanted()) {
        std::lock_guard lock(link.m_mutex);
        link.m_parked = std::move(video);
        return;
    }
    video->release();
}

GpuVideo::GpuVideo(GpuLease lease, QQuickWindow *window, mpv_render_context *context)
    : m_lease(std::move(lease)), m_window(window), m_gl(QOpenGLContext::currentContext()), m_context(context),
      m_notify(window) {
    // Drawn before the scene graph's pass that samples the texture.
    connect(window, &QQuickWindow::beforeRendering, this, &GpuVideo::render, Qt::DirectConnection);
    // Once every item has synchronised: a renderer no item took is freed when its engine no
    // longer draws through it.
    connect(window, &QQuickWindow::afterSynchronizing, this, &GpuVideo::sweep, Qt::DirectConnection);
    // A window that stops rendering would hold the engine's handle until it shows again:
    // let go while the context can still be made current.
    connect(window, &QQuickWindow::sceneGraphAboutToStop, this, [this] {
        release();
        unpark();
    }, Qt::DirectConnection);
    // libmpv times its frames by the window's swaps.
    connect(window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_context)
            mpv_render_context_report_swap(m_context);
    }, Qt::DirectConnection);
    connect(window, &QQuickWindow::sceneGraphInvalidated, this, [this] {
        release();
        unpark();
    }, Qt::DirectConnection);
}

GpuVideo::~GpuVideo() { release(); }

void GpuVideo::release() {
    if (!m_context)
        return;
    {
        std::lock_guard lock(m_windowMutex);
        m_notify = nullptr;
    }
    // No update callback runs once this returns.
    mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
    if (!QOpenGLContext::currentContext() && m_gl)
        m_gl->makeCurrent(m_window);
    freeTarget();
    mpv_render_context_free(m_context);
    m_context = nullptr;
    m_hasPicture = false;
    m_lease.link->videoOn = false;
    m_lease.link->report(GpuLink::Report::Released);
    // The handle ends only after its render context (the core is the last holder's to end).
    m_lease.core.reset();
}

void GpuVideo::sweep() {
    {
        std::lock_guard lock(m_lease.link->m_mutex);
        if (m_lease.link->m_parked.get() != this)
            return;
    }
    if (alive() && m_lease.link->wanted())
        return;
    release();
    unpark();
}

// Ends the renderer when it was the link's to keep: its own handler may be the caller, which
// touches nothing of it after this.
void GpuVideo::unpark() {
    std::shared_ptr<GpuVideo> self;
    std::lock_guard lock(m_lease.link->m_mutex);
    if (m_lease.link->m_parked.get() == this)
        self = std::move(m_lease.link->m_parked);
}

void GpuVideo::onUpdate(void *self) {
    auto *video = static_cast<GpuVideo *>(self);
    video->m_updated = true;
    std::lock_guard lock(video->m_windowMutex);
    if (QQuickWindow *window = video->m_notify) {
        // Looked at on the UI thread only, where the item goes.
        QMetaObject::invokeMethod(window, [window, item = video->m_notifyItem] {
            if (auto *shown = qobject_cast<QQuickItem *>(item.data()))
                shown->update();
            window->update();
        }, Qt::QueuedConnection);
    }
}

void GpuVideo::freeTarget() {
    m_texture.reset();
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (gl && m_fbo) {
        gl->functions()->glDeleteFramebuffers(1, &m_fbo);
        gl->functions()->glDeleteTextures(1, &m_textureId);
    }
    m_fbo = 0;
    m_textureId = 0;
}

void GpuVideo::setSize(QSize pixels, const void *by) {
    pixels = pixels.boundedTo(QSize(3840, 2160)).expandedTo(QSize(16, 16));
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (!m_context || !gl)
        return;
    m_sizedFor = by;
    if (pixels == m_size && m_fbo)
        return;
    freeTarget();
    QOpenGLFunctions *f = gl->functions();
    f->glGenTextures(1, &m_textureId);
    f->glBindTexture(GL_TEXTURE_2D, m_textureId);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width(), pixels.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glGenFramebuffers(1, &m_fbo);
    f->glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_textureId, 0);
    const bool complete = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    f->glBindFramebuffer(GL_FRAMEBUFFER, gl->defaultFramebufferObject());
    if (!complete) {
        freeTarget();
        return;
    }
    m_size = pixels;
    m_texture.reset(QNativeInterface::QSGOpenGLTexture::fromNative(m_textureId, m_window, pixels));
    // The texture's first contents are undefined: the current picture is drawn into it before
    // the pass that shows it.
    m_redraw = true;
}

QImage GpuVideo::picture() const {
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (!m_hasPicture || !m_fbo || !gl)
        return {};
    QImage image(m_size, QImage::Format_RGBA8888);
    QOpenGLFunctions *f = gl->functions();
    GLint bound = 0;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    f->glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, m_size.width(), m_size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
    // Opaque, in the software renderer's format.
    return image.convertToFormat(QImage::Format_RGBX8888);
}

// Each side assumes the state it left: the scene graph's texture uploads leave state behind that
// garbles libmpv's uploads of the decoded planes (a dark picture), and libmpv leaves its own
// for the scene graph. Reset before and after libmpv draws.
void GpuVideo::resetState() {
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (!gl)
        return;
    QOpenGLExtraFunctions *f = gl->extraFunctions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, gl->defaultFramebufferObject());
    f->glUseProgram(0);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    f->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glDisable(GL_BLEND);
    f->glDisable(GL_SCISSOR_TEST);
    f->glDisable(GL_DEPTH_TEST);
    f->glDisable(GL_STENCIL_TEST);
    f->glDisable(GL_CULL_FACE);
    f->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void GpuVideo::showIn(QObject *item) {
    std::lock_guard lock(m_windowMutex);
    m_notifyItem = item;
}

bool GpuVideo::pictureComing() {
    if (!m_context || !m_fbo || !m_lease.link->videoOn)
        return false;
    if (!m_frameDue && m_updated.exchange(false))
        m_frameDue = mpv_render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME;
    return m_frameDue;
}

// Render thread, before the scene graph's pass.
void GpuVideo::render() {
    if (!m_context || !m_fbo)
        return;
    const uint64_t flags = m_updated.exchange(false) ? mpv_render_context_update(m_context) : 0;
    const bool frame = std::exchange(m_frameDue, false) || (flags & MPV_RENDER_UPDATE_FRAME);
    if (!frame && !m_redraw)
        return;
    m_redraw = false;
    m_window->beginExternalCommands();
    mpv_opengl_fbo target{int(m_fbo), m_size.width(), m_size.height(), 0};
    int flip = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    resetState();
    const int drawn = mpv_render_context_render(m_context, params);
    resetState();
    m_window->endExternalCommands();
    if (drawn < 0 || !frame || !m_lease.link->videoOn)
        return;
    m_hasPicture = true;
    // One report at a time: the engine says a frame came, as its software path does.
    if (!m_lease.link->frameQueued.exchange(true))
        m_lease.link->report(GpuLink::Report::Frame);
}

}  // namespace vexo
