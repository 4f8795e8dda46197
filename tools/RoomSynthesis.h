#pragma once

#include "tools/RoomDesign.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/** Turns a designed space into the room data of one playback system at one sample rate: the
    direct ("_DIR") and diffuse ("_DIF") encoder blocks that the live renderer and the prerenderer
    read, and the roominess numbers of the playback system's description.

    The direct block holds the whole room: the direct sound and the early reflections of a
    shoebox image-source model (frequency-dependent wall absorption and air absorption, each image
    encoded from its direction, with its delay and distance loss) up to the mixing time, then
    decorrelated noise in every sound-field channel, decaying in each octave band at the room's
    reverberation time. The early part is sound field (ACN, SN3D, order 5) per loudspeaker; from the
    end of the first branch on the room is the same for both loudspeakers and is stored decoded to
    the two ears with the built-in decoder, as the block layout's second branch expects. The diffuse
    block holds the same reverberation as if the room were diffuse from the direct sound on.

    The live renderer plays the direct block alone, the prerendered convolution adds the diffuse
    block scaled by the playback system's diffuse gain; that gain is kept far below audibility, so
    both engines play the same room and the roominess control changes its decay time. Levels are
    set so that stereo pink noise leaves the room stage 6 dB below its input loudness, the level of
    the processor's own pass-through. */
namespace RoomSynthesis
{
inline constexpr int blockSize = 64; ///< the built-in decoder's block size
inline constexpr int order = 5;
inline constexpr int channels = (order + 1) * (order + 1);
/** The engine's lower order: its renderer decodes the first (3 + 1)^2 channels of the data. */
inline constexpr int reducedOrder = 3;
inline constexpr int reducedChannels = (reducedOrder + 1) * (reducedOrder + 1);
/** Samples before the earliest direct sound: room for the fractional-delay kernel. */
inline constexpr int preDelay = 24;
/** Width of the join of the early reflections and the noise, centred on the mixing time. */
inline constexpr double crossfadeSeconds = 0.004;
/** The prerendered convolution takes responses of up to two seconds. */
inline constexpr double longestResponseSeconds = 2.0;
/** Gain of the diffuse block in the prerendered convolution. */
inline constexpr double diffuseGainDb = -120.0;
/** Loudness of the room stage's output for stereo pink noise, relative to its input. */
inline constexpr double targetLoudnessDb = -6.0;

/** Responses of the two loudspeakers at the two ears, [loudspeaker][ear]. */
using Responses = std::array<std::array<std::vector<double>, 2>, 2>;

/** The time-domain filters of a decoder block: [ear][channel], 256 taps each. */
struct Decoder
{
    double sampleRate = 0.0;
    std::array<std::vector<std::vector<double>>, 2> filters;
};

/** Reads a tagged decoder block with at least `channels` channels and the renderer's block size. */
bool readDecoder (const std::vector<std::uint8_t>& block, double sampleRate, Decoder& decoder, std::string& error);

/** Partition counts of a block: the first branch covers firstPartitions * blockSize samples, the
    whole response (firstPartitions * blockSize) * (tailPartitions + 1). */
struct Layout
{
    int firstPartitions = 0;
    int tailPartitions = 0;
    int firstLength() const { return firstPartitions * blockSize; }
    int length() const { return firstLength() * (tailPartitions + 1); }
};

/** Everything one playback system needs at one rate. */
struct SystemData
{
    std::vector<std::uint8_t> direct, diffuse; ///< encoder blocks
    Layout directLayout, diffuseLayout;
    float reverberationTime = 0.0f; ///< the roominess model's T60
    float diffuseGainDb = 0.0f;
    std::array<float, 6> loudnessModel {};
    double normalisationDb = 0.0; ///< gain that brought the room to the target loudness
    /** Loudness of the room stage's output for stereo pink noise, relative to its input, in dB, as
        the renderers of the data's order and of the reduced order play it. */
    double loudnessDb = 0.0, reducedOrderLoudnessDb = 0.0;
    int imageSources = 0; ///< early reflections encoded, per loudspeaker, direct sound included
    /** The binaural responses of the direct block through the built-in decoder. */
    Responses binaural;
};

/** The partition counts of the direct block for a playback system. */
Layout directLayout (const RoomDesign::Space& space, const RoomDesign::PlaybackSystem& system, double sampleRate);

/** The direct sound and early reflections of one loudspeaker (0 left, 1 right) as a sound field
    over the direct block's first branch, [channel][sample], without the noise they are joined to.
    `count`, when given, receives the number of image sources encoded. */
std::vector<std::vector<double>> earlyReflections (const RoomDesign::Space& space,
                                                   const RoomDesign::PlaybackSystem& system,
                                                   int loudspeaker,
                                                   double rate,
                                                   int* count = nullptr);

/** Synthesises one playback system of a space. The noise is drawn from `seed`. */
SystemData synthesise (const RoomDesign::Space& space,
                       const RoomDesign::PlaybackSystem& system,
                       const Decoder& decoder,
                       std::uint32_t seed);

/** Energy spectrum of responses summed over loudspeakers and ears, on the bins of one transform
    of `size` samples. */
std::vector<double> energySpectrum (const Responses& h, int size);

/** The mean energy of such a spectrum over the third octave around a frequency (at 0 Hz, its
    first bin) against its mean over the third octave around 1 kHz, in dB. */
double againstOneKilohertzDb (const std::vector<double>& energy, int size, double rate, double frequency);

/** Squared magnitude of the loudness weighting (K-weighting of ITU-R BS.1770 times a pink
    spectrum, 20 Hz to 20 kHz) at a frequency. */
double loudnessWeight (double frequency);
} // namespace RoomSynthesis
