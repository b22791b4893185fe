/*
 * Scales design units to the window and hands the TV's margins and text styles to QML as plain
 * maps. Both inset helpers go through TvScale::px() with the window's width, so the vertical
 * margins follow the width too. Text styles leave here unscaled, with their size still in design
 * units.
 */
#include "tv/toolkit/tv_metrics.h"

#include <QQmlEngine>
#include <QtDebug>

namespace vexo {

double TvScale::px(double x, double screenWidth) {
    // A zero or negative width gives a factor of 1: 64 units become 96 px at 1920 wide, but stay
    // 64 at width 0.
    const double w = screenWidth > 0 ? screenWidth : kDesignWidth;
    return x * w / kDesignWidth;
}

TvInsets TvSafeArea::tvSafe(double w) {
    return {TvScale::px(64, w), TvScale::px(36, w), TvScale::px(64, w), TvScale::px(36, w)};
}

TvInsets TvSafeArea::tvPanelPadding(bool atLeftEdge, double w) {
    const double edge = TvScale::px(64, w), inner = TvScale::px(24, w), v = TvScale::px(36, w);
    // At width 1280 a left panel gets 64, 36, 24, 36 and a right panel 24, 36, 64, 36.
    return atLeftEdge ? TvInsets{edge, v, inner, v} : TvInsets{inner, v, edge, v};
}

const std::array<TvTextStyle, 12> &tvTextStyles() {
    static const std::array<TvTextStyle, 12> styles{{
        {"tvDisplay", 40, 800, false, 0},
        {"tvTitleLg", 34, 800, false, 0},
        {"tvTitle", 30, 800, false, 0},
        {"tvTitleSm", 24, 800, false, 0},
        {"tvHeadline", 22, 700, false, 0},
        {"tvHeading", 20, 700, false, 0},
        {"tvLead", 20, 0, false, 0},
        {"tvBody", 18, 0, false, 1.4},
        {"tvLabel", 18, 0, false, 0},
        {"tvMuted", 18, 0, true, 1.4},
        {"tvCaption", 16, 0, true, 0},
        {"tvSecondary", 16, 0, true, 1.35},
    }};
    return styles;
}

// An exact, case-sensitive match; the pointer leads into the static table, so it stays valid.
const TvTextStyle *tvTextStyle(QStringView name) {
    for (const TvTextStyle &s : tvTextStyles())
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

namespace {

QVariantMap insetsMap(const TvInsets &i) {
    return {{QStringLiteral("left"), i.left}, {QStringLiteral("top"), i.top},
            {QStringLiteral("right"), i.right}, {QStringLiteral("bottom"), i.bottom}};
}

}  // namespace

TvMetrics *TvMetrics::create(QQmlEngine *, QJSEngine *) {
    static TvMetrics *s = new TvMetrics;
    // Keeps the QML engine from deleting an object the static pointer still holds.
    QQmlEngine::setObjectOwnership(s, QQmlEngine::CppOwnership);
    return s;
}

QVariantMap TvMetrics::safe(double w) const { return insetsMap(TvSafeArea::tvSafe(w)); }

QVariantMap TvMetrics::panelPadding(bool atLeftEdge, double w) const {
    return insetsMap(TvSafeArea::tvPanelPadding(atLeftEdge, w));
}

QVariantMap TvMetrics::style(const QString &name) const {
    const TvTextStyle *s = tvTextStyle(name);
    if (!s) {
        qWarning().noquote() << "[Vexo][tv] no text style" << name;
        // "tvBody" has to stay in the table, since the result is dereferenced below.
        s = tvTextStyle(u"tvBody");
    }
    return {{QStringLiteral("size"), s->size},
            {QStringLiteral("weight"), s->weight},
            {QStringLiteral("secondary"), s->secondary},
            {QStringLiteral("lineHeight"), s->lineHeight}};
}

}  // namespace vexo
