/*
 * Turns a colour theme into its stored name and back; the reverse lookup compares against the
 * forward one, so the two cannot disagree.
 */
#include "data/stores/app_theme_variant.h"

namespace vexo {

QString appThemeVariantName(AppThemeVariant variant) {
    switch (variant) {
    case AppThemeVariant::black:
        return QStringLiteral("black");
    case AppThemeVariant::dark:
        return QStringLiteral("dark");
    case AppThemeVariant::light:
        return QStringLiteral("light");
    }
    // A value outside the enum falls back to black.
    return QStringLiteral("black");
}

std::optional<AppThemeVariant> appThemeVariantFromName(const QString &name) {
    for (AppThemeVariant v : kAppThemeVariants)
        if (appThemeVariantName(v) == name)
            return v;
    return std::nullopt;
}

}  // namespace vexo
