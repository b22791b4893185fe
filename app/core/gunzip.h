// Streaming gzip decoding for downloads that may or may not be compressed (guides, playlists).
#pragma once

#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vexo {

// Raised for a broken or truncated gzip stream, and for output beyond the size cap.
class GunzipError : public std::exception {
public:
    GunzipError(std::string code, std::string message) : m_code(std::move(code)), m_message(std::move(message)) {}
    const char *what() const noexcept override { return m_message.c_str(); }
    // "gzip" for a damaged stream, "truncated" for one that ends early, "too_large" for the cap.
    const std::string &code() const { return m_code; }

private:
    std::string m_code;
    std::string m_message;
};

// A decompressed guide larger than this is refused, so a small hostile download cannot
// expand without bound.
inline constexpr qint64 kMaxGunzipBytes = qint64(2) << 30;  // 2 GiB

// Streaming inflate of one compressed body, handing on at most `maxOutput` bytes in pieces of
// at most 256 KiB, so a small hostile input never expands in memory. `gzip` takes members
// back to back; `deflate` takes the zlib form and, as some servers send it, raw deflate.
class Inflater {
public:
    enum class Format { gzip, deflate };
    using Sink = std::function<void(std::string_view)>;

    Inflater(Format format, qint64 maxOutput);
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Feeds the next piece; output goes to `sink`, possibly in several calls. Throws GunzipError.
    void push(std::string_view piece, const Sink &sink);
    // The input has ended: throws GunzipError when the stream stopped before its end. An empty
    // input is an empty output.
    void finish();
    qint64 outputBytes() const { return m_output; }

private:
    void start(std::string_view head);
    void inflatePiece(std::string_view piece, const Sink &sink);

    struct Z;
    std::unique_ptr<Z> m_z;
    Format m_format;
    qint64 m_max;
    qint64 m_output = 0;
    std::string m_head;  // the first bytes, until they tell zlib from raw deflate
    bool m_started = false;
    bool m_ended = false;
};

// Decides from the first piece whether a byte stream is gzip (magic 1F 8B; only a first piece
// shorter than two bytes falls back to the hint) and hands on decoded or unchanged bytes.
// Both kinds count against `maxOutput`.
class GunzipIfNeeded {
public:
    using Sink = std::function<void(std::string_view)>;

    explicit GunzipIfNeeded(bool gzipHint, qint64 maxOutput = kMaxGunzipBytes);
    ~GunzipIfNeeded();
    GunzipIfNeeded(const GunzipIfNeeded &) = delete;
    GunzipIfNeeded &operator=(const GunzipIfNeeded &) = delete;

    // Feeds the next piece; output goes to `sink`, possibly in several calls. Throws GunzipError.
    void push(std::string_view piece, const Sink &sink);
    // The input has ended: throws GunzipError when a gzip stream stopped before its end.
    void finish();

    // Known after the first non-empty piece.
    bool isGzip() const { return m_mode == Mode::Gzip; }
    qint64 outputBytes() const { return m_inflater ? m_inflater->outputBytes() : m_output; }

private:
    enum class Mode { Undecided, Plain, Gzip };

    std::unique_ptr<Inflater> m_inflater;
    Mode m_mode = Mode::Undecided;
    bool m_hint;
    qint64 m_max;
    qint64 m_output = 0;
};

}  // namespace vexo
