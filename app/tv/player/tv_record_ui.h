// The record controls of the TV player: ⏺ records the watched live channel or saves a clip of
// the rolling recording, rolling recording on and off, the choice of where a recording goes, the
// space checks before anything starts, and "Where Recordings Go". The recorder does the capture;
// these decide what to ask, what to refuse and what to tell.
#pragma once

#include "features/recording/tv_recorder.h"
#include "tv/player/tv_player_state.h"
#include "tv/toolkit/tv_watched.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QQuickItem;

namespace vexo {

class SettingsStore;
class TvPlayerRecorder;
class TvVideo;

// What the controls and the recording badge ask of the recorder: the app's TvRecorder, or a
// test's own.
class TvRecordPort {
public:
    virtual ~TvRecordPort() = default;
    // The player's view of the recorder (what runs for which video) and its change signal.
    virtual TvPlayerRecorder *watch() = 0;
    // The running recording, whichever video it captures.
    virtual std::optional<TvRecording> running() const = 0;
    virtual bool clipSaving() const = 0;
    // The disk of the destination the last clip found without room (none: this TV).
    virtual std::optional<QString> noSpacePlace() const = 0;
    virtual QCoro::Task<QList<TvRecordTarget>> loadTargets() = 0;
    virtual TvRecorder::Room roomFor(const TvRecordTarget &target) const = 0;
    virtual std::optional<TvRecorder::Room> lowSpace(const std::optional<TvRecordTarget> &target) const = 0;
    virtual QCoro::Task<QString> start(const TvVideo *video, QString channel, std::optional<QString> channelKey,
                                       TvRecordTarget target, QString url) = 0;
    virtual QCoro::Task<> stop() = 0;
    // Throws TvRecorderStateException while a recording runs.
    virtual QCoro::Task<QString> startBuffer(const TvVideo *video, QString channel, std::optional<QString> channelKey,
                                             int seconds, TvRecordTarget target, QString url) = 0;
    virtual QCoro::Task<> stopBuffer() = 0;
    virtual QCoro::Task<TvClipAnswer> saveClip() = 0;
};

// The process's recorder behind the port.
TvRecordPort *tvRecordPort();

// Where the flows reach outside themselves; tvRecordRoutes fills it for a page, tests give
// their own.
struct TvRecordRoutes {
    TvRecordPort *recorder = nullptr;
    std::function<SettingsStore *()> settings;  // none while the settings are not loaded
    std::function<bool()> mounted;              // the calling screen is still shown
    std::function<QCoro::Task<std::optional<QString>>(QString title, QList<TvOption> options,
                                                      std::optional<QString> focus, std::optional<QString> note)>
        options;
    // The "Where Recordings Go" dialog: true for "Open Home Media".
    std::function<QCoro::Task<bool>()> infoDialog;
    // Opens Home Media and completes when it has closed.
    std::function<QCoro::Task<>()> homeMedia;
};
TvRecordRoutes tvRecordRoutes(QQuickItem *context);

constexpr qint64 kTvHdBytesPerSecond = 655360;
inline const QList<int> kTvRollingLengths{15, 30, 60, 90, 120};

// The record key: a clip while rolling, the own recording stopped, else a recording started
// where the user chose. Nothing in the answer: nothing was done.
QCoro::Task<TvRecordAnswer> tvToggleRecordWith(TvRecordRoutes routes, const TvVideo *video, QString channel,
                                               QString channelKey, QString url);
QCoro::Task<TvRecordAnswer> tvToggleRecord(QQuickItem *context, TvVideo *video, QString channel, QString channelKey,
                                           QString url);
QCoro::Task<TvRecordAnswer> tvStartBufferWith(TvRecordRoutes routes, const TvVideo *video, QString channel,
                                              QString channelKey, QString url);
QCoro::Task<TvRecordAnswer> tvStartBuffer(QQuickItem *context, TvVideo *video, QString channel, QString channelKey,
                                          QString url);
QCoro::Task<QString> tvStopBufferWith(TvRecordRoutes routes);
QCoro::Task<QString> tvStopBuffer(QQuickItem *context);
QCoro::Task<QString> tvSaveClipWith(TvRecordRoutes routes);
QCoro::Task<QString> tvSaveClip(QQuickItem *context);
// True when the user went on to Home Media (and came back), else false.
QCoro::Task<bool> showTvStorageInfoWith(TvRecordRoutes routes);
QCoro::Task<bool> showTvStorageInfo(QQuickItem *context);

// The note of the this-TV question: the estimate when the free space is known, then the advice.
QString tvRecordToTvNote(bool turkish, std::optional<qint64> freeBytes);

// The player's record controls, over these flows.
TvPlayerRecording tvPlayerRecording();

}  // namespace vexo
