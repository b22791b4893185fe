#include "core/gunzip.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace vexo {

struct GunzipIfNeeded::Z {
    z_stream s{};
    bool open = false;
    std::vector<unsigned char> out = std::vector<unsigned char>(256 * 1024);
    ~Z() {
        if (open)
            inflateEnd(&s);
    }
};

GunzipIfNeeded::GunzipIfNeeded(bool gzipHint, qint64 maxOutput) : m_hint(gzipHint), m_max(maxOutput) {}

GunzipIfNeeded::~GunzipIfNeeded() = default;

void GunzipIfNeeded::deliver(std::string_view bytes, const Sink &sink) {
    if (bytes.empty())
        return;
    if (qint64(bytes.size()) > m_max - m_output) {
        throw GunzipError("too_large",
                          "the stream exceeds " + std::to_string(m_max) + " bytes after decompression");
    }
    m_output += qint64(bytes.size());
    sink(bytes);
}

void GunzipIfNeeded::push(std::string_view piece, const Sink &sink) {
    if (piece.empty())
        return;
    if (m_mode == Mode::Undecided) {
        bool gzip = m_hint;
        if (piece.size() >= 2)
            gzip = uchar(piece[0]) == 0x1f && uchar(piece[1]) == 0x8b;
        m_mode = gzip ? Mode::Gzip : Mode::Plain;
        if (gzip) {
            m_z = std::make_unique<Z>();
            // 16 + MAX_WBITS: gzip wrapper only.
            if (inflateInit2(&m_z->s, 16 + MAX_WBITS) != Z_OK)
                throw GunzipError("gzip", "cannot start the gzip decoder");
            m_z->open = true;
        }
    }
    if (m_mode == Mode::Plain)
        deliver(piece, sink);
    else
        inflatePiece(piece, sink);
}

void GunzipIfNeeded::inflatePiece(std::string_view piece, const Sink &sink) {
    z_stream &s = m_z->s;
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
    s.avail_in = uInt(piece.size());
    for (;;) {
        if (m_memberDone) {
            if (s.avail_in == 0)
                return;
            // Another gzip member follows (concatenated files, as gzip itself accepts).
            if (inflateReset(&s) != Z_OK)
                throw GunzipError("gzip", "cannot restart the gzip decoder");
            m_memberDone = false;
        }
        s.next_out = m_z->out.data();
        s.avail_out = uInt(m_z->out.size());
        const int rc = inflate(&s, Z_NO_FLUSH);
        const size_t produced = m_z->out.size() - s.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw GunzipError("gzip", std::string("broken gzip stream: ") + (s.msg ? s.msg : "inflate failed"));
        deliver(std::string_view(reinterpret_cast<const char *>(m_z->out.data()), produced), sink);
        if (rc == Z_STREAM_END) {
            m_memberDone = true;
            continue;
        }
        // Done with this piece once zlib has neither input left nor output pending.
        if (rc == Z_BUF_ERROR || (s.avail_in == 0 && s.avail_out != 0))
            return;
    }
}

void GunzipIfNeeded::finish() {
    if (m_mode == Mode::Gzip && !m_memberDone)
        throw GunzipError("truncated", "the gzip stream ended early");
}

}  // namespace vexo
