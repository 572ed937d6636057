/*
 * Turns on X11 detectable key auto-repeat for JUCE's display, so a held key repeats without
 * interleaved key releases, and reports whether the server accepted it; elsewhere it reports
 * false.
 */
#include "DetectableAutoRepeat.h"

#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_LINUX
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
 #include <juce_gui_basics/juce_gui_basics.h>

 #include <dlfcn.h>

bool makeKeyRepeatsDetectable()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return false;

    // JUCE loads libX11 itself rather than linking it; the function comes from the same library.
    auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

    if (library == nullptr)
        return false;

    using SetDetectableAutoRepeat = Bool (*) (Display*, Bool, Bool*);
    const auto setDetectable = reinterpret_cast<SetDetectableAutoRepeat> (dlsym (library, "XkbSetDetectableAutoRepeat"));
    auto supported = False;

    if (setDetectable != nullptr)
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        setDetectable (display, True, &supported);
    }

    dlclose (library);
    return supported == True;
}
#else
bool makeKeyRepeatsDetectable()
{
    return false;
}
#endif
