// The looks the app shows now: theme variant, density, backdrop kind, backdrop picture and its
// framing. Follows the settings store once one is attached; the palette every view reads moves to
// a new variant over 200 ms. QML: the singleton `AppLook`.
#pragma once

#include "data/stores/settings_store.h"
#include "state/theme/app_theme.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace vexo {

class AppLook : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppLook)
    QML_SINGLETON
    Q_PROPERTY(int variant READ variantIndex NOTIFY looksChanged)
    Q_PROPERTY(bool dense READ dense NOTIFY looksChanged)
    // An AppBackdrop index: 0 plain, 1 grain, 2 glow, 3 image.
    Q_PROPERTY(int backdrop READ backdropIndex NOTIFY looksChanged)
    Q_PROPERTY(bool settingsLoaded READ settingsLoaded NOTIFY looksChanged)
    // The picture to show for the image backdrop as a file URL, empty for none.
    Q_PROPERTY(QUrl backdropImageUrl READ backdropImageUrl NOTIFY looksChanged)
    Q_PROPERTY(double frameX READ frameX NOTIFY looksChanged)
    Q_PROPERTY(double frameY READ frameY NOTIFY looksChanged)
    Q_PROPERTY(double frameZoom READ frameZoom NOTIFY looksChanged)
    // Negative for automatic darkness.
    Q_PROPERTY(double frameDim READ frameDim NOTIFY looksChanged)
    Q_PROPERTY(vexo::AppTheme *theme READ themeObject NOTIFY looksChanged)
    // The palette on screen; during a change of variant, the blend of the old and the new one.
    Q_PROPERTY(vexo::AppPalette palette READ palette NOTIFY paletteChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
public:
    static constexpr int kThemeChangeMs = 200;

    static AppLook *instance();
    static AppLook *create(QQmlEngine *, QJSEngine *);

    // Follows `settings` (nullptr: stop following and keep the values set here). While attached,
    // the setters below write through to the store.
    void attach(SettingsStore *settings);
    SettingsStore *settings() const { return m_settings; }

    AppThemeVariant variant() const { return m_variant; }
    int variantIndex() const { return int(m_variant); }
    bool dense() const { return m_dense; }
    AppBackdrop backdrop() const { return m_backdrop; }
    int backdropIndex() const { return int(m_backdrop); }
    bool settingsLoaded() const { return m_loaded; }
    BackdropFrame frame() const { return m_frame; }
    double frameX() const { return m_frame.x(); }
    double frameY() const { return m_frame.y(); }
    double frameZoom() const { return m_frame.zoom(); }
    double frameDim() const { return m_frame.dim().value_or(-1); }
    const AppTheme *theme() const;
    const AppPalette &palette() const { return m_palette; }
    bool animating() const { return m_animation.state() == QAbstractAnimation::Running; }

    // The picture file to show, or none: the stored path when a file is there, else a file of the
    // same name in the app's data folder, else none.
    std::optional<QString> backdropImageFile() const;
    QUrl backdropImageUrl() const;

    Q_INVOKABLE void setVariant(int index);
    void setVariant(AppThemeVariant variant);
    void setDense(bool dense);
    Q_INVOKABLE void setBackdrop(int index);
    void setBackdrop(AppBackdrop backdrop);
    void setBackdropImage(std::optional<QString> path);
    void setFrame(const BackdropFrame &frame);
    // Without a store the looks count as loaded once a test or a root view says so.
    void setSettingsLoaded(bool loaded);
    // Jumps to the end of a running theme change.
    void finishAnimation();

    Q_INVOKABLE vexo::AppPalette paletteFor(int variant) const { return AppPalette::forVariant(variant); }
    Q_INVOKABLE vexo::AppTheme *themeFor(int variant, bool dense, bool backdrop) const;
    // "assets/backdrop/doku-<tone>-<orientation>.jpg".
    Q_INVOKABLE static QString textureAssetFor(const vexo::AppPalette &palette, bool landscape);
    // Page width times ratio, kept in 320..3840.
    Q_INVOKABLE static int textureDecodeWidth(double width, double ratio);
    // Longer page side times ratio times zoom, kept in 480..4096.
    Q_INVOKABLE static int imageDecodeWidth(double width, double height, double ratio, double zoom);
    // Size times ratio (2 when unknown), kept in 16..1024.
    Q_INVOKABLE static int logoDecodeWidth(double size, double ratio);
    // Where a picture of iw x ih lies in an area of w x h: scaled to cover it, zoomed about the
    // point that the alignment (x, y) names, its leading edge at (v + 1) / 2 x (E - zoom x D).
    Q_INVOKABLE static QRectF coverRect(double w, double h, double iw, double ih, double x, double y, double zoom);
    // The darkness over the own picture: the frame's, or 0.68 under a dark palette, 0.74 a light one.
    Q_INVOKABLE static double dimFor(double frameDim, const vexo::AppPalette &palette);

Q_SIGNALS:
    void looksChanged();
    void paletteChanged();
    void animatingChanged();

private:
    AppLook();
    void readSettings();
    void applyVariant(AppThemeVariant variant, bool animate);
    vexo::AppTheme *themeObject() const { return const_cast<AppTheme *>(theme()); }

    QPointer<SettingsStore> m_settings;
    QMetaObject::Connection m_link;
    AppThemeVariant m_variant = AppThemeVariant::black;
    bool m_dense = true;
    AppBackdrop m_backdrop = AppBackdrop::plain;
    std::optional<QString> m_image;
    BackdropFrame m_frame;
    bool m_loaded = false;
    AppPalette m_palette;
    AppPalette m_from, m_to;
    QVariantAnimation m_animation;
};

}  // namespace vexo
