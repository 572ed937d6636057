/*
 * Tests the output limiter by running stereo signals through it in blocks with limit() and
 * comparing the output with the input delayed by the latency the limiter reports. The signals are
 * either made up of noise and sine tones, or come from loudChord, which renders the instrument
 * itself through WarbleProcessor with an eight-note chord held. peakOf gives the largest magnitude
 * on any channel. The tests check four things: bit-exact passing up to −1 dBFS, a peak that lands
 * on the ceiling with a bounded gain change per sample, a return to unity gain after limiting, and
 * finite output for non-finite input.
 */
#include "plugin/WarbleProcessor.h"
#include "standalone/audio/SafetyLimiter.h"

#include <gtest/gtest.h>

#include <cmath>

// The application's output limiter: transparent below −1 dBFS, a ceiling that holds on the
// instrument's loudest sound, and a gain that moves smoothly.
namespace
{
    // The largest magnitude the transparency test feeds in; each of its input samples is clamped
    // or scaled to stay within it.
    constexpr float minusOneDecibel = 0.891250938f;

    /** Runs the limiter over a stereo signal in blocks of the given size. */
    std::vector<std::vector<float>> limit (std::vector<std::vector<float>> signal, double sampleRate, int blockSize,
                                           int& latency)
    {
        // A fresh limiter for each call, so no gain state carries over between cases. The latency
        // is read after prepare, at the sample rate under test.
        SafetyLimiter limiter;
        limiter.prepare (sampleRate, 2);
        latency = limiter.getLatencySamples();
        const auto length = (int) signal[0].size();

        // The last block may be shorter. With 1000 samples and blocks of 256, the blocks are 256,
        // 256, 256 and 232. The limiter works in place through pointers into signal, a by-value
        // copy that is returned as the output.
        for (int start = 0; start < length; start += blockSize)
        {
            float* channels[] = { signal[0].data() + start, signal[1].data() + start };
            limiter.process (channels, 2, std::min (blockSize, length - start));
        }

        return signal;
    }

    /** An eight-note chord struck hard, at the default settings or with volume, reverb and the
        filter all the way up: the instrument's loudest. */
    std::vector<std::vector<float>> loudChord (double sampleRate, int seconds, bool everythingUp)
    {
        WarbleProcessor processor;

        // Parameters are set before prepareToPlay, so the first block already renders with them.
        if (everythingUp)
            for (const auto* id : { "volume", "reverb", "filterBase", "filterMod" })
                processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);

        constexpr int blockSize = 512;
        processor.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        // All note-ons sit at sample 0 of the first block and no note-offs follow, so the chord
        // sounds for the whole render. midi is cleared after each block so the notes are not
        // struck again.
        for (const auto note : { 36, 43, 48, 52, 55, 60, 64, 67 })
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);

        std::vector<std::vector<float>> out (2);

        // Renders whole blocks only, so the result can run up to one block past sampleRate *
        // seconds. At 44100 Hz and 3 s, 132300 samples take 259 blocks, which is 132608 samples.
        for (int done = 0; done < (int) sampleRate * seconds; done += blockSize)
        {
            processor.processBlock (buffer, midi);
            midi.clear();

            for (int channel = 0; channel < 2; ++channel)
                out[(size_t) channel].insert (out[(size_t) channel].end(), buffer.getReadPointer (channel),
                                              buffer.getReadPointer (channel) + blockSize);
        }

        return out;
    }

    float peakOf (const std::vector<std::vector<float>>& signal)
    {
        auto peak = 0.0f;

        for (const auto& channel : signal)
            for (const auto x : channel)
                peak = std::max (peak, std::abs (x));

        return peak;
    }
}

TEST (SafetyLimiter, PassesSignalsBelowMinusOneDecibelBitForBitAfterItsLookAhead)
{
    struct Case { double sampleRate; int blockSize; };

    // Block sizes run from a single sample up to 4096, which is longer than the largest look-ahead
    // allowed below (192 samples at 96000 Hz).
    for (const auto& c : { Case { 44100.0, 1 }, Case { 48000.0, 64 }, Case { 96000.0, 512 }, Case { 48000.0, 4096 } })
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, blocks of " + juce::String (c.blockSize));

        // Noise and a chord right up to −1 dBFS, never above.
        juce::Random random (7);
        std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) c.sampleRate));

        for (size_t i = 0; i < input[0].size(); ++i)
        {
            const auto t = (double) i / c.sampleRate;
            const auto chord = (float) (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                        + std::sin (2.0 * juce::MathConstants<double>::pi * 277.2 * t)) * 0.4f;
            input[0][i] = juce::jlimit (-minusOneDecibel, minusOneDecibel, chord + (random.nextFloat() - 0.5f) * 0.1f);
            input[1][i] = (random.nextFloat() * 2.0f - 1.0f) * minusOneDecibel;
        }

        int latency = 0;
        const auto output = limit (input, c.sampleRate, c.blockSize, latency);
        EXPECT_GT (latency, 0);
        // The look-ahead must be positive and at most 2 ms. At 48000 Hz that is at most 96
        // samples.
        EXPECT_LE (latency, (int) (0.002 * c.sampleRate));

        // Starts at the latency, because earlier output samples come before the delayed input
        // begins. From there on, each output sample must equal the input exactly latency samples
        // earlier.
        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t i = (size_t) latency; i < input[0].size(); ++i)
                ASSERT_EQ (output[channel][i], input[channel][i - (size_t) latency]) << "channel " << channel << ", sample " << i;
    }
}

TEST (SafetyLimiter, HoldsTheCeilingOnLoudChordsWithAGainThatMovesSmoothly)
{
    struct Case { double sampleRate; bool everythingUp; };

    for (const auto& c : { Case { 44100.0, false }, Case { 44100.0, true }, Case { 96000.0, true } })
    {
        const auto sampleRate = c.sampleRate;
        SCOPED_TRACE (juce::String (sampleRate) + (c.everythingUp ? " Hz, volume, reverb and filter up" : " Hz, defaults"));
        const auto input = loudChord (sampleRate, 3, c.everythingUp);
        // Guards the premise: without a clear overshoot, the ceiling checks below would pass
        // without any limiting.
        ASSERT_GT (peakOf (input), 1.25f) << "the chord should go well over full scale without the limiter";
        std::cout << (c.everythingUp ? "volume, reverb and filter up" : "defaults") << " at " << sampleRate
                  << " Hz: the instrument peaks at " << juce::Decibels::gainToDecibels (peakOf (input)) << " dBFS" << std::endl;

        int latency = 0;
        const auto output = limit (input, sampleRate, 480, latency);
        EXPECT_LE (peakOf (output), 1.0f);
        // The loudest output sample must land within 1e-6 of SafetyLimiter::ceiling, so the
        // limiter neither lets peaks through nor pulls them further down than needed.
        EXPECT_NEAR (peakOf (output), SafetyLimiter::ceiling, 1.0e-6f);

        // Not clipped: the gain (output over the delayed input) never jumps from one sample to
        // the next by more than the look-ahead's ramp allows.
        const auto lookAhead = latency + 1;
        auto largestStep = 0.0f;
        auto lowestGain = 1.0f;

        for (size_t i = (size_t) latency + 1; i < output[0].size(); ++i)
        {
            const auto x = input[0][i - (size_t) latency];
            const auto previousX = input[0][i - 1 - (size_t) latency];

            // Gain is the output divided by the delayed input. Pairs where either input magnitude
            // is under 0.1 are skipped, since dividing by values near zero turns rounding into
            // large apparent gain steps.
            if (std::abs (x) < 0.1f || std::abs (previousX) < 0.1f)
                continue;

            const auto gain = output[0][i] / x;
            largestStep = std::max (largestStep, std::abs (gain - output[0][i - 1] / previousX));
            lowestGain = std::min (lowestGain, gain);
        }

        // The limiter must have cut by more than about 3 dB somewhere (0.7 ≈ −3.1 dB); otherwise
        // the step check would prove nothing.
        EXPECT_LT (lowestGain, 0.7f);
        // The per-sample gain change may be at most one over the look-ahead, plus 1e-3 of slack.
        // With a latency of 88, lookAhead is 89 and the bound is about 0.0122.
        EXPECT_LE (largestStep, 1.0f / (float) lookAhead + 1.0e-3f);
    }
}

TEST (SafetyLimiter, ReturnsToUnityGainAfterLimitingSoQuietSignalsPassBitForBitAgain)
{
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (juce::String (sampleRate) + " Hz");

        // A burst that the limiter must pull down, then 3 s of noise well below the ceiling.
        const auto burst = loudChord (sampleRate, 1, true);
        // Each channel is the one-second burst followed by 3 s of uniform noise within ±0.25.
        std::vector<std::vector<float>> input (2);
        juce::Random random (11);

        for (size_t channel = 0; channel < 2; ++channel)
        {
            input[channel] = burst[channel];

            for (int i = 0; i < (int) sampleRate * 3; ++i)
                input[channel].push_back ((random.nextFloat() * 2.0f - 1.0f) * 0.25f);
        }

        int latency = 0;
        const auto output = limit (input, sampleRate, 512, latency);
        // Confirms the burst was pulled down by more than 10 %, so the check below really follows
        // a stretch of limiting.
        ASSERT_LT (peakOf (output), peakOf (input) * 0.9f) << "the burst was not limited";

        // Two seconds after the burst, the gain is back at exactly 1.
        const auto from = burst[0].size() + (size_t) (2.0 * sampleRate);

        // From two seconds after the burst to the end, output must equal the delayed input bit for
        // bit. At 48000 Hz the burst is 94 blocks (48128 samples), so the check starts at 48128 +
        // 96000 = 144128.
        for (size_t channel = 0; channel < 2; ++channel)
            for (auto i = from; i < input[0].size(); ++i)
                ASSERT_EQ (output[channel][i], input[channel][i - (size_t) latency]) << "channel " << channel << ", sample " << i;
    }
}

TEST (SafetyLimiter, SilencesSamplesThatAreNotNumbers)
{
    // 1000 samples at 0.5, with a NaN on the left at sample 100 and an infinity on the right at
    // sample 200. Every output sample must be finite and within the ceiling, so the test also
    // fails if either value spreads to neighbouring samples through the gain.
    std::vector<std::vector<float>> input (2, std::vector<float> (1000, 0.5f));
    input[0][100] = std::numeric_limits<float>::quiet_NaN();
    input[1][200] = std::numeric_limits<float>::infinity();

    int latency = 0;
    const auto output = limit (input, 48000.0, 256, latency);

    for (const auto& channel : output)
        for (const auto x : channel)
            ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= SafetyLimiter::ceiling);
}
