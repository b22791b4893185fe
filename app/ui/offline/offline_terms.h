// The Flight Mode terms: asked once before the first download, and the texts that name the
// retention period.
#pragma once

#include "l10n/offline_terms_text.h"
#include "ui/shell/sheet_model.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QUrl>

namespace vexo {

class AppLocalizations;

// The terms dialog: four lines, the link to the full terms, the check box and two buttons.
// Closes with true only through accept(), which the unchecked box refuses.
class OfflineTermsDialog : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString linkText READ linkText CONSTANT)
    Q_PROPERTY(QUrl termsUrl READ termsUrl CONSTANT)
    Q_PROPERTY(QString checkText READ checkText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString acceptText READ acceptText CONSTANT)
    Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY checkedChanged)
public:
    OfflineTermsDialog(const AppLocalizations &l10n, int retentionDays, QObject *parent = nullptr);

    QString title() const override { return m_title; }
    QString kind() const override { return QStringLiteral("terms"); }
    QUrl viewUrl() const override;
    void activate(const QString &rowId) override;

    QStringList lines() const { return m_lines; }
    QString body() const { return m_lines.join(QLatin1Char('\n')); }
    QString linkText() const { return m_linkText; }
    QUrl termsUrl() const { return m_termsUrl; }
    QString checkText() const { return m_checkText; }
    QString cancelText() const { return m_cancelText; }
    QString acceptText() const { return m_acceptText; }
    bool checked() const { return m_checked; }
    void setChecked(bool on);

    Q_INVOKABLE void accept();
    Q_INVOKABLE void cancel() { close(false); }

Q_SIGNALS:
    void checkedChanged();

private:
    QString m_title, m_linkText, m_checkText, m_cancelText, m_acceptText;
    QStringList m_lines;
    QUrl m_termsUrl;
    bool m_checked = false;
};

// True at once once the terms were accepted; otherwise asks and stores the time of acceptance.
// The settings store must be loaded.
QCoro::Task<bool> ensureOfflineTerms(ShellCtx ctx);

}  // namespace vexo
