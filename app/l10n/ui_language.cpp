/*
 * Keeps the language of the screens in one process-wide object and passes it on to QML. A locale
 * change reaches UiLanguage through an event filter on the application or through setLocale(),
 * which swaps the localisation pointer and emits changed(). Each LanguageBinding listens to that
 * signal, rebuilds its JavaScript values and then emits its own changed(), which makes QML
 * bindings read them again. The application object has to exist before the first call of
 * UiLanguage::instance(), because the filter is installed once, in the constructor.
 */
#include "l10n/ui_language.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QQmlEngine>

namespace vexo {

// Starts from the device language, so l10n() has a valid object to return before any setLocale()
// call. Without an application object no filter is installed, and later system locale changes go
// unnoticed.
UiLanguage::UiLanguage() : m_l10n(&deviceL10n()) {
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

// Created on first use and never deleted, so references to it stay valid while other objects are
// torn down at exit.
UiLanguage *UiLanguage::instance() {
    static UiLanguage *language = new UiLanguage();
    return language;
}

// The address of the looked-up localisation is kept, not a copy, so that object has to outlive its
// use here.
void UiLanguage::setLocale(const QLocale &locale) {
    const AppLocalizations *next = &lookupAppLocalizations(resolveAppLocale(std::optional<QLocale>(locale)));
    // exchange() stores the new pointer and returns the old one in a single step. If both locales
    // resolve to the same localisation object, as two English regions may, the pointers match and
    // no screen is made to refresh.
    if (m_l10n.exchange(next) != next)
        Q_EMIT changed();
}

bool UiLanguage::eventFilter(QObject *watched, QEvent *event) {
    // The device language changed under us: the screens follow it.
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance())
        setLocale(QLocale::system());
    // The base class returns false, so the application still handles the event itself after the
    // language has been switched.
    return QObject::eventFilter(watched, event);
}

LanguageBinding::LanguageBinding(QJSEngine *engine, QObject *parent) : QObject(parent), m_engine(engine) {
    // The values are rebuilt before the signal goes out; the other way round, QML would read the
    // old language again and stay on it. Passing this as context drops the connection when the
    // binding is destroyed, which matters because UiLanguage outlives it.
    connect(UiLanguage::instance(), &UiLanguage::changed, this, [this] {
        rebuild();
        Q_EMIT changed();
    });
    // Fills the values for the first read, since changed() may not come for a long time or at all.
    rebuild();
}

// Called by QML when an engine first needs the singleton. The object gets no parent because the
// engine takes ownership of what this factory returns.
LanguageBinding *LanguageBinding::create(QQmlEngine *, QJSEngine *jsEngine) { return new LanguageBinding(jsEngine); }

// QML reaches the singleton through the module "Vexo", version 1.0, under the name T. A QML file
// that uses it before this registration fails to resolve the import or the name.
void registerLanguageBinding() {
    qmlRegisterSingletonType<LanguageBinding>("Vexo", 1, 0, "T", &LanguageBinding::create);
}

QString LanguageBinding::localeName() const { return UiLanguage::instance()->l10n().localeName(); }

bool LanguageBinding::turkish() const { return isTurkish(UiLanguage::instance()->l10n()); }

// Makes the picking function and the text object anew for the current language. Both belong to the
// JavaScript engine, so once that engine is gone the guarded pointer is null and the call does
// nothing.
void LanguageBinding::rebuild() {
    if (!m_engine)
        return;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    // A missing Turkish text falls back to the English one rather than showing "undefined".
    m_pick = m_engine->evaluate(isTurkish(l10n) ? QStringLiteral("(function (en, tr) { return tr === undefined ? en : tr; })")
                                                : QStringLiteral("(function (en, tr) { return en; })"));
    // A fresh object is filled completely and then put in place of the old one. Its entries are
    // plain properties that do not notify by themselves, so QML notices new texts through the
    // change signal of the texts property as a whole.
    QJSValue texts = m_engine->newObject();
    for (const QString &key : AppLocalizations::keyNames())
        texts.setProperty(key, l10n.text(QStringView(key)));
    m_texts = texts;
}

}  // namespace vexo
