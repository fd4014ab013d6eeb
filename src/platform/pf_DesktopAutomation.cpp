/*
 * Keeps the process-wide choice of automation object, falling back to a static default while none
 * is installed.
 */
#include "platform/pf_DesktopAutomation.h"

namespace pf {

namespace {
DesktopAutomation g_unavailable;
DesktopAutomation* g_current = nullptr;
}  // namespace

DesktopAutomation& CurrentDesktopAutomation() { return g_current ? *g_current : g_unavailable; }
void SetDesktopAutomation(DesktopAutomation* automation) { g_current = automation; }

}  // namespace pf
