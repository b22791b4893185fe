// libFuzzer target for the folder listings home servers send: the WebDAV multistatus reader
// and the FTP MLSD and LIST parsers. The first byte picks the reader; the rest is the answer.
// Besides the sanitizers' own checks, every entry must keep the shape its callers rely on,
// and the multistatus reader must take time in proportion to the input.
#include "features/media/ftp/ftp_client.h"
#include "features/media/webdav/webdav_multistatus.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace vexo;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

void checkFtp(const QList<FtpEntry> &entries) {
    for (const FtpEntry &e : entries) {
        require(!e.name.isEmpty());
        require(e.name != QLatin1String(".") && e.name != QLatin1String(".."));
        require(!e.size || *e.size >= 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const MultiStatus status = readMultiStatus(text);
        for (const WebdavEntry &e : status.entries) {
            require(!e.name.isEmpty());
            require(!e.isDir || !e.size);
            require(!e.size || *e.size >= 0);
        }
        // Read from its bytes, the body gives what its text gives.
        const MultiStatus fromBytes =
            readMultiStatus(QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1)));
        require(fromBytes.broken == status.broken && fromBytes.entries.size() == status.entries.size());
        for (qsizetype i = 0; i < status.entries.size(); ++i) {
            const WebdavEntry &a = status.entries[i], &b = fromBytes.entries[i];
            require(a.href == b.href && a.name == b.name && a.isDir == b.isDir && a.size == b.size);
        }
        break;
    }
    case 1:
        checkFtp(FtpClient::parseMlsd(text));
        break;
    default:
        checkFtp(FtpClient::parseList(text));
        break;
    }
    return 0;
}
