// A periodic task of the user's session: a systemd user timer and the service unit it starts,
// written to the user's unit folder and switched on and off through `systemctl --user`. Where
// the user has no systemd instance, `available` says so and nothing is written.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexo {

struct UserTimerUnit {
    QString name;          // the units' name, "<name>.service" and "<name>.timer"
    QString description;   // shown by systemctl
    QStringList command;   // the program and its arguments
    int firstAfterMinutes = 15;  // after the session starts
    int everyMinutes = 360;      // then after each run
};

class UserTimer {
public:
    // `unitFolder`: by default $XDG_CONFIG_HOME/systemd/user; `systemctl`: the program to ask.
    explicit UserTimer(UserTimerUnit unit, QString unitFolder = {}, QString systemctl = QStringLiteral("systemctl"));

    // Whether the user's systemd instance answers.
    QCoro::Task<bool> available() const;
    // Writes both units (0600), reloads the instance, and enables and starts the timer.
    QCoro::Task<bool> install() const;
    // Stops and disables the timer and removes both units.
    QCoro::Task<bool> remove() const;
    // Whether the timer's unit is written.
    bool installed() const;

    QString servicePath() const;
    QString timerPath() const;
    // The units' texts; none when the command cannot be written into a unit (a control
    // character in it).
    std::optional<QString> serviceText() const;
    QString timerText() const;

private:
    QCoro::Task<bool> systemctl(QStringList args) const;

    UserTimerUnit m_unit;
    QString m_folder;
    QString m_systemctl;
};

}  // namespace vexo
