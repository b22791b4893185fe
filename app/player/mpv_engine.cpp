#include "player/mpv_engine.h"

#include "core/redact.h"
#include "core/worker.h"
#include "player/frame_sink.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

#include <mpv/client.h>

#include <clocale>
#include <mutex>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vexo {

namespace {

std::atomic<int> g_live{0};

// The engine starts before it knows its media: with the list a network address gets, so the
// usual first open (a stream) loads at once and only a local file waits for its list.
const QString kNoMediaYet = QStringLiteral("http:");

void releaseFreedHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Engines start and end here: never on the UI thread, and never queued behind the shared workers.
QThreadPool &enginePool() {
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(8);
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

// A node map {name: value} that lives as long as this object.
struct SingleEntryMap {
    SingleEntryMap(const char *name, QByteArray text) : key(name), value(std::move(text)) {
        v.format = MPV_FORMAT_STRING;
        v.u.string = value.data();
        keys[0] = key.data();
        list = mpv_node_list{1, &v, keys};
        node.format = MPV_FORMAT_NODE_MAP;
        node.u.list = &list;
    }
    QByteArray key;
    QByteArray value;
    mpv_node v{};
    char *keys[1] = {nullptr};
    mpv_node_list list{};
    mpv_node node{};
};

// Runs `fn` on the engines' threads; the future carries its result.
template <typename F>
auto onEnginePool(F fn) -> QFuture<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> future = promise->future();
    enginePool().start([promise, fn = std::move(fn)]() mutable {
        if constexpr (std::is_void_v<R>)
            fn();
        else
            promise->addResult(fn());
        promise->finish();
    });
    return future;
}

QMap<QString, QString> &globalOptions() {
    static QMap<QString, QString> options;
    return options;
}

std::mutex &globalOptionsMutex() {
    static std::mutex m;
    return m;
}

enum Observed : quint64 {
    kTimePos = 1,
    kDuration,
    kPause,
    kPausedForCache,
    kTrackList,
    kSubText,
    kVoConfigured,
    kPreloadHook,
};

QVariant nodeToVariant(const mpv_node *node) {
    switch (node->format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(node->u.string);
    case MPV_FORMAT_FLAG:
        return bool(node->u.flag);
    case MPV_FORMAT_INT64:
        return qint64(node->u.int64);
    case MPV_FORMAT_DOUBLE:
        return node->u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node->u.list->num; ++i)
            list << nodeToVariant(&node->u.list->values[i]);
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node->u.list->num; ++i)
            map.insert(QString::fromUtf8(node->u.list->keys[i]), nodeToVariant(&node->u.list->values[i]));
        return map;
    }
    case MPV_FORMAT_BYTE_ARRAY:
        return QByteArray(static_cast<const char *>(node->u.ba->data), int(node->u.ba->size));
    default:
        return {};
    }
}

// A node array of strings that lives as long as this object.
struct StringListNode {
    explicit StringListNode(const QStringList &items) {
        for (const QString &s : items)
            utf8.push_back(s.toUtf8());
        for (QByteArray &b : utf8) {
            mpv_node n{};
            n.format = MPV_FORMAT_STRING;
            n.u.string = b.data();
            values.push_back(n);
        }
        list.num = int(values.size());
        list.values = values.data();
        list.keys = nullptr;
        node.format = MPV_FORMAT_NODE_ARRAY;
        node.u.list = &list;
    }
    std::vector<QByteArray> utf8;
    std::vector<mpv_node> values;
    mpv_node_list list{};
    mpv_node node{};
};

QByteArray encodeJpeg(QByteArray data, int w, int h, int stride, QString format) {
    QImage::Format f = QImage::Format_RGB32;
    if (format == QLatin1String("bgra"))
        f = QImage::Format_ARGB32;
    else if (format == QLatin1String("rgba"))
        f = QImage::Format_RGBA8888;
    else if (format == QLatin1String("rgb0"))
        f = QImage::Format_RGBX8888;
    if (w <= 0 || h <= 0 || stride < w * 4 || data.size() < qsizetype(stride) * h)
        return {};
    QImage image(reinterpret_cast<const uchar *>(data.constData()), w, h, stride, f);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        return {};
    return out;
}

}  // namespace

void useCNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

QStringList httpHeaderFields(const HeaderMap &headers) {
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    QStringList fields;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        const QString name = it.key().trimmed();
        const QString value = it.value().trimmed();
        if (!token.match(name).hasMatch())
            continue;
        if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value.contains(QChar(0)))
            continue;
        fields << name + QStringLiteral(": ") + value;
    }
    return fields;
}

MpvCore::~MpvCore() {
    mpv_handle *h = handle;
    auto done = finished;
    // Owned by the task alone: a shared copy left here could keep the render context
    // alive past the handle's end, which libmpv answers with abort().
    FrameSink *frames = sink.release();
    // Freeing the render context and terminating wait for the engine's threads.
    enginePool().start([h, done, frames] {
        delete frames;  // the render context goes before the handle
        mpv_terminate_destroy(h);
        --g_live;
        done->finish();
        // The engine's threads allocated in arenas of their own, which keep what they freed:
        // every engine's life would leave its decoder buffers resident.
        releaseFreedHeap();
    });
}

int MpvEngine::liveInstances() { return g_live.load(); }

void MpvEngine::setGlobalOptions(const QMap<QString, QString> &options) {
    std::lock_guard lock(globalOptionsMutex());
    globalOptions() = options;
}

QStringList MpvEngine::protocolsFor(const QStringList &allowed, const QString &url) {
    const QString scheme = QUrl(url).scheme();
    const bool local = scheme.isEmpty() || scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
    QStringList protocols = allowed;
    if (!local)
        protocols.removeAll(QStringLiteral("file"));
    return protocols;
}

std::shared_ptr<MpvCore> MpvEngine::startCore(const EngineConfig &config) {
    mpv_handle *h = mpv_create();
    if (!h)
        throw EngineError(QStringLiteral("The media engine could not be created"));
    ++g_live;
    auto core = std::make_shared<MpvCore>();
    core->handle = h;
    core->finished = std::make_shared<QPromise<void>>();
    core->finished->start();

    QMap<QString, QString> options{
        {QStringLiteral("config"), QStringLiteral("no")},
        {QStringLiteral("terminal"), QStringLiteral("no")},
        {QStringLiteral("input-default-bindings"), QStringLiteral("no")},
        {QStringLiteral("input-vo-keyboard"), QStringLiteral("no")},
        {QStringLiteral("osc"), QStringLiteral("no")},
        // A playlist's link must never start an external program or a script.
        {QStringLiteral("ytdl"), QStringLiteral("no")},
        {QStringLiteral("load-scripts"), QStringLiteral("no")},
        {QStringLiteral("idle"), QStringLiteral("yes")},
        {QStringLiteral("keep-open"), QStringLiteral("no")},
        {QStringLiteral("vo"), QStringLiteral("libmpv")},
        {QStringLiteral("hwdec"), QStringLiteral("no")},
        // The engine's own order without SDL and JACK: with no sound device the engines fall
        // through to them, and several engines starting SDL audio at once (multiview) crash the
        // process, JACK clients opened at once can leave one engine waiting for ever. A JACK
        // desktop still plays through PipeWire's JACK side or ALSA.
        {QStringLiteral("ao"), QStringLiteral("pipewire,pulse,alsa,null")},
        {QStringLiteral("tls-verify"), config.verifyTls ? QStringLiteral("yes") : QStringLiteral("no")},
        {QStringLiteral("mute"), config.muted ? QStringLiteral("yes") : QStringLiteral("no")},
        {QStringLiteral("demuxer-max-bytes"), QString::number(config.bufferSize)},
        {QStringLiteral("demuxer-max-back-bytes"), QString::number(config.bufferSize)},
    };
    {
        std::lock_guard lock(globalOptionsMutex());
        for (auto it = globalOptions().begin(); it != globalOptions().end(); ++it)
            options.insert(it.key(), it.value());
    }
    core->headless = options.value(QStringLiteral("vo")) == QLatin1String("null");
    for (auto it = options.begin(); it != options.end(); ++it)
        mpv_set_option_string(h, it.key().toUtf8().constData(), it.value().toUtf8().constData());
    // As options, before the engine runs: no round trip to its thread at all.
    for (const auto &[name, value] : config.startProperties)
        mpv_set_option_string(h, name.toUtf8().constData(), value.toUtf8().constData());

    if (!config.protocols.isEmpty()) {
        // As a node map, so the commas of the list are not read as option separators. Until a
        // media says it is local, no local files.
        SingleEntryMap map("protocol_whitelist", protocolsFor(config.protocols, kNoMediaYet).join(QLatin1Char(',')).toUtf8());
        mpv_set_option(h, "demuxer-lavf-o", MPV_FORMAT_NODE, &map.node);
    }
    const QByteArray level = config.logLevel.toUtf8();
    mpv_request_log_messages(h, level.constData());
    if (mpv_initialize(h) < 0)
        throw EngineError(QStringLiteral("The media engine could not be started"));
    if (!core->headless) {
        // The picture is drawn from the start, whether or not an item shows it yet.
        core->sink = FrameSink::create(h);
        if (!core->sink)
            throw EngineError(QStringLiteral("The video output could not be created"));
    }
    return core;
}

QCoro::Task<std::shared_ptr<EnginePlayer>> MpvEngine::createLater(EngineConfig config) {
    // Starting libmpv takes long on a loaded machine: off the UI thread, on threads that never
    // wait behind the shared workers.
    auto promise = std::make_shared<QPromise<std::shared_ptr<MpvCore>>>();
    QFuture<std::shared_ptr<MpvCore>> started = promise->future();
    promise->start();
    enginePool().start([config, promise] {
        try {
            promise->addResult(startCore(config));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    std::shared_ptr<MpvCore> core = co_await started;  // rethrows what the start threw
    co_return makeEngineShared<EnginePlayer>(new MpvEngine(config, std::move(core)));
}

MpvEngine::MpvEngine(const EngineConfig &config) : MpvEngine(config, startCore(config)) {}

MpvEngine::MpvEngine(const EngineConfig &config, std::shared_ptr<MpvCore> core)
    : m_core(std::move(core)), m_protocols(config.protocols) {
    for (const auto &[name, value] : config.startProperties)
        if (name == QLatin1String("vid"))
            m_videoTrack = value;
    if (!m_protocols.isEmpty())
        m_appliedProtocols = protocolsFor(m_protocols, kNoMediaYet);
    m_finished = m_core->finished->future();
    m_headless = m_core->headless;
    mpv_handle *h = m_core->handle;
    if (m_core->sink)
        m_core->sink->setListener(
            [this] { QMetaObject::invokeMethod(this, &MpvEngine::takeFrame, Qt::QueuedConnection); });
    mpv_observe_property(h, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(h, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(h, kTrackList, "track-list", MPV_FORMAT_NODE);
    mpv_observe_property(h, kSubText, "sub-text", MPV_FORMAT_STRING);
    mpv_observe_property(h, kVoConfigured, "vo-configured", MPV_FORMAT_FLAG);
    mpv_set_wakeup_callback(h, &MpvEngine::wakeup, this);
    // What the engine said while it started on another thread.
    wakeup(this);
}

MpvEngine::~MpvEngine() { teardown(); }

void MpvEngine::wakeup(void *context) {
    auto *self = static_cast<MpvEngine *>(context);
    if (!self->m_wakeQueued.exchange(true))
        QMetaObject::invokeMethod(self, &MpvEngine::drainEvents, Qt::QueuedConnection);
}

void MpvEngine::drainEvents() {
    m_wakeQueued.store(false);
    while (m_core) {
        mpv_event *event = mpv_wait_event(m_core->handle, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(event);
    }
}

void MpvEngine::handleEvent(const mpv_event *event) {
    switch (event->event_id) {
    case MPV_EVENT_LOG_MESSAGE: {
        auto *m = static_cast<mpv_event_log_message *>(event->data);
        // A change of drawing path turns the video off and on: nothing of it is the media's fault.
        if (m->log_level <= MPV_LOG_LEVEL_ERROR && !m_switching)
            reportError(QStringLiteral("%1: %2").arg(QString::fromUtf8(m->prefix), QString::fromUtf8(m->text).trimmed()));
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        auto *p = static_cast<mpv_event_property *>(event->data);
        const bool has = p->format != MPV_FORMAT_NONE && p->data;
        switch (event->reply_userdata) {
        case kTimePos:
            if (has)
                updatePosition(qint64(*static_cast<double *>(p->data) * 1000.0));
            break;
        case kDuration:
            updateDuration(has ? qint64(*static_cast<double *>(p->data) * 1000.0) : 0);
            break;
        case kPause:
            m_paused = has && *static_cast<int *>(p->data);
            break;
        case kPausedForCache:
            m_pausedForCache = has && *static_cast<int *>(p->data);
            break;
        case kTrackList:
            updateTracks(has ? nodeToVariant(static_cast<mpv_node *>(p->data)).toList() : QVariantList{});
            break;
        case kSubText:
            updateSubtitle(has ? QString::fromUtf8(*static_cast<char **>(p->data)) : QString());
            break;
        case kVoConfigured: {
            const bool on = has && *static_cast<int *>(p->data);
            if (on && !m_voConfigured && m_headless)
                Q_EMIT frameRendered();
            m_voConfigured = on;
            break;
        }
        default:
            if (const auto it = m_observed.constFind(event->reply_userdata); it != m_observed.constEnd()) {
                const bool text = has && p->format == MPV_FORMAT_STRING;
                Q_EMIT enginePropertyChanged(*it, text ? QString::fromUtf8(*static_cast<char **>(p->data)) : QString());
            }
            return;
        }
        refreshState();
        break;
    }
    case MPV_EVENT_START_FILE:
        // A new media's errors are its own.
        if (!m_gpuRunning)
            m_switching = false;
        // A new file counts from its own start: a wait for progress must not compare its
        // position with the one the previous file reached.
        m_loading = true;
        m_fileLoaded = false;
        updatePosition(0);
        updateCompleted(false);
        refreshState();
        break;
    case MPV_EVENT_FILE_LOADED:
        m_fileLoaded = true;
        refreshState();
        break;
    case MPV_EVENT_SEEK:
        reportSeeking(true);
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        m_loading = false;
        refreshState();
        // A short seek can begin and end between two reports of "seeking", which then never
        // changes for the observer: the restart says it is over.
        reportSeeking(false);
        break;
    case MPV_EVENT_END_FILE: {
        auto *e = static_cast<mpv_event_end_file *>(event->data);
        if (e->reason == MPV_END_FILE_REASON_REDIRECT)
            break;
        m_fileLoaded = false;
        m_loading = false;
        if (e->reason == MPV_END_FILE_REASON_EOF)
            updateCompleted(true);
        else if (e->reason == MPV_END_FILE_REASON_ERROR)
            reportError(QStringLiteral("Failed to open media: ") + QString::fromUtf8(mpv_error_string(e->error)));
        refreshState();
        break;
    }
    case MPV_EVENT_HOOK: {
        // Every load of an engine that once held one passes here: only a load during the
        // renderers' trade waits for its end.
        const quint64 id = static_cast<mpv_event_hook *>(event->data)->id;
        if (m_loadHeld && !m_heldHook)
            m_heldHook = id;
        else
            mpv_hook_continue(m_core->handle, id);
        break;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
        resolve(event->reply_userdata, event->error, {});
        break;
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        auto *p = static_cast<mpv_event_property *>(event->data);
        QVariant value;
        if (event->error >= 0 && p && p->format == MPV_FORMAT_STRING && p->data)
            value = QString::fromUtf8(*static_cast<char **>(p->data));
        resolve(event->reply_userdata, event->error, value);
        break;
    }
    case MPV_EVENT_COMMAND_REPLY: {
        auto *c = static_cast<mpv_event_command *>(event->data);
        resolve(event->reply_userdata, event->error, event->error >= 0 && c ? nodeToVariant(&c->result) : QVariant());
        break;
    }
    default:
        break;
    }
}

void MpvEngine::refreshState() {
    updatePlaying(m_fileLoaded && !m_paused);
    updateBuffering(m_loading || m_pausedForCache);
}

QFuture<MpvEngine::Reply> MpvEngine::newRequest(quint64 *id) {
    auto promise = std::make_shared<QPromise<Reply>>();
    promise->start();
    *id = m_nextRequest++;
    m_pending.insert(*id, promise);
    return promise->future();
}

void MpvEngine::resolve(quint64 id, int error, const QVariant &value) {
    auto promise = m_pending.take(id);
    if (!promise)
        return;
    promise->addResult(Reply{error, value});
    promise->finish();
}

QFuture<MpvEngine::Reply> MpvEngine::commandNode(const QStringList &args) {
    quint64 id = 0;
    QFuture<Reply> future = newRequest(&id);
    StringListNode node(args);
    if (!m_core || mpv_command_node_async(m_core->handle, id, &node.node) < 0)
        resolve(id, MPV_ERROR_GENERIC, {});
    return future;
}

QFuture<MpvEngine::Reply> MpvEngine::setProtocols(const QStringList &protocols) {
    quint64 id = 0;
    QFuture<Reply> future = newRequest(&id);
    SingleEntryMap map("protocol_whitelist", protocols.join(QLatin1Char(',')).toUtf8());
    if (!m_core || mpv_set_property_async(m_core->handle, id, "demuxer-lavf-o", MPV_FORMAT_NODE, &map.node) < 0)
        resolve(id, MPV_ERROR_GENERIC, {});
    return future;
}

QFuture<MpvEngine::Reply> MpvEngine::setHeaderFields(const QStringList &fields) {
    quint64 id = 0;
    QFuture<Reply> future = newRequest(&id);
    StringListNode node(fields);
    if (!m_core || mpv_set_property_async(m_core->handle, id, "http-header-fields", MPV_FORMAT_NODE, &node.node) < 0)
        resolve(id, MPV_ERROR_GENERIC, {});
    return future;
}

QCoro::Task<bool> MpvEngine::setEngineProperty(QString name, QString value) {
    if (!m_core)
        co_return false;
    quint64 id = 0;
    QFuture<Reply> future = newRequest(&id);
    // The track a change of drawing path brings back (a renderer freed under a running video
    // leaves the engine's own value at "no").
    if (name == QLatin1String("vid"))
        m_videoTrack = value;
    const QByteArray n = name.toUtf8();
    const QByteArray v = value.toUtf8();
    const char *text = v.constData();
    if (mpv_set_property_async(m_core->handle, id, n.constData(), MPV_FORMAT_STRING, &text) < 0)
        resolve(id, MPV_ERROR_GENERIC, {});
    const Reply reply = co_await future;
    co_return reply.error >= 0;
}

QCoro::Task<std::optional<QString>> MpvEngine::getEngineProperty(QString name) {
    if (!m_core)
        co_return std::nullopt;
    quint64 id = 0;
    QFuture<Reply> future = newRequest(&id);
    if (mpv_get_property_async(m_core->handle, id, name.toUtf8().constData(), MPV_FORMAT_STRING) < 0)
        resolve(id, MPV_ERROR_GENERIC, {});
    const Reply reply = co_await future;
    if (reply.error < 0 || !reply.value.isValid())
        co_return std::nullopt;
    co_return reply.value.toString();
}

QCoro::Task<bool> MpvEngine::command(QStringList args) {
    const Reply reply = co_await commandNode(args);
    co_return reply.error >= 0;
}

void MpvEngine::reportSeeking(bool on) {
    for (auto it = m_observed.constBegin(); it != m_observed.constEnd(); ++it)
        if (*it == QLatin1String("seeking")) {
            Q_EMIT enginePropertyChanged(*it, on ? QStringLiteral("yes") : QStringLiteral("no"));
            return;
        }
}

bool MpvEngine::observeEngineProperty(const QString &name) {
    if (!m_core)
        return false;
    for (auto it = m_observed.constBegin(); it != m_observed.constEnd(); ++it)
        if (*it == name)
            return true;
    const quint64 id = 1000 + quint64(m_observed.size());
    if (mpv_observe_property(m_core->handle, id, name.toUtf8().constData(), MPV_FORMAT_STRING) < 0)
        return false;
    m_observed.insert(id, name);
    return true;
}

QCoro::Task<> MpvEngine::open(EngineMedia media, bool play) {
    if (!m_core)
        throw EngineError(QStringLiteral("The media engine has been closed"));
    const QStringList protocols = protocolsFor(m_protocols, media.url);
    if (!m_protocols.isEmpty() && m_appliedProtocols != protocols) {
        // Settled before the media is handed over: a refusal must not leave the last media's list.
        QPointer<MpvEngine> self(this);
        m_appliedProtocols.reset();  // unknown until the engine answers
        const Reply set = co_await setProtocols(protocols);
        if (!self || !m_core)
            throw EngineError(QStringLiteral("The media engine has been closed"));
        if (set.error < 0)
            throw EngineError(QStringLiteral("Failed to open ") + redactUrls(media.url) +
                              QStringLiteral(": the allowed protocols could not be set"));
        m_appliedProtocols = protocols;
    }
    if (!m_opened) {
        // A path the shown item asked for before the first media is in place before it loads:
        // the picture is drawn there from the first frame, with no switch once it plays.
        QPointer<MpvEngine> self(this);
        if (m_gpuQueued && !m_gpuRunning)
            switchGpu();
        if (m_gpuRunning && m_gpuIdleSwitch) {
            // The renderers trade places while the media opens (a stream takes far longer to
            // open than the window takes to draw once). The engine waits once it has opened it,
            // before it picks tracks and starts decoding, until they have: no video chain starts
            // with no renderer. (Turning the picture off instead loses it: the packets read
            // meanwhile are dropped, and a stream that then goes quiet never shows one.)
            if (!m_preloadHook)
                m_preloadHook = mpv_hook_add(m_core->handle, kPreloadHook, "on_preloaded", 0) >= 0;
            m_loadHeld = m_preloadHook;
        }
        if (m_gpuRunning && !m_loadHeld) {
            auto waiter = std::make_shared<QPromise<void>>();
            waiter->start();
            m_gpuWaiters.push_back(waiter);
            co_await waiter->future();
            if (!self || !m_core)
                throw EngineError(QStringLiteral("The media engine has been closed"));
        }
        m_opened = true;
    }
    // Headers belong to one media: an empty list clears those of the previous one.
    QFuture<Reply> headers = setHeaderFields(media.headers ? httpHeaderFields(*media.headers) : QStringList{});
    QStringList args{QStringLiteral("loadfile"), media.url, QStringLiteral("replace")};
    if (media.startMs && *media.startMs > 0)
        args << QStringLiteral("start=%1").arg(double(*media.startMs) / 1000.0, 0, 'f', 3);
    QFuture<Reply> load = commandNode(args);
    QFuture<Reply> resume;
    if (play)
        resume = [&] {
            quint64 id = 0;
            QFuture<Reply> f = newRequest(&id);
            const char *no = "no";
            if (mpv_set_property_async(m_core->handle, id, "pause", MPV_FORMAT_STRING, &no) < 0)
                resolve(id, MPV_ERROR_GENERIC, {});
            return f;
        }();
    co_await headers;
    const Reply loaded = co_await load;
    if (play)
        co_await resume;
    if (loaded.error < 0)
        throw EngineError(QStringLiteral("Failed to open ") + redactUrls(media.url) + QStringLiteral(": ") +
                          QString::fromUtf8(mpv_error_string(loaded.error)));
}

QCoro::Task<QByteArray> MpvEngine::screenshotJpeg() {
    if (!m_core)
        co_return QByteArray();
    const Reply reply = co_await commandNode({QStringLiteral("screenshot-raw"), QStringLiteral("video")});
    if (reply.error < 0)
        co_return QByteArray();
    const QVariantMap shot = reply.value.toMap();
    const QByteArray data = shot.value(QStringLiteral("data")).toByteArray();
    const int w = shot.value(QStringLiteral("w")).toInt();
    const int h = shot.value(QStringLiteral("h")).toInt();
    const int stride = shot.value(QStringLiteral("stride")).toInt();
    const QString format = shot.value(QStringLiteral("format")).toString();
    co_return co_await runWorker([data, w, h, stride, format] { return encodeJpeg(data, w, h, stride, format); });
}

void MpvEngine::setFrameSize(QSize pixels) {
    m_frameSize = pixels;
    if (m_core && m_core->sink)
        m_core->sink->setSize(pixels);
}

void MpvEngine::takeFrame() {
    if (!m_core || !m_core->sink)
        return;
    m_frame = m_core->sink->takeFrame();
    if (!m_gpuRunning)
        m_switching = false;
    if (!m_frame.isNull())
        Q_EMIT frameRendered();
}

void MpvEngine::setViewer(const QObject *item, const QObject *window, bool shown, bool gpu) {
    if (!shown) {
        m_viewers.remove(item);
    } else {
        auto it = m_viewers.find(item);
        const bool asks = gpu && (it == m_viewers.end() || !it->gpu || it->window != window);
        if (it == m_viewers.end())
            it = m_viewers.insert(item, Viewer{});
        it->window = window;
        it->gpu = gpu;
        if (asks)
            it->asked = ++m_askCount;
    }
    // The item that asked last holds the path (the small window taking the page's video).
    const QObject *owner = nullptr;
    quint64 latest = 0;
    for (auto it = m_viewers.cbegin(); it != m_viewers.cend(); ++it)
        if (it->gpu && it->asked > latest) {
            owner = it.key();
            latest = it->asked;
        }
    if (owner != m_gpuOwner) {
        m_gpuOwner = owner;
        if (m_lease && ownerWindow() != m_gpuWindow) {
            // Lent and never taken: the owner went before its window drew.
            m_lease.reset();
            endGpuStep(false);
        }
        // The renderer passes on at the window's next sync.
        Q_EMIT gpuLeaseReady();
    }
    queueGpuDecision();
}

const QObject *MpvEngine::ownerWindow() const {
    const auto it = m_viewers.constFind(m_gpuOwner);
    return it == m_viewers.cend() ? nullptr : it->window;
}

// One item lets go and another takes the video in the same turn (the page hands it to the small
// window and back): decided once both have said so, so the path does not change in between.
void MpvEngine::queueGpuDecision() {
    if (m_gpuQueued)
        return;
    m_gpuQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_gpuQueued = false;
        if (!m_gpuRunning)
            switchGpu();
    }, Qt::QueuedConnection);
}

bool MpvEngine::gpuWanted() const {
    if (!m_gpuOwner || m_gpuBroken)
        return false;
    // An item in another window, or one that shows the software picture, needs the software one.
    const QObject *window = ownerWindow();
    for (const Viewer &viewer : m_viewers)
        if (!viewer.gpu || viewer.window != window)
            return false;
    return true;
}

std::optional<GpuLease> MpvEngine::takeGpuLease(const QObject *item) {
    if (!item || item != m_gpuOwner || !m_lease || ownerWindow() != m_gpuWindow)
        return std::nullopt;
    std::optional<GpuLease> lease = std::move(m_lease);
    m_lease.reset();
    return lease;
}

std::shared_ptr<GpuLink> MpvEngine::gpuLinkFor(const QObject *item) const {
    if (!item || item != m_gpuOwner || !m_gpuLink || m_gpuReleased || ownerWindow() != m_gpuWindow ||
        !m_gpuLink->wanted())
        return nullptr;
    return m_gpuLink;
}

void MpvEngine::gpuReport(GpuLink *link, GpuLink::Report what) {
    if (!m_core || !link || link != m_gpuLink.get())
        return;
    switch (what) {
    case GpuLink::Report::Attached:
        endGpuStep(true);
        break;
    case GpuLink::Report::Failed:
        m_gpuBroken = true;
        endGpuStep(false);
        break;
    case GpuLink::Report::Released:
        m_gpuReleased = true;
        if (m_gpuStep) {
            endGpuStep(false);
        } else if (!m_gpuRunning) {
            // Freed without being asked (the window stopped drawing or the item went).
            switchGpu();
        }
        break;
    case GpuLink::Report::Frame:
        link->frameQueued = false;
        if (!m_gpuRunning)
            m_switching = false;
        Q_EMIT frameRendered();
        break;
    }
}

void MpvEngine::keepPicture(QImage picture) {
    if (!picture.isNull())
        m_frame = std::move(picture);
}

QFuture<bool> MpvEngine::nextGpuStep() {
    m_gpuStep = std::make_shared<QPromise<bool>>();
    m_gpuStep->start();
    return m_gpuStep->future();
}

void MpvEngine::endGpuStep(bool ok) {
    if (auto step = std::exchange(m_gpuStep, nullptr)) {
        step->addResult(ok);
        step->finish();
    }
}

QFuture<MpvEngine::Reply> MpvEngine::setVideoTrack(const QString &track) {
    quint64 id = 0;
    QFuture<Reply> future = newRequest(&id);
    const QByteArray v = track.toUtf8();
    const char *text = v.constData();
    if (!m_core || mpv_set_property_async(m_core->handle, id, "vid", MPV_FORMAT_STRING, &text) < 0)
        resolve(id, MPV_ERROR_GENERIC, {});
    return future;
}

QCoro::Task<> MpvEngine::switchGpu() {
    QPointer<MpvEngine> self(this);
    m_gpuRunning = true;
    m_gpuIdleSwitch = !m_opened;
    while (self && m_core) {
        const bool want = gpuWanted();
        const bool on = m_gpuLink && !m_gpuReleased;
        if (want ? on && m_gpuWindow == ownerWindow() : !m_gpuLink)
            break;
        m_switching = true;
        if (m_gpu != GpuState::Switching) {
            m_gpu = GpuState::Switching;
            Q_EMIT gpuChanged();
        }
        // A renderer in another window goes first.
        if (want && !on)
            co_await toGpu();
        else
            co_await toSoftware();
    }
    if (!self)
        co_return;
    m_gpuRunning = false;
    m_gpuIdleSwitch = false;
    // The video chain starts anew after the switch and reports what it probed as errors:
    // quiet until it drew (or there is no video to draw). A media that began loading during
    // the switch starts its video chain only now, as a first open would.
    if (m_videoTrack == QLatin1String("no") || !m_opened || m_loadHeld)
        m_switching = false;
    m_loadHeld = false;
    if (const std::optional<quint64> hook = std::exchange(m_heldHook, std::nullopt); hook && m_core)
        mpv_hook_continue(m_core->handle, *hook);
    const GpuState now = m_core && m_gpuLink && !m_gpuReleased ? GpuState::On : GpuState::Off;
    if (now != m_gpu) {
        m_gpu = now;
        Q_EMIT gpuChanged();
    }
    for (const auto &waiter : std::exchange(m_gpuWaiters, {}))
        waiter->finish();
}

// libmpv takes one render context per engine, and freeing one under a running video turns the
// video off for good: the track goes off, the renderers trade places, and the track comes back
// (the engine seeks back within its cache). The item keeps its last picture meanwhile. Before
// the first media there is no video to turn off: the renderers trade places alone.
QCoro::Task<> MpvEngine::toGpu() {
    QPointer<MpvEngine> self(this);
    std::shared_ptr<MpvCore> core = m_core;
    const bool idle = !m_opened;
    if (!idle) {
        co_await setVideoTrack(QStringLiteral("no"));
        if (!self || !m_core)
            co_return;
    }
    if (core->sink) {
        core->sink->setListener(nullptr);
        FrameSink *old = core->sink.release();
        co_await onEnginePool([old, core] { delete old; });  // waits for its video chain
        if (!self || !m_core)
            co_return;
    }
    // A renderer that freed itself unasked (its window stopped) is done with.
    if (m_gpuLink) {
        m_gpuLink->setEngine(nullptr);
        m_gpuLink.reset();
        m_gpuReleased = false;
    }
    if (!gpuWanted()) {
        // The item went while the video was turned off: no one would take the lease.
        co_await restoreSoftware(idle);
        co_return;
    }
    m_gpuLink = std::make_shared<GpuLink>();
    m_gpuLink->setEngine(this);
    m_gpuReleased = false;
    m_gpuWindow = ownerWindow();
    m_lease = GpuLease{core, m_gpuLink};
    QFuture<bool> attached = nextGpuStep();
    Q_EMIT gpuLeaseReady();
    const bool ok = co_await attached;
    if (!self || !m_core)
        co_return;
    if (!ok) {
        // OpenGL refused, or the owner let go before drawing.
        m_lease.reset();
        m_gpuLink->setEngine(nullptr);
        m_gpuLink.reset();
        co_await restoreSoftware(idle);
        co_return;
    }
    if (!idle)
        co_await setVideoTrack(m_videoTrack);
    if (self && m_gpuLink)
        m_gpuLink->videoOn = true;
}

QCoro::Task<> MpvEngine::toSoftware() {
    QPointer<MpvEngine> self(this);
    const bool idle = !m_opened;
    if (!idle) {
        co_await setVideoTrack(QStringLiteral("no"));
        if (!self || !m_core)
            co_return;
    }
    if (!m_gpuReleased) {
        QFuture<bool> released = nextGpuStep();
        // Freed by the item holding it, or at its window's next frame when none does.
        m_gpuLink->askDrop();
        m_gpuLink->wake();
        Q_EMIT gpuDropAsked();
        co_await released;
        if (!self || !m_core)
            co_return;
    }
    if (m_gpuLink)
        m_gpuLink->setEngine(nullptr);
    m_gpuLink.reset();
    m_gpuReleased = false;
    m_gpuWindow = nullptr;
    co_await restoreSoftware(idle);
}

QCoro::Task<> MpvEngine::restoreSoftware(bool idle) {
    QPointer<MpvEngine> self(this);
    std::shared_ptr<MpvCore> core = m_core;
    std::unique_ptr<FrameSink> sink(co_await onEnginePool([core] { return FrameSink::create(core->handle).release(); }));
    // Whoever holds the core last frees the sink before the handle.
    core->sink = std::move(sink);
    if (!self || !m_core)
        co_return;
    if (!core->sink) {
        reportError(QStringLiteral("The video output could not be created"));
        co_return;
    }
    core->sink->setListener(
        [this] { QMetaObject::invokeMethod(this, &MpvEngine::takeFrame, Qt::QueuedConnection); });
    if (!m_frameSize.isEmpty())
        core->sink->setSize(m_frameSize);
    if (!idle)
        co_await setVideoTrack(m_videoTrack);
}

void MpvEngine::teardown() {
    if (!m_core)
        return;
    mpv_set_wakeup_callback(m_core->handle, nullptr, nullptr);
    // A media waiting for the renderers goes on, so the stop below ends it.
    m_loadHeld = false;
    if (const std::optional<quint64> hook = std::exchange(m_heldHook, std::nullopt))
        mpv_hook_continue(m_core->handle, *hook);
    if (m_core->sink)
        m_core->sink->setListener(nullptr);
    // A GPU renderer still holding the handle ends it when its item lets go, or at its window's
    // next frame when no item holds it.
    if (m_gpuLink) {
        m_gpuLink->setEngine(nullptr);
        m_gpuLink->wake();
    }
    m_gpuLink.reset();
    m_lease.reset();
    m_gpu = GpuState::Off;
    // Sound and picture stop now; the rest of the teardown runs on its own.
    const char *stop[] = {"stop", nullptr};
    mpv_command_async(m_core->handle, 0, stop);
    m_frame = QImage();
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto &promise : pending) {
        promise->addResult(Reply{MPV_ERROR_UNINITIALIZED, {}});
        promise->finish();
    }
    m_core.reset();
    endGpuStep(false);
    for (const auto &waiter : std::exchange(m_gpuWaiters, {}))
        waiter->finish();
    markDisposed();
}

QCoro::Task<> MpvEngine::dispose() {
    QFuture<void> finished = m_finished;
    teardown();
    if (!finished.isFinished())
        co_await finished;
}

}  // namespace vexo
