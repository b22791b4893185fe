// The colour set of one theme variant, and the colour scheme the toolkit's own parts read.
#pragma once

#include "data/stores/app_theme_variant.h"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace vexo {

// The values are indices into AppPalette::Colors, and the tables in app_palette.cpp list their
// colours by position. A role added or moved here must be added or moved in each table too. A
// table left one entry short still compiles: the last role then becomes 0, fully transparent.
enum class PaletteRole : int {
    bg, surface, surfaceHigh, surfaceHigher, divider, outline, text, textSecondary, textMuted, accent,
    accentSoft, accentText, onAccent, success, warning, danger, star, scrim, onScrim, focus, selectedFill,
    shadow, logoPlate,
    // Must stay last, since it sets the array size: bg is 0, logoPlate is 22, so count is 23. It
    // is no colour itself.
    count
};

// Immutable value; QML reads it as `Theme.c.accent` and so on.
class AppPalette {
    // The properties can be CONSTANT because a palette is never altered in place for QML. The
    // holder replaces the whole value and signals that, as AppLook does with paletteChanged and
    // ThemeAttached with changed, and bindings then read the colours afresh.
    Q_GADGET
    QML_VALUE_TYPE(appPalette)
    Q_PROPERTY(bool dark READ isDark CONSTANT)
    Q_PROPERTY(bool isBlack READ isBlack CONSTANT)
    Q_PROPERTY(QColor bg READ bg CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surfaceHigh READ surfaceHigh CONSTANT)
    Q_PROPERTY(QColor surfaceHigher READ surfaceHigher CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor textMuted READ textMuted CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentSoft READ accentSoft CONSTANT)
    Q_PROPERTY(QColor accentText READ accentText CONSTANT)
    Q_PROPERTY(QColor onAccent READ onAccent CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor star READ star CONSTANT)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    Q_PROPERTY(QColor onScrim READ onScrim CONSTANT)
    Q_PROPERTY(QColor focus READ focus CONSTANT)
    Q_PROPERTY(QColor selectedFill READ selectedFill CONSTANT)
    Q_PROPERTY(QColor shadow READ shadow CONSTANT)
    Q_PROPERTY(QColor logoPlate READ logoPlate CONSTANT)
    // text at 38 % and at 12 % alpha: the foreground and the fill of disabled controls.
    Q_PROPERTY(QColor disabledFg READ disabledFg CONSTANT)
    Q_PROPERTY(QColor disabledFill READ disabledFill CONSTANT)
public:
    enum class Brightness { dark, light };
    using Colors = std::array<QRgb, size_t(PaletteRole::count)>;

    // The black palette.
    AppPalette();
    // Being constexpr lets the tables be built at compile time, so they are ready even for objects
    // constructed before main() runs.
    constexpr AppPalette(Brightness brightness, const Colors &colors) : m_brightness(brightness), m_colors(colors) {}

    // These refer to constants that last as long as the process, so a caller may keep the
    // reference.
    static const AppPalette &black();
    static const AppPalette &dark();
    static const AppPalette &light();
    // By the variant's index: above 1 light, above 0 dark, else black.
    static const AppPalette &forVariant(int index);
    static const AppPalette &forVariant(AppThemeVariant variant) { return forVariant(int(variant)); }

    Brightness brightness() const { return m_brightness; }
    bool isDark() const { return m_brightness == Brightness::dark; }
    // Compares the whole value, not the variant it came from. A copy of black with another text
    // colour is not black, and neither is a blend that has left black by even one channel step.
    // isDark, in contrast, holds for the black and the dark palette alike.
    bool isBlack() const { return *this == black(); }
    // There is no range check: passing PaletteRole::count would read past the end of the array.
    QRgb rgba(PaletteRole role) const { return m_colors[size_t(role)]; }
    // fromRgba keeps the alpha byte. The QColor constructor that takes a QRgb ignores it and would
    // turn accentSoft and scrim opaque.
    QColor color(PaletteRole role) const { return QColor::fromRgba(rgba(role)); }

    // A copy with text, textMuted and textSecondary replaced.
    Q_INVOKABLE vexo::AppPalette copyWith(const QColor &text, const QColor &textMuted,
                                          const QColor &textSecondary) const;
    // The blend towards `other` at t: brightness switches at 0.5, every ARGB channel is linear.
    AppPalette lerp(const AppPalette &other, double t) const;
    // Any other kind of value than a palette leaves this palette as it is.
    Q_INVOKABLE vexo::AppPalette lerp(const QVariant &other, double t) const;

    // ThemeAttached relies on this to stay silent when a newly resolved palette equals the shown
    // one. Brightness counts as well, so two palettes with the same colours but different
    // brightness are unequal.
    bool operator==(const AppPalette &) const = default;

    QColor bg() const { return color(PaletteRole::bg); }
    QColor surface() const { return color(PaletteRole::surface); }
    QColor surfaceHigh() const { return color(PaletteRole::surfaceHigh); }
    QColor surfaceHigher() const { return color(PaletteRole::surfaceHigher); }
    QColor divider() const { return color(PaletteRole::divider); }
    QColor outline() const { return color(PaletteRole::outline); }
    QColor text() const { return color(PaletteRole::text); }
    QColor textSecondary() const { return color(PaletteRole::textSecondary); }
    QColor textMuted() const { return color(PaletteRole::textMuted); }
    QColor accent() const { return color(PaletteRole::accent); }
    QColor accentSoft() const { return color(PaletteRole::accentSoft); }
    QColor accentText() const { return color(PaletteRole::accentText); }
    QColor onAccent() const { return color(PaletteRole::onAccent); }
    QColor success() const { return color(PaletteRole::success); }
    QColor warning() const { return color(PaletteRole::warning); }
    QColor danger() const { return color(PaletteRole::danger); }
    QColor star() const { return color(PaletteRole::star); }
    QColor scrim() const { return color(PaletteRole::scrim); }
    QColor onScrim() const { return color(PaletteRole::onScrim); }
    QColor focus() const { return color(PaletteRole::focus); }
    QColor selectedFill() const { return color(PaletteRole::selectedFill); }
    QColor shadow() const { return color(PaletteRole::shadow); }
    QColor logoPlate() const { return color(PaletteRole::logoPlate); }
    // Derived from text on each call rather than stored, so both disabled colours follow a
    // copyWith and a running blend without a role of their own.
    QColor disabledFg() const { return withAlpha(text(), 0.38); }
    QColor disabledFill() const { return withAlpha(text(), 0.12); }
    // Takes the colour by value, so the caller's stays as it was. The alpha, from 0 to 1, replaces
    // the old one and is not multiplied with it: 0.38 gives about 97 of 255 whatever the colour
    // had before.
    static QColor withAlpha(QColor c, double alpha) {
        c.setAlphaF(float(alpha));
        return c;
    }

private:
    Brightness m_brightness;
    // Indexed by PaletteRole, as 0xAARRGGBB with the colour channels not premultiplied by alpha,
    // which is why lerpRgba can blend the four channels independently.
    Colors m_colors;
};

// Linear blend of two ARGB values, each channel rounded and kept in 0..255.
QRgb lerpRgba(QRgb a, QRgb b, double t);

// Indices into AppColorScheme::Colors, under the same rule as PaletteRole: the order must match
// the scheme tables, and count stays last. Some names, such as surface and outline, occur in both
// enums with different numbers; as enum classes they cannot be mixed up without a cast.
enum class SchemeRole : int {
    primary, onPrimary, primaryContainer, onPrimaryContainer, secondary, onSecondary, secondaryContainer,
    onSecondaryContainer, error, onError, errorContainer, onErrorContainer, surface, onSurface, surfaceDim,
    surfaceBright, surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
    surfaceContainerHighest, onSurfaceVariant, outline, outlineVariant, shadow, inverseSurface,
    onInverseSurface, inversePrimary, surfaceTint,
    count
};

// The toolkit-level colour roles of a variant (tertiary equals secondary, scrim equals shadow).
class AppColorScheme {
    Q_GADGET
    QML_VALUE_TYPE(appColorScheme)
    Q_PROPERTY(bool dark READ isDark CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor onError READ onError CONSTANT)
    Q_PROPERTY(QColor errorContainer READ errorContainer CONSTANT)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface CONSTANT)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface CONSTANT)
public:
    using Colors = std::array<QRgb, size_t(SchemeRole::count)>;
    AppColorScheme();
    // The flag and the colours are stored as given, and nothing derives one from the other. A new
    // table must pass a flag that agrees with the brightness of the palette for the same variant.
    constexpr AppColorScheme(bool dark, const Colors &colors) : m_dark(dark), m_colors(colors) {}

    // Follows the index rule of AppPalette::forVariant: -1 and 0 give black, 1 dark, 2 and
    // anything above light.
    static const AppColorScheme &forVariant(int index);

    bool isDark() const { return m_dark; }
    QRgb rgba(SchemeRole role) const { return m_colors[size_t(role)]; }
    // Alpha is kept here too, so the surfaceTint of the tables, whose alpha is 0, stays invisible
    // instead of turning into solid black.
    QColor color(SchemeRole role) const { return QColor::fromRgba(rgba(role)); }
    bool operator==(const AppColorScheme &) const = default;

    // QML sees only roles that have both a getter here and a Q_PROPERTY above. Others, such as
    // outlineVariant, are reached from C++ through rgba() or color().
    QColor primary() const { return color(SchemeRole::primary); }
    QColor onPrimary() const { return color(SchemeRole::onPrimary); }
    QColor primaryContainer() const { return color(SchemeRole::primaryContainer); }
    QColor secondary() const { return color(SchemeRole::secondary); }
    QColor error() const { return color(SchemeRole::error); }
    QColor onError() const { return color(SchemeRole::onError); }
    QColor errorContainer() const { return color(SchemeRole::errorContainer); }
    QColor onErrorContainer() const { return color(SchemeRole::onErrorContainer); }
    QColor surface() const { return color(SchemeRole::surface); }
    QColor onSurface() const { return color(SchemeRole::onSurface); }
    QColor inverseSurface() const { return color(SchemeRole::inverseSurface); }
    QColor onInverseSurface() const { return color(SchemeRole::onInverseSurface); }

private:
    bool m_dark;
    Colors m_colors;
};

}  // namespace vexo
