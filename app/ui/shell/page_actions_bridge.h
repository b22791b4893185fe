// QML singleton `Pages` of "Vexo.Shell": the page-opening functions for a view of the window
// (the view finds its navigator and context itself).
#pragma once

#include <QObject>
#include <QString>

namespace vexo {

class PageActionsBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The item of the active catalog with this key; nothing for an unknown key.
    Q_INVOKABLE void openItem(QObject *view, const QString &key);
    Q_INVOKABLE void openAccounts(QObject *view);
    Q_INVOKABLE void openAddAccount(QObject *view);
    Q_INVOKABLE void openEditAccount(QObject *view);
    Q_INVOKABLE void openHomeMedia(QObject *view);
    Q_INVOKABLE void openSettings(QObject *view);
    Q_INVOKABLE void openDownloads(QObject *view);
    Q_INVOKABLE void openWatched(QObject *view);
    Q_INVOKABLE void openFollows(QObject *view);
    // The item action sheet of the item with this key.
    Q_INVOKABLE void showItemActions(QObject *view, const QString &key);
};

}  // namespace vexo
