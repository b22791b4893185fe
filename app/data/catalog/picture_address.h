// The picture address of a catalog item ("stream_icon", "cover"). Big providers give every item
// an address of its own, mostly under a handful of folders: an address is kept as UTF-8 behind
// one pointer, its folder in a table shared by all addresses. It reads as the
// std::optional<QString> it stands for.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>

namespace vexo {

class PictureAddress {
public:
    PictureAddress() = default;
    PictureAddress(std::nullopt_t) {}
    PictureAddress(const QString &address);
    PictureAddress(const char *address) : PictureAddress(QString::fromUtf8(address)) {}
    PictureAddress(const std::optional<QString> &address);
    // `utf8` must be valid UTF-8 (the JSON reader checks it).
    static PictureAddress fromUtf8(std::string_view utf8);

    PictureAddress(const PictureAddress &other);
    PictureAddress(PictureAddress &&other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    PictureAddress &operator=(const PictureAddress &other);
    PictureAddress &operator=(PictureAddress &&other) noexcept;
    ~PictureAddress();

    bool has_value() const { return m_block != nullptr; }
    explicit operator bool() const { return m_block != nullptr; }
    // The text; "" when there is none.
    QString value() const;
    QString operator*() const { return value(); }
    QString value_or(const QString &fallback) const { return m_block ? value() : fallback; }
    operator std::optional<QString>() const { return m_block ? std::optional<QString>(value()) : std::nullopt; }

    friend bool operator==(const PictureAddress &a, const PictureAddress &b);
    friend bool operator==(const PictureAddress &a, const std::optional<QString> &b);
    friend bool operator==(const PictureAddress &a, const QString &b);

private:
    char *m_block = nullptr;
};

}  // namespace vexo
