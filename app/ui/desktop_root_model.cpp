/*
 * Mirrors theme, backdrop, language and adult gate state into properties the desktop root view
 * binds to, and turns that view's dialog into an answer code can await. attach links the settings
 * store, the adult lock and the language to the setters, then reads each source once, so the view
 * need not wait for a first signal. A setter emits only when its value really changes. confirm
 * sends out a numbered request and waits until answerConfirm brings the same number back.
 */
#include "ui/desktop_root_model.h"

#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/analytics_consent_gate_model.h"
#include "state/nav/navigator.h"
#include "state/theme/app_look.h"

#include <QCoro/QCoroSignal>

namespace vexo {

DesktopRootModel *DesktopRootModel::instance() {
    static DesktopRootModel *s = new DesktopRootModel;
    return s;
}

DesktopRootModel::DesktopRootModel()
    : m_consentGate(new AnalyticsConsentGateModel(this)), m_navigator(new Navigator(this)) {}

DesktopRootModel::~DesktopRootModel() = default;

QObject *DesktopRootModel::consentGateObject() const { return m_consentGate; }
QObject *DesktopRootModel::navigatorObject() const { return m_navigator; }

bool DesktopRootModel::gateBack(QObject *gateNavigator) {
    // A depth above 1 means something lies over the gate page, and the gate's own navigator
    // handles that. Otherwise the adult lock decides, and its callback gives false without a
    // navigator.
    auto *nav = qobject_cast<Navigator *>(gateNavigator);
    if (nav && nav->depth() > 1)
        return nav->handleBack();
    return AdultLock::instance()->handleBack([nav] { return nav && nav->maybePop(); }, {});
}

void DesktopRootModel::attach(AppState *state) {
    m_state = state;
    // The old links go first, so a second attach does not leave slots firing twice.
    disconnect(m_themeLink);
    disconnect(m_backdropLink);
    disconnect(m_lockLink);
    SettingsStore *settings = state && state->hasSettings() ? &state->settings() : nullptr;
    m_consentGate->setSettings(settings);
    AppLook::instance()->setDense(true);
    AppLook::instance()->attach(settings);
    if (settings) {
        m_themeLink = connect(settings, &SettingsStore::themeVariantChanged, this, &DesktopRootModel::readLooks);
        m_backdropLink = connect(settings, &SettingsStore::backdropChanged, this, &DesktopRootModel::readLooks);
    }
    readLooks();

    AdultLock *lock = AdultLock::instance();
    m_lockLink = connect(lock, &AdultLock::changed, this, [this, lock] { setGateUp(lock->gateUp()); });
    setGateUp(lock->gateUp());

    static bool languageLinked = false;
    if (!languageLinked) {
        languageLinked = true;
        connect(UiLanguage::instance(), &UiLanguage::changed, this,
                [this] { setTurkish(isTurkish(UiLanguage::instance()->l10n())); });
    }
    setTurkish(isTurkish(UiLanguage::instance()->l10n()));
}

void DesktopRootModel::readLooks() {
    // Without a loaded settings store the view keeps the black theme and no backdrop.
    SettingsStore *settings = m_state && m_state->hasSettings() ? &m_state->settings() : nullptr;
    const int variant = settings ? settings->themeVariantIndex() : 0;
    const bool backdrop = settings && settings->backdrop() != AppBackdrop::plain;
    const bool changed = variant != m_themeVariant || backdrop != m_backdrop;
    m_themeVariant = variant;
    m_backdrop = backdrop;
    // Both values are stored before their shared signal, so a reader never meets the new theme
    // with the old backdrop.
    if (changed)
        Q_EMIT themeChanged();
}

void DesktopRootModel::setThemeVariant(int v) {
    if (v == m_themeVariant)
        return;
    m_themeVariant = v;
    Q_EMIT themeChanged();
}

void DesktopRootModel::setTurkish(bool on) {
    if (on == m_turkish)
        return;
    m_turkish = on;
    Q_EMIT languageChanged();
}

void DesktopRootModel::setGateUp(bool up) {
    if (up == m_gateUp)
        return;
    m_gateUp = up;
    Q_EMIT gateUpChanged();
}

QCoro::Task<bool> DesktopRootModel::confirm(QString title, QString message, QString yes, QString no,
                                            bool destructive) {
    // With no view nobody would answer, and the wait below would not end.
    if (!m_hasView)
        co_return false;
    const int id = m_nextId++;
    QPointer<DesktopRootModel> self(this);
    Q_EMIT confirmRequested(id, title, message, yes, no, destructive);
    // Each waiting confirm hears every answer: with requests 1 and 2 open, an answer for 2 wakes
    // both, and request 1 waits again.
    for (;;) {
        auto answer = co_await qCoro(this, &DesktopRootModel::confirmAnswered);
        if (!self)
            co_return false;
        if (std::get<0>(answer) == id)
            co_return std::get<1>(answer);
    }
}

void DesktopRootModel::answerConfirm(int id, bool yes) { Q_EMIT confirmAnswered(id, yes); }

}  // namespace vexo
