// Loopback HTTPS stand-ins for the online subtitle services: a plain fixture server behind a
// TLS front signed by the test CA, answering per path with handlers the test sets, and
// remembering every request. Also a small ZIP writer for the archives SubSource sends.
#pragma once

#include "core/http_server.h"
#include "fixtures/tls_front.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <zlib.h>

#include <functional>
#include <map>
#include <memory>

namespace vexo::test {

// Call start() before base() or port(), since the TLS front does not exist until then. The
// fallback handler captures this object's address, so it must stay where it was built.
class SubtitleStandIn {
public:
    using Handler = std::function<void(HttpExchange *)>;

    SubtitleStandIn()
    {
        // The request is recorded before a route is looked up, so one that ends in a 404 is in the
        // list too. An exact path wins over the prefix route.
        m_plain.setFallback([this](HttpExchange *ex) {
            seen.append(ex->request());
            const auto it = routes.find(ex->request().path);
            // The handler itself must answer. One that does not leaves the client waiting, which a
            // test can use to hold a download open.
            if (it != routes.end())
                it->second(ex);
            else if (!prefixRoute.first.isEmpty() && ex->request().path.startsWith(prefixRoute.first))
                prefixRoute.second(ex);
            else
                ex->respond(404, "{}", "application/json");
        });
    }
    bool start()
    {
        // The plain server has to listen first, because the front is given its port.
        if (!m_plain.listen())
            return false;
        m_tls = std::make_unique<TlsFront>(m_plain.port());
        return m_tls->listen();
    }
    QUrl base() const { return QUrl(m_tls->baseUrl()); }
    quint16 port() const { return m_tls->port(); }

    QList<HttpRequest> to(const QString &path) const
    {
        QList<HttpRequest> out;
        for (const HttpRequest &r : seen)
            if (r.path == path)
                out.append(r);
        return out;
    }
    void json(const QString &path, int status, const QByteArray &body)
    {
        // Replaces an earlier handler for the path. Status and body are copied in, so the caller's
        // values may go away.
        routes[path] = [status, body](HttpExchange *ex) { ex->respond(status, body, "application/json"); };
    }

    std::map<QString, Handler> routes;
    QPair<QString, Handler> prefixRoute;
    QList<HttpRequest> seen;

private:
    // Members are destroyed in reverse order: first the front, then the server, and last the
    // routes and the list its handler uses.
    HttpServer m_plain;
    std::unique_ptr<TlsFront> m_tls;
};

struct ZipEntry {
    QByteArray name;
    QByteArray bytes;
    // A damaged entry keeps the checksum and size of its bytes, but its data cannot be inflated.
    enum Kind { stored, deflated, deflatedWithDescriptor, damaged } kind = deflated;
};

inline QByteArray rawDeflate(const QByteArray &plain)
{
    z_stream zs{};
    // Negative window bits give a bare deflate stream without the zlib header and trailer, as ZIP
    // requires.
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound is large enough for a single deflate call with Z_FINISH to complete.
    QByteArray out(int(deflateBound(&zs, uLong(plain.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Writes local headers and data one after another with no usable directory, so it suits a reader
// that walks the local headers.
inline QByteArray zipOf(const QList<ZipEntry> &entries)
{
    auto u16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](QByteArray &b, quint32 v) { u16(b, quint16(v & 0xffff)); u16(b, quint16(v >> 16)); };
    QByteArray zip;
    for (const ZipEntry &e : entries) {
        QByteArray data = e.kind == ZipEntry::stored ? e.bytes : rawDeflate(e.bytes);
        if (e.kind == ZipEntry::damaged)
            data = QByteArray("\xff\xfe\xfd garbage that is no deflate stream", 36);
        const bool descriptor = e.kind == ZipEntry::deflatedWithDescriptor;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(e.bytes.constData()), uInt(e.bytes.size())));
        u32(zip, 0x04034B50);
        u16(zip, 20);
        u16(zip, quint16((descriptor ? 0x0008 : 0) | 0x0800));
        u16(zip, e.kind == ZipEntry::stored ? 0 : 8);
        u32(zip, 0);  // time and date
        // With a descriptor, checksum and sizes are zero here and follow the data, so a reader
        // finds the end only by inflating.
        u32(zip, descriptor ? 0 : crc);
        u32(zip, descriptor ? 0 : quint32(data.size()));
        u32(zip, descriptor ? 0 : quint32(e.bytes.size()));
        u16(zip, quint16(e.name.size()));
        u16(zip, 0);
        zip.append(e.name);
        zip.append(data);
        if (descriptor) {
            u32(zip, 0x08074B50);
            u32(zip, crc);
            u32(zip, quint32(data.size()));
            u32(zip, quint32(e.bytes.size()));
        }
    }
    u32(zip, 0x02014B50);  // the start of a central directory the reader never reads
    zip.append(QByteArray(42, '\0'));
    return zip;
}

}  // namespace vexo::test
