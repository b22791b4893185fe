// Signed-in FTP control connections kept for a few seconds after a listing went well, so a
// burst of listings of one server (a user walking down its folders, a folder and then its
// subtitles) signs in once instead of once per listing. One idle connection at most per server
// and user; a kept one is closed after kIdleMs unused, or when the server has dropped it. UI
// thread only.
#pragma once

#include "features/media/ftp/ftp_client.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace vexo {

class ClockTimer;

class FtpSessions {
public:
    static constexpr qint64 kIdleMs = 15000;

    static FtpSessions &instance();
    ~FtpSessions();

    // A kept connection for exactly this sign-in that still looks alive (the server may have
    // dropped it since without a word: a caller tries once more over a new one when it fails),
    // or none.
    std::unique_ptr<FtpClient> take(const FtpClient::Config &config);
    // Keeps a signed-in client whose last exchange went well.
    void keep(std::unique_ptr<FtpClient> client);
    // Closes every kept connection.
    void clear();
    int keptCount() const { return int(m_kept.size()); }

private:
    struct Kept {
        QByteArray key;
        std::unique_ptr<FtpClient> client;
        std::unique_ptr<ClockTimer> timer;
    };
    static QByteArray keyOf(const FtpClient::Config &config);
    void drop(FtpClient *client);
    std::vector<Kept> m_kept;
};

}  // namespace vexo
