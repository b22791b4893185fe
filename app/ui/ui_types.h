// The desktop screens' QML types, page routes and hooks. The start-up registers them once,
// after the application exists and before any QML loads: a registration that ran while the
// library was being loaded would depend on the order of its static initialisers.
#pragma once

namespace vexo {

// All of the below, once; later calls do nothing.
void registerUiTypes();

void registerAccountTypes();
void registerBrowseTypes();
void registerCardTypes();
void registerDevicesTypes();
void registerTransferTypes();
void registerDownloadsTypes();
void registerControls();
void registerHomeTypes();
void registerMediaTypes();
void registerMovieTypes();
void registerMultiview();
void registerMyListTypes();
void registerNetworkPlayer();
void registerPlayerScreen();
void registerSeriesTypes();
void registerServerTypes();
void registerSettingsTypes();
void registerShellTypes();
void registerViewerTypes();
// ui/widgets
void registerDismissal();
void registerHint();
void registerOverlay();
void registerPinTypes();
void registerPlayerSheets();
void registerQr();
void registerSheetTypes();

}  // namespace vexo
