/*
 * Draws libmpv's video in software into images that the UI can pick up. mpv's callback and
 * setSize() only raise flags and wake one thread, which does the rendering in run() and render().
 * That thread draws into a back image and swaps it with the front one, which takeFrame() hands
 * out. m_mutex guards the flags, the size, the front image and the listener; drawing itself
 * happens outside it.
 */
#include "player/frame_sink.h"

#include <mpv/render.h>

#include <algorithm>

namespace vexo {

std::unique_ptr<FrameSink> FrameSink::create(mpv_handle *handle) {
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context *context = nullptr;
    // Gives null when mpv refuses the context. On success the sink owns it, and the mpv handle
    // must outlive the sink.
    if (mpv_render_context_create(&context, handle, params) < 0 || !context)
        return nullptr;
    std::unique_ptr<FrameSink> sink(new FrameSink(context));
    // Set before the thread starts, so no two render calls ever overlap.
    mpv_render_context_set_update_callback(context, &FrameSink::onUpdate, sink.get());
    sink->m_thread = std::thread([s = sink.get()] { s->run(); });
    return sink;
}

FrameSink::FrameSink(mpv_render_context *context) : m_context(context) {}

FrameSink::~FrameSink() {
    {
        // Taking the lock waits for a listener call in progress to return; once it is cleared
        // here, no later frame can reach it.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_listener = nullptr;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // The callback may still fire until it is cleared; it only touches the members above.
    mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
    // Freed last, since the thread uses the context until it is joined.
    mpv_render_context_free(m_context);
}

// mpv calls this from threads of its own and forbids mpv calls inside it, so it only leaves a
// flag. Several updates before the thread wakes merge into one.
void FrameSink::onUpdate(void *self) {
    auto *sink = static_cast<FrameSink *>(self);
    {
        std::lock_guard lock(sink->m_mutex);
        sink->m_updated = true;
    }
    sink->m_wake.notify_one();
}

// The listener runs on the render thread with m_mutex held. It should only pass the news on and
// return, because takeFrame() and setSize() need the same lock.
void FrameSink::setListener(std::function<void()> listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

QImage FrameSink::takeFrame() {
    std::lock_guard lock(m_mutex);
    // Allows the next announcement. The returned image shares its pixels with m_front, which makes
    // the isDetached() test in render() necessary.
    m_announced = false;
    return m_front;
}

void FrameSink::setSize(QSize size) {
    // Each side is limited by itself: 0x0 becomes 16x16, and 8000x1000 becomes 3840x1000.
    size = size.boundedTo(QSize(3840, 2160)).expandedTo(QSize(16, 16));
    {
        std::lock_guard lock(m_mutex);
        if (size == m_size)
            return;
        m_size = size;
        m_redraw = true;
    }
    m_wake.notify_one();
}

void FrameSink::run() {
    for (;;) {
        bool redraw = false;
        QSize size;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_updated || m_redraw; });
            if (m_stop)
                return;
            // Cleared before mpv is asked, so an update arriving during the drawing sets the flag
            // again and causes another round.
            m_updated = false;
            redraw = m_redraw;
            m_redraw = false;
            size = m_size;
        }
        const uint64_t flags = mpv_render_context_update(m_context);
        // A new size alone redraws only after a first picture exists, which keeps a paused video
        // sharp when its item is resized.
        if ((flags & MPV_RENDER_UPDATE_FRAME) || (redraw && m_hasFrame))
            render(size);
    }
}

void FrameSink::render(QSize size) {
    // The picture the UI still holds is never drawn over.
    if (m_back.size() != size || !m_back.isDetached())
        m_back = QImage(size, QImage::Format_RGBX8888);
    int dims[2] = {size.width(), size.height()};
    // Four bytes a pixel, so a picture 1280 wide has lines of 5120 bytes, matching the "rgb0"
    // layout below.
    size_t stride = size_t(m_back.bytesPerLine());
    char format[] = "rgb0";
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, dims},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, m_back.bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    // On failure nothing is swapped, and the UI keeps the last good picture.
    if (mpv_render_context_render(m_context, params) < 0)
        return;
    m_hasFrame = true;
    std::lock_guard lock(m_mutex);
    std::swap(m_front, m_back);
    // Under the lock: the listener is cleared under it before its receiver goes away.
    if (!m_announced && m_listener) {
        // One announcement stands until takeFrame() is called. If three frames are drawn
        // meanwhile, the listener runs once and the UI gets the third.
        m_announced = true;
        m_listener();
    }
}

}  // namespace vexo
