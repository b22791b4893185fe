/*
 * Stands in for a real engine by keeping properties, commands and opened media in plain members
 * that a test reads and sets. Asynchronous calls first pass through later(), which waits on the
 * app clock and tells whether the engine is still usable. Reports reach listeners through the base
 * class's update functions. A live count and a list of created engines are shared by all
 * instances, and FakeEngineScope installs the factory that fills the list.
 */
#include "player/fake_engine.h"

#include "core/clock.h"

#include <QPointer>

#include <algorithm>

namespace vexo {

namespace {
int g_fakeLive = 0;
}

FakeEngine::FakeEngine(const EngineConfig &c) : config(c) {
    ++g_fakeLive;
    // Present from the start, so a get for these two answers before any test or player has set
    // them.
    properties.insert(QStringLiteral("vid"), QStringLiteral("auto"));
    properties.insert(QStringLiteral("volume"), QStringLiteral("100"));
}

FakeEngine::~FakeEngine() {
    // Still set when dispose() was not called or its delay had not run out; otherwise the count
    // has already been lowered.
    if (m_counted)
        --g_fakeLive;
    auto &all = created();
    // The list holds raw pointers, so an engine takes itself out before it is gone.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

int FakeEngine::liveInstances() { return g_fakeLive; }

std::vector<FakeEngine *> &FakeEngine::created() {
    static std::vector<FakeEngine *> list;
    return list;
}

QCoro::Task<bool> FakeEngine::later(qint64 ms) {
    if (ms <= 0)
        co_return !isDisposed();
    // The engine can be deleted during the wait. After it, members are reached only through this
    // guarded pointer, which turns null on deletion.
    QPointer<FakeEngine> self(this);
    co_await Clock::delay(ms);
    co_return self && !self->isDisposed();
}

QCoro::Task<bool> FakeEngine::setEngineProperty(QString name, QString value) {
    QPointer<FakeEngine> self(this);
    if (!co_await later(callDelayMs) || !self)
        co_return false;
    // Recorded before the refusal test, so a test sees refused attempts too; properties keeps only
    // accepted values.
    propertySets.append({name, value});
    if (refused.contains(name))
        co_return false;
    properties.insert(name, value);
    // Setting pause to "no" starts playing only once a media has been opened; any other value
    // stops it.
    if (name == QLatin1String("pause"))
        updatePlaying(value == QLatin1String("no") && !opened.isEmpty());
    co_return true;
}

QCoro::Task<std::optional<QString>> FakeEngine::getEngineProperty(QString name) {
    QPointer<FakeEngine> self(this);
    if (!co_await later(callDelayMs) || !self || !properties.contains(name))
        co_return std::nullopt;
    co_return properties.value(name);
}

QCoro::Task<bool> FakeEngine::command(QStringList args) {
    QPointer<FakeEngine> self(this);
    if (!co_await later(callDelayMs) || !self)
        co_return false;
    commands << args.join(QLatin1Char(' '));
    if (!args.isEmpty() && args.first() == QLatin1String("stop"))
        updatePlaying(false);
    co_return true;
}

bool FakeEngine::observeEngineProperty(const QString &name) {
    if (isDisposed() || refused.contains(name))
        return false;
    if (!observed.contains(name))
        observed << name;
    return true;
}

QCoro::Task<> FakeEngine::open(EngineMedia media, bool play) {
    QPointer<FakeEngine> self(this);
    if (!co_await later(callDelayMs) || !self)
        throw EngineError(QStringLiteral("The media engine has been closed"));
    if (!openError.isEmpty())
        throw EngineError(openError);
    opened.append(media);
    // The delayed start is not awaited, so open() can answer while position and completed still
    // hold the previous file's values.
    if (fileStartDelayMs > 0)
        startFileAfter(fileStartDelayMs);
    else
        startFile();
    // Only the property changes here; playing() stays as it was. With play false, pause keeps its
    // earlier value.
    if (play)
        properties.insert(QStringLiteral("pause"), QStringLiteral("no"));
    if (!openReport.isEmpty())
        reportError(openReport);
    // Comes after startFile(), which would otherwise clear the completed state again.
    if (endsOnOpen)
        updateCompleted(true);
}

// A new file starts from its own beginning.
void FakeEngine::startFile() {
    updatePosition(0);
    updateCompleted(false);
}

QCoro::Task<> FakeEngine::startFileAfter(qint64 ms) {
    QPointer<FakeEngine> self(this);
    co_await Clock::delay(ms);
    if (self && !self->isDisposed())
        self->startFile();
}

QCoro::Task<QByteArray> FakeEngine::screenshotJpeg() {
    if (isDisposed())
        co_return QByteArray();
    // Counted when asked, so a screenshot cut short by dispose() still shows in the number.
    ++screenshots;
    QPointer<FakeEngine> self(this);
    if (!co_await later(screenshotDelayMs) || !self)
        co_return QByteArray();
    co_return screenshot;
}

QCoro::Task<> FakeEngine::dispose() {
    if (isDisposed())
        co_return;
    // Marked before the wait: calls fail from now on and a second dispose() returns at once, while
    // liveInstances() still counts the engine until the delay is over.
    markDisposed();
    QPointer<FakeEngine> self(this);
    if (disposeDelayMs > 0)
        co_await Clock::delay(disposeDelayMs);
    if (self && self->m_counted) {
        // Cleared together with the count, so the destructor does not lower it a second time.
        self->m_counted = false;
        --g_fakeLive;
    }
}

void FakeEngine::setPlayback(bool isPlaying, bool isBuffering, qint64 positionMs) {
    updatePosition(positionMs);
    updateBuffering(isBuffering);
    updatePlaying(isPlaying);
}

FakeEngineScope::FakeEngineScope() {
    FakeEngine::created().clear();
    // The factory keeps a pointer to this scope, so the scope must stay alive and in place while
    // it is installed.
    setEngineFactory([this](const EngineConfig &config) {
        auto *engine = new FakeEngine(config);
        // Owned before anything can throw, so a failed creation leaks nothing.
        auto shared = makeEngineShared<EnginePlayer>(engine);
        FakeEngine::created().push_back(engine);
        ++made;
        // If this throws, the engine is released through deleteLater, but it is already counted in
        // made and stays listed until it is really deleted.
        if (onCreate)
            onCreate(engine);
        return shared;
    });
}

FakeEngineScope::~FakeEngineScope() {
    // Puts back the default factory, not an earlier one, so scopes are not to be nested. Clearing
    // the list deletes no engine; their owners do that.
    setEngineFactory({});
    FakeEngine::created().clear();
}

}  // namespace vexo
