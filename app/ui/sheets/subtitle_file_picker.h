// The device file picker for subtitle files: the desktop portal's file chooser with one
// "Subtitles" filter of the accepted endings. Tests and other platforms replace `pick`.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vexo {

struct SubtitleFilePicker {
    // A local path; none after a cancel; throws when the picker cannot be used.
    using Pick = std::function<QCoro::Task<std::optional<QString>>()>;
    static Pick pick;
    static QCoro::Task<std::optional<QString>> portalPick();
};

}  // namespace vexo
