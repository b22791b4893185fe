// The TV's yes/no question (`showTvConfirm`): a title when given, the message, and the no and yes
// buttons at the right end, the no-button focused first so that an OK at once answers no.
#pragma once

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QString>

namespace vexo {

struct TvConfirm {
    QString message;
    QString no;
    QString yes;
    QString title;                               // none when empty
    QString yesIcon = QStringLiteral("\u2716");  // delete
};

// True only for the yes-button; false for the no-button, Back, and without a navigator.
QCoro::Task<bool> showTvConfirm(QQuickItem *context, TvConfirm ask);

}  // namespace vexo
