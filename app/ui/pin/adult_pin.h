// The adult PIN dialogs over the process-wide AdultLock: the PIN question (also drawn as the
// full-screen gate page), the forgotten-PIN flow, and the new-PIN question. The dialogs are
// navigator routes; their rules and texts live here, their layout in QML.
#pragma once

#include "data/catalog/catalog.h"

#include <QCoro/QCoroTask>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;
class Navigator;
class NavRoute;

enum class Forgot { recovered, kept, reset };

// "Too many wrong tries. Try again in N s." with N the wait rounded up to whole seconds.
QString adultWaitText(qint64 leftMs, bool turkish);

// What a dialog model shares: the view it drives, and through it its navigator and route.
class DialogModelBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
public:
    using QObject::QObject;
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    // The dialog is still on screen (its route has not closed).
    bool shown() const;

Q_SIGNALS:
    void viewChanged();

protected:
    // Closes the dialog's route with `value`, once.
    void closeWith(const QVariant &value);
    QPointer<QQuickItem> m_view;
    QPointer<NavRoute> m_route;
};

class PinDialogModel : public DialogModelBase {
    Q_OBJECT
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY textsChanged)
    Q_PROPERTY(bool unlock READ unlock WRITE setUnlock NOTIFY textsChanged)
    Q_PROPERTY(bool asGate READ asGate WRITE setAsGate NOTIFY textsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool fieldEnabled READ fieldEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool okEnabled READ okEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool forgotEnabled READ busy NOTIFY stateChanged)
public:
    explicit PinDialogModel(QObject *parent = nullptr);
    ~PinDialogModel() override;

    QString message() const { return m_message; }
    void setMessage(const QString &m);
    bool unlock() const { return m_unlock; }
    void setUnlock(bool on);
    bool asGate() const { return m_asGate; }
    void setAsGate(bool on);
    bool busy() const { return m_busy; }
    bool waiting() const;
    QString errorText() const;
    bool fieldEnabled() const { return !waiting() && !m_busy; }
    bool okEnabled() const { return !waiting() && !m_busy; }

    Q_INVOKABLE void submit(const QString &text);
    Q_INVOKABLE void forgot();
    Q_INVOKABLE void cancel() { closeWith(false); }
    // Starts the countdown when a wait runs (a dialog opened during a wait shows it at once).
    Q_INVOKABLE void followWait();

Q_SIGNALS:
    void textsChanged();
    void stateChanged();
    // The field is emptied after a wrong entry.
    void clearField();

private:
    QCoro::Task<> runCheck(QString text);
    QCoro::Task<> runForgot();

    QString m_message;
    bool m_unlock = true;
    bool m_asGate = false;
    bool m_busy = false;
    QString m_error;
    std::unique_ptr<ClockTimer> m_timer;
};

class ForgotDialogModel : public DialogModelBase {
    Q_OBJECT
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY textsChanged)
    Q_PROPERTY(bool linkAllowed READ linkAllowed WRITE setLinkAllowed NOTIFY textsChanged)
    Q_PROPERTY(bool mixed READ mixed WRITE setMixed NOTIFY textsChanged)
    Q_PROPERTY(QString label READ label NOTIFY textsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    using DialogModelBase::DialogModelBase;
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &p);
    bool linkAllowed() const { return m_linkAllowed; }
    void setLinkAllowed(bool on);
    bool mixed() const { return m_mixed; }
    void setMixed(bool on);
    QString label() const;
    bool busy() const { return m_busy; }
    QString errorText() const { return m_error; }
    // The field is always obscured: an M3U link carries the account's password.
    Q_INVOKABLE bool obscured(const QString &) const { return true; }

    Q_INVOKABLE void submit(const QString &text);
    Q_INVOKABLE void cancel() { closeWith(false); }

Q_SIGNALS:
    void textsChanged();
    void stateChanged();

private:
    QCoro::Task<> runRecover(QString text);
    QString m_prompt;
    bool m_linkAllowed = false;
    bool m_mixed = false;
    bool m_busy = false;
    QString m_error;
};

class NewPinDialogModel : public DialogModelBase {
    Q_OBJECT
    Q_PROPERTY(QString firstError READ firstError NOTIFY stateChanged)
    Q_PROPERTY(QString repeatError READ repeatError NOTIFY stateChanged)
public:
    using DialogModelBase::DialogModelBase;
    QString firstError() const { return m_firstError; }
    QString repeatError() const { return m_repeatError; }
    Q_INVOKABLE void save(const QString &first, const QString &repeat);
    Q_INVOKABLE void cancel() { closeWith(QVariant()); }

Q_SIGNALS:
    void stateChanged();

private:
    QString m_firstError;
    QString m_repeatError;
};

// The two-button (or one-button) notices of the forgot flow.
class NoticeDialogModel : public DialogModelBase {
    Q_OBJECT
public:
    using DialogModelBase::DialogModelBase;
    Q_INVOKABLE void answer(const QVariant &value) { closeWith(value); }
};

// The questions, asked from the view `context` (its navigator shows them).
QCoro::Task<bool> askAdultPin(QQuickItem *context, QString message, bool unlock = true);
QCoro::Task<bool> adultGate(QQuickItem *context, const CatalogItem &item);
QCoro::Task<bool> adultCategoryGate(QQuickItem *context, Section section, QString categoryId);
QCoro::Task<std::optional<QString>> askNewAdultPin(QQuickItem *context);
QCoro::Task<Forgot> askForgot(QQuickItem *context);

// QML singleton `AdultPin`: the same questions with a callback for the answer.
class AdultPinBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void ask(QQuickItem *context, const QString &message, bool unlock, const QJSValue &done);
    Q_INVOKABLE void askNew(QQuickItem *context, const QJSValue &done);
};

}  // namespace vexo
