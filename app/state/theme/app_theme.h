// The app theme of one key (variant, density, backdrop): palette, colour scheme and the values the
// app's Qt Quick Controls style reads. Built once per key and kept for the life of the process.
#pragma once

#include "state/theme/app_palette.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vexo {

class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by buildTheme")
    Q_PROPERTY(int variant READ variantIndex CONSTANT)
    Q_PROPERTY(bool dense READ dense CONSTANT)
    Q_PROPERTY(bool backdrop READ backdrop CONSTANT)
    Q_PROPERTY(vexo::AppPalette palette READ palette CONSTANT)
    Q_PROPERTY(vexo::AppColorScheme scheme READ scheme CONSTANT)
    // Page background: bg, or transparent over a painted backdrop.
    Q_PROPERTY(QColor pageColor READ pageColor CONSTANT)
    Q_PROPERTY(QColor appBarColor READ appBarColor CONSTANT)
    Q_PROPERTY(QColor navigationRailColor READ navigationRailColor CONSTANT)
    // surface, at 55 % alpha over a backdrop.
    Q_PROPERTY(QColor bottomBarColor READ bottomBarColor CONSTANT)
    // Compact density takes 8 px off the 48 px minimum of buttons and fields.
    Q_PROPERTY(int densityOffset READ densityOffset CONSTANT)
    Q_PROPERTY(int buttonHeight READ buttonHeight CONSTANT)
public:
    AppTheme(AppThemeVariant variant, bool dense, bool backdrop);

    AppThemeVariant variant() const { return m_variant; }
    int variantIndex() const { return int(m_variant); }
    bool dense() const { return m_dense; }
    bool backdrop() const { return m_backdrop; }
    const AppPalette &palette() const { return AppPalette::forVariant(m_variant); }
    const AppColorScheme &scheme() const { return AppColorScheme::forVariant(int(m_variant)); }
    QColor pageColor() const;
    QColor appBarColor() const { return pageColor(); }
    QColor navigationRailColor() const { return pageColor(); }
    QColor bottomBarColor() const;
    int densityOffset() const { return m_dense ? -8 : 0; }
    int buttonHeight() const { return 48 + densityOffset(); }

private:
    AppThemeVariant m_variant;
    bool m_dense;
    bool m_backdrop;
};

// The theme of the key, from the process-wide cache when built before (the very same object),
// else built and kept. The cache never holds more than the 12 possible keys.
const AppTheme *buildTheme(AppThemeVariant variant, bool dense, bool backdrop = false);
int themeCacheSize();
inline constexpr int kThemeCacheBound = 12;

}  // namespace vexo
