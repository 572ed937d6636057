/*
 * Wraps a lilv world that holds one bundle and one instantiated plug-in, with a buffer for each
 * port, so tests can run it block by block and work with its controls, presets and state. The
 * constructor maps URIs and fills the options and features first, because the plug-in reads them
 * when it is instantiated. connectPorts then binds the audio outputs, a map of control values
 * keyed by port index, and two shared atom buffers. Each block goes through queueMidi,
 * prepareBlock and runPrepared. Controls are reached by symbol through controlBufferFor, which
 * also serves lilv's preset and state callbacks, and failures are recorded in error rather than
 * thrown.
 */
#include "LilvPluginHost.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cstring>

namespace warble::test
{
    namespace
    {
        // Node frees a node that this host created, when it goes out of scope. Nodes that lilv
        // lends out, such as port symbols, are not wrapped.
        struct NodeDeleter
        {
            void operator() (LilvNode* node) const { lilv_node_free (node); }
        };

        using Node = std::unique_ptr<LilvNode, NodeDeleter>;

        // Each atom buffer, input and output, is 64 KiB.
        constexpr size_t atomBufferBytes = 1 << 16;
    }

    LilvPluginHost::LilvPluginHost (const std::string& bundlePath, const std::string& pluginUri,
                                    double sampleRate, uint32_t blockSizeIn)
        : blockSize (blockSizeIn),
          maxBlock ((int32_t) blockSizeIn)
    {
        // The forge maps its own atom types through this host's map, so its ids agree with the
        // types the plug-in sees.
        lv2_atom_forge_init (&forge, &mapFeatureData);
        chunkType = map (LV2_ATOM__Chunk);
        sequenceType = map (LV2_ATOM__Sequence);
        midiEventType = map (LV2_MIDI__MidiEvent);

        const auto intType = map (LV2_ATOM__Int);
        // The entries point at the members maxBlock, minBlock and sequenceSize, which must outlive
        // the instance. maxBlock starts as the block size given to the constructor.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize),   sizeof (int32_t), intType, &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        // The pointer is taken only after the vector is filled, because adding entries could move
        // its storage.
        optionsFeature.data = options.data();
        // The list ends in null, as LV2 feature arrays must.
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };

        // Only this bundle, not whatever the machine has installed under the same URI.
        world = lilv_world_new();
        // A bundle's URI must end in a slash, so one is added when the path lacks it.
        const auto folder = bundlePath.back() == '/' ? bundlePath : bundlePath + "/";
        const Node bundleNode { lilv_new_file_uri (world, nullptr, folder.c_str()) };
        // Only this bundle is loaded, never the system's plug-in folders, so another install with
        // the same URI cannot be picked.
        lilv_world_load_bundle (world, bundleNode.get());

        const Node uriNode { lilv_new_uri (world, pluginUri.c_str()) };
        // The plug-in belongs to the world and stays valid only while the world does; the
        // destructor frees the world last.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode.get());

        if (plugin == nullptr)
        {
            error = "no plug-in " + pluginUri + " in " + folder;
            return;
        }

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

        if (instance == nullptr)
        {
            error = "lilv could not instantiate " + pluginUri;
            return;
        }

        // Ports are connected before activation, so no run happens on an unconnected port.
        connectPorts();
        lilv_instance_activate (instance);
    }

    LilvPluginHost::~LilvPluginHost()
    {
        if (instance != nullptr)
        {
            // The instance is deactivated before it is freed, matching the activate in the
            // constructor.
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }

        lilv_world_free (world);
    }

    LV2_URID LilvPluginHost::map (const std::string& uri)
    {
        // A repeated URI returns its earlier id. A new one gets its index in uris as its id, so
        // unmapUri can look the string up directly.
        if (const auto it = urids.find (uri); it != urids.end())
            return it->second;

        uris.push_back (uri);
        const auto urid = (LV2_URID) (uris.size() - 1);
        urids.emplace (uri, urid);
        return urid;
    }

    LV2_URID LilvPluginHost::mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<LilvPluginHost*> (handle)->map (uri);
    }

    const char* LilvPluginHost::unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        const auto& all = static_cast<LilvPluginHost*> (handle)->uris;
        // Id 0 and any id past the end of uris give null.
        return urid > 0 && urid < all.size() ? all[urid].c_str() : nullptr;
    }

    // Every port gets a buffer, the optional ones too, as the hosts that connect all ports do,
    // and every control input starts at its default.
    void LilvPluginHost::connectPorts()
    {
        const Node audioClass   { lilv_new_uri (world, LV2_CORE__AudioPort) };
        const Node controlClass { lilv_new_uri (world, LV2_CORE__ControlPort) };
        const Node atomClass    { lilv_new_uri (world, LV2_ATOM__AtomPort) };
        const Node inputClass   { lilv_new_uri (world, LV2_CORE__InputPort) };

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        // The buffers are made of uint64_t so that they are 8-byte aligned, as LV2 atoms require.
        // Every atom input port shares atomIn and every atom output port shares atomOut.
        atomIn.assign (atomBufferBytes / sizeof (uint64_t), 0);
        atomOut.assign (atomBufferBytes / sizeof (uint64_t), 0);

        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const bool isInput = lilv_port_is_a (plugin, port, inputClass.get());

            if (lilv_port_is_a (plugin, port, audioClass.get()))
            {
                // Warble has no audio input.
                audioOutputs.emplace_back (blockSize, 0.0f);
                // Each audio port gets its own zeroed buffer of blockSize floats.
                lilv_instance_connect_port (instance, index, audioOutputs.back().data());
            }
            else if (lilv_port_is_a (plugin, port, controlClass.get()))
            {
                LilvNode* defaultValue = nullptr;
                // The default comes back as a new node that must be freed; a port without a
                // default starts at 0.
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
                controlValues[index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                // Elements of an associative map keep their address when others are added, so the
                // pointer the plug-in holds stays valid.
                lilv_instance_connect_port (instance, index, &controlValues[index]);
            }
            else if (lilv_port_is_a (plugin, port, atomClass.get()))
            {
                lilv_instance_connect_port (instance, index, isInput ? atomIn.data() : atomOut.data());
            }
        }
    }

    // Lists the control input ports in index order. Values that lilv does not give keep the
    // ControlPort's own defaults.
    std::vector<LilvPluginHost::ControlPort> LilvPluginHost::controlInputs() const
    {
        std::vector<ControlPort> result;

        if (plugin == nullptr)
            return result;

        const Node controlClass { lilv_new_uri (world, LV2_CORE__ControlPort) };
        const Node inputClass   { lilv_new_uri (world, LV2_CORE__InputPort) };
        const Node unitPredicate { lilv_new_uri (world, LV2_UNITS__unit) };

        for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);

            if (! lilv_port_is_a (plugin, port, controlClass.get()) || ! lilv_port_is_a (plugin, port, inputClass.get()))
                continue;

            ControlPort described;
            described.index = index;
            // The symbol node is lent by lilv and is not freed; the name, unit and range nodes are
            // new and are freed.
            described.symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

            if (const Node name { lilv_port_get_name (plugin, port) }; name != nullptr)
                described.name = lilv_node_as_string (name.get());

            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);

            for (auto [node, value] : { std::pair { defaultValue, &described.defaultValue },
                                        std::pair { minimum, &described.minimum },
                                        std::pair { maximum, &described.maximum } })
            {
                if (node != nullptr)
                    *value = lilv_node_as_float (node);

                // Each range node is freed whether or not it was set.
                lilv_node_free (node);
            }

            if (const Node unit { lilv_port_get (plugin, port, unitPredicate.get()) }; unit != nullptr)
                described.unit = lilv_node_as_uri (unit.get());

            auto* properties = lilv_port_get_properties (plugin, port);

            LILV_FOREACH (nodes, it, properties)
                described.properties.push_back (lilv_node_as_uri (lilv_nodes_get (properties, it)));

            lilv_nodes_free (properties);
            // The properties are sorted so that comparisons do not depend on the order in which
            // lilv lists them.
            std::sort (described.properties.begin(), described.properties.end());

            if (auto* points = lilv_port_get_scale_points (plugin, port))
            {
                LILV_FOREACH (scale_points, it, points)
                {
                    const auto* point = lilv_scale_points_get (points, it);
                    // Scale points are keyed by value, so two points with the same value keep the
                    // label of the later one.
                    described.scalePoints[lilv_node_as_float (lilv_scale_point_get_value (point))]
                        = lilv_node_as_string (lilv_scale_point_get_label (point));
                }

                lilv_scale_points_free (points);
            }

            result.push_back (std::move (described));
        }

        return result;
    }

    // Gives every port's symbol in index order, or nothing when no plug-in was found.
    std::vector<std::string> LilvPluginHost::portSymbols() const
    {
        std::vector<std::string> symbols;

        if (plugin != nullptr)
            for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
                symbols.emplace_back (lilv_node_as_string (lilv_port_get_symbol (plugin, lilv_plugin_get_port_by_index (plugin, index))));

        return symbols;
    }

    std::vector<std::string> LilvPluginHost::declaredProperties() const
    {
        std::vector<std::string> result;

        if (plugin == nullptr)
            return result;

        // patch:writable is searched before patch:readable, so a property declared both ways
        // appears twice.
        for (const auto* predicate : { LV2_PATCH__writable, LV2_PATCH__readable })
        {
            const Node predicateNode { lilv_new_uri (world, predicate) };
            auto* found = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), predicateNode.get(), nullptr);

            LILV_FOREACH (nodes, it, found)
                result.push_back (lilv_node_as_uri (lilv_nodes_get (found, it)));

            lilv_nodes_free (found);
        }

        return result;
    }

    // Gives null when no plug-in was found or no port has this symbol.
    const LilvPort* LilvPluginHost::portBySymbol (const std::string& symbol) const
    {
        if (plugin == nullptr)
            return nullptr;

        const Node symbolNode { lilv_new_string (world, symbol.c_str()) };
        return lilv_plugin_get_port_by_symbol (plugin, symbolNode.get());
    }

    float* LilvPluginHost::controlBufferFor (const std::string& symbol)
    {
        const auto* port = portBySymbol (symbol);

        if (port == nullptr)
            return nullptr;

        // Only control ports have entries, so the symbol of an audio or atom port also gives null.
        const auto it = controlValues.find (lilv_port_get_index (plugin, port));
        return it != controlValues.end() ? &it->second : nullptr;
    }

    void LilvPluginHost::setControl (const std::string& symbol, float value)
    {
        // An unknown symbol changes no value; it only sets error.
        if (auto* buffer = controlBufferFor (symbol))
            *buffer = value;
        else
            error = "no control port " + symbol;
    }

    float LilvPluginHost::getControl (const std::string& symbol) const
    {
        const auto* port = portBySymbol (symbol);

        if (port == nullptr)
            return 0.0f;

        // An unknown symbol reads as 0, the same as a port whose value is 0.
        const auto it = controlValues.find (lilv_port_get_index (plugin, port));
        return it != controlValues.end() ? it->second : 0.0f;
    }

    void LilvPluginHost::queueMidi (uint32_t frame, std::vector<uint8_t> bytes)
    {
        // Events are written into the sequence in the order they were queued; they are not sorted
        // by frame.
        pendingMidi.push_back ({ frame, std::move (bytes) });
    }

    void LilvPluginHost::prepareBlock()
    {
        // The forge is pointed back at the start of atomIn each block, so the previous block's
        // sequence is overwritten.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        // Unit 0 in the sequence header means the event times are in frames.
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (const auto& event : pendingMidi)
        {
            lv2_atom_forge_frame_time (&forge, event.frame);
            lv2_atom_forge_atom (&forge, (uint32_t) event.bytes.size(), midiEventType);
            lv2_atom_forge_write (&forge, event.bytes.data(), (uint32_t) event.bytes.size());
        }

        lv2_atom_forge_pop (&forge, &sequence);
        // The queue is cleared so that each event goes into one block only.
        pendingMidi.clear();

        // An output sequence starts as an empty chunk whose size says how much room there is.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        out->atom.type = chunkType;
        // The room is the buffer minus the 8-byte atom header: 65536 − 8 = 65528 bytes for the
        // plug-in to fill.
        out->atom.size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
    }

    void LilvPluginHost::runPrepared (uint32_t frames)
    {
        if (instance != nullptr)
            lilv_instance_run (instance, frames != 0 ? frames : blockSize);
    }

    void LilvPluginHost::runBlock (uint32_t frames)
    {
        prepareBlock();
        runPrepared (frames);
    }

    void LilvPluginHost::reactivate()
    {
        if (instance == nullptr)
            return;

        // The instance is deactivated and activated again without reconnecting its ports, so the
        // buffers and control values stay as they were.
        lilv_instance_deactivate (instance);
        lilv_instance_activate (instance);
    }

    std::vector<std::pair<std::string, std::string>> LilvPluginHost::presets() const
    {
        std::vector<std::pair<std::string, std::string>> result;

        if (plugin == nullptr)
            return result;

        const Node presetClass { lilv_new_uri (world, LV2_PRESETS__Preset) };
        const Node label { lilv_new_uri (world, LILV_NS_RDFS "label") };
        // Each preset of the plug-in is paired with its rdfs:label, or with "" when it has none.
        auto* related = lilv_plugin_get_related (plugin, presetClass.get());

        LILV_FOREACH (nodes, it, related)
        {
            const auto* preset = lilv_nodes_get (related, it);
            // The preset's own file is loaded into the world so that its label can be found.
            lilv_world_load_resource (world, preset);
            const Node name { lilv_world_get (world, preset, label.get(), nullptr) };
            result.emplace_back (lilv_node_as_uri (preset), name != nullptr ? lilv_node_as_string (name.get()) : "");
        }

        lilv_nodes_free (related);
        return result;
    }

    // Reads a preset's port values by symbol without applying them; a value that is not a float
    // sets error instead.
    std::map<std::string, float> LilvPluginHost::presetPortValues (const std::string& presetUri)
    {
        std::map<std::string, float> values;
        const Node presetNode { lilv_new_uri (world, presetUri.c_str()) };
        lilv_world_load_resource (world, presetNode.get());

        if (auto* state = lilv_state_new_from_world (world, &mapFeatureData, presetNode.get()))
        {
            struct Target
            {
                LilvPluginHost& host;
                std::map<std::string, float>& values;
            };

            Target target { *this, values };
            lilv_state_emit_port_values (state, [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
            {
                auto& into = *static_cast<Target*> (user);

                // host.map can add an entry, which is why Target holds the host by non-const
                // reference. A symbol that comes twice keeps its last value.
                if (size == sizeof (float) && type == into.host.map (LV2_ATOM__Float))
                    std::memcpy (&into.values[symbol], value, sizeof (float));
                else
                    into.host.error = std::string ("the port value for ") + symbol + " is not a float";
            }, &target);

            lilv_state_free (state);
        }

        return values;
    }

    // A port value that is not a float is refused, as a strict host might: the plug-in's
    // presets give floats.
    void LilvPluginHost::setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto& host = *static_cast<LilvPluginHost*> (self);

        // A float for a symbol that has no control buffer is ignored without an error.
        if (size != sizeof (float) || type != host.map (LV2_ATOM__Float))
            host.error = std::string ("the port value for ") + symbol + " is not a float";
        else if (auto* buffer = host.controlBufferFor (symbol))
            std::memcpy (buffer, value, sizeof (float));
    }

    const void* LilvPluginHost::getPortValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto& host = *static_cast<LilvPluginHost*> (self);
        // The pointer goes straight into controlValues. An unknown symbol gives null, with size
        // and type set to 0.
        auto* buffer = host.controlBufferFor (symbol);
        *size = buffer != nullptr ? sizeof (float) : 0;
        *type = buffer != nullptr ? host.map (LV2_ATOM__Float) : 0;
        return buffer;
    }

    bool LilvPluginHost::restorePreset (const std::string& presetUri)
    {
        const Node presetNode { lilv_new_uri (world, presetUri.c_str()) };
        lilv_world_load_resource (world, presetNode.get());
        auto* state = lilv_state_new_from_world (world, &mapFeatureData, presetNode.get());

        // Returns false when lilv cannot build a state from the preset's data, and otherwise
        // whatever restoreState returns.
        if (state == nullptr)
            return false;

        const auto restored = restoreState (state);
        lilv_state_free (state);
        return restored;
    }

    bool LilvPluginHost::restoreState (const LilvState* state)
    {
        if (instance == nullptr || state == nullptr)
            return false;

        // Port values go through setPortValue with this as its handle; the flags are 0.
        lilv_state_restore (state, instance, setPortValue, this, 0, features.data());
        return true;
    }

    std::unique_ptr<LilvState, void (*) (LilvState*)> LilvPluginHost::saveState()
    {
        // With no instance the unique_ptr holds null. No directories are given, and the POD and
        // portable flags ask for state that fits in memory and does not depend on this machine.
        auto* state = instance == nullptr ? nullptr
                                          : lilv_state_new_from_instance (plugin, instance, &mapFeatureData,
                                                                          nullptr, nullptr, nullptr, nullptr,
                                                                          getPortValue, this,
                                                                          LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                                          features.data());
        return { state, lilv_state_free };
    }

    std::string LilvPluginHost::stateToText (const LilvState& state)
    {
        auto* text = lilv_state_to_string (world, &mapFeatureData, &unmapFeatureData, &state, "urn:example:session", nullptr);
        // When lilv returns null, the text is the empty string.
        std::string result = text != nullptr ? text : "";
        lilv_free (text);
        return result;
    }

    std::unique_ptr<LilvState, void (*) (LilvState*)> LilvPluginHost::stateFromText (const std::string& turtle)
    {
        // The unique_ptr holds null when the text does not parse as a state.
        return { lilv_state_new_from_string (world, &mapFeatureData, turtle.c_str()), lilv_state_free };
    }

    std::map<std::string, std::string> LilvPluginHost::storedStrings()
    {
        struct Store
        {
            LilvPluginHost& host;
            std::map<std::string, std::string> strings;
        };

        Store store { *this, {} };
        // Calls the plug-in's own save directly and keeps only its string properties, keyed by
        // their unmapped URIs. Gives an empty map when there is no instance or no state interface.
        const auto* stateInterface = instance != nullptr
            ? static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface))
            : nullptr;

        if (stateInterface == nullptr)
            return {};

        stateInterface->save (lilv_instance_get_handle (instance),
                              [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
                              {
                                  auto& target = *static_cast<Store*> (handle);

                                  if (type != target.host.map (LV2_ATOM__String))
                                      return (LV2_State_Status) LV2_STATE_ERR_BAD_TYPE;

                                  // A string property holds its terminating zero.
                                  target.strings[unmapUri (&target.host, key)] = std::string (static_cast<const char*> (value), size > 0 ? size - 1 : 0);
                                  // For "abc" the size is 4, so three characters are kept; a size
                                  // of 0 gives an empty string.
                                  return LV2_STATE_SUCCESS;
                              },
                              &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
        return store.strings;
    }

    void* LilvPluginHost::getInstanceHandle() const
    {
        // Gives null when the plug-in was not instantiated.
        return instance != nullptr ? lilv_instance_get_handle (instance) : nullptr;
    }
}
