// The blocking progress dialog of a server action and the user text of a server failure.
#pragma once

#include "features/media/media_entry.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <exception>
#include <functional>

namespace vexo {

class AppLocalizations;

// The text of the failure; a failure that is no FileActionException is read as the service does.
QString fileActionErrorText(FileActionFailure failure, const AppLocalizations &l10n);
QString fileActionErrorText(std::exception_ptr error, const AppLocalizations &l10n);

struct FileActionOutcome {
    std::exception_ptr error;  // none on success
};

// Runs the action under a dialog that neither a tap outside nor back closes (none without a
// context) and closes it again. Never throws.
QCoro::Task<FileActionOutcome> runFileAction(QPointer<QQuickItem> context, QString label,
                                              std::function<QCoro::Task<>()> action);

}  // namespace vexo
