#include "app/rv_Services.h"

#include "core/sr_Rnd.h"
#include "sources/sr_NetClientFX.h"

#ifdef RAVOVAZID_DESKTOP
#include "core/forms/sr_RndForm.h"
#include "sources/forms/sr_NetClientForm.h"
#endif

void RegisterProgramServices() {
    RegisterCoreServiceClasses();
    RegisterSourceServiceClasses();
}

void RegisterProgramForms() {
#ifdef RAVOVAZID_DESKTOP
    RegisterCoreServiceForms();
    RegisterSourceServiceForms();
#endif
}
