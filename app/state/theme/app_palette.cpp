/*
 * Holds the fixed colour tables of the three variants and the arithmetic that picks, alters and
 * blends them. AppTheme asks both forVariant functions for the tables of its variant, and their
 * thresholds must agree, or a theme would pair the palette of one variant with the scheme of
 * another. The tables are constants and are handed out by reference; copyWith and lerp build new
 * values and leave their operands alone. A blend runs from lerp through lerpRgba to lerpChannel,
 * one colour and one channel at a time.
 */
#include "state/theme/app_palette.h"

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {

using B = AppPalette::Brightness;

// Order: bg, surface, surfaceHigh, surfaceHigher, divider, outline, text, textSecondary, textMuted,
// accent, accentSoft, accentText, onAccent, success, warning, danger, star, scrim, onScrim, focus,
// selectedFill, shadow, logoPlate.
constexpr AppPalette kBlack(B::dark, {0xFF000000, 0xFF0C0C0E, 0xFF16161A, 0xFF212127, 0xFF2A2A33, 0xFF7A7A85,
                                      0xFFF8FAFC, 0xFF94A3B8, 0xFF7D8799, 0xFFE11D48, 0x4DE11D48, 0xFFFB7185,
                                      0xFFFFFFFF, 0xFF22C55E, 0xFFEAB308, 0xFFF87171, 0xFFFBBF24, 0xB3000000,
                                      0xFFFFFFFF, 0xFFFFFFFF, 0xFF4C1120, 0xFF000000, 0xFF16161A});
constexpr AppPalette kDark(B::dark, {0xFF18181B, 0xFF1F1F23, 0xFF27272C, 0xFF313137, 0xFF3F3F46, 0xFF8B8B96,
                                     0xFFF8FAFC, 0xFFA8B3C4, 0xFF8C95A5, 0xFFE11D48, 0x4DE11D48, 0xFFFB7185,
                                     0xFFFFFFFF, 0xFF4ADE80, 0xFFFACC15, 0xFFF87171, 0xFFFBBF24, 0xB3000000,
                                     0xFFFFFFFF, 0xFFFFFFFF, 0xFF5A1E2E, 0xFF000000, 0xFF16161A});
constexpr AppPalette kLight(B::light, {0xFFFBFBFC, 0xFFF3F3F6, 0xFFEBEBEF, 0xFFE0E0E6, 0xFFD4D4DB, 0xFF6B6B75,
                                       0xFF0F172A, 0xFF475569, 0xFF5B6678, 0xFFE11D48, 0x26E11D48, 0xFFBE123C,
                                       0xFFFFFFFF, 0xFF137333, 0xFF8A5A00, 0xFFB91C1C, 0xFFA34A08, 0xB3000000,
                                       0xFFFFFFFF, 0xFF0F172A, 0xFFFAD1DB, 0xFF000000, 0xFF16161A});

// Order of SchemeRole; secondary stands for tertiary too, shadow for scrim.
constexpr AppColorScheme kBlackScheme(
    true, {0xFFE11D48, 0xFFFFFFFF, 0xFF5C1027, 0xFFFFE4E6, 0xFFFB7185, 0xFF2A0A12, 0xFF4C1120, 0xFFFFE4E6,
           0xFFF87171, 0xFF2A0505, 0xFF450A0A, 0xFFFECACA, 0xFF000000, 0xFFF8FAFC, 0xFF000000, 0xFF212127,
           0xFF000000, 0xFF0C0C0E, 0xFF111114, 0xFF16161A, 0xFF212127, 0xFF94A3B8, 0xFF7A7A85, 0xFF2A2A33,
           0xFF000000, 0xFFE4E4E7, 0xFF18181B, 0xFFBE123C, 0x00000000});
// Many entries repeat kDark by hand: surface is its bg, surfaceContainerLow its surface,
// outlineVariant its divider, error its danger. Nothing ties the tables together, so a colour
// changed in one has to be changed in the other; the black and light pairs follow the same
// pattern.
constexpr AppColorScheme kDarkScheme(
    true, {0xFFE11D48, 0xFFFFFFFF, 0xFF6A1830, 0xFFFFE4E6, 0xFFFB7185, 0xFF2A0A12, 0xFF5A1E2E, 0xFFFFE4E6,
           0xFFF87171, 0xFF2A0505, 0xFF4A1414, 0xFFFECACA, 0xFF18181B, 0xFFF8FAFC, 0xFF111113, 0xFF313137,
           0xFF111113, 0xFF1F1F23, 0xFF232327, 0xFF27272C, 0xFF313137, 0xFFA8B3C4, 0xFF8B8B96, 0xFF3F3F46,
           0xFF000000, 0xFFE4E4E7, 0xFF18181B, 0xFFBE123C, 0x00000000});
constexpr AppColorScheme kLightScheme(
    false, {0xFFE11D48, 0xFFFFFFFF, 0xFFFFE4E6, 0xFF881337, 0xFFBE123C, 0xFFFFFFFF, 0xFFFAD1DB, 0xFF4C0519,
            0xFFB91C1C, 0xFFFFFFFF, 0xFFFEE2E2, 0xFF7F1D1D, 0xFFFBFBFC, 0xFF0F172A, 0xFFE0E0E6, 0xFFFFFFFF,
            0xFFFFFFFF, 0xFFF3F3F6, 0xFFEFEFF3, 0xFFEBEBEF, 0xFFE0E0E6, 0xFF475569, 0xFF6B6B75, 0xFFD4D4DB,
            0xFF000000, 0xFF27272A, 0xFFF4F4F5, 0xFFFB7185, 0x00000000});

// Rounds to the nearest step: 24 to 251 at 0.5 is 137.5 and gives 138. The clamp matters when t
// leaves 0..1: at 1.2 the same pair reaches 296 and is cut to 255, where qRgba would otherwise
// keep only the low eight bits.
int lerpChannel(int a, int b, double t) { return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255); }

}  // namespace

AppPalette::AppPalette() : AppPalette(kBlack) {}

const AppPalette &AppPalette::black() { return kBlack; }
const AppPalette &AppPalette::dark() { return kDark; }
const AppPalette &AppPalette::light() { return kLight; }

const AppPalette &AppPalette::forVariant(int index) {
    if (index > 1)
        return kLight;
    if (index > 0)
        return kDark;
    return kBlack;
}

// The parameters run text, textMuted, textSecondary, unlike the role order, so swapped arguments
// compile unnoticed. All three are replaced on each call; to keep one, pass its present value.
AppPalette AppPalette::copyWith(const QColor &text, const QColor &textMuted, const QColor &textSecondary) const {
    Colors c = m_colors;
    c[size_t(PaletteRole::text)] = text.rgba();
    c[size_t(PaletteRole::textMuted)] = textMuted.rgba();
    c[size_t(PaletteRole::textSecondary)] = textSecondary.rgba();
    return AppPalette(m_brightness, c);
}

QRgb lerpRgba(QRgb a, QRgb b, double t) {
    return qRgba(lerpChannel(qRed(a), qRed(b), t), lerpChannel(qGreen(a), qGreen(b), t),
                 lerpChannel(qBlue(a), qBlue(b), t), lerpChannel(qAlpha(a), qAlpha(b), t));
}

AppPalette AppPalette::lerp(const AppPalette &other, double t) const {
    Colors c;
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = lerpRgba(m_colors[i], other.m_colors[i], t);
    // Brightness has no middle value, so it flips in one step; at exactly 0.5 it is already the
    // other palette's. At t = 1 the result equals `other` in full.
    return AppPalette(t < 0.5 ? m_brightness : other.m_brightness, c);
}

AppPalette AppPalette::lerp(const QVariant &other, double t) const {
    // The type must match exactly and no conversion is tried, so an empty variant also ends here.
    if (other.metaType() != QMetaType::fromType<AppPalette>())
        return *this;
    return lerp(other.value<AppPalette>(), t);
}

AppColorScheme::AppColorScheme() : AppColorScheme(kBlackScheme) {}

const AppColorScheme &AppColorScheme::forVariant(int index) {
    if (index > 1)
        return kLightScheme;
    if (index > 0)
        return kDarkScheme;
    return kBlackScheme;
}

}  // namespace vexo
