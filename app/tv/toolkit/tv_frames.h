// `TvFrame.after(item, callback)`: runs the callback once the item's window has drawn its next
// frame, and not at all when the item has gone meanwhile.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQmlEngine;
class QJSEngine;

namespace vexo {

class TvFrame : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvFrame)
    QML_SINGLETON
public:
    static TvFrame *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void after(QQuickItem *item, const QJSValue &callback);

private:
    using QObject::QObject;
};

}  // namespace vexo
