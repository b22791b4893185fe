// The English and Turkish texts shared by several screens, and the choice of language.
#pragma once

#include "l10n/text_table.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace vexo {

// One read-only text per key, plus the texts that take arguments. The two implementations
// hold nothing else and never change, so one shared instance of each serves everybody.
class AppLocalizations {
public:
    enum class Key {
#define VEXO_L10N_KEY(key, en, tr) key,
        VEXO_L10N_TEXTS(VEXO_L10N_KEY)
#undef VEXO_L10N_KEY
    };

    virtual ~AppLocalizations() = default;

    // "en" or "tr".
    virtual QString localeName() const = 0;
    virtual QString text(Key key) const = 0;

#define VEXO_L10N_GETTER(key, en, tr) \
    QString key() const { return text(Key::key); }
    VEXO_L10N_TEXTS(VEXO_L10N_GETTER)
#undef VEXO_L10N_GETTER

    virtual QString aboutVersion(const QString &version) const = 0;
    virtual QString stepperIncrease(const QString &label) const = 0;
    virtual QString stepperDecrease(const QString &label) const = 0;
    virtual QString secondsValue(const QString &number) const = 0;
    virtual QString skipSecondsRange(int lowest, int highest) const = 0;

    // The text of a key given by its name; empty for an unknown name.
    QString text(QStringView keyName) const;

    // Every key name, in table order.
    static const QStringList &keyNames();
    static std::optional<Key> keyFromName(QStringView name);

protected:
    AppLocalizations() = default;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("en"); }
    QString text(Key key) const override;
    QString aboutVersion(const QString &version) const override;
    QString stepperIncrease(const QString &label) const override;
    QString stepperDecrease(const QString &label) const override;
    QString secondsValue(const QString &number) const override;
    QString skipSecondsRange(int lowest, int highest) const override;

    static const AppLocalizationsEn &instance();
};

class AppLocalizationsTr final : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("tr"); }
    QString text(Key key) const override;
    QString aboutVersion(const QString &version) const override;
    QString stepperIncrease(const QString &label) const override;
    QString stepperDecrease(const QString &label) const override;
    QString secondsValue(const QString &number) const override;
    QString skipSecondsRange(int lowest, int highest) const override;

    static const AppLocalizationsTr &instance();
};

// Only the Turkish implementation counts as Turkish; every other localisation is English.
bool isTurkish(const AppLocalizations &l10n);

// The pair at the place of use: Turkish for the Turkish localisation, English otherwise.
inline QString tr2(const AppLocalizations &l10n, const QString &en, const QString &tr) {
    return isTurkish(l10n) ? tr : en;
}

// Turkish when the language (deprecated codes replaced, as QLocale does) is Turkish, English
// for every other locale and when there is none.
QLocale resolveAppLocale(const std::optional<QLocale> &locale);
// The same for a locale name such as "tr-TR", "az_AZ" or "iw"; an empty name means none.
QLocale resolveAppLocale(const QString &localeName);

// True for English and Turkish.
bool isSupportedAppLocale(const QLocale &locale);

// English for "en", Turkish for "tr"; any other language throws std::invalid_argument
// naming the locale.
const AppLocalizations &lookupAppLocalizations(const QLocale &locale);

// The localisation of the device language, for code without a screen (sources, notifications,
// background work). Follows the process's default locale, which is the system locale unless
// something set another. Safe on any thread.
const AppLocalizations &deviceL10n();

}  // namespace vexo
