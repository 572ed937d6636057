#include "ResidentLibraries.h"

#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_LINUX
 #include <dlfcn.h>
 #include <link.h>

 #include <cstring>

void ResidentLibraries::keepX11()
{
    dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NODELETE);
}

void ResidentLibraries::keepAlsaPlugIns()
{
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void*)
    {
        // ALSA's plug-ins live in its own folder, and are loaded by their full path.
        if (info->dlpi_name != nullptr && std::strstr (info->dlpi_name, "/alsa-lib/libasound_module_") != nullptr)
            dlopen (info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);

        return 0;
    }, nullptr);
}
#else
void ResidentLibraries::keepX11() {}
void ResidentLibraries::keepAlsaPlugIns() {}
#endif
