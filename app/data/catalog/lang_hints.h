// Language hints of titles (dubbed, subtitled, domestic), the user's language preferences and
// the verdict of the two.
#pragma once

#include "core/json_file.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vexo {

// Codes are lower-case two-letter texts, plus "orig" (audio) and "multi" (subtitles).
// Sets keep insertion order and hold each code once.
struct LangInfo {
    QStringList audio;        // "a"
    QStringList audioAbsent;  // "an"
    QStringList subtitles;    // "s"
    bool native = false;      // "n"
    bool fromTracks = false;  // "x"

    bool isEmpty() const { return audio.isEmpty() && audioAbsent.isEmpty() && subtitles.isEmpty() && !native; }
    Json toJson() const;
    static std::optional<LangInfo> fromJson(const Json &json);
    bool operator==(const LangInfo &) const = default;
};

// An optional LangInfo held by pointer, so that the many items with the same hint share one
// record. Converts to and from std::optional<LangInfo>.
class LangHint {
public:
    LangHint() = default;
    LangHint(std::nullopt_t) {}
    LangHint(LangInfo info) : m_info(std::make_shared<const LangInfo>(std::move(info))) {}
    LangHint(const std::optional<LangInfo> &info) {
        if (info)
            m_info = std::make_shared<const LangInfo>(*info);
    }

    bool has_value() const { return bool(m_info); }
    explicit operator bool() const { return bool(m_info); }
    const LangInfo &operator*() const { return *m_info; }
    const LangInfo *operator->() const { return m_info.get(); }
    operator std::optional<LangInfo>() const {
        return m_info ? std::optional<LangInfo>(*m_info) : std::nullopt;
    }
    bool operator==(const LangHint &other) const {
        if (!m_info || !other.m_info)
            return !m_info && !other.m_info;
        return *m_info == *other.m_info;
    }

private:
    std::shared_ptr<const LangInfo> m_info;
};

struct LangPrefs {
    QStringList audioWanted;   // "aw": empty means any
    QStringList audioBlocked;  // "ab"
    QStringList subsRequired;  // "sr": one of them must be present
    bool nativeOk = true;      // "nat"

    bool active() const { return !audioWanted.isEmpty() || !audioBlocked.isEmpty() || !subsRequired.isEmpty(); }
    LangPrefs copyWith(std::optional<QStringList> audioWanted = std::nullopt,
                       std::optional<QStringList> audioBlocked = std::nullopt,
                       std::optional<QStringList> subsRequired = std::nullopt,
                       std::optional<bool> nativeOk = std::nullopt) const;
    Json toJson() const;
    static std::optional<LangPrefs> fromJson(const Json &json);
    bool operator==(const LangPrefs &) const = default;
};

enum class LangMatch { match, unknown, mismatch };

// The hint of an item from its search name and its categories' search names (joined by spaces).
std::optional<LangInfo> langHintFrom(const QString &searchName, const QString &categoryText);
// The hint patterns found in one text, as kLang* bits. The flags of two texts joined by " | "
// are the union of their flags, so a builder can keep them per category text.
inline constexpr unsigned kLangDub = 1, kLangSub = 2, kLangDual = 4, kLangMulti = 8, kLangNative = 16;
inline constexpr unsigned kLangFlagCombinations = 32;
unsigned langHintFlags(const QString &text);
std::optional<LangInfo> langHintFromFlags(unsigned flags);
// The same as one shared record per combination.
LangHint langHintOfFlags(unsigned flags);
// "eng" -> "en", "pt-br" -> "pt", "Turkish" -> "tr"; none for "und", "" and unknown names.
std::optional<QString> normalizeLangCode(const std::optional<QString> &text);
std::optional<QString> normalizeLangCode(const QString &text);
// The hint refined by the languages of the stream's tracks.
LangInfo langFromTracks(const QStringList &audioTracks, const QStringList &subtitleTracks,
                        const std::optional<LangInfo> &hint);
LangMatch evaluateLang(const std::optional<LangInfo> &hint, const LangPrefs &prefs);

}  // namespace vexo
