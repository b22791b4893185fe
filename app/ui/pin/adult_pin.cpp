/*
 * Asks for, sets and removes the adult PIN through dialogs on the navigator, leaving PIN checks
 * and recovery to AdultLock. A question coroutine builds a model, pushes it with showDialog() and
 * waits for the route's result, which the model supplies through closeWith(). A model pushed this
 * way belongs to its route and can vanish during a wait, so the model coroutines hold a QPointer
 * to themselves and test it before touching members again. Where no PIN is set or nothing is
 * guarded, the yes-or-no questions answer true without a dialog.
 */
#include "ui/pin/adult_pin.h"
#include "ui/ui_types.h"

#include "core/clock.h"
#include "features/adult_lock.h"
#include "platform/secure_store.h"
#include "l10n/ui_language.h"
#include "state/nav/app_messenger.h"
#include "state/nav/navigator.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>

namespace vexo {

namespace {

// Both literals are decoded as UTF-8, which the Turkish letters need.
QString t(const char *en, const char *tr) { return tr2(QString::fromUtf8(en), QString::fromUtf8(tr)); }

const QUrl kPinDialog(QStringLiteral("qrc:/qt/qml/Vexo/ui/pin/PinDialog.qml"));
const QUrl kForgotDialog(QStringLiteral("qrc:/qt/qml/Vexo/ui/pin/ForgotDialog.qml"));
const QUrl kNewPinDialog(QStringLiteral("qrc:/qt/qml/Vexo/ui/pin/NewPinDialog.qml"));
const QUrl kNoticeDialog(QStringLiteral("qrc:/qt/qml/Vexo/ui/pin/NoticeDialog.qml"));

// Pushes a dialog route whose QML item gets `model`; the model lives as long as the route.
QPointer<NavRoute> showDialog(QQuickItem *context, const QUrl &url, DialogModelBase *model, QVariantMap props = {}) {
    // This function takes ownership of the model: on both failure paths it is deleted here, so a
    // caller must not touch it after getting null.
    Navigator *nav = Navigator::of(context);
    if (!nav) {
        delete model;
        return nullptr;
    }
    props.insert(QStringLiteral("model"), QVariant::fromValue<QObject *>(model));
    NavRoute *route = nav->pushUrl(url, props, int(NavRoute::Kind::dialog), true);
    if (!route) {
        delete model;
        return nullptr;
    }
    // Parenting comes last because only a successful push yields a route to own the model. From
    // here the model is destroyed with the route.
    model->setParent(route);
    return route;
}

// askForgot() reads the result of its confirmation as a bool, so the value of an action has to be
// true for going ahead and false for backing out.
QVariantMap action(const QString &text, const QVariant &value, bool filled, bool destructive = false,
                   const QString &key = QString()) {
    return {{QStringLiteral("text"), text},       {QStringLiteral("value"), value},
            {QStringLiteral("filled"), filled},   {QStringLiteral("destructive"), destructive},
            {QStringLiteral("key"), key}};
}

}  // namespace

QString adultWaitText(qint64 leftMs, bool turkish) {
    // Adding 999 before the integer division rounds up: 1 ms gives 1, 1000 ms gives 1 and 1001 ms
    // gives 2. A negative rest is raised to 0 first.
    const QString n = QString::number((qMax<qint64>(0, leftMs) + 999) / 1000);
    return turkish ? QString::fromUtf8("Çok fazla yanlış deneme. ") + n + QString::fromUtf8(" sn sonra yeniden deneyin.")
                   : QString::fromUtf8("Too many wrong tries. Try again in ") + n + QString::fromUtf8(" s.");
}

static QString waitTextNow(qint64 left) { return adultWaitText(left, isTurkish(UiLanguage::instance()->l10n())); }

// --- DialogModelBase

void DialogModelBase::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    // The cached route belonged to the old view; closeWith() looks it up again for the new one.
    m_route = nullptr;
    Q_EMIT viewChanged();
}

bool DialogModelBase::shown() const {
    if (!m_view)
        return false;
    // Before closeWith() has cached a route, it is looked up from the view on each call. A view
    // outside any route counts as not shown.
    NavRoute *route = m_route ? m_route.data() : Navigator::routeOf(m_view);
    return route && !route->isDone();
}

void DialogModelBase::closeWith(const QVariant &value) {
    if (!m_route && m_view)
        m_route = Navigator::routeOf(m_view);
    // A route that is already done keeps its first result, so a second close, such as a late
    // answer after Cancel, has no effect.
    if (!m_route || m_route->isDone())
        return;
    if (Navigator *nav = m_route->navigator()) {
        // Closed from inside: not through the pop guards, and only while it is the top route.
        if (nav->currentRoute() == m_route)
            nav->popWith(value, value.isValid());
        else
            nav->remove(m_route);
    }
}

// --- PinDialogModel

PinDialogModel::PinDialogModel(QObject *parent) : DialogModelBase(parent) {
    // waiting() and errorText() read the lock directly, so a change in the lock has to be passed
    // on as stateChanged for QML to read them again.
    connect(AdultLock::instance(), &AdultLock::changed, this, &PinDialogModel::stateChanged);
}

PinDialogModel::~PinDialogModel() = default;

void PinDialogModel::setMessage(const QString &m) {
    if (m == m_message)
        return;
    m_message = m;
    Q_EMIT textsChanged();
}

void PinDialogModel::setUnlock(bool on) {
    if (on == m_unlock)
        return;
    m_unlock = on;
    Q_EMIT textsChanged();
}

void PinDialogModel::setAsGate(bool on) {
    if (on == m_asGate)
        return;
    m_asGate = on;
    Q_EMIT textsChanged();
}

bool PinDialogModel::waiting() const { return AdultLock::instance()->waitLeft().has_value(); }

QString PinDialogModel::errorText() const {
    // No PIN can be checked while the keyring is shut: that is what the user must hear.
    if (AdultLock::instance()->keyringLocked())
        return KeyringStatus::instance()->text(isTurkish(UiLanguage::instance()->l10n()));
    // A running wait hides the last entry's error, and the text is built anew on each read, which
    // is what lets the seconds count down.
    if (const auto left = AdultLock::instance()->waitLeft())
        return waitTextNow(*left);
    return m_error;
}

void PinDialogModel::submit(const QString &text) {
    if (m_busy || waiting())
        return;
    // A malformed entry stops here and never reaches AdultLock::check(). The field is not cleared,
    // so the user can correct what was typed.
    if (!AdultLock::validPin(text)) {
        m_error = t("The PIN must be 4 or 5 digits", "PIN 4 veya 5 rakam olmalı");
        Q_EMIT stateChanged();
        return;
    }
    // Set before the check starts, so a second submit during the wait is turned away.
    m_busy = true;
    Q_EMIT stateChanged();
    runCheck(text);
}

QCoro::Task<> PinDialogModel::runCheck(QString text) {
    QPointer<PinDialogModel> self(this);
    // This start value also stands if check() throws: the failure is then shown as a wrong PIN and
    // never unlocks anything.
    PinCheck answer = PinCheck::wrong;
    try {
        answer = co_await AdultLock::instance()->check(text, m_unlock);
    } catch (...) {
    }
    if (!self)
        co_return;
    // A late answer for a dialog that went away changes nothing.
    if (!m_asGate && !shown())
        co_return;
    if (answer == PinCheck::ok) {
        m_busy = false;
        // As the gate nothing more happens here: the lock lowers the gate and the page goes.
        if (!m_asGate)
            closeWith(true);
        Q_EMIT stateChanged();
        co_return;
    }
    Q_EMIT clearField();
    m_busy = false;
    // An answer other than ok or wrong stores no message of its own; errorText() still shows the
    // keyring or wait text when one applies.
    m_error = answer == PinCheck::wrong ? t("Wrong PIN", "PIN yanlış") : QString();
    // A wrong entry may have started a wait in the lock, so the countdown is looked at after every
    // failed check.
    followWait();
    Q_EMIT stateChanged();
}

void PinDialogModel::forgot() {
    if (m_busy)
        return;
    runForgot();
}

QCoro::Task<> PinDialogModel::runForgot() {
    QPointer<PinDialogModel> self(this);
    // Copied before the wait, because the model may be gone when the answer arrives and the gate
    // case must still be recognised.
    const bool asGate = m_asGate;
    const Forgot outcome = co_await askForgot(m_view);
    if (outcome == Forgot::kept)
        co_return;
    // The gate page may already have gone with the gate; the message still belongs to the app.
    if (!asGate && (!self || !shown()))
        co_return;
    AppMessenger::instance()->hide();
    AppMessenger::instance()->show(t("PIN removed", "PIN kaldırıldı"), 3000);
    // Recovery with an account's password or link closes the PIN question with true. A reset
    // closes it with false, so whoever asked is refused although the PIN is gone.
    if (self && !asGate)
        closeWith(outcome == Forgot::recovered);
}

void PinDialogModel::followWait() {
    // Stopping first keeps repeated calls from running two countdowns. Each tick comes back
    // through here and starts the timer again, until waiting() turns false. With 2500 ms left, the
    // text shows 3, then about a second later 2, then 1.
    if (m_timer)
        m_timer->stop();
    if (!waiting())
        return;
    if (!m_timer)
        m_timer = Clock::timer();
    // The callback holds a guarded pointer, so a tick after the model's end does nothing.
    QPointer<PinDialogModel> self(this);
    m_timer->start(1000, [self] {
        if (!self)
            return;
        Q_EMIT self->stateChanged();
        self->followWait();  // one last refresh once the wait is over, then no further tick
    });
}

// --- ForgotDialogModel

void ForgotDialogModel::setPrompt(const QString &p) {
    m_prompt = p;
    Q_EMIT textsChanged();
}

void ForgotDialogModel::setLinkAllowed(bool on) {
    m_linkAllowed = on;
    Q_EMIT textsChanged();
}

void ForgotDialogModel::setMixed(bool on) {
    m_mixed = on;
    Q_EMIT textsChanged();
}

// The label follows linkAllowed alone; askForgot() sets that as soon as one of the accounts is an
// M3U one.
QString ForgotDialogModel::label() const {
    return m_linkAllowed ? t("Password or M3U link", "Şifre ya da M3U bağlantısı")
                         : t("IPTV account password", "IPTV hesabının şifresi");
}

void ForgotDialogModel::submit(const QString &text) {
    if (m_busy)
        return;
    m_busy = true;
    Q_EMIT stateChanged();
    runRecover(text);
}

QCoro::Task<> ForgotDialogModel::runRecover(QString text) {
    QPointer<ForgotDialogModel> self(this);
    AdultLock *lock = AdultLock::instance();
    // As with the PIN check, an exception leaves this at wrong and ends in an error text.
    PinCheck answer = PinCheck::wrong;
    try {
        answer = co_await lock->recover(text);
    } catch (...) {
    }
    // This dialog has no gate form, so an answer that arrives after it closed is dropped in every
    // case.
    if (!self || !shown())
        co_return;
    if (answer == PinCheck::ok) {
        closeWith(true);
        co_return;
    }
    m_busy = false;
    // The wait text is stored as a fixed string here, so its seconds stay as they were when the
    // answer came, unlike in the PIN dialog.
    if (const auto left = lock->waitLeft())
        m_error = waitTextNow(*left);
    else
        m_error = m_linkAllowed ? t("Wrong password or link", "Şifre ya da bağlantı yanlış")
                                : t("Wrong password", "Şifre yanlış");
    Q_EMIT stateChanged();
}

// --- NewPinDialogModel

void NewPinDialogModel::save(const QString &first, const QString &repeat) {
    // The length and digit rule goes first, and a mismatch is reported only for a valid first
    // entry. "12" with "99" gives just the first error, "1234" with "1235" just the second, and
    // "1234" twice closes the dialog.
    const bool valid = AdultLock::validPin(first);
    m_firstError = valid ? QString() : t("The PIN must be 4 or 5 digits", "PIN 4 veya 5 rakam olmalı");
    m_repeatError = !valid || first == repeat ? QString() : t("The two PINs don't match", "İki PIN aynı değil");
    Q_EMIT stateChanged();
    // The PIN travels as a string, so leading zeros survive: "0123" stays four digits.
    if (valid && first == repeat)
        closeWith(first);
}

// --- the questions

QCoro::Task<bool> askAdultPin(QQuickItem *context, QString message, bool unlock) {
    // With no PIN there is nothing to ask, and the answer is yes.
    if (!AdultLock::instance()->hasPin())
        co_return true;
    auto *model = new PinDialogModel;
    model->setMessage(message);
    model->setUnlock(unlock);
    QPointer<NavRoute> route = showDialog(context, kPinDialog, model);
    // Without a navigator or a route the question cannot be put, and that counts as a refusal.
    if (!route)
        co_return false;
    const std::optional<QVariant> answer = co_await route->result();
    // A route that closes without a value is a refusal too, the same as Cancel.
    co_return answer && answer->toBool();
}

QCoro::Task<bool> adultGate(QQuickItem *context, const CatalogItem &item) {
    // The item comes by reference and is read only before the wait; the caller's object need not
    // exist once the dialog is open.
    if (!AdultLock::instance()->guards(item))
        co_return true;
    co_return co_await askAdultPin(context, t("Enter the PIN for adult content.", "Yetişkin içerik için PIN'i girin."));
}

QCoro::Task<bool> adultCategoryGate(QQuickItem *context, Section section, QString categoryId) {
    // Asks about the category as a whole, where adultGate() asks about a single title.
    if (!AdultLock::instance()->guardsCategory(section, categoryId))
        co_return true;
    co_return co_await askAdultPin(context, t("Enter the PIN for adult content.", "Yetişkin içerik için PIN'i girin."));
}

QCoro::Task<std::optional<QString>> askNewAdultPin(QQuickItem *context) {
    QPointer<NavRoute> route = showDialog(context, kNewPinDialog, new NewPinDialogModel);
    if (!route)
        co_return std::nullopt;
    const std::optional<QVariant> answer = co_await route->result();
    // Cancel closes with an invalid variant, so both that and a missing result become nullopt
    // rather than an empty PIN.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toString();
}

// Takes one of three ways: accounts that can prove ownership lead to the password question,
// accounts without a password or link to a notice, and no accounts at all to a plain confirmation.
// The view is used only before the first wait.
QCoro::Task<Forgot> askForgot(QQuickItem *context) {
    AdultLock *lock = AdultLock::instance();
    const QList<Profile> accounts = lock->recoveryAccounts();
    if (!accounts.isEmpty()) {
        bool linkAllowed = false, other = false;
        // The conditional picks which of the two flags to set. One M3U account and one of another
        // kind set both, which makes mixed true; two M3U accounts set only linkAllowed.
        for (const Profile &p : accounts)
            (p.kind() == ProfileKind::m3u ? linkAllowed : other) = true;
        const bool mixed = linkAllowed && other;
        // The activeProfile hook may be unset, so it is tested before the call; without it the
        // general prompt is used.
        const std::optional<Profile> active = lock->activeProfile ? lock->activeProfile() : std::nullopt;
        QString prompt;
        // The account is named only when it is both the sole candidate and the active one. In
        // other cases the prompt speaks of the saved accounts in general.
        if (accounts.size() == 1 && active && active->id() == accounts.first().id()) {
            const QString name = accounts.first().name();
            prompt = linkAllowed ? tr2(QStringLiteral("To remove the PIN, enter the M3U link of the IPTV account ") + name + '.',
                                       QString::fromUtf8("PIN'i kaldırmak için ") + name + QString::fromUtf8(" hesabının M3U bağlantısını girin."))
                                 : tr2(QStringLiteral("To remove the PIN, enter the password of the IPTV account ") + name + '.',
                                       QString::fromUtf8("PIN'i kaldırmak için ") + name + QString::fromUtf8(" IPTV hesabının şifresini girin."));
        } else {
            prompt = linkAllowed
                ? t("To remove the PIN, enter the password or the M3U link of one of your saved IPTV accounts.",
                    "PIN'i kaldırmak için kayıtlı IPTV hesaplarınızdan birinin şifresini ya da M3U bağlantısını girin.")
                : t("To remove the PIN, enter the password of one of your saved IPTV accounts.",
                    "PIN'i kaldırmak için kayıtlı IPTV hesaplarınızdan birinin şifresini girin.");
        }
        // The model is filled before showDialog(), since the push hands it to the QML item and may
        // also delete it on failure.
        auto *model = new ForgotDialogModel;
        model->setPrompt(prompt);
        model->setLinkAllowed(linkAllowed);
        model->setMixed(mixed);
        QPointer<NavRoute> route = showDialog(context, kForgotDialog, model);
        if (!route)
            co_return Forgot::kept;
        const std::optional<QVariant> answer = co_await route->result();
        co_return answer && answer->toBool() ? Forgot::recovered : Forgot::kept;
    }
    const QString title = t("Forgot PIN", "PIN'i Unuttum");
    if (lock->accountsWithoutPassword()) {
        QPointer<NavRoute> route = showDialog(
            context, kNoticeDialog, new NoticeDialogModel,
            {{QStringLiteral("title"), title},
             {QStringLiteral("message"),
              t("Removing the PIN takes the password or the M3U link of an IPTV account, and none of your saved "
                "accounts has either. Add an IPTV account with a password or an M3U link, then try again.",
                "PIN'i kaldırmak için bir IPTV hesabının şifresi ya da M3U bağlantısı gerekir; kayıtlı hesaplarınızın "
                "hiçbirinde ikisi de yok. Şifresi ya da M3U bağlantısı olan bir IPTV hesabı ekleyip yeniden deneyin.")},
             {QStringLiteral("choices"), QVariantList{action(t("OK", "Tamam"), true, true)}}});
        // The answer is ignored, as there is only OK to press. The wait just keeps the flow open
        // until the notice closes, and the PIN stays.
        if (route)
            co_await route->result();
        co_return Forgot::kept;
    }
    QPointer<NavRoute> route = showDialog(
        context, kNoticeDialog, new NoticeDialogModel,
        {{QStringLiteral("title"), title},
         {QStringLiteral("message"),
          t("No IPTV account is saved on this device, so the PIN can be removed. Adult content is hidden again too.",
            "Bu cihazda kayıtlı bir IPTV hesabı olmadığı için PIN kaldırılabilir. Yetişkin içerik de yeniden gizlenir.")},
         {QStringLiteral("choices"),
          QVariantList{action(t("Cancel", "Vazgeç"), false, false),
                       action(t("Remove PIN", "PIN'i Kaldır"), true, true, true, QStringLiteral("adultForgotReset"))}}});
    if (!route)
        co_return Forgot::kept;
    const std::optional<QVariant> answer = co_await route->result();
    // Cancel and a close without a value both leave the PIN in place.
    if (!answer || !answer->toBool())
        co_return Forgot::kept;
    // The lock has the last word: if it refuses the reset, the outcome is kept and no removal is
    // announced.
    const bool reset = co_await lock->resetWithoutAccounts();
    co_return reset ? Forgot::reset : Forgot::kept;
}

// --- QML bridge

void AdultPinBridge::ask(QQuickItem *context, const QString &message, bool unlock, const QJSValue &done) {
    // The lambda captures nothing because the closure dies at the end of this statement, while
    // parameters are copied into the coroutine frame and last through the wait. Dropping the
    // returned task does not stop the coroutine.
    [](QPointer<QQuickItem> context, QString message, bool unlock, QJSValue done) -> QCoro::Task<> {
        const bool ok = co_await askAdultPin(context, message, unlock);
        if (done.isCallable())
            done.call({QJSValue(ok)});
    }(context, message, unlock, done);
}

void AdultPinBridge::askNew(QQuickItem *context, const QJSValue &done) {
    [](QPointer<QQuickItem> context, QJSValue done) -> QCoro::Task<> {
        const std::optional<QString> pin = co_await askNewAdultPin(context);
        // A cancelled question reaches the callback as null, which QML can tell apart from a PIN
        // string.
        if (done.isCallable())
            done.call({pin ? QJSValue(*pin) : QJSValue(QJSValue::NullValue)});
    }(context, done);
}

// Has to run before QML that imports Vexo.Pin is loaded. Only PinDialogModel can be created from
// QML, which the gate page needs; the others are made by the question coroutines and are
// registered so QML knows their type.
void registerPinTypes() {
    qmlRegisterType<PinDialogModel>("Vexo.Pin", 1, 0, "PinDialogModel");
    qmlRegisterUncreatableType<ForgotDialogModel>("Vexo.Pin", 1, 0, "ForgotDialogModel", QStringLiteral("from askForgot"));
    qmlRegisterUncreatableType<NewPinDialogModel>("Vexo.Pin", 1, 0, "NewPinDialogModel", QStringLiteral("from askNewAdultPin"));
    qmlRegisterUncreatableType<NoticeDialogModel>("Vexo.Pin", 1, 0, "NoticeDialogModel", QStringLiteral("from a question"));
    // The QML engine owns the bridge object returned here.
    qmlRegisterSingletonType<AdultPinBridge>("Vexo.Pin", 1, 0, "AdultPin",
                                             [](QQmlEngine *, QJSEngine *) -> QObject * { return new AdultPinBridge; });
}

}  // namespace vexo
