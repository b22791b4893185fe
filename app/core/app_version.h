// The app's version text: version, "+", build number. It travels in the check-in and in
// handoff payloads, and is shown on the settings pages.
#pragma once

#include <QString>

namespace vexo {

inline constexpr char kAppVersion[] = "1.0.1+28";

// kAppVersion as text.
QString appVersionText();
// The version for display: "1.0.1 (28)"; a text without a build number shows the version alone.
QString appVersionLabel();
// The label of any version text, by the same rule.
QString appVersionLabelOf(const QString &version);

}  // namespace vexo
