#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace warble::test
{
    /** A small LV2 host on lilv, the library that Ardour, Qtractor, jalv and most Linux hosts build
        on, with no JUCE in its path to the plug-in. It loads one bundle, instantiates its plug-in
        with the features that plug-in requires, connects every port as a host does (each control
        input at its default), and runs blocks from the calling thread. Parameters are set as hosts
        set them, by writing control input ports; MIDI goes into the atom input. Presets and saved
        states go through lilv's state functions, port values and the plug-in's state together. */
    class LilvPluginHost
    {
    public:
        /** Loads the bundle and instantiates the plug-in with this URI; check getError() first. */
        LilvPluginHost (const std::string& bundlePath, const std::string& pluginUri,
                        double sampleRate = 48000.0, uint32_t blockSize = 512);
        ~LilvPluginHost();

        LilvPluginHost (const LilvPluginHost&) = delete;
        LilvPluginHost& operator= (const LilvPluginHost&) = delete;

        const std::string& getError() const noexcept    { return error; }
        uint32_t getBlockSize() const noexcept          { return blockSize; }

        /** The plug-in as lilv describes it and its instance, for a host's UI. */
        const LilvPlugin* getPlugin() const noexcept    { return plugin; }
        LilvInstance* getInstance() const noexcept      { return instance; }

        /** A control input port as a host reads it from the bundle. */
        struct ControlPort
        {
            uint32_t index = 0;
            std::string symbol, name;
            float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
            std::string unit;                          // a units: URI, or empty
            std::vector<std::string> properties;       // lv2:portProperty URIs, sorted
            std::map<float, std::string> scalePoints;  // value to label
        };

        /** Every control input port, in the order of their indices. */
        std::vector<ControlPort> controlInputs() const;

        /** Every port's symbol, by index. */
        std::vector<std::string> portSymbols() const;

        /** The URIs the plug-in lists as patch:writable or patch:readable properties. */
        std::vector<std::string> declaredProperties() const;

        /** The value in a control input port, which the plug-in reads in the next block. */
        void setControl (const std::string& symbol, float value);
        float getControl (const std::string& symbol) const;

        /** A MIDI message for the next block, at a frame within it. */
        void queueMidi (uint32_t frame, std::vector<uint8_t> bytes);

        /** Runs one block of the given length (the block size when 0): prepareBlock(), then
            runPrepared(). */
        void runBlock (uint32_t frames = 0);

        /** Fills the atom input with the queued MIDI and readies the atom output. */
        void prepareBlock();

        /** Only the plug-in's run(), for a block prepared before. */
        void runPrepared (uint32_t frames = 0);

        /** What the last block wrote to an audio output (0 or 1). */
        const std::vector<float>& audioOutput (int channel) const   { return audioOutputs.at ((size_t) channel); }

        /** Deactivates and activates the plug-in again, as Ardour does after the block it runs
            to measure a new or restored instance's latency (whose output it drops). */
        void reactivate();

        /** The bundle's presets (pset:Preset related to the plug-in), URI and label. */
        std::vector<std::pair<std::string, std::string>> presets() const;

        /** The port values a preset gives, by symbol. */
        std::map<std::string, float> presetPortValues (const std::string& presetUri);

        /** Restores a preset or a saved state as hosts load them: its port values into the
            ports, its properties through the plug-in's state interface; false when lilv cannot
            read it. */
        bool restorePreset (const std::string& presetUri);
        bool restoreState (const LilvState* state);

        /** The plug-in's state with the ports' values, as a host saves it into a session. Its
            nodes belong to this host's world: the host must outlive it. */
        std::unique_ptr<LilvState, void (*) (LilvState*)> saveState();

        /** A state as Turtle text, as lilv writes it into a session, and read back from it (null
            when unreadable). */
        std::string stateToText (const LilvState& state);
        std::unique_ptr<LilvState, void (*) (LilvState*)> stateFromText (const std::string& turtle);

        /** What the plug-in's state interface stores, each string property by its key URI. */
        std::map<std::string, std::string> storedStrings();

        /** The plug-in's instance handle, which its UI reaches through instance-access. */
        void* getInstanceHandle() const;

    private:
        static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri);
        static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid);
        static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);
        static const void* getPortValue (const char* symbol, void* self, uint32_t* size, uint32_t* type);

        LV2_URID map (const std::string& uri);
        void connectPorts();
        float* controlBufferFor (const std::string& symbol);
        const LilvPort* portBySymbol (const std::string& symbol) const;

        std::string error;
        LilvWorld* world = nullptr;
        const LilvPlugin* plugin = nullptr;
        LilvInstance* instance = nullptr;
        uint32_t blockSize;

        std::vector<std::string> uris { "" };    // URID 0 means no URI
        std::map<std::string, LV2_URID> urids;
        LV2_URID_Map mapFeatureData { this, mapUri };
        LV2_URID_Unmap unmapFeatureData { this, unmapUri };

        int32_t maxBlock = 0, minBlock = 1, sequenceSize = 1 << 16;
        std::vector<LV2_Options_Option> options;
        LV2_Feature mapFeature { LV2_URID__map, &mapFeatureData };
        LV2_Feature unmapFeature { LV2_URID__unmap, &unmapFeatureData };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
        LV2_Feature boundedBlockFeature { "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength", nullptr };
        std::vector<const LV2_Feature*> features;

        std::vector<std::vector<float>> audioOutputs;
        std::map<uint32_t, float> controlValues;
        std::vector<uint64_t> atomIn, atomOut;    // 8-byte aligned, as atoms must be
        LV2_URID chunkType = 0, sequenceType = 0, midiEventType = 0;

        struct MidiEvent
        {
            uint32_t frame;
            std::vector<uint8_t> bytes;
        };

        std::vector<MidiEvent> pendingMidi;
        LV2_Atom_Forge forge {};
    };
}
