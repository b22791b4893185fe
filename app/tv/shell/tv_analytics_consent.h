// The TV's pieces of the usage-data question: the dialog over the home page and the playback
// test of the consent gate (the small window holds a video).
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;
class QQmlEngine;
class QJSEngine;

namespace vexo {

class SettingsStore;

// Shows the dialog on the navigator of `context` (a tap outside does not close it) and stores a
// choice with "dialog" in `settings` (none: nothing is stored); closed without one, nothing is
// stored and the question stays open. The choice, or none.
QCoro::Task<std::optional<bool>> showTvAnalyticsConsentDialog(QQuickItem *context, SettingsStore *settings);

// True while the TV small window holds a video.
bool tvMiniPlaying();

// QML singleton `TvAnalyticsConsent`: the dialog for the TV root view.
class TvAnalyticsConsent : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvAnalyticsConsent)
    QML_SINGLETON
public:
    using QObject::QObject;
    static TvAnalyticsConsent *create(QQmlEngine *, QJSEngine *);
    // With the app's settings store (when loaded).
    Q_INVOKABLE void showDialog(QQuickItem *context);
};

}  // namespace vexo
