/*
 * Words the outcome of a service check as one line in English or Turkish, and runs the checks
 * behind these lines. Services are asked one after the other, and a failure comes back as a value
 * that is worded just like a success, so the next service still gets its turn.
 */
#include "features/subtitles/subtitle_service_status.h"

#include "features/subtitles/subtitle_services.h"
#include "l10n/app_localizations.h"

#include <QPointer>

namespace vexo {

QString subtitleServiceStatus(const AppLocalizations &l10n, const QString &serviceName,
                              std::optional<SubtitleServiceFailure> failure) {
    // Each wording brings its own colon, because the service name is simply put in front of it.
    auto pick = [&l10n](const char *en, const char *tr) { return tr2(l10n, QString::fromUtf8(en), QString::fromUtf8(tr)); };
    QString ending;
    if (!failure) {
        ending = pick(": works", ": çalışıyor");
    } else {
        // There is no default case, so compilers that check enum switches can warn when a new
        // failure has no wording.
        switch (*failure) {
        case SubtitleServiceFailure::auth:
            ending = pick(": the key or the account was refused.", ": anahtar ya da hesap bilgisi kabul edilmedi.");
            break;
        case SubtitleServiceFailure::quota:
            ending = pick(": today's downloads are used up.", ": bugünkü indirme hakkı doldu.");
            break;
        case SubtitleServiceFailure::paid:
            ending = pick(": downloading needs a paid plan there.", ": indirmek için orada ücretli üyelik gerekiyor.");
            break;
        case SubtitleServiceFailure::notConfigured:
            ending = pick(": no API key entered.", ": API anahtarı girilmemiş.");
            break;
        case SubtitleServiceFailure::unreachable:
            ending = pick(": couldn't reach the service.", ": servise ulaşılamadı.");
            break;
        }
    }
    return serviceName + ending;
}

QCoro::Task<QStringList> checkSubtitleServices(SubtitleServices *services, const AppLocalizations &l10n) {
    // The pointer turns null when the services are destroyed, so it is tested again after an
    // await. l10n is only a reference and is read after the awaits too: the caller must keep it
    // alive until the task ends.
    QPointer<SubtitleServices> alive(services);
    QStringList lines;
    if (alive && !alive->accounts().effectiveOpenSubtitlesKey().isEmpty()) {
        const std::optional<SubtitleServiceFailure> os = co_await alive->openSubtitles().check();
        lines << subtitleServiceStatus(l10n, QStringLiteral("OpenSubtitles"), os);
    } else if (alive) {
        // A build without its own key: say so, rather than answer the button with nothing.
        lines << subtitleServiceStatus(l10n, QStringLiteral("OpenSubtitles"), SubtitleServiceFailure::notConfigured);
    }
    if (alive && alive->accounts().hasSubSource()) {
        const std::optional<SubtitleServiceFailure> ss = co_await alive->subsource().check();
        lines << subtitleServiceStatus(l10n, QStringLiteral("SubSource"), ss);
    }
    co_return lines;
}

}  // namespace vexo
