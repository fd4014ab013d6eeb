/*
 * Holds the single watchdog state and the single server pointer that workers and clients share.
 */
#include "portal/sr_PortalShared.h"

namespace {
TPortalServerApi* g_server = nullptr;
}

TGlobalWatch& GlobalWatch() {
    static TGlobalWatch watch;
    return watch;
}

TPortalServerApi* PortalServerApi() { return g_server; }
void SetPortalServerApi(TPortalServerApi* server) { g_server = server; }
