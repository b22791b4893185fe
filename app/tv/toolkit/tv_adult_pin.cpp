/*
 * Shows the adult lock's dialogs as routes and turns their results into answers for the waiting
 * caller. The gates first ask the lock whether anything is guarded, then go through
 * tvAskAdultPin(). A pad's result has three meanings: text is a PIN, empty text is a completed
 * recovery, and no valid value is a refusal. forgot() opens a second dialog from a pad and closes
 * that pad according to the outcome, while recover() checks typed text with the lock and reports
 * to its dialog.
 */
#include "tv/toolkit/tv_adult_pin.h"

#include "data/stores/profile.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"
#include "tv/toolkit/tv_notices.h"
#include "tv/toolkit/tv_pin_pad.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace vexo {

namespace {

const QUrl &padUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/toolkit/TvPinPad.qml"));
    return url;
}
const QUrl &forgotUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/toolkit/TvForgotDialog.qml"));
    return url;
}

QString pinRemoved() { return tr2(QStringLiteral("PIN removed"), QStringLiteral("PIN kaldırıldı")); }
QString forgotTitle() { return tr2(QStringLiteral("Forgot PIN"), QStringLiteral("PIN'i Unuttum")); }

// Shows a pad as a dialog route and waits: its PIN, the empty text after a recovery, or none.
QCoro::Task<std::optional<QString>> showPad(QQuickItem *context, QVariantMap properties) {
    // The context is used only here, before the wait, so it may be destroyed while the pad is
    // open.
    Navigator *nav = Navigator::of(context);
    if (!nav)
        co_return std::nullopt;
    QPointer<NavRoute> route = nav->pushUrl(padUrl(), properties, int(NavRoute::Kind::dialog));
    if (!route)
        co_return std::nullopt;
    const std::optional<QVariant> result = co_await route->result();
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result->toString();
}

// Hands back the route's raw result, because tvForgot() reads it differently for each mode. None
// also covers a missing navigator or a route that could not be pushed.
QCoro::Task<std::optional<QVariant>> showForgot(QQuickItem *context, QVariantMap properties) {
    Navigator *nav = Navigator::of(context);
    if (!nav)
        co_return std::nullopt;
    QPointer<NavRoute> route = nav->pushUrl(forgotUrl(), properties, int(NavRoute::Kind::dialog));
    if (!route)
        co_return std::nullopt;
    co_return co_await route->result();
}

// Does nothing unless the item has both a route and a navigator. The value given here is what the
// coroutine waiting on the route's result receives.
void closeRoute(QQuickItem *item, const QVariant &value, bool answered) {
    NavRoute *route = Navigator::routeOf(item);
    Navigator *nav = Navigator::of(item);
    if (route && nav)
        nav->maybePopRoute(route, value, answered);
}

QString checkMessage() {
    return tr2(QStringLiteral("Enter the PIN for adult content."), QStringLiteral("Yetişkin içerik için PIN'i girin."));
}

}  // namespace

// Without a PIN the answer is yes and no dialog opens. The typed PIN is not compared here:
// checksLock leaves that to the pad, and any text it returns counts as passed, so it must close
// with a value only after a successful check. If the pad cannot be shown, the answer is no.
QCoro::Task<bool> tvAskAdultPin(QQuickItem *context, QString message, bool unlock) {
    if (!AdultLock::instance()->hasPin())
        co_return true;
    const std::optional<QString> pin =
        co_await showPad(context, {{QStringLiteral("title"), QStringLiteral("PIN")},
                                   {QStringLiteral("message"), message},
                                   {QStringLiteral("checksLock"), true},
                                   {QStringLiteral("inGate"), false},
                                   {QStringLiteral("mode"), unlock ? int(TvPinPadModel::CheckUnlock) : int(TvPinPadModel::CheckOnly)}});
    // The empty text: the PIN was removed through Forgot PIN with a password or link.
    if (pin && pin->isEmpty())
        TvNotices::instance()->show(pinRemoved());
    co_return pin.has_value();
}

// A null item passes without a question, as does one the lock does not guard. Otherwise the pad
// opens in the unlocking mode.
QCoro::Task<bool> tvAdultGate(QQuickItem *context, ItemPtr item) {
    if (!item || !AdultLock::instance()->guards(*item))
        co_return true;
    co_return co_await tvAskAdultPin(context, checkMessage(), true);
}

QCoro::Task<bool> tvAdultCategoryGate(QQuickItem *context, Section section, QString categoryId) {
    if (!AdultLock::instance()->guardsCategory(section, categoryId))
        co_return true;
    co_return co_await tvAskAdultPin(context, checkMessage(), true);
}

QCoro::Task<std::optional<QString>> tvAskNewAdultPin(QQuickItem *context) {
    // The context is needed again for the second pad and may be destroyed while the first is open,
    // so it is held through a QPointer and tested after the wait.
    QPointer<QQuickItem> screen(context);
    const QString title = tr2(QStringLiteral("New PIN"), QStringLiteral("Yeni PIN"));
    const std::optional<QString> first =
        co_await showPad(context, {{QStringLiteral("title"), title},
                                   {QStringLiteral("message"), tr2(QStringLiteral("Enter a new 4- or 5-digit PIN."),
                                                                   QStringLiteral("4 veya 5 haneli yeni PIN'i girin."))},
                                   {QStringLiteral("checksLock"), false},
                                   {QStringLiteral("mode"), int(TvPinPadModel::NewFirst)}});
    if (!first || first->isEmpty() || !screen)
        co_return std::nullopt;
    // The first PIN goes along as expectedPin, and matching the two is the pad's work. Both stay
    // text, so 0412 keeps its leading zero. The result is only returned; storing it is left to the
    // caller.
    const std::optional<QString> again =
        co_await showPad(screen, {{QStringLiteral("title"), title},
                                  {QStringLiteral("message"), tr2(QStringLiteral("Enter the new PIN once more."),
                                                                  QStringLiteral("Yeni PIN'i bir kez daha girin."))},
                                  {QStringLiteral("checksLock"), false},
                                  {QStringLiteral("mode"), int(TvPinPadModel::NewAgain)},
                                  {QStringLiteral("expectedPin"), *first}});
    if (!again || again->isEmpty())
        co_return std::nullopt;
    co_return again;
}

TvForgotAsk tvForgotAsk() {
    AdultLock *lock = AdultLock::instance();
    const QList<Profile> accounts = lock->recoveryAccounts();
    TvForgotAsk ask;
    bool other = false;
    for (const Profile &p : accounts) {
        if (p.kind() == ProfileKind::m3u)
            ask.acceptsLink = true;
        else
            other = true;
    }
    // One M3U account and one of another kind set both acceptsLink and switchObscure. Only M3U
    // accounts set just acceptsLink, and only other kinds set neither.
    ask.switchObscure = ask.acceptsLink && other;
    const std::optional<Profile> active = lock->activeProfile ? lock->activeProfile() : std::nullopt;
    // The account is named only when it is the sole one that can recover the PIN and is also the
    // active profile. A single account that is not active gets the general wording, which for M3U
    // mentions both password and link. activeProfile is a callback that may be unset, which counts
    // as no active profile.
    if (accounts.size() == 1 && active && active->id() == accounts.first().id()) {
        const QString &name = accounts.first().name();
        ask.message = accounts.first().kind() == ProfileKind::m3u
                          ? tr2(QStringLiteral("To remove the PIN, enter the M3U link of the IPTV account ") + name + QStringLiteral("."),
                                QStringLiteral("PIN'i kaldırmak için ") + name + QStringLiteral(" hesabının M3U bağlantısını girin."))
                          : tr2(QStringLiteral("To remove the PIN, enter the password of the IPTV account ") + name + QStringLiteral("."),
                                QStringLiteral("PIN'i kaldırmak için ") + name + QStringLiteral(" IPTV hesabının şifresini girin."));
    } else if (ask.acceptsLink) {
        ask.message = tr2(QStringLiteral("To remove the PIN, enter the password or the M3U link of one of your saved IPTV accounts."),
                          QStringLiteral("PIN'i kaldırmak için kayıtlı IPTV hesaplarınızdan birinin şifresini ya da M3U bağlantısını girin."));
    } else {
        ask.message = tr2(QStringLiteral("To remove the PIN, enter the password of one of your saved IPTV accounts."),
                          QStringLiteral("PIN'i kaldırmak için kayıtlı IPTV hesaplarınızdan birinin şifresini girin."));
    }
    return ask;
}

// Picks one of three dialogs. Accounts that can recover the PIN lead to "field"; with none of
// those, saved accounts lacking a password lead to "explain", and otherwise "reset" is offered.
// Whatever ends without a confirmed removal returns kept.
QCoro::Task<TvForgot> tvForgot(QQuickItem *context) {
    AdultLock *lock = AdultLock::instance();
    if (!lock->recoveryAccounts().isEmpty()) {
        const TvForgotAsk ask = tvForgotAsk();
        const std::optional<QVariant> r = co_await showForgot(context, {{QStringLiteral("mode"), QStringLiteral("field")},
                                                                        {QStringLiteral("title"), forgotTitle()},
                                                                        {QStringLiteral("message"), ask.message},
                                                                        {QStringLiteral("acceptsLink"), ask.acceptsLink},
                                                                        {QStringLiteral("switchObscure"), ask.switchObscure}});
        co_return r && r->toBool() ? TvForgot::recovered : TvForgot::kept;
    }
    const bool resetPossible = !lock->accountsWithoutPassword();
    const QString message =
        resetPossible
            ? tr2(QStringLiteral("No IPTV account is saved on this device, so the PIN can be removed. Adult content is hidden again too."),
                  QStringLiteral("Bu cihazda kayıtlı bir IPTV hesabı olmadığı için PIN kaldırılabilir. Yetişkin içerik de yeniden gizlenir."))
            : tr2(QStringLiteral("Removing the PIN takes the password or the M3U link of an IPTV account, and none of your saved "
                                 "accounts has either. Add an IPTV account with a password or an M3U link, then try again."),
                  QStringLiteral("PIN'i kaldırmak için bir IPTV hesabının şifresi ya da M3U bağlantısı gerekir; kayıtlı hesaplarınızın "
                                 "hiçbirinde ikisi de yok. Şifresi ya da M3U bağlantısı olan bir IPTV hesabı ekleyip yeniden deneyin."));
    const std::optional<QVariant> r = co_await showForgot(
        context, {{QStringLiteral("mode"), resetPossible ? QStringLiteral("reset") : QStringLiteral("explain")},
                  {QStringLiteral("title"), forgotTitle()},
                  {QStringLiteral("message"), message}});
    // The explaining dialog ends as kept even if it returns true, so resetWithoutAccounts() is
    // reached only from a confirmed reset.
    if (!resetPossible || !r || !r->toBool())
        co_return TvForgot::kept;
    const bool done = co_await lock->resetWithoutAccounts();
    co_return done ? TvForgot::reset : TvForgot::kept;
}

TvAdultPin *TvAdultPin::instance() {
    static TvAdultPin *s = new TvAdultPin;
    return s;
}

TvAdultPin *TvAdultPin::create(QQmlEngine *, QJSEngine *) {
    TvAdultPin *p = instance();
    // The QML engine would otherwise take ownership of the object it gets from create() and delete
    // it on shutdown, leaving instance() with a dangling pointer.
    QQmlEngine::setObjectOwnership(p, QQmlEngine::CppOwnership);
    return p;
}

void TvAdultPin::forgot(QQuickItem *pad) {
    // The pad is a QPointer parameter, so it lives in the coroutine and becomes null if the pad
    // goes away during the wait.
    [](QPointer<QQuickItem> pad) -> QCoro::Task<> {
        const TvForgot outcome = co_await tvForgot(pad);
        // In the launch gate removing the PIN lowers the gate: the page goes by itself.
        if (!pad || outcome == TvForgot::kept || pad->property("inGate").toBool())
            co_return;
        // After a recovery the pad closes with empty text, which tvAskAdultPin() takes as passed
        // and answers with the notice itself. After a reset the notice is shown here and the pad
        // closes with an invalid value, so the waiting caller gets a no.
        if (outcome == TvForgot::recovered) {
            closeRoute(pad, QString(), true);
            co_return;
        }
        TvNotices::instance()->show(pinRemoved());
        closeRoute(pad, QVariant(), false);
    }(pad);
}

void TvAdultPin::recover(QQuickItem *dialog, const QString &text, bool acceptsLink) {
    [](QPointer<QQuickItem> dialog, QString text, bool acceptsLink) -> QCoro::Task<> {
        AdultLock *lock = AdultLock::instance();
        // Starting from wrong means that an exception from the lock is shown to the user as a
        // wrong entry.
        PinCheck result = PinCheck::wrong;
        try {
            result = co_await lock->recover(text);
        } catch (...) {
        }
        text.fill(QLatin1Char(' '));
        if (!dialog)
            co_return;
        QString error;
        // If the lock reports no remaining time, the full kBlockMs is shown. An accepted entry
        // leaves the error empty.
        if (result == PinCheck::wait)
            error = tvPinWaitText(lock->waitLeft().value_or(AdultLock::kBlockMs), isTurkish(UiLanguage::instance()->l10n()));
        else if (result == PinCheck::wrong)
            error = acceptsLink ? tr2(QStringLiteral("Wrong password or link"), QStringLiteral("Şifre ya da bağlantı yanlış"))
                                : tr2(QStringLiteral("Wrong password"), QStringLiteral("Şifre yanlış"));
        // Untyped parameters of a QML function are QVariant to invokeMethod, so both arguments are
        // wrapped. The dialog must offer a recovered function taking the success flag and the
        // error text, in that order.
        QMetaObject::invokeMethod(dialog, "recovered", Q_ARG(QVariant, result == PinCheck::ok), Q_ARG(QVariant, error));
    }(dialog, text, acceptsLink);
}

}  // namespace vexo
