// A scriptable engine for logic tests: records what it is told and reports what a test says.
#pragma once

#include "player/engine_player.h"

#include <QSet>

#include <functional>
#include <vector>

namespace vexo {

class FakeEngine : public EnginePlayer {
    Q_OBJECT
public:
    explicit FakeEngine(const EngineConfig &config);
    ~FakeEngine() override;

    static int liveInstances();
    // Every fake created while a FakeEngineScope is installed, in creation order.
    static std::vector<FakeEngine *> &created();

    EngineConfig config;
    QList<QPair<QString, QString>> propertySets;  // accepted and refused, in order
    QStringList commands;                          // each command joined with spaces
    QList<EngineMedia> opened;
    QSet<QString> refused;                         // property names the engine refuses
    QMap<QString, QString> properties;             // what a get answers
    QByteArray screenshot;                         // what a screenshot answers
    int screenshots = 0;                           // how many were asked
    QString openError;                             // when set, open throws it
    bool native = true;

    bool isNative() const override { return native; }
    QCoro::Task<bool> setEngineProperty(QString name, QString value) override;
    QCoro::Task<std::optional<QString>> getEngineProperty(QString name) override;
    QCoro::Task<bool> command(QStringList args) override;
    QCoro::Task<> open(EngineMedia media, bool play = true) override;
    QCoro::Task<QByteArray> screenshotJpeg() override;
    QCoro::Task<> dispose() override;

    QString value(const QString &name) const { return properties.value(name); }
    double volume() const { return properties.value(QStringLiteral("volume"), QStringLiteral("100")).toDouble(); }

    // Script the engine's reports.
    void showFirstFrame() { Q_EMIT frameWithoutRenderer(); }
    void setPlayback(bool playing, bool buffering, qint64 positionMs);
    void advance(qint64 ms) { setPlayback(playing(), buffering(), position() + ms); }
    void finish() { updateCompleted(true); }
    void fail(const QString &text) { reportError(text); }
};

// Makes createEngine() hand out FakeEngines for the life of the scope.
class FakeEngineScope {
public:
    FakeEngineScope();
    ~FakeEngineScope();
    std::vector<FakeEngine *> &engines() { return FakeEngine::created(); }
    FakeEngine *last() { return engines().empty() ? nullptr : engines().back(); }
    // Runs on every new engine before it is handed out.
    std::function<void(FakeEngine *)> onCreate;
    int made = 0;  // engines created so far
};

}  // namespace vexo
