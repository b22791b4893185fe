// What the account pages need of the window around them: their navigator, the PIN and yes/no
// questions, the short messages. The window's own implementation works on the navigator that
// holds the page's view; tests put their own in place.
#pragma once

#include "data/stores/profile.h"
#include "ui/shell/page_routes.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace vexo {

class AppState;
class AdultLock;
class ShellNav;

class AccountEnv {
public:
    virtual ~AccountEnv() = default;

    virtual AppState *app() const;
    virtual AdultLock *adultLock() const;
    virtual ShellNav *nav() const;

    // The page is still on screen.
    virtual bool mounted() const = 0;
    virtual void dropFocus() = 0;
    // Pushes a page and waits until it closes: its result, invalid for none.
    virtual QCoro::Task<QVariant> push(PageRoute route) = 0;
    // Closes the page with a result (only when it is the top page).
    virtual void close(const QVariant &result) = 0;
    virtual bool canGoBack() const = 0;
    virtual void goBack() = 0;
    // Closes every page above the first one.
    virtual void popToFirst() = 0;
    // The question with the destructive confirm button; dismissal answers false.
    virtual QCoro::Task<bool> confirm(QString title, QString message, QString yes, QString no) = 0;
    // The adult PIN without opening the adult session; true at once when no PIN is set.
    virtual QCoro::Task<bool> askPin(QString message) = 0;
    virtual void toast(const QString &text, bool error = false) = 0;
};

using AccountEnvPtr = std::shared_ptr<AccountEnv>;

// The window's implementation over the navigator holding `view`.
AccountEnvPtr windowAccountEnv(QQuickItem *view);

// Makes a page of the app module ("ui/accounts/ProfilesScreen.qml") with its properties in the
// engine the pages of the window live in; nullptr when there is none.
QQuickItem *makeAppPage(const QString &path, const QVariantMap &properties, QQmlEngine *engine = nullptr);
// The engine the window's pages are made in (remembered from the first page that showed).
void rememberPageEngine(QQmlEngine *engine);

// Opens the profile; then, while the page is still shown, closes every pushed page and shows
// the Home tab.
QCoro::Task<> openAndGoHome(AccountEnvPtr env, Profile profile);

}  // namespace vexo
