#include "player/video_item.h"

#include "player/mpv_engine.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include <mpv/render_gl.h>

#include <memory>

namespace vexo {

namespace {

void *procAddress(void *, const char *name) {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
}

// What the engine's render thread may touch: a weak handle on the item, posted to the UI
// thread and checked there.
struct UpdateRelay {
    QPointer<VideoItem> item;
    static void onUpdate(void *context) {
        QPointer<VideoItem> item = static_cast<UpdateRelay *>(context)->item;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [item] {
                if (item)
                    item->update();
            },
            Qt::QueuedConnection);
    }
};

class VideoRenderer : public QQuickFramebufferObject::Renderer {
public:
    ~VideoRenderer() override { release(); }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override {
        return new QOpenGLFramebufferObject(size);
    }

    // Runs with the UI thread blocked: the only place the item and its output are read.
    void synchronize(QQuickFramebufferObject *fbo) override {
        auto *item = static_cast<VideoItem *>(fbo);
        VideoOutput *output = item->videoOutput();
        auto *engine = output ? qobject_cast<MpvEngine *>(output->player()) : nullptr;
        std::shared_ptr<MpvCore> core = engine ? engine->core() : nullptr;
        if (core != m_core || output != m_output) {
            release();
            m_core = core;
            m_output = output;
            m_reported = false;
        }
        m_relay.item = item;
        if (m_frameSeen && !m_reported && m_output) {
            m_reported = true;
            QMetaObject::invokeMethod(m_output.data(), "noteFrameRendered", Qt::QueuedConnection);
        }
    }

    void render() override {
        QOpenGLFramebufferObject *target = framebufferObject();
        if (!m_core) {
            QOpenGLContext::currentContext()->functions()->glClearColor(0, 0, 0, 1);
            QOpenGLContext::currentContext()->functions()->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        if (!m_context && !createContext())
            return;
        const uint64_t flags = mpv_render_context_update(m_context);
        mpv_opengl_fbo fbo{int(target->handle()), target->width(), target->height(), 0};
        int flipY = 0;
        int block = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(m_context, params);
        if ((flags & MPV_RENDER_UPDATE_FRAME) && !m_frameSeen) {
            m_frameSeen = true;
            UpdateRelay::onUpdate(&m_relay);  // the next synchronize reports the frame
        }
    }

private:
    bool createContext() {
        mpv_opengl_init_params gl{&procAddress, nullptr};
        int advanced = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                     {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&m_context, m_core->handle, params) < 0) {
            m_context = nullptr;
            m_core.reset();
            return false;
        }
        mpv_render_context_set_update_callback(m_context, &UpdateRelay::onUpdate, &m_relay);
        return true;
    }

    // The render context goes before the core may be terminated.
    void release() {
        if (m_context) {
            mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
            mpv_render_context_free(m_context);
            m_context = nullptr;
        }
        m_core.reset();
        m_frameSeen = false;
    }

    std::shared_ptr<MpvCore> m_core;
    QPointer<VideoOutput> m_output;
    mpv_render_context *m_context = nullptr;
    UpdateRelay m_relay;
    bool m_frameSeen = false;
    bool m_reported = false;
};

void registerVideoItem() { qmlRegisterType<VideoItem>("Vexo.Player", 1, 0, "EngineVideo"); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(registerVideoItem)

VideoItem::VideoItem(QQuickItem *parent) : QQuickFramebufferObject(parent) {
    // libmpv draws with the origin at the top; the framebuffer item's is at the bottom.
    setMirrorVertically(true);
}

VideoItem::~VideoItem() = default;

QQuickFramebufferObject::Renderer *VideoItem::createRenderer() const { return new VideoRenderer; }

void VideoItem::setOutput(QObject *output) {
    auto *o = qobject_cast<VideoOutput *>(output);
    if (o == m_output)
        return;
    if (m_output)
        disconnect(m_output, nullptr, this, nullptr);
    m_output = o;
    if (o)
        connect(o, &VideoOutput::released, this, &QQuickItem::update);
    Q_EMIT outputChanged();
    update();
}

}  // namespace vexo
