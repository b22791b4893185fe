// The full-screen PIN page that opens the app while the adult lock's launch gate is up: the
// entry checks, the texts and the countdown of the wrong-entry wait.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace vexo {

class ClockTimer;

// "Too many wrong tries. Try again in N s." with N the wait rounded up to whole seconds.
QString adultWaitText(qint64 leftMs, bool turkish);

class AdultGateModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY textsChanged)
    Q_PROPERTY(QString okText READ okText NOTIFY textsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
public:
    explicit AdultGateModel(QObject *parent = nullptr);
    ~AdultGateModel() override;

    void setTurkish(bool on);
    QString message() const;
    QString okText() const;
    // The wait text while a wait runs, else the last entry's error.
    QString errorText() const;
    bool busy() const { return m_busy; }
    bool waiting() const;

    // Checks the PIN with unlock; a right one lowers the gate (the lock does that).
    Q_INVOKABLE void submit(const QString &pin);
    // Starts the countdown when a wait runs (a page that opens during a wait shows it at once).
    Q_INVOKABLE void followWait();

Q_SIGNALS:
    void textsChanged();
    void stateChanged();
    // The field is emptied after a wrong entry.
    void clearField();

private:
    void tick();

    bool m_turkish = false;
    bool m_busy = false;
    QString m_error;
    std::unique_ptr<ClockTimer> m_timer;
};

}  // namespace vexo
