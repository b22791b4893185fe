// The state and rules behind the desktop root view: its theme and language, the adult gate flag
// its gate layer and back gesture read, the consent gate, the root navigator, and
// confirmations the app asks of the user through the root's dialog.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace vexo {

class AnalyticsConsentGateModel;
class AppState;
class Navigator;

class DesktopRootModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int themeVariant READ themeVariant NOTIFY themeChanged)
    Q_PROPERTY(bool turkish READ turkish NOTIFY languageChanged)
    Q_PROPERTY(bool gateUp READ gateUp NOTIFY gateUpChanged)
    Q_PROPERTY(bool backdrop READ backdrop NOTIFY themeChanged)
    Q_PROPERTY(QObject *consentGate READ consentGateObject CONSTANT)
    Q_PROPERTY(QObject *navigator READ navigatorObject CONSTANT)
public:
    static DesktopRootModel *instance();
    DesktopRootModel();
    ~DesktopRootModel() override;

    // Follows the state's settings (theme and backdrop, while the store is loaded), the adult
    // lock's launch gate and the screens' language. Called once the start-up has run.
    void attach(AppState *state);

    AnalyticsConsentGateModel *consentGate() const { return m_consentGate; }
    // The root navigator: every page and pop-up of the desktop app above the consent gate.
    Navigator *navigator() const { return m_navigator; }
    // The back gesture while the adult gate is up, on the gate's own navigator: a dialog over
    // the gate page closes; the page itself stays.
    Q_INVOKABLE bool gateBack(QObject *gateNavigator);
    // Whether the backdrop is anything but plain.
    bool backdrop() const { return m_backdrop; }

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
    QObject *consentGateObject() const;
    QObject *navigatorObject() const;
    void readLooks();

    AnalyticsConsentGateModel *m_consentGate;
    Navigator *m_navigator;
    QPointer<AppState> m_state;
    QMetaObject::Connection m_themeLink, m_backdropLink, m_lockLink;
    bool m_backdrop = false;
    int m_themeVariant = 0;  // black until the settings say otherwise
    bool m_turkish = false;
    bool m_gateUp = false;
    bool m_hasView = false;
    int m_nextId = 1;
};

}  // namespace vexo
