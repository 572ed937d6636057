/*
 * Hosts a VST3 bundle in-process for tests. The constructor dlopens the Linux module, calls
 * ModuleEntry and looks in the factory for an audio-effect class. It then makes and initialises
 * the component and its edit controller, connects their connection points and gives the controller
 * a component handler. The host's own objects (application, handler, run loop, frame) are
 * HostObject instances owned by Plugin; their reference counting does nothing, because they live
 * as long as the host. openEditor creates the controller's X11 view, gives it the frame (which
 * offers the run loop) and attaches it, and runMainLoopOnce turns that loop. A failing constructor
 * step records its reason in error and skips the rest; the destructor undoes construction in
 * reverse.
 */
#include "Vst3PluginHost.h"

#include "support/HostMainLoop.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include <dlfcn.h>
#include <poll.h>

namespace warble::test
{
    using namespace Steinberg;

    namespace
    {
        // TUID is a 16-byte array that decays to a pointer here, so the bytes must be compared; ==
        // would only compare addresses.
        bool sameIid (const TUID a, const TUID b)
        {
            return std::memcmp (a, b, sizeof (TUID)) == 0;
        }

        /** One of the host's objects, which live as long as the host: their reference counts only
            say so. It answers for its interface and FUnknown, and for others it names itself. */
        template <typename Interface>
        struct HostObject : Interface
        {
            explicit HostObject (const TUID& iid) : interfaceIid (iid) {}
            virtual ~HostObject() = default;

            // Answers with this object for its own interface or FUnknown, and otherwise with
            // whatever queryOther gives. object is written in every case, and is null when nothing
            // matches.
            tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
            {
                *object = sameIid (iid, interfaceIid) || sameIid (iid, FUnknown_iid) ? static_cast<Interface*> (this)
                                                                                     : queryOther (iid);
                return *object != nullptr ? kResultOk : kNoInterface;
            }

            // Both always report 1 and delete nothing, because Plugin owns these objects by value
            // or through unique_ptr.
            uint32 PLUGIN_API addRef() override   { return 1; }
            uint32 PLUGIN_API release() override  { return 1; }

            virtual void* queryOther (const TUID)  { return nullptr; }

            // Refers to the IID the constructor was given. Every constructor here passes one of
            // the SDK's IID constants, so the reference stays valid.
            const TUID& interfaceIid;
        };

        struct HostApplication final : HostObject<Vst::IHostApplication>
        {
            HostApplication() : HostObject (Vst::IHostApplication_iid) {}

            tresult PLUGIN_API getName (Vst::String128 name) override
            {
                // The copy includes the literal's terminating zero, so the name arrives
                // null-terminated within the 128 characters of String128.
                const char16_t text[] = u"Warble test host";
                std::copy (std::begin (text), std::end (text), name);
                return kResultOk;
            }

            // This host makes no objects for the plug-in. object is cleared so the caller never
            // reads a stale pointer.
            tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
            {
                *object = nullptr;
                return kNotImplemented;
            }
        };

        /** Takes the editor's edits as a host does, with nothing to record them in. */
        struct ComponentHandler final : HostObject<Vst::IComponentHandler>
        {
            ComponentHandler() : HostObject (Vst::IComponentHandler_iid) {}

            tresult PLUGIN_API beginEdit (Vst::ParamID) override                     { return kResultOk; }
            tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override  { return kResultOk; }
            tresult PLUGIN_API endEdit (Vst::ParamID) override                       { return kResultOk; }
            tresult PLUGIN_API restartComponent (int32) override                     { return kResultOk; }
        };

        /** Linux's run loop: the editor's file descriptors and timers, served by the host's main
            loop. */
        struct RunLoop final : HostObject<Linux::IRunLoop>
        {
            RunLoop() : HostObject (Linux::IRunLoop_iid) {}

            // Each registration takes one reference on the handler and records the descriptor
            // under it. A handler registered for three descriptors therefore holds three
            // references until it is unregistered. The callback ignores the poll events and only
            // tells the handler its descriptor is ready.
            tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
            {
                handler->addRef();
                descriptorsOf[handler].push_back (fd);
                mainLoop.watch (fd, POLLIN, [handler, fd] (short) { handler->onFDIsSet (fd); });
                return kResultOk;
            }

            // Stops watching every descriptor recorded for the handler and drops one reference per
            // descriptor, which balances registerEventHandler. A handler never registered yields
            // kInvalidArgument.
            tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
            {
                const auto it = descriptorsOf.find (handler);

                if (it == descriptorsOf.end())
                    return kInvalidArgument;

                for (const auto fd : it->second)
                {
                    mainLoop.stopWatching (fd);
                    handler->release();
                }

                descriptorsOf.erase (it);
                return kResultOk;
            }

            // The handler's pointer doubles as its timer key in the main loop, so the same handler
            // always maps to the same key. The reference taken here is dropped in unregisterTimer.
            tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
            {
                handler->addRef();
                mainLoop.startTimer (keyOf (handler), std::chrono::milliseconds (milliseconds), [handler] { handler->onTimer(); });
                return kResultOk;
            }

            tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
            {
                // When the main loop has no timer under this key, the call fails and nothing is
                // released.
                if (! mainLoop.stopTimer (keyOf (handler)))
                    return kInvalidArgument;

                handler->release();
                return kResultOk;
            }

            static HostMainLoop::TimerKey keyOf (Linux::ITimerHandler* handler)
            {
                return reinterpret_cast<HostMainLoop::TimerKey> (handler);
            }

            // Serves both the descriptors and the timers; Vst3PluginHost::runMainLoopOnce turns
            // it.
            HostMainLoop mainLoop;
            // For each handler, the descriptors it registered, so all of them can be stopped
            // together when it unregisters.
            std::map<Linux::IEventHandler*, std::vector<Linux::FileDescriptor>> descriptorsOf;
        };

        /** The host's side of the editor: it takes any size the editor asks for, and offers the
            run loop. */
        struct PlugFrame final : HostObject<IPlugFrame>
        {
            PlugFrame (RunLoop& loop, std::vector<std::pair<int, int>>& requests)
                : HostObject (IPlugFrame_iid), runLoop (loop), resizeRequests (requests) {}

            // Each request is recorded for the tests, then granted by passing the same rectangle
            // to the view's onSize, whose result is returned.
            tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
            {
                resizeRequests.emplace_back (newSize->getWidth(), newSize->getHeight());
                return view->onSize (newSize);
            }

            // An editor finds the host's run loop by querying the frame for IRunLoop; any other
            // unknown IID gets null.
            void* queryOther (const TUID iid) override
            {
                return sameIid (iid, Linux::IRunLoop_iid) ? static_cast<Linux::IRunLoop*> (&runLoop) : nullptr;
            }

            RunLoop& runLoop;
            std::vector<std::pair<int, int>>& resizeRequests;
        };
    }

    // Each interface pointer stays null until its step succeeds, so the destructor and closeEditor
    // can tell what exists. The host objects handed to the plug-in live here, beside those
    // pointers.
    struct Vst3PluginHost::Plugin
    {
        void* library = nullptr;
        bool (*moduleExit)() = nullptr;
        IPluginFactory* factory = nullptr;
        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
        Vst::IConnectionPoint* componentConnection = nullptr;
        Vst::IConnectionPoint* controllerConnection = nullptr;
        IPlugView* view = nullptr;

        HostApplication application;
        ComponentHandler handler;
        RunLoop runLoop;
        // Made in the host's constructor, because it needs the host's resizeRequests vector.
        std::unique_ptr<PlugFrame> frame;
    };

    namespace
    {
        // Null for a null object or for any query that does not return kResultOk.
        template <typename Interface>
        Interface* queryInterfaceOf (FUnknown* object, const TUID iid)
        {
            void* result = nullptr;
            return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
        }

        // Releases once and clears the pointer, so a second call on the same pointer does nothing.
        template <typename Interface>
        void releaseAndClear (Interface*& object)
        {
            if (object != nullptr)
                object->release();

            object = nullptr;
        }
    }

    Vst3PluginHost::Vst3PluginHost (const std::string& bundlePath)
        : plugin (std::make_unique<Plugin>())
    {
        auto& p = *plugin;
        // Made before any step that can fail, so the editor functions can rely on it even after a
        // failed load.
        p.frame = std::make_unique<PlugFrame> (p.runLoop, resizeRequests);

        // Only the x86_64 Linux binary inside the bundle is loaded. RTLD_NOW resolves all its
        // symbols at once, so a missing one fails here rather than in the middle of a call.
        const auto library = bundlePath + "/Contents/x86_64-linux/Warble.so";
        p.library = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (p.library == nullptr)
        {
            error = "dlopen failed: " + std::string (dlerror());
            return;
        }

        const auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (p.library, "ModuleEntry"));
        const auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (p.library, "GetPluginFactory"));
        p.moduleExit = reinterpret_cast<bool (*)()> (dlsym (p.library, "ModuleExit"));

        // moduleExit is cleared on this path, so the destructor calls ModuleExit only after a
        // ModuleEntry that succeeded.
        if (moduleEntry == nullptr || getFactory == nullptr || p.moduleExit == nullptr || ! moduleEntry (p.library))
        {
            error = "not a VST3 module: " + library;
            p.moduleExit = nullptr;
            return;
        }

        p.factory = getFactory();

        // Walks every class the factory lists and asks each one in the audio effect category for
        // IComponent.
        for (int32 index = 0; p.factory != nullptr && index < p.factory->countClasses(); ++index)
        {
            PClassInfo info {};

            if (p.factory->getClassInfo (index, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                p.factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&p.component));
        }

        // Construction stops here with the reason in error; the destructor still releases whatever
        // was made.
        if (p.component == nullptr || p.component->initialize (&p.application) != kResultOk)
        {
            error = "the factory made no component";
            return;
        }

        TUID controllerId {};

        // The controller's class ID comes from the component. The conditions are evaluated in
        // order, so each step runs only if the ones before it succeeded.
        if (p.component->getControllerClassId (controllerId) != kResultOk
            || p.factory->createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&p.controller)) != kResultOk
            || p.controller == nullptr
            || p.controller->initialize (&p.application) != kResultOk)
        {
            error = "the factory made no controller";
            return;
        }

        // Component and controller talk through their connection points, as hosts connect them.
        p.componentConnection = queryInterfaceOf<Vst::IConnectionPoint> (p.component, Vst::IConnectionPoint_iid);
        p.controllerConnection = queryInterfaceOf<Vst::IConnectionPoint> (p.controller, Vst::IConnectionPoint_iid);

        // Both sides must offer IConnectionPoint to be connected. Whichever pointers were obtained
        // are still released in the destructor.
        if (p.componentConnection != nullptr && p.controllerConnection != nullptr)
        {
            p.componentConnection->connect (p.controllerConnection);
            p.controllerConnection->connect (p.componentConnection);
        }

        // Edits made in the editor go to the ComponentHandler, which accepts them all.
        p.controller->setComponentHandler (&p.handler);
    }

    Vst3PluginHost::~Vst3PluginHost()
    {
        auto& p = *plugin;
        // The editor goes first, since its view comes from the controller that is released below.
        closeEditor();

        if (p.componentConnection != nullptr && p.controllerConnection != nullptr)
        {
            p.componentConnection->disconnect (p.controllerConnection);
            p.controllerConnection->disconnect (p.componentConnection);
        }

        releaseAndClear (p.componentConnection);
        releaseAndClear (p.controllerConnection);

        if (p.controller != nullptr)
        {
            // The handler is detached before terminate, so the controller keeps no pointer into
            // the host after this point.
            p.controller->setComponentHandler (nullptr);
            p.controller->terminate();
        }

        releaseAndClear (p.controller);

        if (p.component != nullptr)
            p.component->terminate();

        releaseAndClear (p.component);
        releaseAndClear (p.factory);

        // Balances the ModuleEntry call before the library is unloaded.
        if (p.moduleExit != nullptr)
            p.moduleExit();

        if (p.library != nullptr)
            dlclose (p.library);
    }

    bool Vst3PluginHost::openEditor (unsigned long parentWindow, float scale)
    {
        auto& p = *plugin;
        // With no controller (after a failed load) there is no view, and the check below reports
        // that.
        p.view = p.controller != nullptr ? p.controller->createView (Vst::ViewType::kEditor) : nullptr;

        if (p.view == nullptr || p.view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        {
            error = "the controller made no X11 editor";
            return false;
        }

        // The frame, and through it the run loop, is given to the view before attached is called.
        p.view->setFrame (p.frame.get());

        // The scale goes only to editors that support it, and the reference this query took is
        // released. Without that support, only a scale of 1 is accepted.
        if (auto* scaling = queryInterfaceOf<IPlugViewContentScaleSupport> (p.view, IPlugViewContentScaleSupport_iid))
        {
            scaling->setContentScaleFactor (scale);
            scaling->release();
        }
        else if (scale != 1.0f)
        {
            error = "the editor has no content scale support";
            return false;
        }

        // The X11 window ID is passed as the parent pointer, as the X11EmbedWindowID platform type
        // takes it. On failure the view stays in p.view for closeEditor to remove.
        if (p.view->attached (reinterpret_cast<void*> (parentWindow), kPlatformTypeX11EmbedWindowID) != kResultOk)
        {
            error = "the editor did not attach";
            return false;
        }

        return true;
    }

    void Vst3PluginHost::closeEditor()
    {
        auto& p = *plugin;

        // Does nothing when no editor is open, so the destructor can always call it.
        if (p.view == nullptr)
            return;

        // The view is told it is removed from the window before its frame is cleared and the view
        // released.
        p.view->removed();
        p.view->setFrame (nullptr);
        releaseAndClear (p.view);
    }

    void Vst3PluginHost::runMainLoopOnce (std::chrono::milliseconds longestWait)
    {
        plugin->runLoop.mainLoop.runOnce (longestWait);
    }

    double Vst3PluginHost::parameterValue (const std::string& title) const
    {
        auto* controller = plugin->controller;

        for (int32 index = 0; controller != nullptr && index < controller->getParameterCount(); ++index)
        {
            Vst::ParameterInfo info {};

            // Titles are compared character by character, widening each char to TChar. The zero
            // check after the last character keeps a prefix from matching, so "Vol" does not match
            // "Volume".
            if (controller->getParameterInfo (index, info) == kResultOk
                && std::equal (title.begin(), title.end(), info.title, [] (char a, Vst::TChar b) { return (Vst::TChar) a == b; })
                && info.title[title.size()] == 0)
                return controller->getParamNormalized (info.id);
        }

        // -1 lies outside the normalised range 0 to 1, so it cannot be taken for a real value.
        return -1.0;
    }
}
