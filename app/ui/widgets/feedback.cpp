/*
 * Formats durations, asks yes/no questions through the root model and holds the state of the
 * single toast that a host draws. C++ reaches the one Feedback object through instance, QML
 * through create. A toast is taken only while a host is attached; showing and hiding both end in
 * toastChanged, and a timer hides the message after kToastMs.
 */
#include "ui/widgets/feedback.h"

#include "l10n/ui_language.h"
#include "ui/desktop_root_model.h"

#include <QQmlEngine>

namespace vexo {

QString formatDuration(qint64 ms) {
    const qint64 totalSeconds = ms / 1000;
    const qint64 hours = ms / 3600000;
    // Each part is the whole count of its unit less what the larger units hold: 3725000 ms is 62
    // minutes less 60, so 2, and 3725 seconds less 3720, so 5, giving 1:02:05.
    const qint64 minutes = ms / 60000 - hours * 60;
    const qint64 seconds = totalSeconds - (ms / 60000) * 60;
    const QString mm = QString::number(minutes).rightJustified(2, QLatin1Char('0'));
    const QString ss = QString::number(seconds).rightJustified(2, QLatin1Char('0'));
    if (hours == 0)
        return mm + QLatin1Char(':') + ss;
    return QString::number(hours) + QLatin1Char(':') + mm + QLatin1Char(':') + ss;
}

QCoro::Task<bool> confirm(QString title, QString message, std::optional<QString> yes, std::optional<QString> no,
                          bool destructive) {
    // Only an absent label falls back to the default; an empty one is passed on as it is.
    const QString yesText = yes.value_or(tr2(QStringLiteral("Yes"), QStringLiteral("Evet")));
    const QString noText = no.value_or(tr2(QStringLiteral("No"), QString::fromUtf8("Hayır")));
    co_return co_await DesktopRootModel::instance()->confirm(title, message, yesText, noText, destructive);
}

void toast(const QString &message, bool error) { Feedback::instance()->toast(message, error); }

Feedback *Feedback::instance() {
    static Feedback *s = new Feedback;
    return s;
}

Feedback *Feedback::create(QQmlEngine *, QJSEngine *) {
    Feedback *f = instance();
    // Without this the QML engine would own the object and delete it at its own end, leaving
    // instance() with a dangling pointer.
    QQmlEngine::setObjectOwnership(f, QQmlEngine::CppOwnership);
    return f;
}

Feedback::Feedback() = default;

void Feedback::toast(const QString &message, bool error) {
    if (m_hosts <= 0)
        return;
    // Never queued: the new message takes the place of the shown one at once.
    m_text = message;
    m_error = error;
    m_shown = true;
    ++m_serial;
    if (!m_timer)
        m_timer = Clock::timer();
    // The callback keeps the serial of its own message: one started for serial 4 does nothing once
    // serial 5 is shown.
    const int serial = m_serial;
    m_timer->start(kToastMs, [this, serial] {
        if (serial == m_serial)
            hideToast();
    });
    Q_EMIT toastChanged();
}

void Feedback::hideToast() {
    if (m_timer)
        m_timer->stop();
    if (!m_shown)
        return;
    // Text and error keep their last values; only the shown flag falls.
    m_shown = false;
    Q_EMIT toastChanged();
}

void Feedback::confirm(const QString &title, const QString &message, const QJSValue &options,
                       const QJSValue &callback) {
    std::optional<QString> yes, no;
    bool destructive = false;
    if (options.isObject()) {
        // An absent label must stay unset for the default to apply; toString() on a missing
        // property would give the text "undefined".
        if (options.hasProperty(QStringLiteral("yes")))
            yes = options.property(QStringLiteral("yes")).toString();
        if (options.hasProperty(QStringLiteral("no")))
            no = options.property(QStringLiteral("no")).toString();
        destructive = options.property(QStringLiteral("destructive")).toBool();
    }
    // The lambda captures nothing, since captures would die with the lambda object when this
    // method returns. Parameters are copied into the coroutine and outlast the wait for the
    // answer.
    auto run = [](QString title, QString message, std::optional<QString> yes, std::optional<QString> no,
                  bool destructive, QJSValue callback) -> QCoro::Task<> {
        const bool answer = co_await vexo::confirm(title, message, yes, no, destructive);
        if (callback.isCallable())
            callback.call({QJSValue(answer)});
    };
    run(title, message, yes, no, destructive, callback);
}

void Feedback::attachToastHost() { ++m_hosts; }

void Feedback::detachToastHost() {
    // The count stops at zero, so a surplus detach cannot make the next attach go uncounted.
    if (--m_hosts <= 0) {
        m_hosts = 0;
        hideToast();
    }
}

}  // namespace vexo
