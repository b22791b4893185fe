// Screenshots of QML views in the app's style, in any theme variant and backdrop, for looking at
// a screen before calling it done. Typical use in a *_gui test:
//
//     test::UiShots shots("settings");                  // once, before any QML is loaded
//     shots.load("ui/screens/SettingsScreen.qml");      // a file of the app module, or QML text
//     shots.setLooks(AppThemeVariant::light, AppBackdrop::grain);
//     shots.grab("settings-light-grain");               // <folder>/settings-light-grain.png
//     shots.grabAllLooks("settings");                   // black, dark, light; plain and with a backdrop
//
// The folder is $VEXO_SHOTS_DIR/<suite> when that is set, else a temporary folder that is kept
// (its path is printed). attach() takes the real app window instead of a window of its own.
#pragma once

#include "data/stores/settings_store.h"
#include "data/stores/app_theme_variant.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace vexo::test {

class UiShots {
public:
    explicit UiShots(const QString &suite);
    ~UiShots();

    // The app's style and font; done by the constructor, for tests that load QML without one.
    static void prepare();

    QString dir() const { return m_dir; }

    // Shows a file of the app module by its path below app/ ("ui/widgets/ThemeGallery.qml") or a
    // piece of QML text, filling a window of `size` over the backdrop. Returns the page, or null
    // (with a warning) when it does not load. Properties are set before the page completes.
    QQuickItem *load(const QString &pathOrQml, QSize size = QSize(1280, 800), const QVariantMap &properties = {});
    // Shots of an existing window (the real app's) instead of a window of its own.
    void attach(QQuickWindow *window);

    QQuickWindow *window() const;
    QQmlEngine *engine() const;
    QQuickItem *page() const { return m_page; }

    // Theme variant, backdrop and (for the image backdrop) the picture, applied and settled. With
    // the real app attached they go through its settings store.
    void setLooks(AppThemeVariant variant, AppBackdrop backdrop = AppBackdrop::plain, const QString &picture = {});
    // Lets pictures decode, animations of the theme end and a frame render.
    void settle();
    // Writes <dir>/<name>.png of the whole window; returns its path (empty on failure).
    QString grab(const QString &name);
    // name-black.png, name-black-<backdrop>.png, ... for the three variants; returns the paths.
    QStringList grabAllLooks(const QString &name, AppBackdrop backdrop = AppBackdrop::glow);

private:
    QString m_dir;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_ownWindow;
    std::unique_ptr<QQuickItem> m_frame;
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_page;
    std::unique_ptr<QTemporaryDir> m_temp;
};

}  // namespace vexo::test
