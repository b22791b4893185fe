// libFuzzer target for the DLNA reply scanners. The first byte picks the reader (SSDP reply,
// device description, DIDL-Lite, whole Browse answer); the rest is the reply. Besides the
// sanitizers' own checks, every answer must keep the shape its callers rely on.
#include "features/media/dlna/dlna_client.h"
#include "features/media/dlna/dlna_markup.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace vexo;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

void checkItems(const QList<DlnaItem> &items) {
    bool seenItem = false;
    for (const DlnaItem &i : items) {
        // Containers come first, and carry neither a resource nor captions.
        if (i.isContainer) {
            require(!seenItem);
            require(!i.url && !i.size && !i.durationMs && i.captionUrls.isEmpty());
        } else {
            seenItem = true;
            require(!i.url || i.url->startsWith(QLatin1String("http")));
            require(!i.title.isEmpty());
        }
        for (const QString &c : i.captionUrls)
            require(c.startsWith(QLatin1String("http")));
        if (i.url)
            if (const auto caption = DlnaClient::miniDlnaCaptionUrl(*i.url))
                require(caption->endsWith(QLatin1String(".srt")));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    try {
        switch (data[0] % 4) {
        case 0:
            if (const auto device = DlnaClient::parseSsdp(text))
                require(!device->location.isEmpty());
            break;
        case 1:
            if (const auto server = DlnaClient::parseDeviceDescription(text, QStringLiteral("http://10.0.0.5:8200/rootDesc.xml")))
                require(!server->controlUrl.isEmpty());
            break;
        case 2:
            checkItems(DlnaClient::parseDidl(text));
            break;
        default:
            if (const auto result = dlna_markup::tagText(text, QStringLiteral("Result")))
                checkItems(DlnaClient::parseDidl(dlna_markup::unescape(*result)));
            break;
        }
    } catch (const DlnaException &e) {
        require(e.code() == QLatin1String("format"));
    }
    return 0;
}
