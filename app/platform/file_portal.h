// Opening one file through the desktop portal's file chooser (org.freedesktop.portal.FileChooser).
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexo {

struct PortalFileFilter {
    QString name;
    QStringList globs;  // e.g. "*.srt"
};

struct PortalFilePick {
    enum class Status { picked, cancelled, failed };
    Status status = Status::failed;
    std::optional<QString> path = {};  // set only for a picked local file
};

// Never throws: no session bus, a refused call or a failed dialog give Status::failed.
QCoro::Task<PortalFilePick> openFileThroughPortal(QString title, std::optional<PortalFileFilter> filter = std::nullopt);

}  // namespace vexo
