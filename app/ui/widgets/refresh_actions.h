// The two refresh actions of the catalog screens: asked from a menu or settings row, and behind
// every "Try again" button. Both report the outcome as a toast while the caller is still shown.
#pragma once

#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <utility>

namespace vexo {

struct RefreshOutcome;

QCoro::Task<> refreshWithConfirm(ShellCtx ctx);
// No question and no already-refreshing check: the app state joins a running refresh.
QCoro::Task<> retryRefresh(ShellCtx ctx);

// The toast of an outcome; none for a superseded refresh. `error` tells the error toast.
std::optional<std::pair<QString, bool>> refreshOutcomeToast(const RefreshOutcome &outcome);

}  // namespace vexo
