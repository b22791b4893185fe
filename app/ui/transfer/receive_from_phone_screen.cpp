/*
 * Opens the page that receives data from another device, and returns the user to the Home tab once
 * that data was applied.
 */
#include "ui/transfer/receive_from_phone_screen.h"

#include "l10n/ui_language.h"
#include "state/nav/navigator.h"
#include "ui/shell/page_routes.h"
#include "ui/shell/shell_nav.h"

namespace vexo {

QCoro::Task<> openReceiveFromPhone(ShellCtx ctx) {
    if (!ctx)
        co_return;
    PageRoute route;
    route.name = QString::fromLatin1(kReceiveFromPhoneRoute);
    co_await ctx->push(std::move(route));
}

void TransferPages::openReceiveFromPhone(QObject *view) {
    // The QCoro task starts at once and runs on after its handle is dropped.
    if (ShellCtx ctx = shellContextFor(view))
        vexo::openReceiveFromPhone(std::move(ctx));
}

void ReceiveFromPhoneScreen::applied() {
    // A context given through setContext() wins over the one of the view.
    ShellCtx ctx = m_ctx ? m_ctx : shellContextFor(view());
    const QString text = tr2(QStringLiteral("Received from the phone"), QStringLiteral("Telefondan alındı"));
    if (ctx)
        ctx->toast(text);
    // At depth 1 the first page is already showing.
    if (Navigator *nav = view() ? Navigator::of(view()) : nullptr; nav && nav->depth() > 1)
        nav->popUntil(nav->routeAt(0));
    if (ShellNav *tabs = ctx ? ctx->nav() : ShellNav::instance())
        tabs->setTab(0);
}

}  // namespace vexo
