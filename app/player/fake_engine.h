// A scriptable engine for logic tests: records what it is told and reports what a test says.
// Like the real engine it can answer later (on the app clock, so a manual clock paces it),
// starts each new file at position 0 and ends some time after dispose().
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
    QString openReport;                            // an error line reported before open returns
    bool endsOnOpen = false;                       // the file ends before open returns
    bool native = true;
    qint64 callDelayMs = 0;        // properties, commands and open answer this much later
    qint64 screenshotDelayMs = 0;  // a screenshot takes this long
    qint64 disposeDelayMs = 0;     // the instance ends this long after dispose() began
    qint64 fileStartDelayMs = 0;   // a new file starts (position 0) this long after open answered

    bool isNative() const override { return native; }
    QCoro::Task<bool> setEngineProperty(QString name, QString value) override;
    QCoro::Task<std::optional<QString>> getEngineProperty(QString name) override;
    QCoro::Task<bool> command(QStringList args) override;
    bool observeEngineProperty(const QString &name) override;
    QCoro::Task<> open(EngineMedia media, bool play = true) override;
    QCoro::Task<QByteArray> screenshotJpeg() override;
    QCoro::Task<> dispose() override;
    QImage videoFrame() const override { return frame; }
    void setFrameSize(QSize pixels) override { frameSize = pixels; }

    QImage frame;    // what the video output shows
    QSize frameSize; // what the item last asked for

    QString value(const QString &name) const { return properties.value(name); }
    double volume() const { return properties.value(QStringLiteral("volume"), QStringLiteral("100")).toDouble(); }

    // Script the engine's reports.
    void showFirstFrame() { Q_EMIT frameRendered(); }
    void setPlayback(bool playing, bool buffering, qint64 positionMs);
    void advance(qint64 ms) { setPlayback(playing(), buffering(), position() + ms); }
    void setDuration(qint64 ms) { updateDuration(ms); }
    void finish() { updateCompleted(true); }
    void reportDuration(qint64 ms) { updateDuration(ms); }
    void fail(const QString &text) { reportError(text); }
    void showSubtitle(const QString &text) { updateSubtitle(text); }
    void setTracks(const QVariantList &tracks) { updateTracks(tracks); }
    // An observed property's report (only observed ones are heard).
    void report(const QString &name, const QString &value) {
        if (observed.contains(name))
            Q_EMIT enginePropertyChanged(name, value);
    }
    QStringList observed;

private:
    QCoro::Task<bool> later(qint64 ms);  // false when the engine went meanwhile
    QCoro::Task<> startFileAfter(qint64 ms);
    void startFile();
    bool m_counted = true;               // still counted among the live instances
};

// Makes createEngine() hand out FakeEngines for the life of the scope.
class FakeEngineScope {
public:
    FakeEngineScope();
    ~FakeEngineScope();
    std::vector<FakeEngine *> &engines() { return FakeEngine::created(); }
    FakeEngine *last() { return engines().empty() ? nullptr : engines().back(); }
    // Runs on every new engine before it is handed out; what it throws, creation throws.
    std::function<void(FakeEngine *)> onCreate;
    int made = 0;  // engines created so far
};

}  // namespace vexo
