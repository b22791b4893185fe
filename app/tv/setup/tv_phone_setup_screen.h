// "Set up with your phone" on the TV: the QR code and code of this TV's mailbox session, the
// question when something arrived, and the TV home in place of the whole stack once it was
// saved. "Add IPTV account" (when the maker's service does not let this TV receive yet) puts
// the account form in this page's place.
#pragma once

#include "state/handoff_receive_model.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vexo {

// Pushes the page over the context's page; completes when it closes (or at once without a
// navigator).
QCoro::Task<> tvOpenPhoneSetup(QQuickItem *context);
// Puts the page in the place of the route holding `context` (the first route stays, the page
// goes over it).
void tvReplaceWithPhoneSetup(QQuickItem *context);

class TvPhoneSetupScreen : public HandoffReceiveModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvPhoneSetupModel)
public:
    explicit TvPhoneSetupScreen(QObject *parent = nullptr) : HandoffReceiveModel(parent) {}

    // The account form for a new account in this page's place.
    Q_INVOKABLE void addByHand();

protected:
    void applied() override;
};

}  // namespace vexo
