// The feedback pieces every desktop screen shares: the yes/no confirmation, the short message at
// the bottom of the window, and the clock text of a duration. QML: the singleton `Feedback`.
#pragma once

#include "core/clock.h"

#include <QCoro/QCoroTask>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace vexo {

// mm:ss below an hour, h:mm:ss from there; whole seconds, truncated.
QString formatDuration(qint64 ms);

// The two-button question of the root view: true only for the yes button; closing it any other
// way answers false. Labels default to "Yes" / "No" in the screens' language at the time of the call.
QCoro::Task<bool> confirm(QString title, QString message, std::optional<QString> yes = std::nullopt,
                          std::optional<QString> no = std::nullopt, bool destructive = false);

// Replaces whatever message is shown with this one for 3 s; nothing without a message host.
void toast(const QString &message, bool error = false);

class Feedback : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Feedback)
    QML_SINGLETON
    Q_PROPERTY(QString toastText READ toastText NOTIFY toastChanged)
    Q_PROPERTY(bool toastError READ toastError NOTIFY toastChanged)
    Q_PROPERTY(bool toastShown READ toastShown NOTIFY toastChanged)
    // Moves on with every new message, so the host can show it afresh.
    Q_PROPERTY(int toastSerial READ toastSerial NOTIFY toastChanged)
public:
    static constexpr qint64 kToastMs = 3000;

    static Feedback *instance();
    static Feedback *create(QQmlEngine *, QJSEngine *);

    QString toastText() const { return m_text; }
    bool toastError() const { return m_error; }
    bool toastShown() const { return m_shown; }
    int toastSerial() const { return m_serial; }
    bool hasToastHost() const { return m_hosts > 0; }

    Q_INVOKABLE void toast(const QString &message, bool error = false);
    Q_INVOKABLE void hideToast();
    Q_INVOKABLE QString formatDuration(double ms) const { return vexo::formatDuration(qint64(ms)); }
    // options: { yes, no, destructive }; callback(answer) runs once with the answer.
    Q_INVOKABLE void confirm(const QString &title, const QString &message, const QJSValue &options,
                             const QJSValue &callback);

    // The message host of the window counts itself in and out.
    Q_INVOKABLE void attachToastHost();
    Q_INVOKABLE void detachToastHost();

Q_SIGNALS:
    void toastChanged();

private:
    Feedback();

    QString m_text;
    bool m_error = false;
    bool m_shown = false;
    int m_serial = 0;
    int m_hosts = 0;
    std::unique_ptr<ClockTimer> m_timer;
};

}  // namespace vexo
