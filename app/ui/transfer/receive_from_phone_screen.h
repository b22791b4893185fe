// "Get from another device" on a computer: the QR code and code of this device's mailbox
// session, the question when something arrived, and the way back to the first page and the
// Home tab once it was saved.
#pragma once

#include "state/handoff_receive_model.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>

namespace vexo {

inline constexpr const char *kReceiveFromPhoneRoute = "receiveFromPhone";

// Pushes the page and completes when it closes.
QCoro::Task<> openReceiveFromPhone(ShellCtx ctx);

class ReceiveFromPhoneScreen : public HandoffReceiveModel {
    Q_OBJECT
public:
    explicit ReceiveFromPhoneScreen(QObject *parent = nullptr) : HandoffReceiveModel(parent) {}
    // Tests bring their own context; by default the one of the page's window.
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }

protected:
    void applied() override;

private:
    ShellCtx m_ctx;
};

// QML singleton `Transfer` of "Vexo.Transfer": the transfer pages for a view of the window.
class TransferPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void openReceiveFromPhone(QObject *view);
};

void registerTransferTypes();

}  // namespace vexo
