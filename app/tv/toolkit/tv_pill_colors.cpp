/*
 * Chooses a pill's fill, border and text colour by the first state that matches. Focus on an
 * enabled control wins even over the scrim, and disabled comes before selected, so a disabled chip
 * never shows its selection.
 */
#include "tv/toolkit/tv_pill_colors.h"

#include <QQmlEngine>

namespace vexo {

namespace {

QColor faded(QColor c, double factor) {
    // Scales the alpha already there: 0.8 faded by 0.5 gives 0.4.
    c.setAlphaF(float(c.alphaF() * factor));
    return c;
}

}  // namespace

TvPillColors TvPillColors::of(const AppPalette &p, bool focused, bool selected, bool enabled, bool scrim) {
    if (focused && enabled)
        return {p.accent(), p.accent(), p.onAccent()};
    if (scrim) {
        const QColor on = p.onScrim();
        return {faded(on, 0.14), faded(on, 0.6), enabled ? on : faded(on, 0.5)};
    }
    if (!enabled)
        return {p.surfaceHigher(), p.surfaceHigher(), faded(p.text(), 0.5)};
    if (selected)
        return {p.selectedFill(), p.accent(), p.text()};
    return {p.surfaceHigher(), p.surfaceHigher(), p.text()};
}

TvPill *TvPill::create(QQmlEngine *, QJSEngine *) {
    static TvPill *s = new TvPill;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::CppOwnership);
    return s;
}

}  // namespace vexo
