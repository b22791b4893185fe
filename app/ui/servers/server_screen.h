// The Home Media screen: the saved home media servers, a scan of the local network for servers
// not saved yet, adding, editing and deleting servers, their outside access, and the way into a
// server's folders.
#pragma once

#include "features/media/discovery/autodetect.h"
#include "features/media/media_connection.h"
#include "ui/shell/sheet_model.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AppLifecycle;
class MediaSourceService;

// The servers a scan found and that are not saved yet; a tap closes it with the row's index.
class FoundServersSheet : public SheetModel {
    Q_OBJECT
public:
    explicit FoundServersSheet(QList<MediaConnection> servers, QObject *parent = nullptr);
    QString title() const override;
    QString kind() const override { return QStringLiteral("foundServers"); }
    QUrl viewUrl() const override;
    void activate(const QString &rowId) override;
    const QList<MediaConnection> &servers() const { return m_servers; }

private:
    QList<MediaConnection> m_servers;
};

class ServerScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    // One map per saved server: id, title, icon, subtitle, tag, tagKey, note, lines, tooltip, outsideEntry.
    Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
public:
    // Makes the autodetector of the server form's tests: 6 s, with the service's outside look-up.
    static std::function<ServerAutodetect()> autodetect;
    // One LAN scan: the service's unless a test says otherwise.
    using Scan = std::function<QCoro::Task<QList<MediaConnection>>(std::function<bool()> cancelled)>;
    static Scan scan;
    // A hint after a scan that found nothing; the desktop has none.
    static std::function<std::optional<QString>()> scanHint;

    explicit ServerScreen(QObject *parent = nullptr);
    ~ServerScreen() override;

    // Tests bring their own surroundings; by default those of the view.
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }
    void setService(MediaSourceService *service);
    void setLifecycle(AppLifecycle *lifecycle);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);

    bool loaded() const;
    bool scanning() const { return m_scanning; }
    QVariantList servers() const;
    // The tile of a server as the list shows it.
    static QVariantMap tileOf(const MediaConnection &server);
    // "edit", "outside" (only with an outside address or a host that can have one), "delete".
    static QStringList menuOf(const MediaConnection &server);

    Q_INVOKABLE void discover();
    Q_INVOKABLE void addServer();
    Q_INVOKABLE void menu(const QString &id, const QString &entry);
    Q_INVOKABLE void open(const QString &id);

    QCoro::Task<> discoverNow();
    QCoro::Task<> addOrEdit(std::optional<MediaConnection> existing = std::nullopt,
                            std::optional<MediaConnection> prefill = std::nullopt);
    QCoro::Task<> addFound(MediaConnection server);
    QCoro::Task<> outsideSettings(MediaConnection server);
    QCoro::Task<> remove(MediaConnection server);

Q_SIGNALS:
    void viewChanged();
    void changed();

private:
    ShellCtx ctx();
    bool shown() const;
    std::optional<MediaConnection> byId(const QString &id) const;
    QCoro::Task<QList<MediaConnection>> scanWatchingLifecycle();
    QCoro::Task<QList<MediaConnection>> scanOnce();
    QCoro::Task<> showScanHint(QString hint);

    QPointer<QQuickItem> m_view;
    ShellCtx m_ctx;
    MediaSourceService *m_service = nullptr;
    QPointer<AppLifecycle> m_lifecycle;
    QMetaObject::Connection m_storeConnection;
    bool m_scanning = false;
};

// Opens the folders of a saved server as a page over the caller.
QCoro::Task<> openServerBrowser(ShellCtx ctx, MediaConnection server);

}  // namespace vexo

