#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

// What the application tests measure in what they record of the running application.
namespace warble::test
{
    /** The strongest frequency of a stretch, to a fraction of a bin. */
    inline double strongestFrequency (const float* samples, int numSamples, double sampleRate)
    {
        constexpr int order = 17;
        constexpr int size = 1 << order;
        std::vector<float> data (size * 2, 0.0f);
        const auto count = std::min (numSamples, size);
        juce::dsp::WindowingFunction<float> window ((size_t) count, juce::dsp::WindowingFunction<float>::hann, false);
        std::copy (samples, samples + count, data.begin());
        window.multiplyWithWindowingTable (data.data(), (size_t) count);
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());

        auto best = 1;

        for (int bin = 2; bin < size / 2 - 1; ++bin)
            if (data[(size_t) bin] > data[(size_t) best])
                best = bin;

        // The peak of the parabola through the three bins around it, on a logarithmic scale.
        const auto a = std::log (data[(size_t) best - 1]), b = std::log (data[(size_t) best]), c = std::log (data[(size_t) best + 1]);
        const auto offset = 0.5 * (a - c) / (a - 2.0 * b + c);
        return (best + offset) * sampleRate / size;
    }

    /** The first sample from this one on that is not silent, or -1. */
    inline int onsetFrom (const std::vector<float>& samples, int from)
    {
        for (auto i = (size_t) std::max (0, from); i < samples.size(); ++i)
            if (std::abs (samples[i]) > 1.0e-4f)
                return (int) i;

        return -1;
    }

    /** The mean square of a stretch in dB against full scale. */
    inline double levelDb (const float* samples, int numSamples)
    {
        auto energy = 0.0;

        for (int i = 0; i < numSamples; ++i)
            energy += (double) samples[i] * samples[i];

        return 10.0 * std::log10 (std::max (energy / numSamples, 1.0e-20));
    }
}
