/*
 * Turns durations, dates, language codes and stored labels into display text for the active
 * localisation, and parses runtimes back from loosely typed input. Most functions branch on
 * `isTurkish` and treat every other localisation as English. The functions are independent of each
 * other and keep no state beyond constant tables and compiled patterns. Labels that are not
 * recognised pass through unchanged instead of failing, while an unreadable runtime gives none.
 */
#include "l10n/l10n_format.h"

#include <QRegularExpression>

#include <utility>

namespace vexo {

namespace {

// The date patterns below are explicit, so the locale contributes such things as the AM/PM text,
// not the order of the fields.
QLocale qtLocale(const AppLocalizations &l10n) {
    return isTurkish(l10n) ? QLocale(QLocale::Turkish, QLocale::Turkey) : QLocale(QLocale::English, QLocale::UnitedStates);
}

}  // namespace

// Fractions of a second are cut off first, then the unit is chosen by size. From one minute on,
// seconds only affect the rounding: 3725 s becomes 62 min and shows as "1 h 2 min".
QString formatRuntime(const AppLocalizations &l10n, std::chrono::microseconds duration) {
    const bool tr = isTurkish(l10n);
    const qint64 s = duration.count() / 1000000;
    // Zero and negative durations also land here and show as 1 second.
    if (s < 60)
        return QString::number(std::max<qint64>(s, 1)) + (tr ? QStringLiteral(" sn") : QStringLiteral(" sec"));
    // Rounding comes before the hour test, so 3570 s becomes 60 min and shows as "1 h", never as
    // "60 min".
    const qint64 m = (s + 30) / 60;  // nearest minute, halves up (s is positive here)
    if (m < 60)
        return QString::number(m) + (tr ? QStringLiteral(" dk") : QStringLiteral(" min"));
    const qint64 h = m / 60;
    const qint64 r = m % 60;
    if (r == 0)
        return QString::number(h) + (tr ? QStringLiteral(" sa") : QStringLiteral(" h"));
    return tr ? QString::number(h) + QStringLiteral(" sa ") + QString::number(r) + QStringLiteral(" dk")
              : QString::number(h) + QStringLiteral(" h ") + QString::number(r) + QStringLiteral(" min");
}

// The numeric value wins when it is a positive whole number; otherwise the text is tried, first as
// a clock, then as minutes.
std::optional<std::chrono::seconds> parseRuntime(const QVariant &seconds, const QString &text) {
    if (seconds.isValid() && !seconds.isNull()) {
        bool ok = false;
        const qint64 n = seconds.toString().trimmed().toLongLong(&ok);
        if (ok && n > 0)
            return std::chrono::seconds(n);
    }
    const QString t = text.trimmed();
    // All three parts are required: "1:02:03" gives 3723 s, while "12:34" matches neither pattern
    // and gives none.
    static const QRegularExpression clock(QStringLiteral(R"(^(\d{1,3}):([0-5]?\d):([0-5]?\d)$)"));
    if (const auto m = clock.match(t); m.hasMatch()) {
        const qint64 total = m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 + m.captured(3).toLongLong();
        if (total > 0)
            return std::chrono::seconds(total);
        return std::nullopt;
    }
    // The unit is optional, so a bare "45" means 45 minutes and gives 2700 s.
    static const QRegularExpression minutes(QStringLiteral(R"(^(\d{1,4})\s*(?:min|mins|minutes|dk|dakika)?\.?$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const auto m = minutes.match(t); m.hasMatch()) {
        const qint64 n = m.captured(1).toLongLong();
        if (n > 0)
            return std::chrono::seconds(n * 60);
    }
    return std::nullopt;
}

// The time is shown in the zone the value carries; no conversion happens here. 17:05 gives "17:05"
// or "5:05 PM".
QString formatTime(const AppLocalizations &l10n, const QDateTime &time) {
    return qtLocale(l10n).toString(time, isTurkish(l10n) ? QStringLiteral("HH:mm") : QStringLiteral("h:mm AP"));
}

// 5 March 2024 gives "05.03.2024" in Turkish and "3/5/2024" in English.
QString formatDate(const AppLocalizations &l10n, const QDateTime &time) {
    return qtLocale(l10n).toString(time, isTurkish(l10n) ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("M/d/yyyy"));
}

QString formatShortDateTime(const AppLocalizations &l10n, const QDateTime &time) {
    return qtLocale(l10n).toString(time, isTurkish(l10n) ? QStringLiteral("dd.MM HH:mm") : QStringLiteral("M/d h:mm AP"));
}

QString langName(const AppLocalizations &l10n, const QString &code) {
    struct Name {
        const char *code;
        const char *en;
        const char *tr;
    };
    static const Name names[] = {
        {"orig", "Original language", "Orijinal dil"},
        {"multi", "Multiple", "Çoklu"},
        {"tr", "Turkish", "Türkçe"},
        {"en", "English", "İngilizce"},
        {"de", "German", "Almanca"},
        {"fr", "French", "Fransızca"},
        {"es", "Spanish", "İspanyolca"},
        {"it", "Italian", "İtalyanca"},
        {"pt", "Portuguese", "Portekizce"},
        {"ru", "Russian", "Rusça"},
        {"ar", "Arabic", "Arapça"},
        {"nl", "Dutch", "Felemenkçe"},
        {"pl", "Polish", "Lehçe"},
        {"ja", "Japanese", "Japonca"},
        {"ko", "Korean", "Korece"},
        {"zh", "Chinese", "Çince"},
        {"hi", "Hindi", "Hintçe"},
        {"fa", "Persian", "Farsça"},
        {"ku", "Kurdish", "Kürtçe"},
        {"az", "Azerbaijani", "Azerice"},
        {"el", "Greek", "Yunanca"},
        {"sv", "Swedish", "İsveççe"},
    };
    // The match is exact and case-sensitive. A code outside the table is shown in capitals, such
    // as "pt-BR" as "PT-BR".
    for (const Name &n : names) {
        if (code == QLatin1String(n.code))
            return QString::fromUtf8(isTurkish(l10n) ? n.tr : n.en);
    }
    return code.toUpper();
}

// `QString::toUpper` ignores the locale and would turn "i" into "I". For Turkish and Azerbaijani
// the dotted capital is put in beforehand, so "izle" becomes "İZLE"; the dotless "ı" already maps
// to "I".
QString upperFor(const QString &localeName, const QString &text) {
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    const QString language = localeName.section(separator, 0, 0).toLower();
    if (language == QLatin1String("tr") || language == QLatin1String("az")) {
        QString dotted = text;
        dotted.replace(QLatin1Char('i'), QChar(0x0130));
        return dotted.toUpper();
    }
    return text.toUpper();
}

std::optional<QString> recentLabel(const AppLocalizations &l10n, const std::optional<QString> &label) {
    if (!label)
        return std::nullopt;
    // Passing the plain `QString` selects the other overload, so this does not call itself.
    return recentLabel(l10n, *label);
}

// Only the episode letter depends on the language: "S2 · B5" stays as it is in Turkish and becomes
// "S2 · E5" in English. The whole label must match the pattern, so other text comes back
// untouched.
QString recentLabel(const AppLocalizations &l10n, const QString &label) {
    static const QRegularExpression stored(QString::fromUtf8(R"(^S(\d+) · B(\d+)$)"));
    const auto m = stored.match(label);
    if (!m.hasMatch())
        return label;
    return QStringLiteral("S") + m.captured(1) + QString::fromUtf8(" · ") + (isTurkish(l10n) ? QStringLiteral("B") : QStringLiteral("E")) +
           m.captured(2);
}

QString qualityLabel(const AppLocalizations &l10n, const QString &label) {
    static const QString standart = QStringLiteral("Standart");
    if (!label.startsWith(standart))
        return label;
    // Only the prefix is swapped and the rest is kept: "Standart HD" becomes "Standard HD" in
    // English.
    return (isTurkish(l10n) ? standart : QStringLiteral("Standard")) + label.mid(standart.size());
}

// Within a name each run of white space becomes one no-break space, while the separator keeps an
// ordinary one, so a wrapped line breaks between names and not inside them. Empty entries are
// dropped: "a, ,b" gives "a, b".
QString castList(const QString &text) {
    static const QRegularExpression space(QStringLiteral(R"(\s+)"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList names;
    for (const QString &part : text.split(QLatin1Char(','))) {
        QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        name.replace(space, QString(QChar(0x00A0)));
        names.append(name);
    }
    return names.join(QStringLiteral(", "));
}

}  // namespace vexo
