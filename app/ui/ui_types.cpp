/*
 * Gathers the registration functions of the screens and widgets behind one call, so start-up has a
 * single entry point. A flag local to that call makes repeats return at once. The functions may do
 * more than name QML types: registerTransferTypes, for one, also adds page routes.
 */
#include "ui/ui_types.h"

#include "l10n/ui_language.h"
#include "state/nav/app_messenger.h"
#include "state/nav/navigator.h"
#include "state/theme/app_style.h"
#include "player/video_item.h"

namespace vexo {

void registerUiTypes() {
    static bool done = false;
    if (done)
        return;
    // Set before the registrations run, so a nested call would return here too.
    done = true;
    registerAppQmlTypes();
    registerLanguageBinding();
    registerVideoItem();
    registerAccountTypes();
    registerBrowseTypes();
    registerCardTypes();
    registerControls();
    registerDevicesTypes();
    registerDownloadsTypes();
    registerHomeTypes();
    registerMediaTypes();
    registerMessenger();
    registerMovieTypes();
    registerMultiview();
    registerMyListTypes();
    registerNavTypes();
    registerNetworkPlayer();
    registerPlayerScreen();
    registerSeriesTypes();
    registerServerTypes();
    registerSettingsTypes();
    registerShellTypes();
    registerViewerTypes();
    registerDismissal();
    registerHint();
    registerOverlay();
    registerPinTypes();
    registerPlayerSheets();
    registerQr();
    registerSheetTypes();
    registerTransferTypes();
}

}  // namespace vexo
