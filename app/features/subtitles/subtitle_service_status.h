// The one-line result of a subtitle service check ("SubSource: works"), and the checks a
// subtitle services page runs after a save: one line per service that is set up.
#pragma once

#include "features/subtitles/subtitle_service_failure.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexo {

class AppLocalizations;
class SubtitleServices;

QString subtitleServiceStatus(const AppLocalizations &l10n, const QString &serviceName,
                              std::optional<SubtitleServiceFailure> failure);

// OpenSubtitles when an effective key exists (the user's own or the build's), then SubSource
// when its key exists, one after the other; a failed check never stops the next one. The
// services may go away meanwhile: what was checked until then is answered.
QCoro::Task<QStringList> checkSubtitleServices(SubtitleServices *services, const AppLocalizations &l10n);

}  // namespace vexo
