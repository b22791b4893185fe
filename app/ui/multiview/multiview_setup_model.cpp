/*
 * Backs the sheet in which the user picks how many screens the multiview has and how they are
 * arranged, and opens that sheet. showMultiviewSetup() hands the starting count, the orientation
 * and the glyph shape to the QML and waits for its answer. Meanwhile the model turns its count
 * into chips and layout cards. A changed count lives only in the model until choose() writes it to
 * the settings, so a sheet closed without a choice leaves the stored setup as it was.
 */
#include "ui/multiview/multiview_setup_model.h"

#include "data/stores/settings_store.h"
#include "l10n/ui_language.h"
#include "player/multiview_layouts.h"
#include "state/app_state.h"
#include "ui/sheets/app_sheet.h"

#include <QQuickWindow>

namespace vexo {

namespace {

// Null while there is no AppState or it has no settings yet, so check it before calling a method
// on it.
SettingsStore *settings() {
    AppState *a = AppState::instance();
    return a && a->hasSettings() ? &a->settings() : nullptr;
}

bool turkish() { return isTurkish(UiLanguage::instance()->l10n()); }

}  // namespace

MultiviewSetupModel::MultiviewSetupModel(QObject *parent) : QObject(parent) { m_count = multiviewStoredCount(settings()); }

void MultiviewSetupModel::setCount(int count) {
    // Normalized before the comparison, so a request that maps to the current count emits nothing.
    count = multiviewCountOf(count);
    if (count == m_count)
        return;
    m_count = count;
    Q_EMIT changed();
}

void MultiviewSetupModel::setPortrait(bool on) {
    if (on == m_portrait)
        return;
    m_portrait = on;
    Q_EMIT changed();
}

void MultiviewSetupModel::setGlyphAspect(double aspect) {
    // Written as a negated test so that NaN is refused along with zero and negative values;
    // "aspect <= 0" would let it through.
    if (aspect == m_aspect || !(aspect > 0))
        return;
    m_aspect = aspect;
    Q_EMIT changed();
}

QVariantList MultiviewSetupModel::chips() const {
    QVariantList out;
    for (int n = 2; n <= 4; ++n)
        out << QVariantMap{{QStringLiteral("count"), n},
                           {QStringLiteral("label"), QString::number(n) + (turkish() ? QStringLiteral(" ekran") : QStringLiteral(" screens"))},
                           {QStringLiteral("selected"), n == m_count}};
    return out;
}

QVariantList MultiviewSetupModel::cards() const {
    QVariantList out;
    const SettingsStore *s = settings();
    // Nothing is marked before the first completed setup, nor for a count other than the stored one.
    const bool marks = s && s->multiviewSetupDone() && multiviewStoredCount(s) == m_count;
    // Worked out even when nothing is to be marked; the selected flag below needs both. With 3
    // stored and 4 being looked at, no card is marked.
    const int current = multiviewLayoutIndex(s, m_count, m_portrait);
    const std::vector<MvLayout> &layouts = multiviewLayouts(m_count);
    for (size_t i = 0; i < layouts.size(); ++i) {
        QVariantList rects;
        for (const MvRect &r : layouts[i].rects())
            rects << QVariantMap{{QStringLiteral("left"), r.left},
                                 {QStringLiteral("top"), r.top},
                                 {QStringLiteral("right"), r.right},
                                 {QStringLiteral("bottom"), r.bottom}};
        out << QVariantMap{{QStringLiteral("index"), int(i)},
                           {QStringLiteral("label"), layouts[i].label(turkish())},
                           {QStringLiteral("selected"), marks && int(i) == current},
                           {QStringLiteral("rects"), rects}};
    }
    return out;
}

int MultiviewSetupModel::choose(int index) {
    // Without settings nothing is stored, but the caller still gets its count. With them, the
    // layout index is stored for this count and orientation, and cards() can mark it once the done
    // flag is set too.
    if (SettingsStore *s = settings()) {
        s->setMultiviewCount(m_count);
        setMultiviewLayoutIndex(s, m_count, index, m_portrait);
        s->setMultiviewSetupDone(true);
    }
    Q_EMIT changed();
    return m_count;
}

QCoro::Task<std::optional<int>> showMultiviewSetup(QPointer<QQuickItem> context, std::optional<int> count) {
    if (!context)
        co_return std::nullopt;
    const int n = count ? multiviewCountOf(*count) : multiviewStoredCount(settings());
    // The size used when the item is in no window.
    QSizeF screen(1280, 800);
    if (QQuickWindow *w = context->window())
        screen = QSizeF(w->width(), w->height());
    const std::optional<QVariant> answer =
        co_await showAppSheet(context, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/multiview/MultiviewSetupSheet.qml")),
                              {{QStringLiteral("count"), n},
                               {QStringLiteral("portrait"), multiviewPortrait(screen)},
                               {QStringLiteral("glyphAspect"), multiviewGlyphAspect(screen)}});
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    bool ok = false;
    const int chosen = answer->toInt(&ok);
    // toInt() gives 0 for an answer that is no number, so the flag is what tells a failure apart.
    if (!ok)
        co_return std::nullopt;
    co_return chosen;
}

}  // namespace vexo
