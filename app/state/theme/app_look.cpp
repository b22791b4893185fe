/*
 * Holds the app's look (variant, density, backdrop) and blends the palette from one variant to the
 * next. With a settings store attached, the variant and backdrop setters only write to it, and the
 * values come back through readSettings() on its changed signal; without one they change the
 * fields directly. paletteChanged reports each colour step, looksChanged the other changes. The
 * functions at the end find the backdrop's file and work out image sizes and placement.
 */
#include "state/theme/app_look.h"

#include "core/app_paths.h"
#include "state/theme/theme_steps.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlEngine>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vexo {

AppLook *AppLook::instance() {
    static AppLook *s = new AppLook;
    return s;
}

AppLook *AppLook::create(QQmlEngine *, QJSEngine *) {
    AppLook *look = instance();
    QQmlEngine::setObjectOwnership(look, QQmlEngine::CppOwnership);
    return look;
}

AppLook::AppLook() {
    m_animation.setDuration(kThemeChangeMs);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    // The wall time of the change's last step, reset whenever it starts.
    auto steps = std::make_shared<QElapsedTimer>();
    connect(&m_animation, &QAbstractAnimation::stateChanged, this, [steps](QAbstractAnimation::State now) {
        if (now == QAbstractAnimation::Running)
            steps->start();
        else
            steps->invalidate();
    });
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this, steps](const QVariant &v) {
        // Zero when the timer is not running, as for a value set while the animation is stopped.
        const qint64 sinceLast = steps->isValid() ? steps->restart() : 0;
        if (m_animation.state() == QAbstractAnimation::Running &&
            paletteStepShowsTheEnd(m_animation.currentTime(), sinceLast, m_animation.duration())) {
            // Stopping short of the end does not send finished, so the final palette is set and
            // announced here.
            m_palette = m_to;
            Q_EMIT paletteChanged();
            m_animation.stop();
            return;
        }
        m_palette = m_from.lerp(m_to, v.toDouble());
        Q_EMIT paletteChanged();
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        // The last step usually landed on the new palette already: every colour binding of the
        // window would run again for nothing, on the frame the switch is waited for.
        const bool moved = !(m_palette == m_to);
        m_palette = m_to;
        if (moved)
            Q_EMIT paletteChanged();
    });
    connect(&m_animation, &QAbstractAnimation::stateChanged, this, &AppLook::animatingChanged);
}

void AppLook::attach(SettingsStore *settings) {
    // Attaching null only detaches: the values last read stay, and the setters act on the fields
    // again.
    disconnect(m_link);
    m_settings = settings;
    if (settings) {
        m_link = connect(settings, &SettingsStore::changed, this, &AppLook::readSettings);
        readSettings();
        // The first look after start-up is shown at once, not blended in.
        finishAnimation();
    }
}

void AppLook::readSettings() {
    if (!m_settings)
        return;
    const AppThemeVariant variant = m_settings->themeVariant();
    const AppBackdrop backdrop = m_settings->backdrop();
    const std::optional<QString> image = m_settings->backdropImage();
    const BackdropFrame frame = m_settings->backdropFrame();
    // The first read is announced even if every value equals its default, because m_loaded is
    // still false.
    const bool changed = !m_loaded || backdrop != m_backdrop || image != m_image || !(frame == m_frame);
    // Stored before applyVariant(), whose looksChanged has to cover these fields too.
    m_loaded = true;
    m_backdrop = backdrop;
    m_image = image;
    m_frame = frame;
    if (variant != m_variant) {
        applyVariant(variant, true);
        return;  // applyVariant announced everything
    }
    if (changed)
        Q_EMIT looksChanged();
}

void AppLook::applyVariant(AppThemeVariant variant, bool animate) {
    m_variant = variant;
    // Blending starts from the palette on show, so a switch in the middle of a change goes on from
    // the mixed colours without a jump.
    m_from = m_palette;
    m_to = AppPalette::forVariant(variant);
    // start() does nothing on a running animation, so it is stopped first to begin again from 0.
    m_animation.stop();
    if (animate && !(m_from == m_to)) {
        m_animation.start();
    } else {
        m_palette = m_to;
        Q_EMIT paletteChanged();
    }
    Q_EMIT looksChanged();
}

void AppLook::finishAnimation() {
    // Moving the clock to the end runs the same handlers as a normal finish. The check below
    // covers an animation that was not running.
    if (m_animation.state() == QAbstractAnimation::Running)
        m_animation.setCurrentTime(m_animation.duration());
    if (!(m_palette == m_to)) {
        m_palette = m_to;
        Q_EMIT paletteChanged();
    }
}

const AppTheme *AppLook::theme() const { return buildTheme(m_variant, m_dense, m_backdrop != AppBackdrop::plain); }

AppTheme *AppLook::themeFor(int variant, bool dense, bool backdrop) const {
    return const_cast<AppTheme *>(buildTheme(AppThemeVariant(std::clamp(variant, 0, 2)), dense, backdrop));
}

// Numbers out of range go to the nearest end: -1 gives 0 and 7 gives 2.
void AppLook::setVariant(int index) { setVariant(AppThemeVariant(std::clamp(index, 0, 2))); }

void AppLook::setVariant(AppThemeVariant variant) {
    // m_variant is left alone here: readSettings() compares against it, and setting it early would
    // hide the change and skip the blend.
    if (m_settings) {
        m_settings->setThemeVariant(variant);
        return;
    }
    if (variant != m_variant)
        applyVariant(variant, true);
}

void AppLook::setDense(bool dense) {
    if (dense == m_dense)
        return;
    m_dense = dense;
    Q_EMIT looksChanged();
}

void AppLook::setBackdrop(int index) { setBackdrop(AppBackdrop(std::clamp(index, 0, 3))); }

void AppLook::setBackdrop(AppBackdrop backdrop) {
    if (m_settings) {
        m_settings->setBackdrop(backdrop);
        return;
    }
    if (backdrop == m_backdrop)
        return;
    m_backdrop = backdrop;
    Q_EMIT looksChanged();
}

void AppLook::setBackdropImage(std::optional<QString> path) {
    if (m_settings) {
        m_settings->setBackdropImage(path);
        return;
    }
    m_image = path;
    Q_EMIT looksChanged();
}

void AppLook::setFrame(const BackdropFrame &frame) {
    if (m_settings) {
        m_settings->setBackdropFrame(frame);
        return;
    }
    m_frame = frame;
    Q_EMIT looksChanged();
}

void AppLook::setSettingsLoaded(bool loaded) {
    if (loaded == m_loaded)
        return;
    // While this is false backdropImageFile() gives no file, even when an image path is set.
    m_loaded = loaded;
    Q_EMIT looksChanged();
}

std::optional<QString> AppLook::backdropImageFile() const {
    if (!m_loaded || !m_image || m_image->isEmpty())
        return std::nullopt;
    const QString stored = *m_image;
    if (QFileInfo(stored).isFile())
        return stored;
    // A path from a former data folder: the same file name in today's folder.
    const QString name = stored.mid(stored.lastIndexOf(QLatin1Char('/')) + 1);
    // A stored path without a slash counts as a name in full, since lastIndexOf gives -1 and mid
    // starts at 0. One ending in a slash leaves no name.
    if (name.isEmpty())
        return std::nullopt;
    const QString here = appDataDir() + QLatin1Char('/') + name;
    if (QFileInfo(here).isFile())
        return here;
    return std::nullopt;
}

QUrl AppLook::backdropImageUrl() const {
    const auto file = backdropImageFile();
    return file ? QUrl::fromLocalFile(*file) : QUrl();
}

QString AppLook::textureAssetFor(const AppPalette &palette, bool landscape) {
    // One tone for light palettes, one for dark ones on opaque pure black, one for other dark
    // ones. The words are parts of asset file names: a dark palette on another background in
    // landscape gives doku-grafit-yatay.jpg.
    const char *tone = !palette.isDark() ? "acik" : palette.rgba(PaletteRole::bg) == 0xFF000000 ? "siyah" : "grafit";
    return QStringLiteral("assets/backdrop/doku-%1-%2.jpg")
        .arg(QLatin1String(tone), landscape ? QStringLiteral("yatay") : QStringLiteral("dikey"));
}

int AppLook::textureDecodeWidth(double width, double ratio) {
    // A width of 1280 at ratio 1.5 decodes at 1920; 200 at ratio 1 is raised to 320.
    return int(std::lround(std::clamp(width * ratio, 320.0, 3840.0)));
}

int AppLook::imageDecodeWidth(double width, double height, double ratio, double zoom) {
    // Goes by the longer side, as a picture covering a tall window can be drawn wider than the
    // window. 800 by 600 at ratio 2 and zoom 1.5 gives 2400.
    return int(std::lround(std::clamp(std::max(width, height) * ratio * zoom, 480.0, 4096.0)));
}

int AppLook::logoDecodeWidth(double size, double ratio) {
    // Written as a negation so that NaN is caught too. A size of 24 with ratio 0 gives 48.
    if (!(ratio > 0))
        ratio = 2;
    return std::clamp(int(std::lround(size * ratio)), 16, 1024);
}

QRectF AppLook::coverRect(double w, double h, double iw, double ih, double x, double y, double zoom) {
    if (!(iw > 0) || !(ih > 0))
        return QRectF(0, 0, w, h);
    // The larger scale fills both sides and the rest hangs over. A 200 by 100 image in a 100 by
    // 100 area keeps scale 1 at zoom 1, and x moves its left edge from 0 at -1 through -50 at 0 to
    // -100 at 1.
    const double scale = std::max(w / iw, h / ih);
    const double dw = iw * scale * zoom, dh = ih * scale * zoom;
    return QRectF((x + 1) / 2 * (w - dw), (y + 1) / 2 * (h - dh), dw, dh);
}

double AppLook::dimFor(double frameDim, const AppPalette &palette) {
    // A negative dim means none was chosen, and the palette decides; 0 is a real choice and is
    // kept.
    if (frameDim >= 0)
        return frameDim;
    return palette.isDark() ? 0.68 : 0.74;
}

}  // namespace vexo
