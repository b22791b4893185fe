/*
 * Serves the multiview chips from the settings store and writes the user's choices back. Nothing
 * is cached: each getter asks the store again, so the changed signal after a write is what makes
 * the bindings read anew. The selected layout, the layout list and the glyph all depend on the
 * count, so a new count changes them together.
 */
#include "tv/multiview/tv_multiview_settings.h"

#include "data/stores/settings_store.h"
#include "l10n/ui_language.h"
#include "platform/platform_tag.h"
#include "player/multiview_layouts.h"
#include "state/app_state.h"

#include <QVariantMap>

namespace vexo {

using namespace Qt::StringLiterals;

TvMultiviewChipsModel::TvMultiviewChipsModel(QObject *parent) : QObject(parent) {
    settings = []() -> SettingsStore * {
        AppState *app = AppState::instance();
        return app->hasSettings() ? &app->settings() : nullptr;
    };
}

SettingsStore *TvMultiviewChipsModel::store() const { return settings ? settings() : nullptr; }

int TvMultiviewChipsModel::count() const { return multiviewStoredCount(store()); }

int TvMultiviewChipsModel::layout() const {
    const SettingsStore *st = store();
    // Without a loaded store the first layout counts as selected.
    return st ? multiviewLayoutIndex(st, count()) : 0;
}

QVariantList TvMultiviewChipsModel::layouts() const {
    QVariantList out;
    const bool turkish = isTurkish(UiLanguage::instance()->l10n());
    for (const MvLayout &l : multiviewLayouts(count()))
        out << QVariantMap{{u"kind"_s, mvKindName(l.kind)}, {u"label"_s, l.label(turkish)}};
    return out;
}

QVariantList TvMultiviewChipsModel::glyph() const {
    QVariantList out;
    const std::vector<MvLayout> &all = multiviewLayouts(count());
    const int at = layout();
    // An index outside the table draws the first layout: with three layouts, -1 and 3 both give
    // entry 0. The table must therefore never be empty.
    for (const MvRect &r : all[size_t(at >= 0 && at < int(all.size()) ? at : 0)].rects())
        out << QVariantMap{{u"left"_s, r.left}, {u"top"_s, r.top}, {u"right"_s, r.right}, {u"bottom"_s, r.bottom}};
    return out;
}

bool TvMultiviewChipsModel::offered() const { return platformTag() != u"tizen"_s; }

void TvMultiviewChipsModel::setCount(int n) {
    SettingsStore *st = store();
    // Choosing the count already set writes nothing and sends no signal.
    if (!st || n == count())
        return;
    st->setMultiviewCount(n);
    Q_EMIT changed();
    Q_EMIT countChosen(n);
}

void TvMultiviewChipsModel::setLayout(int index) {
    SettingsStore *st = store();
    if (!st)
        return;
    setMultiviewLayoutIndex(st, count(), index);
    st->setMultiviewSetupDone(true);
    Q_EMIT changed();
    Q_EMIT layoutChosen();
}

}  // namespace vexo
