// The IPTV account list: the saved profiles in stored order with the active one marked, and the
// row actions open, edit and remove (removal asks for confirmation and the adult PIN).
#pragma once

#include "data/stores/profile.h"
#include "ui/accounts/account_env.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQuickItem>

#include <optional>

namespace vexo {

class DownloadService;

// The avatar letter: the first user-perceived character, upper-cased for the app's language;
// "?" for an empty name.
QString avatarLetter(const QString &name);
// The row's second line: "M3U • host" or "user • host" (the user alone without a host).
QString accountSubtitle(const Profile &profile);

class ProfilesModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    // The saved list could not be read (a locked or missing keyring): nothing may be written.
    Q_PROPERTY(bool unreadable READ unreadable NOTIFY listChanged)
    Q_PROPERTY(QString unreadableText READ unreadableText NOTIFY listChanged)
    Q_PROPERTY(bool retrying READ retrying NOTIFY listChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, AvatarRole, SubtitleRole, ActiveRole, IdRole };

    explicit ProfilesModel(QObject *parent = nullptr);

    // Tests bring their own surroundings and downloads; by default the view's window and the app's.
    void setEnv(AccountEnvPtr env);
    void setDownloads(DownloadService *downloads) { m_downloads = downloads; }

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    bool unreadable() const;
    QString unreadableText() const;
    bool retrying() const { return m_retrying; }

    // The confirmation's message for a profile (with the downloads paragraph when it applies).
    QString removeMessage(const Profile &profile) const;

    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void edit(int row);  // -1: a new account
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void retryRead();
    QCoro::Task<> selectNow(Profile profile);
    QCoro::Task<> editNow(std::optional<Profile> profile);
    QCoro::Task<> removeNow(Profile profile);

public Q_SLOTS:
    void refresh();

Q_SIGNALS:
    void viewChanged();
    void listChanged();

private:
    AccountEnvPtr env();
    void connectSources();

    QPointer<QQuickItem> m_view;
    AccountEnvPtr m_env;
    DownloadService *m_downloads = nullptr;
    QList<Profile> m_rows;
    QString m_activeId;
    bool m_connected = false;
    bool m_retrying = false;
};

}  // namespace vexo
