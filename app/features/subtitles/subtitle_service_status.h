// The one-line result of a subtitle service check: "SubSource: works".
#pragma once

#include "features/subtitles/subtitle_service_failure.h"

#include <QString>

#include <optional>

namespace vexo {

class AppLocalizations;

QString subtitleServiceStatus(const AppLocalizations &l10n, const QString &serviceName,
                              std::optional<SubtitleServiceFailure> failure);

}  // namespace vexo
