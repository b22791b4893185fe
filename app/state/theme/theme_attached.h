// `Theme` in QML: the palette of a view's context. `Theme.c` is the palette set on the nearest
// enclosing item with `Theme.palette`, else the app's palette (AppLook), which is black until the
// settings say otherwise. Style controls read their colours here and nowhere else.
#pragma once

#include "state/theme/app_look.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vexo {

class ThemeAttached : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexo::AppPalette c READ c NOTIFY changed)
    // Setting it makes it the palette of this item and everything inside it.
    Q_PROPERTY(vexo::AppPalette palette READ c WRITE setPalette RESET resetPalette NOTIFY changed)
    Q_PROPERTY(vexo::AppTheme *theme READ theme NOTIFY themeChanged)
    // A button that confirms something destructive takes the scheme's error colours.
    Q_PROPERTY(bool destructive READ destructive WRITE setDestructive NOTIFY destructiveChanged)
    // A field whose content is wrong: error border and colours.
    Q_PROPERTY(bool error READ error WRITE setError NOTIFY errorChanged)
public:
    explicit ThemeAttached(QObject *owner);
    ~ThemeAttached() override;

    AppPalette c() const;
    void setPalette(const AppPalette &palette);
    void resetPalette();
    AppTheme *theme() const;
    bool destructive() const { return m_destructive; }
    void setDestructive(bool on);
    bool error() const { return m_error; }
    void setError(bool on) {
        if (on == m_error)
            return;
        m_error = on;
        Q_EMIT errorChanged();
    }
    // The colour with another alpha, for the few see-through roles the style derives.
    Q_INVOKABLE static QColor alpha(const QColor &color, double alpha) { return AppPalette::withAlpha(color, alpha); }

Q_SIGNALS:
    void changed();
    void themeChanged();
    void destructiveChanged();
    void errorChanged();

private:
    void resolve();
    void watchOwnerParent();

    QObject *m_owner;
    std::optional<AppPalette> m_own;
    QPointer<ThemeAttached> m_source;  // the nearest ancestor with a palette of its own
    AppPalette m_shown;
    bool m_destructive = false;
    bool m_error = false;
};

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Theme is an attached property")
    QML_ATTACHED(vexo::ThemeAttached)
public:
    static ThemeAttached *qmlAttachedProperties(QObject *object) { return new ThemeAttached(object); }
};

}  // namespace vexo
