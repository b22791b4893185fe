/*
 * Keeps one message for the whole process and shares the same object between C++ and QML; a new
 * message replaces the one before it.
 */
#include "state/nav/app_messenger.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

AppMessenger *AppMessenger::instance() {
    static AppMessenger *m = new AppMessenger;
    return m;
}

void AppMessenger::show(const QString &text, int ms, bool error) {
    m_text = text;
    m_error = error;
    m_durationMs = ms;
    ++m_serial;
    Q_EMIT changed();
}

void AppMessenger::hide() {
    // Hiding an empty line changes nothing, so the serial stays and no binding runs again.
    if (m_text.isEmpty())
        return;
    m_text.clear();
    ++m_serial;
    Q_EMIT changed();
}

void registerMessenger() {
    qmlRegisterSingletonType<AppMessenger>("Vexo.Nav", 1, 0, "AppMessages", [](QQmlEngine *engine, QJSEngine *) {
        engine->setObjectOwnership(AppMessenger::instance(), QQmlEngine::CppOwnership);
        return static_cast<QObject *>(AppMessenger::instance());
    });
}

}  // namespace vexo
