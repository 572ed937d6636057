/*
 * Loads and drives a plug-in's X11 UI the way an LV2 host does. findX11Ui asks lilv for the UI
 * whose class is ui:X11UI and for the path of its library. The constructor opens that library,
 * walks its descriptors until one's URI matches, and instantiates the UI with features that point
 * into this object's own fields. The static callbacks get the object back as their handle and
 * record into portWrites, urids and resizeRequests. Failures set error; when the UI did not
 * instantiate, ui stays null and runMainLoopOnce and sendPortEvent do nothing.
 */
#include "LV2UiHost.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <dlfcn.h>

namespace warble::test
{
    namespace
    {
        /** The plug-in's X11 UI as lilv describes it: its URI and the path of its library. */
        struct UiBinary
        {
            std::string uri, path;
        };

        // found is overwritten on each match, so if several UIs are X11 UIs the last one lilv
        // lists wins; an empty path means none matched, and the constructor takes that as no UI.
        UiBinary findX11Ui (const LilvPlugin* plugin)
        {
            UiBinary found;
            auto* uis = lilv_plugin_get_uis (plugin);

            LILV_FOREACH (uis, i, uis)
            {
                const auto* ui = lilv_uis_get (uis, i);
                const auto* classes = lilv_ui_get_classes (ui);

                LILV_FOREACH (nodes, c, classes)
                {
                    if (std::strcmp (lilv_node_as_uri (lilv_nodes_get (classes, c)), LV2_UI__X11UI) != 0)
                        continue;

                    // lilv_file_uri_parse returns a new string that the caller frees, or null when
                    // the binary URI is not a file URI.
                    auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
                    // Both strings are copied into found here, before lilv_free releases the
                    // parsed path.
                    found = { lilv_node_as_uri (lilv_ui_get_uri (ui)), path != nullptr ? path : "" };
                    lilv_free (path);
                }
            }

            lilv_uis_free (uis);
            return found;
        }
    }

    LV2UiHost::LV2UiHost (const LilvPluginHost& pluginHost, unsigned long parentWindow, float scale, bool offerResize)
        : scaleFactor (scale)
    {
        const auto binary = findX11Ui (pluginHost.getPlugin());

        if (binary.path.empty())
        {
            error = "the plug-in has no X11 UI";
            return;
        }

        // RTLD_NOW resolves every symbol at load, so a missing one fails here and not in the
        // middle of the UI; RTLD_LOCAL keeps the library's symbols to itself.
        library = dlopen (binary.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto getDescriptor = library != nullptr
                                 ? reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor"))
                                 : nullptr;

        // Indices count up from 0 until the library returns null. The loop stops at the first
        // descriptor whose URI equals the one lilv named.
        for (uint32_t index = 0; getDescriptor != nullptr && descriptor == nullptr; ++index)
        {
            const auto* candidate = getDescriptor (index);

            if (candidate == nullptr)
                break;

            if (binary.uri == candidate->URI)
                descriptor = candidate;
        }

        if (descriptor == nullptr)
        {
            error = "no descriptor for " + binary.uri + " in " + binary.path;
            return;
        }

        resize.handle = this;
        // A lambda that captures nothing converts to the plain function pointer ui:resize wants;
        // the handle set above brings back this object.
        resize.ui_resize = [] (LV2UI_Feature_Handle handle, int width, int height)
        {
            static_cast<LV2UiHost*> (handle)->resizeRequests.emplace_back (width, height);
            return 0;
        };

        // scaleFactor is a member, so the pointer in the option stays valid for the UI's life. The
        // empty last entry ends the list.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, mapUri (this, LV2_UI__scaleFactor), sizeof (float), mapUri (this, LV2_ATOM__Float), &scaleFactor },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        // ui:parent carries the X11 window id itself, cast to a pointer, not a pointer to it.
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parentWindow) };
        const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (pluginHost.getInstance()) };
        const LV2_Feature mapFeature { LV2_URID__map, &map };
        const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        // The idle feature has no data; its presence tells the UI that the host will call idle.
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        // When offerResize is false, the null in the resize slot ends the list there, so the UI
        // does not see ui:resize.
        const LV2_Feature* features[] { &parentFeature, &instanceFeature, &mapFeature, &idleFeature, &optionsFeature,
                                        offerResize ? &resizeFeature : nullptr, nullptr };

        const auto* bundle = lilv_node_as_uri (lilv_plugin_get_bundle_uri (pluginHost.getPlugin()));
        auto* bundlePath = lilv_file_uri_parse (bundle, nullptr);
        LV2UI_Widget widget = nullptr;

        // The LV2_Feature structs are locals and live only through this call, but what they point
        // at (map, resize, options, scaleFactor) are members. writePort with this as its
        // controller brings the UI's writes back here.
        ui = descriptor->instantiate (descriptor, lilv_node_as_uri (lilv_plugin_get_uri (pluginHost.getPlugin())), bundlePath,
                                      writePort, this, &widget, features);
        lilv_free (bundlePath);

        idle = descriptor->extension_data != nullptr
             ? static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface))
             : nullptr;

        // The error is set when either part is missing, even if ui itself was created.
        if (ui == nullptr || idle == nullptr)
            error = "the UI did not instantiate with its idle interface";
    }

    LV2UiHost::~LV2UiHost()
    {
        // cleanup runs before dlclose, because the descriptor and its code live in the library
        // being closed.
        if (ui != nullptr)
            descriptor->cleanup (ui);

        if (library != nullptr)
            dlclose (library);
    }

    void LV2UiHost::runMainLoopOnce()
    {
        if (ui != nullptr)
            idle->idle (ui);

        // Hosts call a UI's idle about a hundred times a second.
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    void LV2UiHost::sendPortEvent (uint32_t port, float value)
    {
        if (ui != nullptr)
            descriptor->port_event (ui, port, sizeof (float), 0, &value);
    }

    void LV2UiHost::writePort (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        // Writes that are not a float on protocol 0 are not recorded; they only set error, which a
        // test can check afterwards.
        auto& host = *static_cast<LV2UiHost*> (controller);

        // Protocol 0 is a control port's float; the plug-in has no other port for its UI to write.
        if (protocol == 0 && size == sizeof (float))
            host.portWrites.emplace_back (port, *static_cast<const float*> (buffer));
        else
            host.error = "a write that is not a control port's value";
    }

    LV2_URID LV2UiHost::mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& urids = static_cast<LV2UiHost*> (handle)->urids;
        // emplace leaves an existing entry alone, so a repeated URI keeps its first id. A new id
        // is the count before insertion plus one: the first URI gets 1, the second 2, and no URI
        // gets 0.
        return urids.emplace (uri, (LV2_URID) urids.size() + 1).first->second;
    }
}
