// The "Playback options" sheet of the player views (speed, picture aspect, sleep timer, lock,
// portrait, stream info), the stream info sheet, and the short texts about the aspect modes.
#pragma once

#include "player/picture_shape_texts.h"
#include "player/stream_info.h"
#include "player/stream_info_rows.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexo {

class AppLocalizations;
class ClockTimer;
class EnginePlayer;

// The mode the aspect button moves to next (fit → fill → stretch → fit), by name.
QString aspectNextTooltip(const AppLocalizations &l10n, int aspect);
// "mm:ss" below an hour, "h:mm:ss" from an hour; never below zero.
QString sleepLeftText(qint64 ms);

using StreamInfoLoader = std::function<QCoro::Task<StreamInfo>()>;

struct PlayerOptionsHost {
    QPointer<QQuickItem> context;
    int aspect = 0;
    StreamInfoLoader loadInfo;
    std::function<void(int)> onAspect;
    std::function<void(double)> onSpeed;
    std::optional<double> speed;  // none: no speed section
    bool endOfTitle = true;
    std::function<void()> onLock;            // none: no lock row
    std::function<void(bool)> onPortrait;    // none: no portrait switch
    bool portrait = false;
};

class PlayerOptionsSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool hasSpeed READ hasSpeed CONSTANT)
    // Maps with "key" (the control key), "label" and "selected".
    Q_PROPERTY(QVariantList speedChips READ speedChips NOTIFY rebuilt)
    Q_PROPERTY(QVariantList aspectChips READ aspectChips NOTIFY rebuilt)
    Q_PROPERTY(QVariantList sleepChips READ sleepChips NOTIFY rebuilt)
    Q_PROPERTY(QString sleepNote READ sleepNote NOTIFY rebuilt)
    Q_PROPERTY(bool hasLock READ hasLock CONSTANT)
    Q_PROPERTY(bool hasPortrait READ hasPortrait CONSTANT)
    Q_PROPERTY(bool portrait READ portrait CONSTANT)
public:
    PlayerOptionsSheetModel(const PlayerOptionsHost &host, QObject *parent = nullptr);

    QString title() const;
    bool hasSpeed() const { return m_speed.has_value(); }
    QVariantList speedChips() const;
    QVariantList aspectChips() const;
    QVariantList sleepChips() const;
    QString sleepNote() const;
    bool hasLock() const { return bool(m_host.onLock); }
    bool hasPortrait() const { return bool(m_host.onPortrait); }
    bool portrait() const { return m_host.portrait; }
    std::optional<double> currentSpeed() const { return m_speed; }
    int currentAspect() const { return m_aspect; }

    // A tap on a chip, by its control key ("speed1.25", "aspectfill", "sleep30", "sleepOff",
    // "sleepEnd"); every tap runs its action, selected or not.
    Q_INVOKABLE void pick(const QString &key);

Q_SIGNALS:
    void rebuilt();

private:
    PlayerOptionsHost m_host;
    std::optional<double> m_speed;
    int m_aspect;
};

// The content of the stream info sheet: loads once at start and again every second.
class StreamInfoModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY rebuilt)
    // Maps with "label" and "value".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rebuilt)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
public:
    explicit StreamInfoModel(StreamInfoLoader loader, QObject *parent = nullptr);
    ~StreamInfoModel() override;

    QString title() const;
    bool loaded() const { return m_info.has_value(); }
    QVariantList rows() const;
    QString emptyText() const;
    // The view's start and end.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void rebuilt();

private:
    QCoro::Task<> load();
    void schedule();

    StreamInfoLoader m_loader;
    std::optional<StreamInfo> m_info;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_loading = false;  // a tick while a read runs is skipped, so no older answer lands last
};

// Opens the options sheet; completes when it has closed and its follow-up (lock, portrait or
// the stream info sheet) has run.
QCoro::Task<> showPlayerOptionsSheet(PlayerOptionsHost host);
QCoro::Task<> showStreamInfoSheet(QPointer<QQuickItem> context, StreamInfoLoader loader);

}  // namespace vexo
