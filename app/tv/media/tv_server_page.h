// What the TV's home-media pages share: the page's view, whether it is still shown (every step
// after a wait asks), leaving its route with a result, and pushing a page or dialog and waiting
// for what it closes with.
#pragma once

#include "features/media/tv_media_backend.h"
#include "state/nav/navigator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vexo {

// The kind word of a server kind: "DLNA", "WebDAV", "FTP", "SMB", "USB"; `other` gives `otherWord`.
QString tvKindWord(TvServerKind kind, const QString &otherWord = QString());
std::optional<TvServerKind> tvKindFromName(const QString &name);
// "Couldn't reach this server." in the active language.
QString tvCouldNotReachServer();

class TvServerPage : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
public:
    explicit TvServerPage(QObject *parent = nullptr);
    ~TvServerPage() override;

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);

    // False once the page closed (or its model went); a model without a view (tests) counts as
    // shown while it lives.
    bool shown() const;
    // Closes the page's route with `result` (none when it is invalid); tests without a view see
    // `left` alone.
    void leave(const QVariant &result = QVariant());

Q_SIGNALS:
    void viewChanged();
    // The page moves the focus to one of its named nodes, after the next frame.
    void focusRequested(const QString &node);
    void left(const QVariant &result);

protected:
    bool m_closed = false;

private:
    QPointer<QQuickItem> m_view;
    bool m_hadView = false;
};

// Pushes `url` over the context's page and waits for what its route closes with; none when it was
// dismissed, when it closed without a value, or without a navigator.
QCoro::Task<std::optional<QVariant>> tvPushFor(QQuickItem *context, QUrl url, QVariantMap properties = {},
                                               NavRoute::Kind kind = NavRoute::Kind::page, bool dismissible = true);

}  // namespace vexo

Q_DECLARE_METATYPE(vexo::TvServerConnection)
Q_DECLARE_METATYPE(vexo::TvDiscoveredServer)
