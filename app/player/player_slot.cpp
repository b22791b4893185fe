#include "player/player_slot.h"

#include <vector>

namespace vexo {

PlayerSlot::HeadersHook PlayerSlot::headersFor = &PlayerSlot::noHeaders;

std::optional<HeaderMap> PlayerSlot::noHeaders(const QString &) { return std::nullopt; }

EngineConfig PlayerSlot::configFor(bool live) {
    EngineConfig config;
    config.bufferSize = live ? 16777216 : 67108864;
    config.logLevel = QStringLiteral("error");
    config.protocols = {QStringLiteral("udp"),  QStringLiteral("rtp"),  QStringLiteral("tcp"),
                        QStringLiteral("tls"),  QStringLiteral("data"), QStringLiteral("file"),
                        QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("crypto")};
    config.muted = false;
    return config;
}

QCoro::Task<SlotPtr> PlayerSlot::create(QString url, bool live, bool refreshFromMemory, bool video) {
    QList<QPair<QString, QString>> properties;
    if (refreshFromMemory)
        properties += largeCache();
    if (!video)
        properties.append({QStringLiteral("vid"), QStringLiteral("no")});
    // The native engine sets them on its own thread as it starts: no turn of the event loop
    // (each waits behind the window's drawing) between the engine and the first media.
    EngineConfig config = configFor(live);
    config.startProperties = tuning(live, true) + properties;
    std::shared_ptr<EnginePlayer> player = co_await createEngineLater(std::move(config));
    auto slot = std::make_shared<PlayerSlot>();
    slot->player = player;
    slot->controller = makeEngineShared(new VideoOutput(player, true));
    slot->url = url;
    // Any other engine takes them in one batch, answered in one turn.
    if (player && !player->isNative())
        co_await setAll(player, std::move(properties));
    co_return slot;
}

QCoro::Task<> PlayerSlot::setAll(std::shared_ptr<EnginePlayer> player, QList<QPair<QString, QString>> properties) {
    // All asked at once (the engine takes them in order), then the answers: one turn of the
    // event loop instead of one per property, which a window that draws makes long.
    std::vector<QCoro::Task<bool>> asked;
    asked.reserve(size_t(properties.size()));
    for (const auto &[name, value] : properties)
        asked.push_back(player->setEngineProperty(name, value));
    for (QCoro::Task<bool> &answer : asked)
        co_await std::move(answer);  // a refusal skips just this one
}

QList<QPair<QString, QString>> PlayerSlot::tuning(bool live, bool hwdec) {
    QList<QPair<QString, QString>> p{
        {QStringLiteral("network-timeout"), QStringLiteral("15")},
        {QStringLiteral("user-agent"), QStringLiteral("Vexo Streamer/1.0")},
        {QStringLiteral("demuxer-lavf-probesize"), live ? QStringLiteral("500000") : QStringLiteral("2000000")},
        {QStringLiteral("demuxer-lavf-analyzeduration"), live ? QStringLiteral("0.6") : QStringLiteral("2")},
        {QStringLiteral("cache"), QStringLiteral("yes")},
        {QStringLiteral("cache-pause-initial"), QStringLiteral("no")},
        {QStringLiteral("demuxer-readahead-secs"), live ? QStringLiteral("8") : QStringLiteral("30")},
        {QStringLiteral("hr-seek"), QStringLiteral("yes")},
    };
    if (!live)
        p.append({QStringLiteral("hr-seek-framedrop"), QStringLiteral("yes")});
    if (hwdec)
        p.append({QStringLiteral("hwdec"), QStringLiteral("auto-safe")});
    p.append({QStringLiteral("stream-lavf-o"), QStringLiteral("reconnect=1,reconnect_streamed=1,reconnect_delay_max=4")});
    p.append({QStringLiteral("sub-auto"), QStringLiteral("fuzzy")});
    if (live) {
        p.append({QStringLiteral("cache-secs"), QStringLiteral("6")});
        p.append({QStringLiteral("demuxer-max-back-bytes"), QStringLiteral("4194304")});
        // A live source sends at its own bit rate: after an underrun the cache never runs ahead,
        // so waiting for the engine's default second of it keeps the player buffering for that
        // long on every channel start.
        p.append({QStringLiteral("cache-pause-wait"), QStringLiteral("0.2")});
    }
    return p;
}

QCoro::Task<> PlayerSlot::tune(std::shared_ptr<EnginePlayer> player, bool live, bool hwdec) {
    if (!player || !player->isNative())
        co_return;
    co_await setAll(player, tuning(live, hwdec));
}

QList<QPair<QString, QString>> PlayerSlot::largeCache() {
    return {{QStringLiteral("stream-buffer-size"), QStringLiteral("64MiB")},
            {QStringLiteral("demuxer-max-bytes"), QStringLiteral("32MiB")},
            {QStringLiteral("demuxer-max-back-bytes"), QStringLiteral("32MiB")}};
}

QCoro::Task<> PlayerSlot::setVideo(std::shared_ptr<EnginePlayer> player, bool on) {
    if (player)
        co_await player->setEngineProperty(QStringLiteral("vid"), on ? QStringLiteral("auto") : QStringLiteral("no"));
}

EngineMedia PlayerSlot::media(const QString &url, std::optional<qint64> startMs) {
    EngineMedia m;
    m.url = url;
    m.startMs = startMs;
    if (headersFor)
        m.headers = headersFor(url);
    return m;
}

QCoro::Task<> PlayerSlot::dispose(SlotPtr slot) {
    if (!slot || !slot->player)
        co_return;
    try {
        co_await slot->player->dispose();
    } catch (...) {
    }
}

}  // namespace vexo
