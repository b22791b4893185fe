#include "player/fake_engine.h"

#include <algorithm>

namespace vexo {

namespace {
int g_fakeLive = 0;
}

FakeEngine::FakeEngine(const EngineConfig &c) : config(c) {
    ++g_fakeLive;
    properties.insert(QStringLiteral("vid"), QStringLiteral("auto"));
    properties.insert(QStringLiteral("volume"), QStringLiteral("100"));
}

FakeEngine::~FakeEngine() {
    if (!isDisposed())
        --g_fakeLive;
    auto &all = created();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

int FakeEngine::liveInstances() { return g_fakeLive; }

std::vector<FakeEngine *> &FakeEngine::created() {
    static std::vector<FakeEngine *> list;
    return list;
}

QCoro::Task<bool> FakeEngine::setEngineProperty(QString name, QString value) {
    if (isDisposed())
        co_return false;
    propertySets.append({name, value});
    if (refused.contains(name))
        co_return false;
    properties.insert(name, value);
    if (name == QLatin1String("pause"))
        updatePlaying(value == QLatin1String("no") && !opened.isEmpty());
    co_return true;
}

QCoro::Task<std::optional<QString>> FakeEngine::getEngineProperty(QString name) {
    if (isDisposed() || !properties.contains(name))
        co_return std::nullopt;
    co_return properties.value(name);
}

QCoro::Task<bool> FakeEngine::command(QStringList args) {
    if (isDisposed())
        co_return false;
    commands << args.join(QLatin1Char(' '));
    if (!args.isEmpty() && args.first() == QLatin1String("stop"))
        updatePlaying(false);
    co_return true;
}

QCoro::Task<> FakeEngine::open(EngineMedia media, bool play) {
    if (isDisposed())
        throw EngineError(QStringLiteral("The media engine has been closed"));
    if (!openError.isEmpty())
        throw EngineError(openError);
    opened.append(media);
    if (play)
        properties.insert(QStringLiteral("pause"), QStringLiteral("no"));
    co_return;
}

QCoro::Task<QByteArray> FakeEngine::screenshotJpeg() {
    if (isDisposed())
        co_return QByteArray();
    ++screenshots;
    co_return screenshot;
}

QCoro::Task<> FakeEngine::dispose() {
    if (isDisposed())
        co_return;
    --g_fakeLive;
    markDisposed();
    co_return;
}

void FakeEngine::setPlayback(bool isPlaying, bool isBuffering, qint64 positionMs) {
    updatePosition(positionMs);
    updateBuffering(isBuffering);
    updatePlaying(isPlaying);
}

FakeEngineScope::FakeEngineScope() {
    FakeEngine::created().clear();
    setEngineFactory([this](const EngineConfig &config) {
        auto *engine = new FakeEngine(config);
        FakeEngine::created().push_back(engine);
        ++made;
        if (onCreate)
            onCreate(engine);
        return makeEngineShared<EnginePlayer>(engine);
    });
}

FakeEngineScope::~FakeEngineScope() {
    setEngineFactory({});
    FakeEngine::created().clear();
}

}  // namespace vexo
