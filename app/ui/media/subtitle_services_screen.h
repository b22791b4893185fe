// The page where the user enters the accounts of the two online subtitle services, saves and
// tests them, and switches the automatic online search on or off. The stored password never
// comes back into its field: a stored one shows as eight bullets, and an untouched field keeps it.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace vexo {

class SubtitleServices;

class SubtitleServicesScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY changed)
    // The field's text: what the user typed, else the mask of a stored password, else empty.
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY changed)
    Q_PROPERTY(QString ownKey READ ownKey WRITE setOwnKey NOTIFY changed)
    Q_PROPERTY(bool ownKeyOn READ ownKeyOn WRITE setOwnKeyOn NOTIFY changed)
    Q_PROPERTY(QString subsourceKey READ subsourceKey WRITE setSubsourceKey NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QStringList statuses READ statuses NOTIFY changed)
    Q_PROPERTY(bool autoOnline READ autoOnline WRITE setAutoOnline NOTIFY autoOnlineChanged)
    Q_PROPERTY(QString osTitle READ osTitle CONSTANT)
    Q_PROPERTY(QString osStep1 READ osStep1 CONSTANT)
    Q_PROPERTY(bool osLinks READ osLinks CONSTANT)
    Q_PROPERTY(QString ssStep1 READ ssStep1 CONSTANT)
    Q_PROPERTY(bool ssLink READ ssLink CONSTANT)
public:
    static constexpr const char *kMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

    // The services' web sites; both empty unless the build names them.
    struct Sites {
        QUrl openSubtitles;
        QUrl subsource;
    };
    static Sites &sites();
    // Hands an address to the system's browser; tests put their own in place.
    static std::function<void(const QUrl &)> &launcher();

    explicit SubtitleServicesScreen(QObject *parent = nullptr);
    // Pushes the page over `context`; completes when it closes.
    static QCoro::Task<> open(QPointer<QQuickItem> context);

    // The services used; the process-wide ones when none are set. Loading starts here.
    void setServices(SubtitleServices *services);
    SubtitleServices *services() const;

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    QString user() const { return m_user; }
    void setUser(const QString &v);
    QString password() const { return m_password; }
    // A change of the field's text by the user.
    void setPassword(const QString &v);
    bool passwordChanged() const { return m_passwordChanged; }
    bool passwordHidden() const { return m_passwordHidden; }
    QString ownKey() const { return m_ownKey; }
    void setOwnKey(const QString &v);
    bool ownKeyOn() const { return m_ownKeyOn; }
    void setOwnKeyOn(bool on);
    QString subsourceKey() const { return m_subsourceKey; }
    void setSubsourceKey(const QString &v);
    bool saving() const { return m_saving; }
    QStringList statuses() const { return m_statuses; }
    bool loaded() const { return m_loaded; }
    bool autoOnline() const;
    void setAutoOnline(bool on);

    QString osTitle() const;
    QString osStep1() const;
    bool osLinks() const { return !sites().openSubtitles.isEmpty(); }
    QString ssStep1() const;
    bool ssLink() const { return !sites().subsource.isEmpty(); }

    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE void save() { saveAndTest(); }
    QCoro::Task<> saveAndTest();
    Q_INVOKABLE void openSignUp();
    Q_INVOKABLE void openApiKeys();
    Q_INVOKABLE void openSubSource();

Q_SIGNALS:
    void viewChanged();
    void changed();
    void autoOnlineChanged();
    // The fields took the stored values.
    void filled();

private:
    QCoro::Task<> load();

    QPointer<QQuickItem> m_view;
    QPointer<SubtitleServices> m_services;
    bool m_started = false;
    bool m_loaded = false;
    QString m_user;
    QString m_password;
    bool m_passwordChanged = false;
    bool m_passwordHidden = true;
    QString m_ownKey;
    bool m_ownKeyOn = false;
    QString m_subsourceKey;
    bool m_saving = false;
    QStringList m_statuses;
};

}  // namespace vexo
