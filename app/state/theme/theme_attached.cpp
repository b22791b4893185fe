#include "state/theme/theme_attached.h"

#include <QQuickItem>
#include <QSet>
#include <QtQml/qqml.h>

namespace vexo {

namespace {

QSet<ThemeAttached *> &allAttached() {
    static QSet<ThemeAttached *> *s = new QSet<ThemeAttached *>;
    return *s;
}

// The object whose context encloses `o`: the visual parent of an item, except that the content
// of a pop-up belongs to the pop-up and the pop-up to the item that declares it.
// How many items set a palette of their own; while none does, nobody needs to look up.
int g_ownPalettes = 0;

QObject *contextParent(QObject *o) {
    if (auto *item = qobject_cast<QQuickItem *>(o)) {
        QObject *owner = item->parent();
        if (owner && owner->inherits("QQuickPopup"))
            return owner;
        if (item->parentItem())
            return item->parentItem();
        return owner;
    }
    return o->parent();
}

}  // namespace

ThemeAttached::ThemeAttached(QObject *owner) : QObject(owner), m_owner(owner) {
    allAttached().insert(this);
    connect(AppLook::instance(), &AppLook::paletteChanged, this, [this] {
        if (!m_own && !m_source)
            resolve();
    });
    connect(AppLook::instance(), &AppLook::looksChanged, this, &ThemeAttached::themeChanged);
    watchOwnerParent();
    resolve();
}

ThemeAttached::~ThemeAttached() {
    allAttached().remove(this);
    if (m_own)
        --g_ownPalettes;
}

void ThemeAttached::watchOwnerParent() {
    if (auto *item = qobject_cast<QQuickItem *>(m_owner))
        connect(item, &QQuickItem::parentChanged, this, &ThemeAttached::resolve);
}

AppPalette ThemeAttached::c() const { return m_shown; }

void ThemeAttached::resolve() {
    m_source = nullptr;
    AppPalette next = AppLook::instance()->palette();
    if (m_own) {
        next = *m_own;
    } else if (g_ownPalettes > 0) {
        for (QObject *o = contextParent(m_owner); o; o = contextParent(o)) {
            auto *a = qobject_cast<ThemeAttached *>(qmlAttachedPropertiesObject<Theme>(o, false));
            if (a && a->m_own) {
                m_source = a;
                next = *a->m_own;
                break;
            }
        }
    }
    if (next == m_shown)
        return;
    m_shown = next;
    Q_EMIT changed();
}

void ThemeAttached::setPalette(const AppPalette &palette) {
    if (m_own && *m_own == palette)
        return;
    if (!m_own)
        ++g_ownPalettes;
    m_own = palette;
    // Rare (a page with its own look): everything may sit below this item, so all look again.
    for (ThemeAttached *a : allAttached())
        a->resolve();
}

void ThemeAttached::resetPalette() {
    if (!m_own)
        return;
    m_own.reset();
    --g_ownPalettes;
    for (ThemeAttached *a : allAttached())
        a->resolve();
}

AppTheme *ThemeAttached::theme() const { return const_cast<AppTheme *>(AppLook::instance()->theme()); }

void ThemeAttached::setDestructive(bool on) {
    if (on == m_destructive)
        return;
    m_destructive = on;
    Q_EMIT destructiveChanged();
}

}  // namespace vexo
