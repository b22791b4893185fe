/*
 * Gathers what the TV root view shows into properties that signal only when a value really
 * changes. attach() drops the links to the previous settings and lock, connects the new ones, then
 * reads the current values at once, since the signals report only later changes. readLooks() and
 * the private setters do the comparing.
 */
#include "tv/shell/tv_root_model.h"

#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "state/theme/app_look.h"

namespace vexo {

TvRootModel *TvRootModel::instance() {
    static TvRootModel *s = new TvRootModel;
    return s;
}

// m_navigator is declared before m_routes, so it already exists when the observer takes it; both
// are children of this model.
TvRootModel::TvRootModel() : m_navigator(new Navigator(this)), m_routes(new TvRouteObserver(m_navigator, this)) {}

TvRootModel::~TvRootModel() = default;

QObject *TvRootModel::navigatorObject() const { return m_navigator; }

void TvRootModel::setConsentGate(QObject *gate) {
    if (m_consentGate == gate)
        return;
    m_consentGate = gate;
    Q_EMIT consentGateChanged();
}

void TvRootModel::attach(AppState *state) {
    m_state = state;
    disconnect(m_themeLink);
    disconnect(m_backdropLink);
    disconnect(m_lockLink);
    SettingsStore *settings = state && state->hasSettings() ? &state->settings() : nullptr;
    // TV text and controls are large: never the desktop's dense look.
    AppLook::instance()->setDense(false);
    AppLook::instance()->attach(settings);
    if (settings) {
        m_themeLink = connect(settings, &SettingsStore::themeVariantChanged, this, &TvRootModel::readLooks);
        m_backdropLink = connect(settings, &SettingsStore::backdropChanged, this, &TvRootModel::readLooks);
    }
    readLooks();

    AdultLock *lock = AdultLock::instance();
    m_lockLink = connect(lock, &AdultLock::changed, this, [this, lock] { setGateUp(lock->gateUp()); });
    setGateUp(lock->gateUp());

    // The language link is made once per process and is not kept with the other links, so a second
    // attach() does not double it.
    static bool languageLinked = false;
    if (!languageLinked) {
        languageLinked = true;
        connect(UiLanguage::instance(), &UiLanguage::changed, this,
                [this] { setTurkish(isTurkish(UiLanguage::instance()->l10n())); });
    }
    setTurkish(isTurkish(UiLanguage::instance()->l10n()));
}

// Without settings the variant is 0 and the backdrop is off. Both are compared before the single
// themeChanged, so a change of either is announced once, and a settings signal that alters neither
// is silent.
void TvRootModel::readLooks() {
    SettingsStore *settings = m_state && m_state->hasSettings() ? &m_state->settings() : nullptr;
    const int variant = settings ? settings->themeVariantIndex() : 0;
    const bool backdrop = settings && settings->backdrop() != AppBackdrop::plain;
    if (variant == m_themeVariant && backdrop == m_backdrop)
        return;
    m_themeVariant = variant;
    m_backdrop = backdrop;
    Q_EMIT themeChanged();
}

void TvRootModel::setGateUp(bool up) {
    if (up == m_gateUp)
        return;
    m_gateUp = up;
    Q_EMIT gateUpChanged();
}

void TvRootModel::setTurkish(bool on) {
    if (on == m_turkish)
        return;
    m_turkish = on;
    Q_EMIT languageChanged();
}

}  // namespace vexo
