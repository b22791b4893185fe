// The app's three colour themes and the names the settings store keeps them under.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vexo {

enum class AppThemeVariant : int { black = 0, dark = 1, light = 2 };

inline constexpr std::array<AppThemeVariant, 3> kAppThemeVariants = {AppThemeVariant::black, AppThemeVariant::dark,
                                                                     AppThemeVariant::light};

// "black", "dark" or "light".
QString appThemeVariantName(AppThemeVariant variant);
// The variant whose name equals `name` exactly, or none.
std::optional<AppThemeVariant> appThemeVariantFromName(const QString &name);

}  // namespace vexo
