/*
 * Hands tr2 the English and Turkish label of a watched filter; any value other than unwatched or
 * watched leaves the switch and gets the "All" label.
 */
#include "ui/widgets/watch_mark.h"

#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"

namespace vexo {

QString watchFilterLabel(const AppLocalizations &texts, WatchFilter filter) {
    switch (WatchFilter::Value(filter)) {
    case WatchFilter::unwatched:
        return tr2(texts, QStringLiteral("Unwatched"), QString::fromUtf8("İzlenmeyenler"));
    case WatchFilter::watched:
        return tr2(texts, QStringLiteral("Watched"), QString::fromUtf8("İzlenenler"));
    case WatchFilter::all:
        break;
    }
    return tr2(texts, QStringLiteral("All"), QString::fromUtf8("Tümü"));
}

}  // namespace vexo
