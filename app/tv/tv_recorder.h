// The TV recorder as the TV root sees it: the start-up's load and the stream of what happened
// to recordings (saved, an upload that failed, a clip that could not be saved). The recording
// itself arrives with the TV recorder; until then nothing records and `report` is the one door
// through which events come.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace vexo {

enum class TvRecordEvent { saved, failed, clipFailed };

struct TvRecording {
    QString channelName;
    std::optional<QString> channelKey;
    bool adult = false;
    QString target = QStringLiteral("tv");  // "tv" for this TV, else a server id
    QString targetName;
    std::optional<int> clipSeconds;         // none: not a clip

    // Whether the adult lock hides this recording from lists.
    bool hidden() const;
};

class TvRecorder : public QObject {
    Q_OBJECT
public:
    static TvRecorder *instance();

    // Once per process; later calls return at once.
    QCoro::Task<> load();
    bool loaded() const { return m_loaded; }

    void report(TvRecordEvent event, const TvRecording &recording) { Q_EMIT events(event, recording); }

Q_SIGNALS:
    void events(vexo::TvRecordEvent event, const vexo::TvRecording &recording);

private:
    bool m_loaded = false;
};

}  // namespace vexo
