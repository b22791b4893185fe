/*
 * Expands one text table through small macros into the parallel structures of both languages, so
 * that the value of a `Key` serves as index into the English texts, the Turkish texts and the key
 * names alike. A lookup by name first finds that index and then goes through the same virtual
 * `text(Key)`. Locale choice has two steps: `resolveAppLocale` reduces a locale to English or
 * Turkish, and `lookupAppLocalizations` maps the result to a shared instance, throwing for
 * languages that were not reduced first.
 */
#include "l10n/app_localizations.h"

#include <array>
#include <stdexcept>

namespace vexo {

namespace {

// Each table row expands to one `++n`, evaluated at compile time, so the array size follows the
// table when rows are added or removed.
constexpr int keyCount() {
    int n = 0;
#define VEXO_L10N_COUNT(key, en, tr) ++n;
    VEXO_L10N_TEXTS(VEXO_L10N_COUNT)
#undef VEXO_L10N_COUNT
    return n;
}

using TextArray = std::array<QString, keyCount()>;

const TextArray &englishTexts() {
    // Built on the first call and kept for the life of the process; C++ makes this initialisation
    // thread-safe.
    static const TextArray texts = {
#define VEXO_L10N_EN(key, en, tr) QString::fromUtf8(en),
        VEXO_L10N_TEXTS(VEXO_L10N_EN)
#undef VEXO_L10N_EN
    };
    return texts;
}

const TextArray &turkishTexts() {
    static const TextArray texts = {
#define VEXO_L10N_TR(key, en, tr) QString::fromUtf8(tr),
        VEXO_L10N_TEXTS(VEXO_L10N_TR)
#undef VEXO_L10N_TR
    };
    return texts;
}

// The enum and the arrays come from the same table in the same order. A value cast from outside
// the enum gives an empty text instead of reading past the array; a negative one becomes a huge
// index and fails the same test.
QString pick(const TextArray &texts, AppLocalizations::Key key) {
    const auto i = static_cast<std::size_t>(key);
    return i < texts.size() ? texts[i] : QString();
}

}  // namespace

const QStringList &AppLocalizations::keyNames() {
    // Must keep table order: `keyFromName` turns a position in this list straight into a `Key`.
    static const QStringList names = {
#define VEXO_L10N_NAME(key, en, tr) QStringLiteral(#key),
        VEXO_L10N_TEXTS(VEXO_L10N_NAME)
#undef VEXO_L10N_NAME
    };
    return names;
}

// A linear scan with an exact, case-sensitive comparison.
std::optional<AppLocalizations::Key> AppLocalizations::keyFromName(QStringView name) {
    const QStringList &names = keyNames();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<Key>(i);
    }
    return std::nullopt;
}

QString AppLocalizations::text(QStringView keyName) const {
    const auto key = keyFromName(keyName);
    return key ? text(*key) : QString();
}

// English

QString AppLocalizationsEn::text(Key key) const { return pick(englishTexts(), key); }
QString AppLocalizationsEn::aboutVersion(const QString &version) const {
    return QStringLiteral("Version ") + version;
}
QString AppLocalizationsEn::stepperIncrease(const QString &label) const {
    return QStringLiteral("Increase: ") + label;
}
QString AppLocalizationsEn::stepperDecrease(const QString &label) const {
    return QStringLiteral("Decrease: ") + label;
}
QString AppLocalizationsEn::secondsValue(const QString &number) const { return number + QStringLiteral(" s"); }
QString AppLocalizationsEn::skipSecondsRange(int lowest, int highest) const {
    return QString::number(lowest) + QStringLiteral(" to ") + QString::number(highest) + QStringLiteral(" seconds");
}
const AppLocalizationsEn &AppLocalizationsEn::instance() {
    static const AppLocalizationsEn l10n;
    return l10n;
}

// Turkish

QString AppLocalizationsTr::text(Key key) const { return pick(turkishTexts(), key); }
QString AppLocalizationsTr::aboutVersion(const QString &version) const {
    return QString::fromUtf8("Sürüm ") + version;
}
QString AppLocalizationsTr::stepperIncrease(const QString &label) const {
    return QString::fromUtf8("Artır: ") + label;
}
QString AppLocalizationsTr::stepperDecrease(const QString &label) const {
    return QStringLiteral("Azalt: ") + label;
}
QString AppLocalizationsTr::secondsValue(const QString &number) const { return number + QStringLiteral(" sn"); }
// For 5 and 60 this gives "5 ile 60 saniye arası", where the English version gives "5 to 60
// seconds".
QString AppLocalizationsTr::skipSecondsRange(int lowest, int highest) const {
    return QString::number(lowest) + QStringLiteral(" ile ") + QString::number(highest) +
           QString::fromUtf8(" saniye arası");
}
const AppLocalizationsTr &AppLocalizationsTr::instance() {
    static const AppLocalizationsTr l10n;
    return l10n;
}

// The pointer form of the cast yields null for another implementation, where the reference form
// would throw.
bool isTurkish(const AppLocalizations &l10n) { return dynamic_cast<const AppLocalizationsTr *>(&l10n) != nullptr; }

// Only the language counts and the region is dropped, so "tr_CY" resolves to plain Turkish.
QLocale resolveAppLocale(const std::optional<QLocale> &locale) {
    if (locale && locale->language() == QLocale::Turkish)
        return QLocale(QLocale::Turkish);
    return QLocale(QLocale::English);
}

QLocale resolveAppLocale(const QString &localeName) {
    const QString name = localeName.trimmed();
    // A name of blanks only is also treated as no locale, which ends in English.
    if (name.isEmpty())
        return resolveAppLocale(std::optional<QLocale>());
    return resolveAppLocale(std::optional<QLocale>(QLocale(name)));
}

bool isSupportedAppLocale(const QLocale &locale) {
    return locale.language() == QLocale::English || locale.language() == QLocale::Turkish;
}

const AppLocalizations &lookupAppLocalizations(const QLocale &locale) {
    switch (locale.language()) {
    case QLocale::English:
        return AppLocalizationsEn::instance();
    case QLocale::Turkish:
        return AppLocalizationsTr::instance();
    default:
        throw std::invalid_argument("Unsupported locale: " + locale.name().toStdString());
    }
}

// `QLocale()` is read on each call, so a later change of the default locale takes effect.
// Resolving first keeps the lookup from throwing on, say, a German device.
const AppLocalizations &deviceL10n() { return lookupAppLocalizations(resolveAppLocale(std::optional<QLocale>(QLocale()))); }

}  // namespace vexo
