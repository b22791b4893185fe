// Display formatting per language: runtimes, clock times and dates, language names, capitals,
// and a few stored labels shown in the active language.
#pragma once

#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <chrono>
#include <optional>

namespace vexo {

// "1 h 30 min" / "1 sa 30 dk"; anything under a minute reads at least "1 sec".
QString formatRuntime(const AppLocalizations &l10n, std::chrono::microseconds duration);

// A runtime from a seconds value (number or text) or, failing that, a text of the form
// "h:mm:ss" or "95 min" / "95 dk". None when neither gives a positive duration.
std::optional<std::chrono::seconds> parseRuntime(const QVariant &seconds, const QString &text);

// Hour and minute as the locale writes them ("3:05 PM" / "15:05").
QString formatTime(const AppLocalizations &l10n, const QDateTime &time);
// Numeric date as the locale writes it ("3/7/2026" / "07.03.2026").
QString formatDate(const AppLocalizations &l10n, const QDateTime &time);
// "3/7 3:05 PM" / "07.03 15:05".
QString formatShortDateTime(const AppLocalizations &l10n, const QDateTime &time);

// The display name of a language code ("de" gives "German" / "Almanca"); codes outside the
// table come back in capitals. Codes are compared exactly.
QString langName(const AppLocalizations &l10n, const QString &code);

// Capitals for a locale name: Turkish and Azerbaijani map "i" to the dotted capital "İ".
QString upperFor(const QString &localeName, const QString &text);

struct UpperL10n {
    static QString upper(const AppLocalizations &l10n, const QString &text) {
        return upperFor(l10n.localeName(), text);
    }
};

// A stored episode label "S2 · B5" shown for the language ("S2 · E5" in English).
std::optional<QString> recentLabel(const AppLocalizations &l10n, const std::optional<QString> &label);
QString recentLabel(const AppLocalizations &l10n, const QString &label);

// A variant label beginning with "Standart" shows "Standard" in English.
QString qualityLabel(const AppLocalizations &l10n, const QString &label);

// Names split at ",", trimmed, empties dropped, inner white space turned into no-break spaces.
QString castList(const QString &text);

// Section and theme-variant names. Templates so that any enumeration with the shared
// enumerators (live, movies, series / black, dark, light) can be labelled.
struct SectionL10n {
    template <typename Section>
    static QString label(Section section, const AppLocalizations &l10n) {
        if (section == Section::live)
            return tr2(l10n, QStringLiteral("Live TV"), QString::fromUtf8("Canlı TV"));
        if (section == Section::movies)
            return tr2(l10n, QStringLiteral("Movies"), QStringLiteral("Filmler"));
        return tr2(l10n, QStringLiteral("Series"), QStringLiteral("Diziler"));
    }
};

struct AppThemeVariantL10n {
    template <typename Variant>
    static QString label(Variant variant, const AppLocalizations &l10n) {
        if (variant == Variant::black)
            return tr2(l10n, QStringLiteral("Black"), QStringLiteral("Siyah"));
        if (variant == Variant::dark)
            return tr2(l10n, QStringLiteral("Graphite"), QStringLiteral("Grafit"));
        return tr2(l10n, QStringLiteral("Light"), QString::fromUtf8("Açık"));
    }

    template <typename Variant>
    static QString subtitle(Variant variant, const AppLocalizations &l10n) {
        if (variant == Variant::black)
            return tr2(l10n, QStringLiteral("True black, ideal for OLED screens"),
                       QString::fromUtf8("Tam siyah, OLED ekranlar için ideal"));
        if (variant == Variant::dark)
            return tr2(l10n, QStringLiteral("Soft dark gray, easier on the eyes in a lit room"),
                       QString::fromUtf8("Yumuşak koyu gri, aydınlık odada gözü daha az yorar"));
        return tr2(l10n, QStringLiteral("Light background for daytime use"),
                   QString::fromUtf8("Gündüz kullanımı için açık zemin"));
    }
};

}  // namespace vexo
