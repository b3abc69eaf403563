// The module's exports, as a host calls them, and the load/unload steps.
//
// In libtaxparams.so loading runs host::moduleLoad() and unloading
// host::moduleUnload(). Tests that compile the module in (target
// module_inprocess) call both themselves, around the exports.
#pragma once

#include <cstdint>

namespace app {
class Application;
}

#if defined(__i386__)
#define TAXPARAMS_EXPORT extern "C" __attribute__((visibility("default"), regparm(3)))
#else
#define TAXPARAMS_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// DBSync(ignored, host connection handle, ignored)
TAXPARAMS_EXPORT void DBSync(uintptr_t, uintptr_t handle, uintptr_t);
// Ex_F_ParametrosIBS_CBS_IS(ignored, modal flag in the low byte, unused)
TAXPARAMS_EXPORT void Ex_F_ParametrosIBS_CBS_IS(uintptr_t, uintptr_t modal, uintptr_t);
// LibExit(unused, unused, unused)
TAXPARAMS_EXPORT void LibExit(uintptr_t, uintptr_t, uintptr_t);

namespace host {
void moduleLoad();
void moduleUnload();
app::Application* moduleApplication();  // null before load and after unload
}  // namespace host
