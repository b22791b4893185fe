/*
 * Pushes a QML dialog route, waits for its result and writes only a real yes or no to the settings
 * store. The QML singleton starts the same coroutine with the app's store, or with none while no
 * settings are loaded.
 */
#include "tv/shell/tv_analytics_consent.h"

#include "data/stores/settings_store.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

namespace vexo {

QCoro::Task<std::optional<bool>> showTvAnalyticsConsentDialog(QQuickItem *context, SettingsStore *settings) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        nav = TvRootModel::instance()->navigator();
    // The wait for an answer can outlast the store, so it is held weakly and tested again before
    // the write.
    QPointer<SettingsStore> store(settings);
    QPointer<NavRoute> route = nav->pushUrl(QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/shell/TvAnalyticsConsentDialog.qml")), {},
                                            int(NavRoute::Kind::dialog), false);
    if (!route)
        co_return std::nullopt;
    const std::optional<QVariant> chosen = co_await route->result();
    // A route closed with anything but a bool, such as an empty result, counts as no answer.
    if (!chosen || chosen->typeId() != QMetaType::Bool)
        co_return std::nullopt;
    if (store)
        store->setUsageAnalytics(chosen->toBool(), QStringLiteral("dialog"));
    co_return chosen->toBool();
}

bool tvMiniPlaying() { return TvMiniPlayer::instance()->holdsVideo(); }

TvAnalyticsConsent *TvAnalyticsConsent::create(QQmlEngine *, QJSEngine *) {
    static TvAnalyticsConsent *consent = new TvAnalyticsConsent;
    QQmlEngine::setObjectOwnership(consent, QQmlEngine::CppOwnership);
    return consent;
}

void TvAnalyticsConsent::showDialog(QQuickItem *context) {
    AppState *state = AppState::instance();
    showTvAnalyticsConsentDialog(context, state && state->hasSettings() ? &state->settings() : nullptr);
}

}  // namespace vexo
