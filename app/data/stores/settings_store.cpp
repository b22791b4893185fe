#include "data/stores/settings_store.h"

#include "core/clock.h"
#include "core/log.h"
#include "data/stores/player_shortcuts.h"
#include "data/stores/subtitle_style.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;


namespace vexo {

namespace {

// The stored names, in the enumerations' order; the first is the fallback.
constexpr std::array<const char *, 3> kThemeNames = {"black", "dark", "light"};
constexpr std::array<const char *, 4> kBackdropNames = {"plain", "grain", "glow", "image"};
constexpr std::array<const char *, 3> kSections = {"live", "movie", "series"};
constexpr std::array<int, 5> kMiniSizes = {25, 33, 40, 50, 66};

constexpr const char *kOmdbFileKey = "omdbKey";

template <size_t N>
int indexOfName(const std::array<const char *, N> &names, const Json *value) {
    if (!value || !value->is_string())
        return 0;
    const std::string &s = value->get_ref<const std::string &>();
    for (size_t i = 0; i < N; ++i)
        if (s == names[i])
            return int(i);
    return 0;
}

const Json *find(const Json &map, const std::string &key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

std::string str(const QString &s) { return s.toStdString(); }

// Consent times: UTC, milliseconds, "Z" (the clock has no finer digits to add).
QString isoUtcNow() {
    return QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), Qt::UTC).toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) +
           u'Z';
}

QCoro::Task<> writeOmdbKey(SecureStore secure, QString key) {
    const SecureStoreWrite error = key.isEmpty() ? co_await secure.remove(QString::fromLatin1(SettingsStore::kOmdbSecureKey))
                                                 : co_await secure.write(QString::fromLatin1(SettingsStore::kOmdbSecureKey), key);
    if (error)
        logLine(u"settings"_s, u"storing the OMDb key in the secure store failed (%1)"_s.arg(error->code));
}

}  // namespace

QString appBackdropName(AppBackdrop backdrop) { return QString::fromLatin1(kBackdropNames[size_t(backdrop)]); }
QString appBackdropText(AppBackdrop backdrop) { return u"AppBackdrop."_s + appBackdropName(backdrop); }

QString usageAnalyticsAskText(UsageAnalyticsAsk ask) {
    switch (ask) {
    case UsageAnalyticsAsk::none:
        return u"UsageAnalyticsAsk.none"_s;
    case UsageAnalyticsAsk::firstRun:
        return u"UsageAnalyticsAsk.firstRun"_s;
    case UsageAnalyticsAsk::dialog:
        return u"UsageAnalyticsAsk.dialog"_s;
    }
    return {};
}

// ---- BackdropFrame

BackdropFrame::BackdropFrame(double x, double y, double zoom, std::optional<double> dim)
    : m_x(x), m_y(y), m_zoom(zoom), m_dim(dim) {}

BackdropFrame BackdropFrame::copyWith(const Changes &c) const {
    auto clampOr = [](double v, double lo, double hi, double nanValue) {
        return v == v ? std::clamp(v, lo, hi) : nanValue;
    };
    BackdropFrame f = *this;
    f.m_x = clampOr(c.x.value_or(m_x), -1, 1, 0);
    f.m_y = clampOr(c.y.value_or(m_y), -1, 1, 0);
    f.m_zoom = clampOr(c.zoom.value_or(m_zoom), 1, 4, 1);
    if (c.dim)
        f.m_dim = c.dim;
    return f;
}

size_t qHash(const BackdropFrame &f, size_t seed) {
    return qHashMulti(seed, f.x(), f.y(), f.zoom(), f.dim().has_value(), f.dim().value_or(0));
}

// ---- SettingsStore

SettingsStore::SettingsStore(QString path, SecureStore secure, QObject *parent)
    : QObject(parent), m_file(std::move(path), kDebounceMs), m_secure(std::move(secure)) {}

SettingsStore::~SettingsStore() = default;

QCoro::Task<> SettingsStore::load() {
    QPointer<SettingsStore> self(this);
    co_await m_file.load();
    if (!self)
        co_return;
    Json &map = m_file.map();
    m_firstRun = map.empty();
    setThemeNotifier(readTheme());
    setBackdropNotifier(readBackdrop());

    const SecureStore secure = m_secure;
    const SecureStoreRead r = co_await secure.read(QString::fromLatin1(kOmdbSecureKey));
    if (!self)
        co_return;
    Json &current = m_file.map();
    const Json *inFile = find(current, kOmdbFileKey);
    const std::optional<QString> fileKey =
        inFile && inFile->is_string() ? std::optional(QString::fromStdString(inFile->get<std::string>())) : std::nullopt;
    if (!r.ok()) {
        logLine(u"settings"_s, u"the OMDb key cannot be read from the secure store (%1)"_s.arg(r.error->code));
        // Leave a key from an older settings file where it is until the store answers.
        if (fileKey)
            m_omdbKey = fileKey->trimmed();
        co_return;
    }
    m_omdbKey = r.value.value_or(QString());
    if (inFile) {
        // An older settings file kept the key in the clear: move it into the secure store.
        if (!r.value && fileKey && !fileKey->trimmed().isEmpty()) {
            m_omdbKey = fileKey->trimmed();
            const SecureStoreWrite error = co_await secure.write(QString::fromLatin1(kOmdbSecureKey), m_omdbKey);
            if (!self)
                co_return;
            if (error) {
                logLine(u"settings"_s, u"moving the OMDb key into the secure store failed (%1)"_s.arg(error->code));
                co_return;
            }
        }
        m_file.map().erase(kOmdbFileKey);
        m_file.save();
    }
}

QCoro::Task<> SettingsStore::flush() { return m_file.flush(); }

// ---- storage primitives

void SettingsStore::set(const char *key, Json value) { set(std::string(key), std::move(value)); }

void SettingsStore::set(const std::string &key, Json value) {
    m_file.map()[key] = std::move(value);
    m_file.save();
    Q_EMIT changed();
}

bool SettingsStore::getBool(const char *key, bool fallback) const {
    const Json *v = find(m_file.map(), key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Only a number written as an integer; huge unsigned values are brought into range.
std::optional<qint64> SettingsStore::getInt(const std::string &key) const {
    const Json *v = find(m_file.map(), key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    if (v->is_number_unsigned())
        return qint64(std::min<quint64>(v->get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    return v->get<qint64>();
}

std::optional<double> SettingsStore::getNum(const char *key) const {
    const Json *v = find(m_file.map(), key);
    if (!v || !v->is_number())
        return std::nullopt;
    const double d = v->get<double>();
    return d == d ? std::optional(d) : std::nullopt;
}

std::optional<QString> SettingsStore::getText(const char *key) const {
    const Json *v = find(m_file.map(), key);
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

void SettingsStore::setOptionalText(const char *key, const std::optional<QString> &value) {
    set(key, value ? Json(str(*value)) : Json(nullptr));
}

// ---- theme and backdrop

AppThemeVariant SettingsStore::readTheme() const {
    return AppThemeVariant(indexOfName(kThemeNames, find(m_file.map(), "theme")));
}

AppBackdrop SettingsStore::readBackdrop() const {
    return AppBackdrop(indexOfName(kBackdropNames, find(m_file.map(), "backdrop")));
}

void SettingsStore::setThemeNotifier(AppThemeVariant v) {
    const bool changedValue = !m_theme || *m_theme != v;
    m_theme = v;
    if (changedValue)
        Q_EMIT themeVariantChanged();
}

void SettingsStore::setBackdropNotifier(AppBackdrop b) {
    const bool changedValue = !m_backdrop || *m_backdrop != b;
    m_backdrop = b;
    if (changedValue)
        Q_EMIT backdropChanged();
}

AppThemeVariant SettingsStore::themeVariant() {
    if (!m_theme)
        m_theme = readTheme();
    return *m_theme;
}

int SettingsStore::themeVariantIndex() { return int(themeVariant()); }

void SettingsStore::setThemeVariant(AppThemeVariant variant) {
    const int i = std::clamp(int(variant), 0, int(kThemeNames.size()) - 1);
    const char *name = kThemeNames[size_t(i)];
    const Json *stored = find(m_file.map(), "theme");
    if (themeVariant() == variant && stored && stored->is_string() && stored->get_ref<const std::string &>() == name)
        return;
    setThemeNotifier(variant);
    set("theme", name);
}

AppBackdrop SettingsStore::backdrop() {
    if (!m_backdrop)
        m_backdrop = readBackdrop();
    return *m_backdrop;
}

int SettingsStore::backdropIndex() { return int(backdrop()); }

void SettingsStore::setBackdrop(AppBackdrop value) {
    const char *name = kBackdropNames[size_t(value)];
    const Json *stored = find(m_file.map(), "backdrop");
    if (backdrop() == value && stored && stored->is_string() && stored->get_ref<const std::string &>() == name)
        return;
    setBackdropNotifier(value);
    set("backdrop", name);
}

std::optional<QString> SettingsStore::backdropImage() const { return getText("backdropImage"); }
void SettingsStore::setBackdropImage(std::optional<QString> path) { setOptionalText("backdropImage", path); }

BackdropFrame SettingsStore::backdropFrame() const {
    const double x = std::clamp(getNum("bdX").value_or(0), -1.0, 1.0);
    const double y = std::clamp(getNum("bdY").value_or(0), -1.0, 1.0);
    const double zoom = std::clamp(getNum("bdZoom").value_or(1), 1.0, 4.0);
    const double dim = getNum("bdDim").value_or(-1);
    return BackdropFrame(x, y, zoom, dim < 0 ? std::nullopt : std::optional(std::clamp(dim, 0.2, 0.9)));
}

void SettingsStore::setBackdropFrame(const BackdropFrame &frame) {
    Json &map = m_file.map();
    map["bdX"] = double(frame.x());
    map["bdY"] = double(frame.y());
    map["bdZoom"] = double(frame.zoom());
    map["bdDim"] = double(frame.dim().value_or(-1.0));
    m_file.save();
    Q_EMIT changed();
}

// ---- simple switches

std::optional<QString> SettingsStore::lastProfileId() const { return getText("lastProfile"); }
void SettingsStore::setLastProfileId(std::optional<QString> id) { setOptionalText("lastProfile", id); }

bool SettingsStore::showAdult() const { return getBool("showAdult", false); }
void SettingsStore::setShowAdult(bool on) { set("showAdult", on); }
bool SettingsStore::adultPinSet() const { return getBool("adultPinSet", false); }
void SettingsStore::setAdultPinSet(bool on) { set("adultPinSet", on); }
bool SettingsStore::adultPinAtLaunch() const { return getBool("adultPinAtLaunch", false); }
void SettingsStore::setAdultPinAtLaunch(bool on) { set("adultPinAtLaunch", on); }
bool SettingsStore::hideAdultWatched() const { return getBool("hideAdultWatched", true); }
void SettingsStore::setHideAdultWatched(bool on) { set("hideAdultWatched", on); }

bool SettingsStore::autoRefreshOnOpen() const { return getBool("autoRefresh", true); }
void SettingsStore::setAutoRefreshOnOpen(bool on) { set("autoRefresh", on); }
bool SettingsStore::mergeChannels() const { return getBool("mergeChannels", true); }
void SettingsStore::setMergeChannels(bool on) { set("mergeChannels", on); }
bool SettingsStore::syncHistory() const { return getBool("syncHistory", true); }
void SettingsStore::setSyncHistory(bool on) { set("syncHistory", on); }
bool SettingsStore::recordHistory() const { return getBool("recordHistory", true); }
void SettingsStore::setRecordHistory(bool on) { set("recordHistory", on); }
bool SettingsStore::showPosterTitles() const { return getBool("showTitles", false); }
void SettingsStore::setShowPosterTitles(bool on) { set("showTitles", on); }
bool SettingsStore::focusSearchOnOpen() const { return getBool("focusSearch", true); }
void SettingsStore::setFocusSearchOnOpen(bool on) { set("focusSearch", on); }
bool SettingsStore::sidebarOpen() const { return getBool("sidebarOpen", true); }
void SettingsStore::setSidebarOpen(bool on) { set("sidebarOpen", on); }
int SettingsStore::gridColumns() const { return int(std::clamp<qint64>(getInt("gridCols").value_or(0), INT_MIN, INT_MAX)); }
void SettingsStore::setGridColumns(int columns) { set("gridCols", columns); }

int SettingsStore::sortFor(const QString &section) const {
    const qint64 fallback = section == QLatin1String("live") ? 0 : 3;
    return int(std::clamp<qint64>(getInt("sort_" + str(section)).value_or(fallback), 0, 4));
}
void SettingsStore::setSort(const QString &section, int sortMode) { set("sort_" + str(section), sortMode); }

int SettingsStore::matchFilter(const QString &section) const {
    if (const auto v = getInt("matchFilter_" + str(section)))
        return int(std::clamp<qint64>(*v, 0, 2));
    const Json *old = find(m_file.map(), "onlyMatch_" + str(section));
    return old && old->is_boolean() && old->get<bool>() ? 1 : 0;
}
void SettingsStore::setMatchFilter(const QString &section, int filter) {
    set("matchFilter_" + str(section), std::clamp(filter, 0, 2));
}

std::optional<QString> SettingsStore::homeRecentSection() const {
    const std::optional<QString> v = getText("homeRecent");
    if (v)
        for (const char *s : kSections)
            if (*v == QLatin1String(s))
                return v;
    return std::nullopt;
}
void SettingsStore::setHomeRecentSection(std::optional<QString> section) {
    for (const char *s : kSections)
        if (section && *section == QLatin1String(s))
            return set("homeRecent", s);
    set("homeRecent", nullptr);
}

bool SettingsStore::tvRecentAll(const QString &section) const {
    const Json *v = find(m_file.map(), "tvRecentAll." + str(section));
    return v && v->is_boolean() && v->get<bool>();
}
void SettingsStore::setTvRecentAll(const QString &section, bool on) { set("tvRecentAll." + str(section), on); }

// ---- player

double SettingsStore::playerVolume() const { return std::clamp(getNum("playerVolume").value_or(100), 1.0, 100.0); }
void SettingsStore::setPlayerVolume(double volume) {
    if (!(volume > 0))
        return;
    set("playerVolume", double(std::clamp(volume, 1.0, 100.0)));
}

SubtitleStyle SettingsStore::subtitleStyle() const {
    const Json *v = find(m_file.map(), "subtitleStyle");
    if (v && v->is_object())
        return SubtitleStyle::fromJson(*v);
    return SubtitleStyle::fromJson(Json::object(), getNum("subScale"));
}
void SettingsStore::setSubtitleStyle(const SubtitleStyle &style) { set("subtitleStyle", style.toJson()); }
double SettingsStore::subtitleScale() const { return subtitleStyle().scale(); }
SubtitleStyle SettingsStore::setSubtitleScale(double scale) {
    const SubtitleStyle style = subtitleStyle().copyWith({.scale = scale});
    setSubtitleStyle(style);
    return style;
}

QString SettingsStore::subtitleEncoding() const { return getText("subEncoding").value_or(u"auto"_s); }
void SettingsStore::setSubtitleEncoding(const QString &encoding) { set("subEncoding", str(encoding)); }
bool SettingsStore::autoOnlineSubtitles() const { return getBool("autoOnlineSubs", true); }
void SettingsStore::setAutoOnlineSubtitles(bool on) { set("autoOnlineSubs", on); }
QString SettingsStore::onlineSubtitleSource() const { return getText("onlineSubSource").value_or(u"all"_s); }
void SettingsStore::setOnlineSubtitleSource(const QString &source) { set("onlineSubSource", str(source)); }

PlayerShortcuts SettingsStore::playerShortcuts() const {
    const Json *v = find(m_file.map(), "playerShortcuts");
    return v && v->is_object() ? PlayerShortcuts::fromJson(*v) : PlayerShortcuts::defaults();
}
void SettingsStore::setPlayerShortcuts(const PlayerShortcuts &shortcuts) { set("playerShortcuts", shortcuts.toJson()); }

Json SettingsStore::langPrefsJson() const {
    const Json *v = find(m_file.map(), "langPrefs");
    return v && v->is_object() ? *v : Json::object();
}
void SettingsStore::setLangPrefsJson(const Json &prefs) { set("langPrefs", prefs.is_object() ? prefs : Json::object()); }

bool SettingsStore::autoPlayNext() const { return getBool("autoPlayNext", true); }
void SettingsStore::setAutoPlayNext(bool on) { set("autoPlayNext", on); }
bool SettingsStore::backgroundAudio() const { return getBool("bgAudio", true); }
bool SettingsStore::autoPip() const { return getBool("autoPip", true); }

// ---- multiview

// A count from another device or an old file outside 2..4 reads as 2.
int SettingsStore::multiviewCount() const {
    const qint64 v = getInt("mvCount").value_or(2);
    return v >= 2 && v <= 4 ? int(v) : 2;
}
void SettingsStore::setMultiviewCount(int count) { set("mvCount", count); }
bool SettingsStore::multiviewSetupDone() const { return getBool("mvSetupDone", false); }
void SettingsStore::setMultiviewSetupDone(bool) { set("mvSetupDone", true); }

int SettingsStore::multiviewLayout(int count) const {
    return int(std::clamp<qint64>(getInt("mvLayout" + std::to_string(count)).value_or(0), INT_MIN, INT_MAX));
}
void SettingsStore::setMultiviewLayout(int count, int layout) { set("mvLayout" + std::to_string(count), layout); }

std::optional<int> SettingsStore::multiviewLayoutPortrait(int count) const {
    const qint64 v = getInt("mvLayoutP" + std::to_string(count)).value_or(-1);
    if (v < 0)
        return std::nullopt;
    return int(std::min<qint64>(v, INT_MAX));
}
void SettingsStore::setMultiviewLayoutPortrait(int count, std::optional<int> layout) {
    set("mvLayoutP" + std::to_string(count), layout ? Json(*layout) : Json(nullptr));
}

namespace {
std::string ratioKey(int count, const QString &layoutName, int which) {
    const char *prefix = which == 1 ? "mvRatio2" : which == 2 ? "mvRatioT" : "mvRatio";
    return prefix + std::to_string(count) + "_" + layoutName.toStdString();
}
}  // namespace

std::optional<double> SettingsStore::multiviewRatio(int count, const QString &layoutName, int which) const {
    const qint64 v = getInt(ratioKey(count, layoutName, which)).value_or(0);
    if (v < 1)
        return std::nullopt;
    return double(v) / 1000.0;
}
void SettingsStore::setMultiviewRatio(int count, const QString &layoutName, double ratio, int which) {
    if (!std::isfinite(ratio))
        return;
    set(ratioKey(count, layoutName, which), qint64(std::llround(ratio * 1000.0)));
}

// ---- services

void SettingsStore::setOmdbKey(const QString &key) {
    m_omdbKey = key.trimmed();
    storeOmdbKey(m_omdbKey);
    Q_EMIT changed();
}

void SettingsStore::storeOmdbKey(QString key) { writeOmdbKey(m_secure, std::move(key)); }

bool SettingsStore::homeMediaPostersAuto() const { return getBool("postersAuto", true); }
void SettingsStore::setHomeMediaPostersAuto(bool on) { set("postersAuto", on); }
bool SettingsStore::homeMediaGrid() const { return getBool("mediaGrid", true); }
void SettingsStore::setHomeMediaGrid(bool on) { set("mediaGrid", on); }
bool SettingsStore::showHiddenFiles() const { return getBool("showHidden", false); }
void SettingsStore::setShowHiddenFiles(bool on) { set("showHidden", on); }

// ---- consent and reporting

bool SettingsStore::usageAnalytics() const { return getBool("usageAnalytics", false); }
void SettingsStore::setUsageAnalytics(bool allowed) { setUsageAnalytics(allowed, u"settings"_s); }
void SettingsStore::setUsageAnalytics(bool allowed, const QString &via) {
    if (allowed) {
        Json record = Json::object();
        record["version"] = kConsentVersion;
        record["at"] = str(isoUtcNow());
        record["via"] = str(via);
        m_file.map()["usageAnalyticsConsent"] = std::move(record);
    }
    set("usageAnalytics", allowed);
}
bool SettingsStore::usageAnalyticsChosen() const {
    const Json *v = find(m_file.map(), "usageAnalytics");
    return v && v->is_boolean();
}
UsageAnalyticsAsk SettingsStore::usageAnalyticsAsk() const {
    if (usageAnalyticsChosen())
        return UsageAnalyticsAsk::none;
    return m_firstRun ? UsageAnalyticsAsk::firstRun : UsageAnalyticsAsk::dialog;
}
bool SettingsStore::crashReporting() const { return getBool("crashReporting", true); }
void SettingsStore::setCrashReporting(bool on) { set("crashReporting", on); }

std::optional<qint64> SettingsStore::offlineTermsAcceptedAt() const {
    const qint64 v = getInt("offlineTermsAt").value_or(0);
    return v < 1 ? std::nullopt : std::optional(v);
}
void SettingsStore::setOfflineTermsAcceptedAt(qint64 msSinceEpoch) { set("offlineTermsAt", msSinceEpoch); }

// ---- TV

bool SettingsStore::autostartOnBoot() const { return getBool("autostartOnBoot", false); }
void SettingsStore::setAutostartOnBoot(bool on) { set("autostartOnBoot", on); }
bool SettingsStore::tvMiniPlayer() const { return getBool("tvMini", true); }
void SettingsStore::setTvMiniPlayer(bool on) { set("tvMini", on); }

int SettingsStore::tvMiniSize() const {
    const double v = getNum("tvMiniSize").value_or(33);
    const double t = std::trunc(v);
    for (int s : kMiniSizes)
        if (t == s)
            return s;
    return 33;
}
void SettingsStore::setTvMiniSize(int percent) { set("tvMiniSize", percent); }

bool SettingsStore::tvTimeShift() const { return getBool("tvTimeShift", true); }
void SettingsStore::setTvTimeShift(bool on) { set("tvTimeShift", on); }
bool SettingsStore::tvLiveCatchUpConfirm() const { return getBool("tvLiveCatchUpAsk", true); }
void SettingsStore::setTvLiveCatchUpConfirm(bool on) { set("tvLiveCatchUpAsk", on); }

int SettingsStore::tvBufferSeconds() const {
    const double v = std::trunc(getNum("tvBufferSeconds").value_or(120));
    return int(std::clamp(v, 1.0, 120.0));
}
void SettingsStore::setTvBufferSeconds(int seconds) { set("tvBufferSeconds", seconds); }

std::optional<QString> SettingsStore::tvRecordTarget() const { return getText("tvRecordTarget"); }
void SettingsStore::setTvRecordTarget(std::optional<QString> id) { setOptionalText("tvRecordTarget", id); }
std::optional<QString> SettingsStore::tvDownloadTarget() const { return getText("tvDownloadTarget"); }
void SettingsStore::setTvDownloadTarget(std::optional<QString> id) { setOptionalText("tvDownloadTarget", id); }

QStringList SettingsStore::tvDiskWarned() const {
    QStringList out;
    const Json *v = find(m_file.map(), "tvDiskWarned");
    if (!v || !v->is_array())
        return out;
    for (const Json &item : *v)
        out << QString::fromStdString(item.is_string() ? item.get<std::string>()
                                                       : item.dump(-1, ' ', false, Json::error_handler_t::replace));
    return out;
}

void SettingsStore::tvDiskWarn(const QString &diskId) {
    QStringList ids = tvDiskWarned();
    if (ids.contains(diskId))
        return;
    if (ids.size() > 19)
        ids = ids.mid(ids.size() - 19);
    ids << diskId;
    Json list = Json::array();
    for (const QString &id : ids)
        list.push_back(str(id));
    set("tvDiskWarned", std::move(list));
}

std::optional<Json> SettingsStore::tvDiskFormatting() const {
    const Json *v = find(m_file.map(), "tvDiskFormatting");
    if (!v || !v->is_object())
        return std::nullopt;
    return *v;
}
void SettingsStore::setTvDiskFormatting(std::optional<Json> request) {
    set("tvDiskFormatting", request && request->is_object() ? *request : Json(nullptr));
}

// ---- whole-store operations

void SettingsStore::setAll(const Json &values) {
    if (!values.is_object() || values.empty())
        return;
    Json &map = m_file.map();
    bool stored = false;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() == kOmdbFileKey) {
            // The secret never lands in the file, whoever sends it.
            if (it.value().is_string()) {
                m_omdbKey = QString::fromStdString(it.value().get<std::string>()).trimmed();
                storeOmdbKey(m_omdbKey);
                stored = true;
            }
            continue;
        }
        map[it.key()] = it.value();
        stored = true;
    }
    if (!stored)
        return;
    setThemeNotifier(readTheme());
    setBackdropNotifier(readBackdrop());
    m_file.save();
    Q_EMIT changed();
}

Json SettingsStore::rawValues() const { return m_file.map(); }

}  // namespace vexo
