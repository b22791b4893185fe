// Selects the app's Qt Quick Controls style and base font; call before the first QML that
// imports QtQuick.Controls is loaded (root views and UI tests).
#pragma once

namespace vexo {

inline constexpr const char *kAppStyleName = "Vexo.Style";
void installAppStyle();
// Registers the C++ types of the "Vexo" module once the application exists.
void registerAppQmlTypes();

}  // namespace vexo
