// One engine player with its video output and the URL it plays.
#pragma once

#include "player/engine_player.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class PlayerSlot {
public:
    std::shared_ptr<EnginePlayer> player;
    std::shared_ptr<VideoOutput> controller;
    QString url;

    using HeadersHook = std::function<std::optional<HeaderMap>(const QString &url)>;
    // The request headers of every stream a slot opens; read anew for every media.
    static HeadersHook headersFor;
    static std::optional<HeaderMap> noHeaders(const QString &url);

    static EngineConfig configFor(bool live);
    static QCoro::Task<std::shared_ptr<PlayerSlot>> create(QString url, bool live, bool refreshFromMemory, bool video);
    // Sets the tuning properties in order; a refused one is skipped. Never fails.
    static QCoro::Task<> tune(std::shared_ptr<EnginePlayer> player, bool live, bool hwdec = true);
    static QCoro::Task<> setVideo(std::shared_ptr<EnginePlayer> player, bool on);
    static EngineMedia media(const QString &url, std::optional<qint64> startMs);
    // Ends the engine player; never fails.
    static QCoro::Task<> dispose(std::shared_ptr<PlayerSlot> slot);

private:
    static QCoro::Task<> setAll(std::shared_ptr<EnginePlayer> player, QList<QPair<QString, QString>> properties);
    // The tuning table and the options of a large cache (refreshing from memory).
    static QList<QPair<QString, QString>> tuning(bool live, bool hwdec);
    static QList<QPair<QString, QString>> largeCache();
};

using SlotPtr = std::shared_ptr<PlayerSlot>;

}  // namespace vexo
