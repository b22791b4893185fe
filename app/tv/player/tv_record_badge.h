// The recording badge over a TV video: what the recorder does for that video (rolling
// recording, time shift, a recording) in a small pill, and in the full form how far a replay is
// behind live. Times run on a one-second timer only while they move.
#pragma once

#include "core/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vexo {

class TvRecordPort;
class TvVideo;

class TvRecordingBadgeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *video READ videoObject WRITE setVideoObject NOTIFY videoChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
    // "", "record", "buffer" or "shift".
    Q_PROPERTY(QString mark READ mark NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // Full form only: how far the replay is behind live; empty when it does not replay.
    Q_PROPERTY(QString replayText READ replayText NOTIFY changed)
    // A clip is being saved from the rolling recording.
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
public:
    explicit TvRecordingBadgeModel(QObject *parent = nullptr);
    ~TvRecordingBadgeModel() override;

    // Tests give their own recorder; the process's one otherwise.
    void setPort(TvRecordPort *port);
    QObject *videoObject() const;
    void setVideoObject(QObject *video);
    void setVideo(const TvVideo *video);
    bool compact() const { return m_compact; }
    void setCompact(bool on);

    QString mark() const;
    QString text() const;
    QString replayText() const;
    bool saving() const;
    // The one-second timer runs.
    bool ticking() const { return m_timer && m_timer->isActive(); }

Q_SIGNALS:
    void changed();
    void videoChanged();

private:
    void listen();
    void evaluate();
    void tick();

    TvRecordPort *m_port = nullptr;
    QPointer<QObject> m_video;
    bool m_compact = false;
    std::unique_ptr<ClockTimer> m_timer;
    QMetaObject::Connection m_link;
};

}  // namespace vexo
