// An engine's picture drawn into memory by libmpv's software renderer on a thread of its
// own. Every engine has one from the start, so video output never depends on an item being
// on screen: a pending slot decodes and reports its first frame, a hidden window stalls
// nothing, and disposal never waits for the scene graph.
#pragma once

#include <QImage>
#include <QSize>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct mpv_handle;
struct mpv_render_context;

namespace vexo {

class FrameSink {
public:
    // Binds the render context to an initialized handle; none when libmpv refuses it.
    static std::unique_ptr<FrameSink> create(mpv_handle *handle);
    // Stops the thread and frees the render context: call before the handle is destroyed,
    // never on the UI thread (freeing waits for the engine's video chain to end).
    ~FrameSink();

    FrameSink(const FrameSink &) = delete;
    FrameSink &operator=(const FrameSink &) = delete;

    // Called on the render thread after a new picture is ready (at most one call until
    // takeFrame()); it must only post work elsewhere. Cleared before the engine goes.
    void setListener(std::function<void()> listener);
    // The latest picture (shared, not copied), and lets the next one be announced.
    QImage takeFrame();
    // Pixels to render at; the current picture is redrawn at the new size.
    void setSize(QSize size);

    static constexpr QSize defaultSize{640, 360};

private:
    explicit FrameSink(mpv_render_context *context);
    static void onUpdate(void *self);
    void run();
    void render(QSize size);

    mpv_render_context *m_context;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_updated = false;
    bool m_redraw = false;
    bool m_stop = false;
    bool m_announced = false;
    bool m_hasFrame = false;
    QSize m_size = defaultSize;
    QImage m_front;
    QImage m_back;
    std::function<void()> m_listener;
    std::thread m_thread;
};

}  // namespace vexo
