/*
 * Gathers the registration calls of the service modules in one place, so that both hosts start
 * with the same set of service classes. RunHeadless and RunDesktop call RegisterProgramServices
 * before services are loaded or the main window is made. The settings windows are registered
 * separately, and only the desktop start does so.
 */
#include "app/rv_Services.h"

#include "core/sr_Rnd.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseAscii.h"
#include "outputs/sr_DDEServer.h"
#include "portal/sr_PortalServer.h"
#include "outputs/sr_TS.h"
#include "portal/sr_PortalClient.h"
#include "portal/sr_Redirector.h"
#include "sources/sr_NetClientFX.h"
#include "sources/sr_HistoryServer.h"

#ifdef RAVOVAZID_DESKTOP
#include "core/forms/sr_RndForm.h"
#include "history/forms/sr_QBaseAsciiForm.h"
#include "history/forms/sr_QBaseForm.h"
#include "outputs/forms/sr_OutputForms.h"
#include "portal/forms/sr_PortalServerForm.h"
#include "outputs/forms/sr_TSForm.h"
#include "portal/forms/sr_PortalClientForm.h"
#include "portal/forms/sr_RedirectorForm.h"
#include "sources/forms/sr_NetClientForm.h"
#include "sources/forms/sr_HistoryServerForm.h"
#endif

void RegisterProgramServices() {
    RegisterCoreServiceClasses();
    RegisterSourceServiceClasses();
    RegisterHistoryServiceClasses();
    RegisterAsciiServiceClasses();
    RegisterHistoryServerClass();
    RegisterOutputServiceClasses();
    RegisterPortalServerClass();
    RegisterTSServiceClass();
    RegisterPortalClientClass();
    RegisterRedirectorClass();
}

// Empty without RAVOVAZID_DESKTOP, so a headless build needs none of the form headers. A new
// service with a settings window needs a line here as well as in RegisterProgramServices.
void RegisterProgramForms() {
#ifdef RAVOVAZID_DESKTOP
    RegisterCoreServiceForms();
    RegisterSourceServiceForms();
    RegisterHistoryServerForm();
    RegisterHistoryServiceForms();
    RegisterAsciiServiceForms();
    RegisterOutputServiceForms();
    RegisterPortalServerForm();
    RegisterTSServiceForm();
    RegisterPortalClientForm();
    RegisterRedirectorForm();
#endif
}
