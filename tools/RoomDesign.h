#pragma once

#include <array>
#include <string>
#include <vector>

/** The description of one factory space as its parameter file gives it, and the room-acoustic
    quantities that follow from it (reverberation time, air absorption, mixing time).

    Coordinates: metres, the origin in a floor corner; x runs along the room's length towards the
    front wall, y across it towards the left wall, z up. The listener faces +x, so directions seen
    from the listener follow the decoder's convention: azimuth counter-clockwise from the front,
    elevation up from the horizontal plane. */
namespace RoomDesign
{
/** Octave bands of every absorption table, in Hz. */
inline constexpr std::array<double, 7> bandCentres { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };
using BandValues = std::array<double, bandCentres.size()>;

/** The six surfaces of the box, in the order of their index. */
enum Surface
{
    back = 0,  // x = 0
    front = 1, // x = length
    right = 2, // y = 0
    left = 3,  // y = width
    floor = 4, // z = 0
    ceiling = 5
};
inline constexpr int surfaceCount = 6;

struct Vector
{
    double x = 0.0, y = 0.0, z = 0.0;
};

struct Loudspeaker
{
    Vector position;
};

/** A loudspeaker's low-frequency roll-off: a Butterworth high-pass of `order` (2 for a closed
    box, 4 for a ported one) whose response is 3 dB down at `frequency`. Order 0: none. */
struct RollOff
{
    double frequency = 0.0; ///< Hz
    int order = 0;
};

/** One two-loudspeaker playback system: input left plays loudspeaker 0, input right loudspeaker 1. */
struct PlaybackSystem
{
    int number = 0; ///< 1, 2, ... inside the space
    std::string name;
    std::string picture; ///< base name of the picture's SVG source
    Vector listener;
    std::array<Loudspeaker, 2> loudspeakers;
    RollOff rollOff; ///< the same for both loudspeakers
};

struct Space
{
    long long id = 0;
    long long sort = 0;
    int category = 0;
    std::string name, tooltip, previewText, capturedBy;
    std::string tilePicture, previewPicture; ///< base names of the SVG sources

    Vector size;                    ///< length, width, height
    double temperature = 20.0;      ///< degrees Celsius
    double relativeHumidity = 50.0; ///< per cent
    std::array<BandValues, surfaceCount> absorption {};

    std::vector<PlaybackSystem> systems;
    int defaultSystem = 1;

    /** The catalogue id of a playback system: the space's id, then its number. */
    long long systemId (const PlaybackSystem& system) const { return id * 10 + system.number; }
    long long defaultSystemId() const { return id * 10 + defaultSystem; }

    double volume() const { return size.x * size.y * size.z; }
    double surfaceArea() const { return 2.0 * (size.x * size.y + size.x * size.z + size.y * size.z); }
    double area (int surface) const;
};

/** Reads a space's parameter text. On failure returns false and `error` names the line. */
bool parse (const std::string& text, Space& space, std::string& error);

/** Speed of sound in air at the given temperature, m/s. */
double speedOfSound (double temperatureCelsius);

/** Attenuation of sound in air, in dB per metre (ISO 9613-1, at normal pressure). */
double airAttenuationDb (double frequency, double temperatureCelsius, double relativeHumidityPercent);

/** Energy attenuation of air per metre (the "4m" of the room-acoustic formulas is 4 times this). */
double airEnergyAttenuation (double frequency, double temperatureCelsius, double relativeHumidityPercent);

/** Absorption coefficient of a surface at any frequency: linear in log-frequency between the band
    centres, constant beyond the outer bands. */
double absorptionAt (const BandValues& bands, double frequency);

/** Reverberation time at one frequency (Eyring, with the surfaces' absorption at that frequency
    and the air's), in seconds. */
double reverberationTime (const Space& space, double frequency);

/** Reverberation time at the centre of each octave band, in seconds. */
BandValues reverberationTimes (const Space& space);

/** The reverberation time the catalogue states: the mean of the 500 Hz and 1 kHz bands. */
double midReverberationTime (const Space& space);

/** Time after the direct sound from which the reflections are dense enough to be replaced by
    diffuse noise (the perceptual mixing time predictor 20 V/S + 12 ms), in seconds. */
double mixingTime (const Space& space);

/** The problem with a parsed space that would make its sound wrong (a position outside the room,
    too few playback systems...), or an empty text. */
std::string check (const Space& space);
} // namespace RoomDesign
