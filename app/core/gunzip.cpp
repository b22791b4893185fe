/*
 * Decompresses a body that arrives in pieces and passes the output to a sink, counting it against
 * a size cap before each delivery. Inflater owns the zlib state and starts once two bytes are
 * known. GunzipIfNeeded settles on the first non-empty piece whether to route everything through
 * an Inflater or pass it on unchanged. Pieces must be pushed in order, with finish() after the
 * last one to detect a stream that was cut off. The sink may already have received output when an
 * error is thrown.
 */
#include "core/gunzip.h"

#include <zlib.h>

#include <vector>

namespace vexo {

namespace {

constexpr size_t kOutputPiece = 256 * 1024;

[[noreturn]] void tooLarge(qint64 max) {
    throw GunzipError("too_large", "the stream exceeds " + std::to_string(max) + " bytes after decompression");
}

// Two bytes that open a zlib stream: deflate with a window of at most 32 KiB and a valid check.
bool isZlibHeader(unsigned char b0, unsigned char b1) {
    // The bytes 78 9C pass: the method is 8, the window nibble is 7, and 0x789C is 30876, or 31
    // times 996.
    return (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && ((unsigned(b0) << 8) | b1) % 31 == 0;
}

}  // namespace

// zlib's internal state points back to its z_stream, so the struct stays at one heap address. The
// open flag is set only after a successful init, which keeps the destructor from ending a stream
// that never began.
struct Inflater::Z {
    z_stream s{};
    bool open = false;
    std::vector<unsigned char> out = std::vector<unsigned char>(kOutputPiece);
    ~Z() {
        if (open)
            inflateEnd(&s);
    }
};

Inflater::Inflater(Format format, qint64 maxOutput) : m_format(format), m_max(maxOutput) {}

Inflater::~Inflater() = default;

void Inflater::start(std::string_view head) {
    int windowBits = 16 + MAX_WBITS;  // gzip wrapper only
    // Deflate bodies come with or without the zlib wrapper; negative window bits select the raw
    // form. The head must hold at least two bytes here.
    if (m_format == Format::deflate)
        windowBits = isZlibHeader(uchar(head[0]), uchar(head[1])) ? MAX_WBITS : -MAX_WBITS;
    m_z = std::make_unique<Z>();
    if (inflateInit2(&m_z->s, windowBits) != Z_OK)
        throw GunzipError("gzip", "cannot start the decoder");
    m_z->open = true;
    m_started = true;
}

void Inflater::push(std::string_view piece, const Sink &sink) {
    if (piece.empty())
        return;
    if (!m_started) {
        // A lone first byte is held back until the second arrives, since the format check needs
        // both.
        if (m_head.size() + piece.size() < 2) {
            m_head.append(piece);
            return;
        }
        if (m_head.empty()) {
            start(piece);
        } else {
            const size_t take = 2 - m_head.size();
            m_head.append(piece.substr(0, take));
            piece.remove_prefix(take);
            start(m_head);
            // start() only looks at the head, so those two bytes still have to be decoded before
            // the rest of the piece.
            const std::string head = std::move(m_head);
            m_head.clear();
            inflatePiece(head, sink);
        }
    }
    inflatePiece(piece, sink);
}

void Inflater::inflatePiece(std::string_view piece, const Sink &sink) {
    if (piece.empty())
        return;
    z_stream &s = m_z->s;
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
    s.avail_in = uInt(piece.size());
    for (;;) {
        // m_ended survives between pushes, so a gzip member ending exactly at a piece boundary is
        // restarted only when more input comes.
        if (m_ended) {
            if (s.avail_in == 0 || m_format == Format::deflate)
                return;  // bytes behind a deflate stream are not part of the body
            // Another gzip member follows (concatenated files, as gzip itself accepts).
            if (inflateReset(&s) != Z_OK)
                throw GunzipError("gzip", "cannot restart the decoder");
            m_ended = false;
        }
        s.next_out = m_z->out.data();
        s.avail_out = uInt(m_z->out.size());
        const int rc = inflate(&s, Z_NO_FLUSH);
        const size_t produced = m_z->out.size() - s.avail_out;
        // Z_BUF_ERROR only means that no progress was possible, so it is not a failure. A request
        // for a preset dictionary does end up here as an error.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw GunzipError("gzip", std::string("broken compressed stream: ") + (s.msg ? s.msg : "inflate failed"));
        if (produced > 0) {
            // Comparing with the remaining room avoids overflowing the sum. With a cap of 100 and
            // 90 delivered, 10 more bytes pass, while 11 throw before the sink sees them.
            if (qint64(produced) > m_max - m_output)
                tooLarge(m_max);
            m_output += qint64(produced);
            sink(std::string_view(reinterpret_cast<const char *>(m_z->out.data()), produced));
        }
        if (rc == Z_STREAM_END) {
            m_ended = true;
            continue;
        }
        // Done with this piece once zlib has neither input left nor output pending.
        if (rc == Z_BUF_ERROR || (s.avail_in == 0 && s.avail_out != 0))
            return;
    }
}

void Inflater::finish() {
    // An empty body is accepted, but a single held-back byte counts as truncated.
    if (!m_started && m_head.empty())
        return;
    if (!m_ended)
        throw GunzipError("truncated", "the compressed stream ended early");
}

GunzipIfNeeded::GunzipIfNeeded(bool gzipHint, qint64 maxOutput) : m_hint(gzipHint), m_max(maxOutput) {}

GunzipIfNeeded::~GunzipIfNeeded() = default;

void GunzipIfNeeded::push(std::string_view piece, const Sink &sink) {
    if (piece.empty())
        return;
    if (m_mode == Mode::Undecided) {
        bool gzip = m_hint;
        // Two bytes settle the question and overrule the hint either way; the hint counts only
        // when the first piece is a single byte.
        if (piece.size() >= 2)
            gzip = uchar(piece[0]) == 0x1f && uchar(piece[1]) == 0x8b;
        m_mode = gzip ? Mode::Gzip : Mode::Plain;
        if (gzip)
            m_inflater = std::make_unique<Inflater>(Inflater::Format::gzip, m_max);
    }
    if (m_mode == Mode::Gzip) {
        m_inflater->push(piece, sink);
        return;
    }
    if (qint64(piece.size()) > m_max - m_output)
        tooLarge(m_max);
    // Plain bytes obey the same cap; in gzip mode the Inflater does the counting.
    m_output += qint64(piece.size());
    sink(piece);
}

void GunzipIfNeeded::finish() {
    // Plain data carries no end mark, so there is nothing to check for it.
    if (m_mode == Mode::Gzip)
        m_inflater->finish();
}

}  // namespace vexo
