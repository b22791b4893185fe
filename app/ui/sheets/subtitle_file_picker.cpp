/*
 * Turns the desktop file chooser into a subtitle path: one filter is filled with a glob per
 * accepted ending, the portal is awaited, and its outcome becomes a path, an empty optional or an
 * exception.
 */
#include "ui/sheets/subtitle_file_picker.h"

#include "l10n/ui_language.h"
#include "platform/file_portal.h"
#include "player/subtitle_session.h"

#include <stdexcept>

namespace vexo {

SubtitleFilePicker::Pick SubtitleFilePicker::pick = &SubtitleFilePicker::portalPick;

QCoro::Task<std::optional<QString>> SubtitleFilePicker::portalPick()
{
    PortalFileFilter filter{tr2(QStringLiteral("Subtitles"), QString::fromUtf8("Altyazı")), {}};
    for (const QString &ext : subtitleFileExtensions())
        filter.globs.append(QStringLiteral("*.") + ext);
    const PortalFilePick picked =
        co_await openFileThroughPortal(tr2(QStringLiteral("Load subtitle file"), QString::fromUtf8("Dosyadan altyazı yükle")), filter);
    if (picked.status == PortalFilePick::Status::cancelled)
        co_return std::nullopt;
    // A pick that carries no path is treated as failed too.
    if (picked.status == PortalFilePick::Status::failed || !picked.path)
        throw std::runtime_error("the file chooser gave no local file");
    co_return std::optional<QString>(picked.path);
}

}  // namespace vexo
