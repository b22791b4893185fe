// The names and short explanations of the picture aspect modes, shared by the desktop and TV
// players.
#pragma once

#include <QString>

#include <optional>

namespace vexo {

class AppLocalizations;

// Picture aspect modes, in the order the sheet offers them; the values match the player's
// VideoAspect (fit, fill, stretch, ratio16x9, ratio4x3, ratio21x9).
inline constexpr int kAspectModeCount = 6;
QString aspectModeName(int aspect);  // "fit", "ratio16x9", ...
QString aspectChipLabel(const AppLocalizations &l10n, int aspect);
// The explanation of fit, fill or stretch; none for the fixed ratios.
std::optional<QString> aspectNote(const AppLocalizations &l10n, int aspect);
// aspectNote, or the explanation of fit for a fixed ratio.
QString aspectNow(const AppLocalizations &l10n, int aspect);

}  // namespace vexo
