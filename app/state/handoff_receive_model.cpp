/*
 * Puts one receiver's state into the strings a page binds to, and passes the page's choices back
 * to the receiver. The receiver's change signal goes through receiverChanged(), which redraws and
 * announces a stage once on entry; a one-second tick adds redraws for the countdown. The getters
 * keep no copies: they read the receiver and the language afresh, so a single change notice
 * refreshes them. A call to start() sets the receiver and the tick going, and close() ends both
 * for good.
 */
#include "state/handoff_receive_model.h"

#include "core/clock.h"
#include "features/handoff/handoff_text.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"

namespace vexo {

namespace {

// Indexed by the numeric value of HandoffStage, so the order must follow the enum; kFailures
// depends on the failure enum in the same way.
const char *const kStages[] = {"opening", "waiting", "received", "applying", "done", "failed", "expired"};
const char *const kFailures[] = {"device", "unbound", "unreadable", "apply", "network", "rateLimited", "server"};

}  // namespace

HandoffReceiveModel::ReceiverFactory &HandoffReceiveModel::receiverFactory() {
    static ReceiverFactory factory = [] { return std::make_unique<HandoffReceiver>(); };
    return factory;
}

HandoffReceiveModel::HandoffReceiveModel(QObject *parent)
    : QObject(parent), m_rx(receiverFactory()()), m_tick(Clock::timer()) {
    connect(m_rx.get(), &HandoffReceiver::changed, this, &HandoffReceiveModel::receiverChanged);
    // The texts are chosen by language when read, so a language switch needs only a redraw.
    connect(UiLanguage::instance(), &UiLanguage::changed, this, &HandoffReceiveModel::redraw);
}

HandoffReceiveModel::~HandoffReceiveModel() { close(); }

void HandoffReceiveModel::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    guardRoute();
    Q_EMIT viewChanged();
}

// With a view, the page counts as shown while its route is still in its navigator, and also when
// it has no route or navigator yet.
bool HandoffReceiveModel::shown() const {
    if (m_closed)
        return false;
    if (!m_view)
        return true;  // a model without a page (tests) counts as shown
    NavRoute *route = Navigator::routeOf(m_view);
    return !route || !route->navigator() || route->navigator()->contains(route);
}

// Adds the pop guard at most once per route; setView() and receiverChanged() both call this, and
// m_guarded stops a second guard.
void HandoffReceiveModel::guardRoute() {
    NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr;
    if (!route || route == m_guarded)
        return;
    m_guarded = route;
    // The route keeps the guard and may outlive this model; once the model is gone, leaving is
    // allowed.
    QPointer<HandoffReceiveModel> self(this);
    route->addPopGuard([self] { return !self || self->mayLeave(); });
}

void HandoffReceiveModel::start() {
    if (m_started || m_closed)
        return;
    m_started = true;
    m_rx->start(true);
    m_tick->start(kTickMs, [this] { tick(); });
}

void HandoffReceiveModel::restart() {
    if (m_closed)
        return;
    m_rx->start(true);
}

void HandoffReceiveModel::accept() {
    if (!m_closed)
        m_rx->accept();
}

void HandoffReceiveModel::reject() {
    if (!m_closed)
        m_rx->reject();
}

void HandoffReceiveModel::close() {
    if (m_closed)
        return;
    // The flag goes first, so start(), restart(), accept() and reject() do nothing from here on.
    // Disconnecting before dispose() keeps changes sent during the disposal from reaching the
    // page.
    m_closed = true;
    m_tick->stop();
    disconnect(m_rx.get(), nullptr, this, nullptr);
    m_rx->dispose();
}

void HandoffReceiveModel::tick() {
    if (m_closed)
        return;
    // Arms the next tick in every stage, not just while waiting, so the countdown runs again after
    // restart() without another start().
    m_tick->start(kTickMs, [this] { tick(); });
    if (m_rx->stage() == HandoffStage::waiting && shown())
        redraw();
}

void HandoffReceiveModel::redraw() {
    ++m_redraws;
    Q_EMIT changed();
}

void HandoffReceiveModel::receiverChanged() {
    // A hidden page leaves m_lastStage untouched, so a stage reached meanwhile is not marked as
    // announced.
    if (!shown())
        return;
    // The route exists once the page is on the stack; the guard goes on at the first chance.
    guardRoute();
    redraw();
    const HandoffStage stage = m_rx->stage();
    // Several changes can arrive within one stage: each redraws, but only the first goes on to
    // announce it.
    if (m_lastStage == stage)
        return;
    m_lastStage = stage;
    // Done goes to the applied() hook instead of stageEntered, so listeners to that signal never
    // hear of it.
    if (stage == HandoffStage::done)
        applied();
    else
        Q_EMIT stageEntered(stageName());
}

bool HandoffReceiveModel::mayLeave() const { return m_rx->stage() != HandoffStage::applying; }

QString HandoffReceiveModel::stageName() const { return QString::fromLatin1(kStages[int(m_rx->stage())]); }

QString HandoffReceiveModel::failureName() const {
    const auto failure = m_rx->failure();
    return failure && m_rx->stage() == HandoffStage::failed ? QString::fromLatin1(kFailures[int(*failure)]) : QString();
}

QString HandoffReceiveModel::code() const { return m_rx->codeText(); }

QString HandoffReceiveModel::spokenCode() const {
    QStringList letters;
    // Drops the dashes and spaces out the rest: "ABCD-EFGH" becomes "A B C D E F G H".
    for (const QChar c : m_rx->codeText())
        if (c != QLatin1Char('-'))
            letters << QString(c);
    return letters.join(QLatin1Char(' '));
}

QString HandoffReceiveModel::link() const { return m_rx->linkText(); }

QString HandoffReceiveModel::validFor() const {
    return tr2(QStringLiteral("Valid for "), QStringLiteral("Kalan süre: ")) + handoffClock(m_rx->timeLeftMs());
}

QString HandoffReceiveModel::securityTitle() const { return tr2(QStringLiteral("Security code"), QStringLiteral("Güvenlik kodu")); }

QString HandoffReceiveModel::keyCode() const { return m_rx->keyCode(); }


QString HandoffReceiveModel::keyCodeHint() const {
    return tr2(QStringLiteral("The sending device shows this code before it sends anything. Send only if both codes are the same."),
               QStringLiteral("Gönderen cihaz bir şey göndermeden önce bu kodu gösterir. Yalnızca iki kod aynıysa gönderin."));
}

// Read only in the received stage, so the code disappears once the payload is accepted or refused.
QString HandoffReceiveModel::deliveryCode() const { return m_rx->stage() == HandoffStage::received ? m_rx->deliveryCode() : QString(); }

QString HandoffReceiveModel::deliveryCodeHint() const {
    return tr2(QStringLiteral("Accept only if the sending device shows this code"),
               QStringLiteral("Yalnızca gönderen cihaz bu kodu gösteriyorsa kabul edin"));
}

QString HandoffReceiveModel::incoming() const {
    const auto &payload = m_rx->payload();
    return payload ? handoffIncomingText(UiLanguage::instance()->l10n(), *payload) : QString();
}

QString HandoffReceiveModel::accountNames() const {
    const auto &payload = m_rx->payload();
    return payload && !payload->accounts.isEmpty() ? handoffAccountNames(*payload) : QString();
}

// Unlike failureName(), this passes the failure on whatever the stage is.
QString HandoffReceiveModel::failureText() const {
    return handoffFailureText(UiLanguage::instance()->l10n(), m_rx->failure());
}

QString HandoffReceiveModel::busyText() const {
    switch (m_rx->stage()) {
    case HandoffStage::opening: return tr2(QStringLiteral("Preparing the code…"), QStringLiteral("Kod hazırlanıyor…"));
    case HandoffStage::applying:
    // Done keeps the saving text, so the line does not go blank between the end of the apply and
    // what applied() does next.
    case HandoffStage::done: return tr2(QStringLiteral("Saving…"), QStringLiteral("Kaydediliyor…"));
    default: return {};
    }
}

}  // namespace vexo
