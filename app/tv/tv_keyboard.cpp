/*
 * Builds Qt's virtual keyboard panel from inline QML and places it in an item the TV root
 * supplies, provided the application runs with that input method. One process-wide object holds
 * the current panel weakly, since the slot owns it and may take it down.
 */
#include "tv/tv_keyboard.h"

#include "core/log.h"
#include "l10n/ui_language.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace vexo {

namespace {

// The panel's QML is made here rather than as a file of the module: the keyboard's QML types
// may only be created once its input method runs, which a window without it never has.
const char *kPanel = R"(
import QtQuick
import QtQuick.VirtualKeyboard
import QtQuick.VirtualKeyboard.Settings

InputPanel {
    id: panel
    objectName: "tvKeyboard"
    property bool turkish: false
    width: parent ? parent.width : 0
    y: parent ? (active ? parent.height - height : parent.height) : 0
    visible: active
    Component.onCompleted: {
        VirtualKeyboardSettings.activeLocales = ["en_US", "tr_TR"]
        VirtualKeyboardSettings.locale = turkish ? "tr_TR" : "en_US"
    }
}
)";

}  // namespace

bool tvOnScreenKeyboard() { return qEnvironmentVariable("QT_IM_MODULE") == QLatin1String("qtvirtualkeyboard"); }

TvKeyboard *TvKeyboard::instance() {
    static TvKeyboard *s = new TvKeyboard;
    return s;
}

TvKeyboard *TvKeyboard::create(QQmlEngine *, QJSEngine *) {
    TvKeyboard *k = instance();
    QQmlEngine::setObjectOwnership(k, QQmlEngine::CppOwnership);
    return k;
}

bool TvKeyboard::attach(QQuickItem *slot) {
    if (!slot || !tvOnScreenKeyboard())
        return false;
    QQmlEngine *engine = qmlEngine(slot);
    if (!engine)
        return false;
    // A repeated attach replaces the panel, so two never exist side by side.
    if (m_panel)
        delete m_panel.data();
    QQmlComponent component(engine);
    component.setData(kPanel, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/TvKeyboardPanel.qml")));
    // Creation is split in two because Component.onCompleted reads `turkish` to choose the locale.
    // Created in one go, the panel would complete with the default false and start in English.
    QObject *made = component.beginCreate(engine->rootContext());
    auto *panel = qobject_cast<QQuickItem *>(made);
    if (!panel) {
        // Covers both a failed creation, where the pointer is null, and a root object that is not
        // an item.
        delete made;
        logLine(QStringLiteral("tv"), QStringLiteral("on-screen keyboard unavailable: ") + component.errorString());
        return false;
    }
    panel->setProperty("turkish", isTurkish(UiLanguage::instance()->l10n()));
    // The QObject parent ties the panel's lifetime to the slot; the parent item makes it visible
    // there and gives its width and y bindings something to measure.
    panel->setParent(slot);
    panel->setParentItem(slot);
    component.completeCreate();
    m_panel = panel;
    Q_EMIT panelChanged();
    return true;
}

}  // namespace vexo
