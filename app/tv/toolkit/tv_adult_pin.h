// The TV's asks for the adult PIN: before a guarded title or category opens, to authorise an
// action, a new PIN entered twice, and the forgotten-PIN flow with an account's password or
// link. Every ask is a modal dialog route on the navigator of the asking view.
#pragma once

#include "data/catalog/catalog.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace vexo {

enum class TvForgot { kept, recovered, reset };

// True at once when no PIN is stored; else the pad, with `unlock` handed to the lock's check.
// Also true when the PIN was removed with an account's password or link ("PIN removed" shows).
QCoro::Task<bool> tvAskAdultPin(QQuickItem *context, QString message, bool unlock = true);
QCoro::Task<bool> tvAdultGate(QQuickItem *context, ItemPtr item);
QCoro::Task<bool> tvAdultCategoryGate(QQuickItem *context, Section section, QString categoryId);
// A new PIN entered twice alike; none when the user gave up. It is not stored here.
QCoro::Task<std::optional<QString>> tvAskNewAdultPin(QQuickItem *context);
// The forgotten-PIN flow from a pad (or any view) on a navigator.
QCoro::Task<TvForgot> tvForgot(QQuickItem *context);

// The instruction of the recovery dialog for the accounts that can answer.
struct TvForgotAsk {
    QString message;
    bool acceptsLink = false;
    bool switchObscure = false;
};
TvForgotAsk tvForgotAsk();

// QML singleton `TvAdultPin`: the pad's Forgot PIN button and the recovery dialog's submit.
class TvAdultPin : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvAdultPin)
    QML_SINGLETON
public:
    static TvAdultPin *instance();
    static TvAdultPin *create(QQmlEngine *, QJSEngine *);

    // Runs the forgotten-PIN flow for the pad; in an ask, closes it as the outcome says.
    Q_INVOKABLE void forgot(QQuickItem *pad);
    // The recovery dialog's Remove PIN: answers through the dialog's `recovered(ok, error)`.
    Q_INVOKABLE void recover(QQuickItem *dialog, const QString &text, bool acceptsLink);

private:
    TvAdultPin() = default;
};

}  // namespace vexo
