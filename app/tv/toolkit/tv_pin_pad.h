// The state of the TV's PIN pad: the digits typed so far (kept here, never in QML), the message
// slot, the busy flag while an answer is awaited, and the lock's wait followed each second.
// What a submit means is its `mode`: checking the stored PIN (opening adult content or only
// authorising), or taking a new PIN (first entry, then the same again).
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;

// "Too many wrong tries. Try again in N s." with N the time left rounded up to whole seconds.
QString tvPinWaitText(qint64 leftMs, bool turkish);

class TvPinPadModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvPinPadModel)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int dots READ dots NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY settingsChanged)
    Q_PROPERTY(bool checksLock READ checksLock WRITE setChecksLock NOTIFY settingsChanged)
    Q_PROPERTY(bool inGate READ inGate WRITE setInGate NOTIFY settingsChanged)
public:
    enum Mode {
        CheckUnlock = 0,  // the stored PIN; a right one also opens adult content
        CheckOnly = 1,    // the stored PIN; a right one only authorises the caller's action
        NewFirst = 2,     // a new PIN: any valid entry
        NewAgain = 3,     // the new PIN once more: equal to the first one
    };
    Q_ENUM(Mode)
    static constexpr int kMaxDigits = 5;
    static constexpr int kTickMs = 1000;

    explicit TvPinPadModel(QObject *parent = nullptr);
    ~TvPinPadModel() override;

    int count() const { return int(m_pin.size()); }
    int dots() const { return std::max(4, count()); }
    QString message() const;
    bool working() const { return m_working; }
    bool waiting() const;
    int mode() const { return m_mode; }
    void setMode(int mode);
    bool checksLock() const { return m_checksLock; }
    void setChecksLock(bool on);
    bool inGate() const { return m_inGate; }
    void setInGate(bool on);

    // A digit; `fromKey` when it came from a number key of the remote. Returns whether the focus
    // moves to OK (the fourth digit from a key).
    Q_INVOKABLE bool type(int digit, bool fromKey);
    Q_INVOKABLE void remove();
    Q_INVOKABLE void send();
    // Starts (or restarts) the countdown of the lock's wait.
    Q_INVOKABLE void followWait();

    // The first new PIN, for the second pad of a new PIN.
    Q_INVOKABLE void setExpected(const QString &pin) { m_expected = pin; }

Q_SIGNALS:
    void changed();
    void settingsChanged();
    // The entry was accepted: the pad's route closes with it (in the launch gate the pad stays busy).
    void accepted(const QString &pin);

private:
    QCoro::Task<> submit(QString pin);
    QCoro::Task<std::optional<QString>> answer(QString pin);
    std::optional<qint64> waitLeft() const;
    void tick();

    QString m_pin;
    QString m_message;
    QString m_expected;
    bool m_working = false;
    int m_mode = CheckUnlock;
    bool m_checksLock = true;
    bool m_inGate = false;
    std::unique_ptr<ClockTimer> m_ticker;
};

}  // namespace vexo
