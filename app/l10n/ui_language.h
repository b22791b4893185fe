// The language of the screens, and the QML side of the English/Turkish pairs: `T.t(en, tr)`.
#pragma once

#include "l10n/app_localizations.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>

#include <atomic>

class QQmlEngine;
class QJSEngine;

namespace vexo {

// The localisation the screens show. It follows the device language; it changes when the
// system reports a locale change (or when a root view or a test sets it).
class UiLanguage : public QObject {
    Q_OBJECT
public:
    static UiLanguage *instance();

    const AppLocalizations &l10n() const { return *m_l10n.load(); }
    // Resolved to English or Turkish first.
    void setLocale(const QLocale &locale);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UiLanguage();
    std::atomic<const AppLocalizations *> m_l10n;
};

// The pair at the place of use, in the language of the screens.
inline QString tr2(const QString &en, const QString &tr) { return tr2(UiLanguage::instance()->l10n(), en, tr); }

// QML singleton `T`: `T.t("English", "Türkçe")` picks the text of the screens' language and,
// because `t` is a property that notifies, every binding that calls it re-evaluates when the
// language changes. `T.texts.<key>` reads the shared texts the same way. Registered in the
// module "Vexo" when the application starts (one instance per engine).
// The `T` singleton of the "Vexo" module; called once by the start-up before QML loads.
void registerLanguageBinding();

class LanguageBinding : public QObject {
    Q_OBJECT
    Q_PROPERTY(QJSValue t READ t NOTIFY changed)
    Q_PROPERTY(QJSValue texts READ texts NOTIFY changed)
    Q_PROPERTY(QString localeName READ localeName NOTIFY changed)
    Q_PROPERTY(bool turkish READ turkish NOTIFY changed)
public:
    explicit LanguageBinding(QJSEngine *engine, QObject *parent = nullptr);
    static LanguageBinding *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QJSValue t() const { return m_pick; }
    QJSValue texts() const { return m_texts; }
    QString localeName() const;
    bool turkish() const;

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QPointer<QJSEngine> m_engine;
    QJSValue m_pick;
    QJSValue m_texts;
};

}  // namespace vexo
