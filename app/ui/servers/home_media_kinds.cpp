/*
 * Turns a kind of home media server into its label, its explanatory note and its icon name, and
 * picks the text that stands for one saved server. The three kind functions are independent
 * switches over the same four kinds, so a new kind needs a case in each of them. Nothing is stored
 * here: the notes pass through tr2 on each call, while labels and icon names are fixed strings.
 */
#include "ui/servers/home_media_kinds.h"

#include "l10n/ui_language.h"

namespace vexo {

QString homeMediaTypeLabel(MediaSourceType type) {
    switch (type) {
    case MediaSourceType::dlna:
        return QStringLiteral("DLNA");
    case MediaSourceType::webdav:
        return QStringLiteral("WebDAV");
    case MediaSourceType::smb:
        return QStringLiteral("SMB");
    case MediaSourceType::ftp:
        return QStringLiteral("FTP");
    }
    // Reached for a value that matches none of the cases. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point to a kind added later.
    return {};
}

// The note tells the user before saving what a login changes: for WebDAV and FTP it decides
// between direct play and a download first. These sentences describe playback behaviour
// implemented elsewhere, so they have to change along with it.
QString homeMediaTypeNote(MediaSourceType type) {
    switch (type) {
    case MediaSourceType::dlna:
        return tr2(QStringLiteral("Plays directly on this device and in the TV app. Most NAS boxes, Plex, Jellyfin and Emby offer DLNA."),
                   QString::fromUtf8("Bu cihazda ve TV uygulamasında doğrudan oynar. Çoğu NAS, Plex, Jellyfin ve Emby DLNA sunar."));
    case MediaSourceType::webdav:
        return tr2(QStringLiteral("Without a login, files play directly here and in the TV app. With a username and password they are "
                                  "downloaded to this device before they play, and the TV app can't play them."),
                   QString::fromUtf8("Giriş gerekmiyorsa dosyalar burada ve TV uygulamasında doğrudan oynar. Kullanıcı adı ve şifre "
                                     "varsa oynatılmadan önce bu cihaza indirilir; TV uygulaması bunları oynatamaz."));
    case MediaSourceType::smb:
        return tr2(QStringLiteral("Windows and macOS shared folders. Files are downloaded to this device before they play; the TV app "
                                  "can't open SMB."),
                   QString::fromUtf8("Windows ve macOS paylaşılan klasörleri. Dosyalar oynatılmadan önce bu cihaza indirilir; TV "
                                     "uygulaması SMB açamaz."));
    case MediaSourceType::ftp:
        return tr2(QStringLiteral("Without a login, files play directly on this device. With a username and password they are "
                                  "downloaded before they play. The TV app may not play FTP."),
                   QString::fromUtf8("Giriş gerekmiyorsa dosyalar bu cihazda doğrudan oynar. Kullanıcı adı ve şifre varsa "
                                     "oynatılmadan önce indirilir. TV uygulaması FTP'yi oynatamayabilir."));
    }
    return {};
}

QString homeMediaTypeIcon(MediaSourceType type) {
    switch (type) {
    case MediaSourceType::dlna:
        return QStringLiteral("cast");
    case MediaSourceType::webdav:
        return QStringLiteral("cloud");
    case MediaSourceType::smb:
        return QStringLiteral("folder_shared");
    case MediaSourceType::ftp:
        return QStringLiteral("storage");
    }
    return {};
}

QString serverDisplayName(const MediaConnection &server) {
    // The test is for an empty name and does not trim, so a name made of spaces is shown as it is
    // and the host is not used.
    return server.name().isEmpty() ? server.host() : server.name();
}

}  // namespace vexo
