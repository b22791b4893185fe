// Starting TV downloads: the pre-check (an adapter, an open profile, the download terms accepted
// once), the batch through the downloads adapter and the one message that words its outcome;
// the labels the download button and the episode marks show.
#pragma once

#include "features/tv_downloads_adapter.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <optional>

namespace vexo {

class AppLocalizations;
class AppState;

// The message of a start, or none (the one item was queued or downloaded already).
// `oneConnection`: the account allows one connection, so downloads pause during playback.
std::optional<QString> tvDownloadResultText(const AppLocalizations &l10n, const TvDownloadResult &result,
                                            int retentionDays, bool several, bool oneConnection);

// "Downloaded", "In queue · #2", ...: the button's label for a download (none: "Download").
QString tvDownloadButtonText(const AppLocalizations &l10n, const std::optional<TvDownload> &row);
// The mark's label of a download's state.
QString tvDownloadMarkText(const AppLocalizations &l10n, const TvDownload &row);
// "none", "queued", "running", "paused", "done", "failed": what QML draws.
QString tvDownloadStateName(const std::optional<TvDownload> &row);

// One message at the bottom of the window in place of the one shown: 6 s when `long`, else 3 s;
// nothing without a context. An empty text clears the messages.
void tvSnack(QQuickItem *context, const QString &text, bool long_ = false);
// The same for `ms` milliseconds.
void tvSnackFor(QQuickItem *context, const QString &text, int ms);
// Where those messages go: the TV notice line unless a test takes them (an empty text: clear).
using TvSnackSink = std::function<void(const QString &text, int ms)>;
void setTvSnackSink(TvSnackSink sink);

// True when the terms are accepted now or were accepted before.
QCoro::Task<bool> tvEnsureDownloadTerms(QQuickItem *context);
// No adapter or no open profile: false; else the terms.
QCoro::Task<bool> tvDownloadPreCheck(QQuickItem *context);
// The start flow; `gated`: the caller ran the pre-check. Completes once the outcome is shown.
QCoro::Task<> tvStartDownloads(QQuickItem *context, QList<TvDownloadRequest> requests, bool gated = false);

}  // namespace vexo
