#include "features/app_session.h"

#include <utility>

namespace vexo {

namespace {
std::function<AppSession *()> &provider() {
    static std::function<AppSession *()> p;
    return p;
}
}  // namespace

AppSession *AppSession::instance() { return provider() ? provider()() : nullptr; }

void AppSession::setProvider(std::function<AppSession *()> p) { provider() = std::move(p); }

bool AppSession::hasProvider() { return bool(provider()); }

}  // namespace vexo
