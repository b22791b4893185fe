// The TV start: the guarded start-up steps, the start profile and the TV root view.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace vexo {

class AppState;
class TvDownloadsAdapter;

// Runs `action` and awaits it; a failure is logged as "runTvApp <name> failed: ..." and the
// start goes on.
QCoro::Task<> tvGuard(QString name, std::function<QCoro::Task<>()> action);
void tvGuardSync(const QString &name, const std::function<void()> &action);

// The TV's answer to an exit request: the user data, the settings and the download queue are
// written first, each failure ignored; the answer is always to quit.
QCoro::Task<bool> onTvExit(AppState *state);

// The TV start-up; never fails. `showRoot` puts the TV root view on screen.
QCoro::Task<> runTvApp(AppState *state, TvDownloadsAdapter *downloads, std::function<bool()> showRoot);

}  // namespace vexo
