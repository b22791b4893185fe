#include "state/theme/app_theme.h"

#include <QHash>

#include <memory>

namespace vexo {

AppTheme::AppTheme(AppThemeVariant variant, bool dense, bool backdrop)
    : m_variant(variant), m_dense(dense), m_backdrop(backdrop) {}

QColor AppTheme::pageColor() const { return m_backdrop ? QColor(Qt::transparent) : palette().bg(); }

QColor AppTheme::bottomBarColor() const {
    QColor c = palette().surface();
    if (m_backdrop)
        c.setAlphaF(0.55f);
    return c;
}

namespace {

struct ThemeCache {
    // Key: variant index * 4 + dense * 2 + backdrop; a variant index outside 0..2 maps like the
    // palettes do, so no key beyond the twelve is ever made.
    QHash<int, std::shared_ptr<AppTheme>> themes;
};

ThemeCache &cache() {
    static ThemeCache *c = new ThemeCache;  // lives until the process ends, like the themes
    return *c;
}

AppThemeVariant normalised(AppThemeVariant v) {
    const int i = int(v);
    return i > 1 ? AppThemeVariant::light : i > 0 ? AppThemeVariant::dark : AppThemeVariant::black;
}

}  // namespace

const AppTheme *buildTheme(AppThemeVariant variant, bool dense, bool backdrop) {
    variant = normalised(variant);
    const int key = int(variant) * 4 + (dense ? 2 : 0) + (backdrop ? 1 : 0);
    auto &themes = cache().themes;
    auto it = themes.find(key);
    if (it == themes.end())
        it = themes.insert(key, std::make_shared<AppTheme>(variant, dense, backdrop));
    return it->get();
}

int themeCacheSize() { return int(cache().themes.size()); }

}  // namespace vexo
