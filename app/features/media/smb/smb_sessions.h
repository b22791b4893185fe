// Signed-in SMB connections kept for a few seconds after a read went well, so a burst of small
// reads of one share (a folder's subtitles, captions, pictures) signs in once instead of once per
// file. One idle connection at most per share and user; a kept one is closed after kIdleMs
// unused. UI thread only.
#pragma once

#include "features/media/smb/smb_client.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace vexo {

class ClockTimer;

class SmbSessions {
public:
    static constexpr qint64 kIdleMs = 5000;

    static SmbSessions &instance();
    ~SmbSessions();

    // A kept connection for exactly these options (the server may have dropped it meanwhile:
    // a caller tries once more over a new one when it fails), or none.
    std::unique_ptr<SmbClient> take(const SmbClient::Options &options);
    // Keeps a connected client whose last exchange went well.
    void keep(std::unique_ptr<SmbClient> client);
    // Closes every kept connection.
    void clear();
    int keptCount() const { return int(m_kept.size()); }

private:
    struct Kept {
        QByteArray key;
        std::unique_ptr<SmbClient> client;
        std::unique_ptr<ClockTimer> timer;
    };
    static QByteArray keyOf(const SmbClient::Options &options);
    void drop(SmbClient *client);
    std::vector<Kept> m_kept;
};

}  // namespace vexo
