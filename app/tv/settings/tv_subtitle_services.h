// The TV page of the two online subtitle services' accounts: the OpenSubtitles user name,
// password and optional own key, the SubSource key, "Save and test" with one line per service
// checked, and the switch of the automatic internet subtitles. The stored values fill the fields
// once loaded; both keys are secrets and, like the password, are drawn hidden.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vexo {

class SettingsStore;
class SubtitleServices;

// Pushes the page over the context's navigator and completes when it has closed.
QCoro::Task<> tvOpenSubtitleServices(QQuickItem *context);

class TvSubtitleServicesScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY changed)
    Q_PROPERTY(QString pass READ pass WRITE setPass NOTIFY changed)
    Q_PROPERTY(QString osKey READ osKey WRITE setOsKey NOTIFY changed)
    Q_PROPERTY(QString ssKey READ ssKey WRITE setSsKey NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QStringList statusLines READ statusLines NOTIFY changed)
    Q_PROPERTY(bool autoOnline READ autoOnline NOTIFY changed)
    Q_PROPERTY(QString osStep1 READ osStep1 CONSTANT)
    Q_PROPERTY(QString ssStep1 READ ssStep1 CONSTANT)
public:
    explicit TvSubtitleServicesScreenModel(QObject *parent = nullptr);

    // For tests: other services and settings (none: the running app's); the accounts load at
    // the first of these or of setView.
    void setServices(SubtitleServices *services);
    std::function<SettingsStore *()> settings;

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    QString user() const { return m_user; }
    void setUser(const QString &v);
    QString pass() const { return m_pass; }
    void setPass(const QString &v);
    QString osKey() const { return m_osKey; }
    void setOsKey(const QString &v);
    QString ssKey() const { return m_ssKey; }
    void setSsKey(const QString &v);
    bool saving() const { return m_saving; }
    QStringList statusLines() const { return m_statusLines; }
    bool loaded() const { return m_loaded; }
    // Off without a settings store.
    bool autoOnline() const;
    QString osStep1() const;
    QString ssStep1() const;

    // "Save and test": does nothing while a save runs.
    Q_INVOKABLE void save() { saveAndTest(); }
    QCoro::Task<> saveAndTest();
    // The switch: the opposite of the setting; nothing without a settings store.
    Q_INVOKABLE void toggleAuto();

Q_SIGNALS:
    void viewChanged();
    void changed();
    // The fields took the stored values.
    void filled();

private:
    SubtitleServices *services() const;
    SettingsStore *settingsStore() const;
    void start();
    QCoro::Task<> load();
    void set(QString &field, const QString &v);

    QPointer<QQuickItem> m_view;
    QPointer<SubtitleServices> m_services;
    bool m_started = false;
    bool m_loaded = false;
    QString m_user, m_pass, m_osKey, m_ssKey;
    bool m_saving = false;
    QStringList m_statusLines;
};

}  // namespace vexo
