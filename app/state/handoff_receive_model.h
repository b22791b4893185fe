// What both receiving screens (the desktop's "Get from another device" and the TV's "Set up with
// your phone") show of their one HandoffReceiver: the stage, the code and its QR link, the
// countdown redrawn once a second while waiting, the security codes (of the session key while
// waiting, of the delivery beside what arrived), what arrived, and the texts of the failures. The page cannot be left while the payload is applied;
// closing the page disposes the receiver, which refuses a payload still waiting for an answer.
#pragma once

#include "features/handoff/handoff_receiver.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <memory>

namespace vexo {

class ClockTimer;
class NavRoute;

class HandoffReceiveModel : public QObject {
    Q_OBJECT
    // "opening", "waiting", "received", "applying", "done", "failed", "expired".
    Q_PROPERTY(QString stage READ stageName NOTIFY changed)
    // "device", "unbound", ... ; empty while nothing failed.
    Q_PROPERTY(QString failure READ failureName NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    // The code's characters one by one, for screen readers: "A B C D E F G H".
    Q_PROPERTY(QString spokenCode READ spokenCode NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    // "Valid for 9:59"; redrawn every second while waiting.
    Q_PROPERTY(QString validFor READ validFor NOTIFY changed)
    // "Security code" / "Güvenlik kodu", the title of either code.
    Q_PROPERTY(QString securityTitle READ securityTitle NOTIFY changed)
    // The key code of this session ("482 093 771 205"); empty before a session.
    Q_PROPERTY(QString keyCode READ keyCode NOTIFY changed)
    // What the sender does with the key code.
    Q_PROPERTY(QString keyCodeHint READ keyCodeHint NOTIFY changed)
    // The delivery code of what arrived ("482 093 771"); empty while nothing waits.
    Q_PROPERTY(QString deliveryCode READ deliveryCode NOTIFY changed)
    // "Accept only if the sending device shows this code".
    Q_PROPERTY(QString deliveryCodeHint READ deliveryCodeHint NOTIFY changed)
    Q_PROPERTY(QString incoming READ incoming NOTIFY changed)
    Q_PROPERTY(QString accountNames READ accountNames NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    // "Preparing the code…" while opening, "Saving…" while applying and done; else empty.
    Q_PROPERTY(QString busyText READ busyText NOTIFY changed)
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
public:
    static constexpr qint64 kTickMs = 1000;

    // How each screen makes its receiver; tests put their own collaborators in place.
    using ReceiverFactory = std::function<std::unique_ptr<HandoffReceiver>()>;
    static ReceiverFactory &receiverFactory();

    explicit HandoffReceiveModel(QObject *parent = nullptr);
    ~HandoffReceiveModel() override;

    HandoffReceiver *receiver() const { return m_rx.get(); }
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);

    QString stageName() const;
    QString failureName() const;
    QString code() const;
    QString spokenCode() const;
    QString link() const;
    QString validFor() const;
    QString securityTitle() const;
    QString keyCode() const;
    QString keyCodeHint() const;
    QString deliveryCode() const;
    QString deliveryCodeHint() const;
    QString incoming() const;
    QString accountNames() const;
    QString failureText() const;
    QString busyText() const;
    // Back is refused while what arrived is being saved.
    bool mayLeave() const;
    // Redraws (change notices) sent; the tick adds one per second while waiting.
    int redraws() const { return m_redraws; }

    // Once, when the page opens: the receiver starts, and so does the tick.
    Q_INVOKABLE void start();
    // "New code" and "Try again".
    Q_INVOKABLE void restart();
    Q_INVOKABLE void accept();
    Q_INVOKABLE void reject();
    // The page went away: no more notices, the receiver is disposed.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    void viewChanged();
    // The receiver moved to another stage than the one seen last.
    void stageEntered(const QString &stage);

protected:
    // The stage done was reached while the page is shown.
    virtual void applied() {}
    bool shown() const;

private:
    void receiverChanged();
    void redraw();
    void tick();
    void guardRoute();

    std::unique_ptr<HandoffReceiver> m_rx;
    std::unique_ptr<ClockTimer> m_tick;
    QPointer<QQuickItem> m_view;
    QPointer<NavRoute> m_guarded;
    std::optional<HandoffStage> m_lastStage;
    bool m_started = false;
    bool m_closed = false;
    int m_redraws = 0;
};

}  // namespace vexo
