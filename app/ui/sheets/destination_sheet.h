// Where a download goes: this device, or once downloaded a saved WebDAV or FTP server (with a
// folder on it). Servers that take no files are listed disabled with the reason.
#pragma once

#include "features/media/upload.h"
#include "ui/shell/sheet_model.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QVariantList>

#include <memory>
#include <optional>

namespace vexo {

class DownloadService;

struct DownloadDestinationChoice {
    std::optional<QString> serverId;  // none: this device
    std::optional<QString> serverName;
    QString folder;
    static DownloadDestinationChoice thisDevice() { return {}; }
    bool operator==(const DownloadDestinationChoice &) const = default;
};

class DestinationSheet : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList choices READ choices NOTIFY selectionChanged)
    Q_PROPERTY(QString selected READ selectedText NOTIFY selectionChanged)
    Q_PROPERTY(bool folderShown READ folderShown NOTIFY selectionChanged)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QString noServerNote READ noServerNote CONSTANT)
    Q_PROPERTY(QString readOnlyNote READ readOnlyNote CONSTANT)
    Q_PROPERTY(QString folderLabel READ folderLabel CONSTANT)
    Q_PROPERTY(QString folderHint READ folderHint CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
public:
    // `destinations`: the writable servers (ConnDestination), in saved order; `others`: whether
    // each other server is DLNA, and its name.
    DestinationSheet(QList<std::shared_ptr<UploadDestination>> destinations, QList<QPair<bool, QString>> others,
                     QString initialDest, QString initialFolder, bool forDefault, QObject *parent = nullptr);

    QString title() const override;
    QString kind() const override { return QStringLiteral("destination"); }
    QUrl viewUrl() const override;
    // A tap on a row: "device" or a writable server's id; disabled rows do nothing.
    void activate(const QString &rowId) override;

    // One map per row: id, title, subtitle, icon, enabled, selected.
    QVariantList choices() const;
    std::optional<QString> selection() const { return m_sel; }
    QString selectedText() const { return m_sel.value_or(QString()); }
    bool folderShown() const { return m_sel.has_value(); }
    QString folder() const { return m_folder; }
    void setFolder(const QString &folder);
    // Both notes show only in their case; empty otherwise.
    QString noServerNote() const;
    QString readOnlyNote() const;
    QString folderLabel() const;
    QString folderHint() const;
    QString cancelText() const;
    QString confirmText() const;

    // What the filled button closes with.
    DownloadDestinationChoice choice() const;
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel() { close(); }

    static QVariant toVariant(const DownloadDestinationChoice &choice);
    static std::optional<DownloadDestinationChoice> fromVariant(const QVariant &value);

Q_SIGNALS:
    void selectionChanged();
    void folderChanged();

private:
    const ConnDestination *destination(const QString &id) const;

    QList<std::shared_ptr<UploadDestination>> m_destinations;
    QList<QPair<bool, QString>> m_others;
    bool m_forDefault;
    std::optional<QString> m_sel;
    QString m_folder;
};

// Shows the sheet over the caller with the service's server lists as they are now; none when
// it is cancelled or dismissed.
QCoro::Task<std::optional<DownloadDestinationChoice>> pickDownloadDestination(ShellCtx ctx, QString initialFolder,
                                                                              QString initialDest,
                                                                              bool forDefault = false,
                                                                              DownloadService *service = nullptr);

}  // namespace vexo
