#include "tv/toolkit/tv_keyboard.h"

#include "core/log.h"
#include "l10n/ui_language.h"
#include "tv/toolkit/tv_keys.h"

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
    // The keyboard's own arrow-key navigation, fed with the remote's keys.
    function navigate(key, pressed, repeat) {
        if (pressed)
            InputContext.priv.navigationKeyPressed(key, repeat)
        else
            InputContext.priv.navigationKeyReleased(key, repeat)
    }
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

bool TvKeyboard::shown() const { return m_panel && m_panel->property("active").toBool(); }

bool TvKeyboard::navigate(int key, bool pressed, bool autoRepeat) {
    // A key the panel itself sends while it acts on one of ours (its Enter key) is the panel's
    // output, not the remote's: it goes to the field.
    if (!shown() || m_navigating)
        return false;
    int k = key;
    if (tvIsOkKey(key))
        k = Qt::Key_Return;
    else if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    m_navigating = true;
    QMetaObject::invokeMethod(m_panel, "navigate", Q_ARG(QVariant, k), Q_ARG(QVariant, pressed), Q_ARG(QVariant, autoRepeat));
    m_navigating = false;
    return true;
}

bool TvKeyboard::attach(QQuickItem *slot) {
    if (!slot || !tvOnScreenKeyboard())
        return false;
    QQmlEngine *engine = qmlEngine(slot);
    if (!engine)
        return false;
    if (m_panel)
        delete m_panel.data();
    QQmlComponent component(engine);
    component.setData(kPanel, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/TvKeyboardPanel.qml")));
    QObject *made = component.beginCreate(engine->rootContext());
    auto *panel = qobject_cast<QQuickItem *>(made);
    if (!panel) {
        delete made;
        logLine(QStringLiteral("tv"), QStringLiteral("on-screen keyboard unavailable: ") + component.errorString());
        return false;
    }
    panel->setProperty("turkish", isTurkish(UiLanguage::instance()->l10n()));
    panel->setParent(slot);
    panel->setParentItem(slot);
    component.completeCreate();
    m_panel = panel;
    connect(panel, SIGNAL(activeChanged()), this, SIGNAL(shownChanged()));
    Q_EMIT panelChanged();
    Q_EMIT shownChanged();
    return true;
}

}  // namespace vexo
