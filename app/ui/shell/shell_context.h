// The view context a page-opening function, sheet or refresh action is called with: the place of
// the calling view in the window (its navigator, its width, whether it is still shown) and the
// pop-ups and messages shown on its behalf. The navigator of the window implements it; tests
// bring their own.
#pragma once

#include "ui/shell/page_routes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace vexo {

class AdultLock;
class AppState;
class ShellNav;

class ShellContext {
public:
    virtual ~ShellContext() = default;

    // The services the calling view sees; the process-wide ones unless a test says otherwise.
    virtual AppState *app() const;
    virtual AdultLock *adultLock() const;
    virtual ShellNav *nav() const;

    // Whether the calling view is still on screen (checked after every wait).
    virtual bool mounted() const = 0;
    // Takes the keyboard focus away from whatever holds it.
    virtual void dropFocus() = 0;
    // The window's logical width; NaN when it is not known.
    virtual double windowWidth() const = 0;
    // Whether the caller's page is the first page of its navigator, or it has no page.
    virtual bool onFirstPage() const = 0;

    // Pushes a full-screen page (the page beneath stays alive) and waits until it closes; the
    // result is what the page closed with, invalid for none.
    virtual QCoro::Task<QVariant> push(PageRoute route) = 0;
    // Shows a bottom sheet or a dialog for the model and waits until it closes. The model closes
    // it through its closeRequested(QVariant) signal; a dismissal answers an invalid value.
    virtual QCoro::Task<QVariant> showSheet(QObject *model) = 0;
    virtual QCoro::Task<QVariant> showDialog(QObject *model) = 0;
    // Asks the adult PIN for a guarded item; true at once for one that is not guarded.
    virtual QCoro::Task<bool> adultGate(ItemPtr item) = 0;
    // The yes/no question; dismissal answers false. Empty labels: the plain "Yes" and "No".
    virtual QCoro::Task<bool> confirm(QString title, QString message, QString yes = {}, QString no = {},
                                      bool destructive = false) = 0;
    // The short message at the bottom of the window; nothing without a message host.
    virtual void toast(const QString &text, bool error = false) = 0;
    // After the current frame removes the caller's page when it is still the active page and
    // not the first one (no pop result, no transition).
    virtual void leaveRoute() = 0;
    // Pops the dialogs, menus and sheets on top of the navigator, down to the first page.
    virtual void popPopups() {}
    // Closes every open playback screen; true when they all closed.
    virtual QCoro::Task<bool> closePlayers();
};

using ShellCtx = std::shared_ptr<ShellContext>;

// The window's navigator says which context a QML view item has; nullptr while none serves it.
using ShellContextProvider = std::function<ShellCtx(QObject *view)>;
void setShellContextProvider(ShellContextProvider provider);
ShellCtx shellContextFor(QObject *view);

}  // namespace vexo
