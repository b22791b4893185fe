// The state and rules behind the desktop root view: its theme, the adult gate flag the back
// gesture reads, and confirmations the app asks of the user through the root's dialog.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vexo {

class DesktopRootModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int themeVariant READ themeVariant NOTIFY themeChanged)
    Q_PROPERTY(bool turkish READ turkish NOTIFY languageChanged)
    Q_PROPERTY(bool gateUp READ gateUp NOTIFY gateUpChanged)
public:
    static DesktopRootModel *instance();

    int themeVariant() const { return m_themeVariant; }
    void setThemeVariant(int v);
    bool turkish() const { return m_turkish; }
    void setTurkish(bool on);
    bool gateUp() const { return m_gateUp; }
    void setGateUp(bool up);

    // Shows the two-button dialog; true only when the yes button was chosen. Without a root
    // view on screen the answer is false at once.
    QCoro::Task<bool> confirm(QString title, QString message, QString yes, QString no, bool destructive);
    bool hasView() const { return m_hasView; }
    void setHasView(bool on) { m_hasView = on; }

    Q_INVOKABLE void answerConfirm(int id, bool yes);

Q_SIGNALS:
    void themeChanged();
    void languageChanged();
    void gateUpChanged();
    void confirmRequested(int id, const QString &title, const QString &message, const QString &yes,
                          const QString &no, bool destructive);
    void confirmAnswered(int id, bool yes);

private:
    int m_themeVariant = 0;  // black until the settings say otherwise
    bool m_turkish = false;
    bool m_gateUp = false;
    bool m_hasView = false;
    int m_nextId = 1;
};

}  // namespace vexo
