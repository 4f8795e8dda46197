/*
 * Turns the text description of a room into a Space and computes the acoustic quantities that
 * follow from its size, surfaces and air. parse works line by line: lines before the first system
 * line describe the space, later ones fill the most recent system. It then makes sure the required
 * parts were given and hands the result to check, which compares the systems with the room. The
 * acoustic functions keep no state; reverberationTime combines the speed of sound, the
 * interpolated absorption and the air's attenuation, and relies on the ranges that parse enforces.
 */
#include "tools/RoomDesign.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace RoomDesign
{
namespace
{
constexpr double pi = 3.14159265358979323846;

std::string trim (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of (" \t\r");
    return s.substr (first, last - first + 1);
}

/** Reads exactly `count` numbers from the stream and nothing else. */
bool readNumbers (std::istringstream& in, double* out, int count)
{
    // A failure can leave `out` partly filled, so callers use it only after true.
    for (int i = 0; i < count; ++i)
        if (! (in >> out[i]) || ! std::isfinite (out[i]))
            return false;
    // One more word means surplus input: "1 2 3 4" is refused when three numbers are wanted.
    std::string rest;
    return ! (in >> rest);
}

bool readInteger (std::istringstream& in, long long& out)
{
    std::string word, rest;
    if (! (in >> word) || (in >> rest))
        return false;
    std::size_t used = 0;
    try
    {
        out = std::stoll (word, &used);
    }
    catch (...)
    {
        return false;
    }
    // stoll stops at the first character it cannot use: "12.5" gives 12 with 2 of 4 characters
    // used, and is refused here. A number too large for long long throws and is refused above.
    return used == word.size();
}

const std::map<std::string, int>& categories()
{
    // The browser's category bits.
    static const std::map<std::string, int> names { { "studios", 1 }, { "consumer", 2 }, { "live-venues", 4 }, { "other", 8 } };
    return names;
}

/** Keys whose value is the rest of the line. */
const std::map<std::string, std::string Space::*>& texts()
{
    // Pointers to members let parse store all of these with one assignment, so a further text key
    // of the space needs only its field and an entry here.
    static const std::map<std::string, std::string Space::*> keys {
        { "name", &Space::name },
        { "tooltip", &Space::tooltip },
        { "preview-text", &Space::previewText },
        { "captured-by", &Space::capturedBy },
        { "tile-picture", &Space::tilePicture },
        { "preview-picture", &Space::previewPicture },
    };
    return keys;
}

const std::map<std::string, int>& surfaces()
{
    static const std::map<std::string, int> names { { "back", back }, { "front", front }, { "right", right },
                                                    { "left", left }, { "floor", floor }, { "ceiling", ceiling } };
    return names;
}

Vector fromListener (const Vector& listener, double azimuthDegrees, double distance, double elevationDegrees)
{
    // Azimuth 90, elevation 0 and distance 2 put the point 2 m from the listener along +y, towards
    // the left wall. The cosine of the elevation shortens the horizontal part as the point rises.
    const double az = azimuthDegrees * pi / 180.0, el = elevationDegrees * pi / 180.0;
    return { listener.x + distance * std::cos (el) * std::cos (az), listener.y + distance * std::cos (el) * std::sin (az),
             listener.z + distance * std::sin (el) };
}

bool inside (const Space& s, const Vector& p)
{
    // The comparisons are strict, so a point on a wall counts as outside. So does the default (0,
    // 0, 0), which is how a position that was never given gets caught.
    return p.x > 0.0 && p.x < s.size.x && p.y > 0.0 && p.y < s.size.y && p.z > 0.0 && p.z < s.size.z;
}
} // namespace

double Space::area (int surface) const
{
    // Opposite surfaces have equal areas; the default case serves floor and ceiling.
    switch (surface)
    {
        case back:
        case front: return size.y * size.z;
        case right:
        case left: return size.x * size.z;
        default: return size.x * size.y;
    }
}

bool parse (const std::string& text, Space& space, std::string& error)
{
    // Starts from the defaults so that nothing the caller's object held before survives. After a
    // failure it holds whatever was read up to then.
    space = {};
    std::istringstream lines (text);
    std::string line;
    int lineNumber = 0;
    PlaybackSystem* system = nullptr;
    std::array<bool, surfaceCount> surfaceGiven {};
    bool sizeGiven = false;

    const auto fail = [&] (const std::string& what) {
        error = "line " + std::to_string (lineNumber) + ": " + what;
        return false;
    };

    while (std::getline (lines, line))
    {
        ++lineNumber;
        // The mark cuts the line wherever it stands, so no name or other value can contain one.
        if (const auto hash = line.find ('#'); hash != std::string::npos)
            line.erase (hash);
        line = trim (line);
        if (line.empty())
            continue;

        std::istringstream in (line);
        std::string key;
        in >> key;
        std::string rest;
        // The remainder is kept both as text, for values with spaces in them, and as a stream, for
        // numbers.
        std::getline (in, rest);
        rest = trim (rest);
        std::istringstream args (rest);

        if (key == "system")
        {
            long long number = 0;
            // A single digit keeps catalogue ids apart, since systemId is id * 10 + number: space
            // 12, system 3 gives 123.
            if (! readInteger (args, number) || number < 1 || number > 9)
                return fail ("a system is numbered 1 to 9");
            for (const auto& s : space.systems)
                if (s.number == number)
                    return fail ("system " + std::to_string (number) + " is given twice");
            space.systems.push_back ({});
            // push_back may move the vector's elements, so the pointer is taken afresh after each
            // one.
            system = &space.systems.back();
            system->number = int (number);
            continue;
        }

        // Once a system is open, no line goes back to the space: a `room` line after it is refused
        // as unknown. The space's own keys must therefore come first.
        if (system != nullptr)
        {
            if (key == "name" && ! rest.empty())
                system->name = rest;
            else if (key == "picture" && ! rest.empty())
                system->picture = rest;
            else if (key == "listener")
            {
                double v[3];
                if (! readNumbers (args, v, 3))
                    return fail ("listener takes x, y and z");
                system->listener = { v[0], v[1], v[2] };
            }
            else if (key == "loudspeaker")
            {
                std::string side;
                args >> side;
                double v[3];
                // The side has already been taken from `args`, so exactly three numbers must
                // remain.
                if ((side != "left" && side != "right") || ! readNumbers (args, v, 3) || v[1] <= 0.0)
                    return fail ("loudspeaker takes left or right, then azimuth, distance and elevation from the listener");
                // The position is computed now, from the listener read so far. The listener line
                // must come before the loudspeakers; a later one does not move them.
                system->loudspeakers[side == "left" ? 0 : 1].position = fromListener (system->listener, v[0], v[1], v[2]);
            }
            else if (key == "roll-off")
            {
                double v[2];
                // Comparing with the floor refuses an order such as 2.5, so the cast to int loses
                // nothing.
                if (! readNumbers (args, v, 2) || v[0] < 10.0 || v[0] > 200.0 || v[1] < 1.0 || v[1] > 8.0 || v[1] != std::floor (v[1]))
                    return fail ("roll-off takes a corner frequency (10 to 200 Hz) and a filter order (1 to 8)");
                system->rollOff = { v[0], int (v[1]) };
            }
            else
                return fail ("unknown key in a system: " + key);
            continue;
        }

        if (key == "id" || key == "sort" || key == "default-system")
        {
            long long value = 0;
            // Refusing values below 1 lets an id of 0 mean "not given" in the final checks.
            if (! readInteger (args, value) || value < 1)
                return fail (key + " takes a positive whole number");
            // The default system is capped before it is narrowed to int. The cap of 1000 matches
            // no system number, so check still refuses an oversized value.
            if (key == "id")
                space.id = value;
            else if (key == "sort")
                space.sort = value;
            else
                space.defaultSystem = int (std::min (value, 1000LL));
        }
        else if (const auto text = texts().find (key); text != texts().end() && ! rest.empty())
            space.*(text->second) = rest;
        else if (key == "category")
        {
            const auto it = categories().find (rest);
            if (it == categories().end())
                return fail ("category is one of studios, consumer, live-venues, other");
            space.category = it->second;
        }
        else if (key == "room")
        {
            double v[3];
            if (! readNumbers (args, v, 3) || v[0] <= 0.0 || v[1] <= 0.0 || v[2] <= 0.0)
                return fail ("room takes length, width and height, each above 0");
            space.size = { v[0], v[1], v[2] };
            sizeGiven = true;
        }
        else if (key == "air")
        {
            double v[2];
            if (! readNumbers (args, v, 2) || v[0] < -20.0 || v[0] > 50.0 || v[1] < 1.0 || v[1] > 100.0)
                return fail ("air takes a temperature (-20 to 50 degrees) and a relative humidity (1 to 100 per cent)");
            space.temperature = v[0];
            space.relativeHumidity = v[1];
        }
        else if (key == "absorption")
        {
            std::string name;
            args >> name;
            const auto it = surfaces().find (name);
            if (it == surfaces().end())
                return fail ("absorption names a surface: back, front, right, left, floor or ceiling");
            BandValues v {};
            if (! readNumbers (args, v.data(), int (v.size())))
                return fail ("absorption takes one coefficient per octave band, 125 Hz to 8 kHz");
            // Both ends are excluded: an absorption of 1 on every surface would make the logarithm
            // in reverberationTime infinite, and 0 on every surface would leave only the air to
            // absorb.
            for (auto a : v)
                if (a <= 0.0 || a >= 1.0)
                    return fail ("absorption coefficients lie between 0 and 1");
            space.absorption[std::size_t (it->second)] = v;
            surfaceGiven[std::size_t (it->second)] = true;
        }
        else
            return fail ("unknown key: " + key);
    }

    lineNumber = 0;
    if (space.id == 0)
        return fail ("no id");
    if (space.name.empty())
        return fail ("no name");
    if (! sizeGiven)
        return fail ("no room size");
    for (int s = 0; s < surfaceCount; ++s)
        if (! surfaceGiven[std::size_t (s)])
            return fail ("no absorption for every surface");
    if (space.tilePicture.empty() || space.previewPicture.empty())
        return fail ("a space needs a tile picture and a preview picture");
    if (const auto problem = check (space); ! problem.empty())
        return fail (problem);
    return true;
}

std::string check (const Space& space)
{
    if (space.systems.empty())
        return "no playback system";
    bool defaultFound = false;
    for (const auto& s : space.systems)
    {
        const auto which = "system " + std::to_string (s.number);
        // Gathered over the whole loop, because the default may be any of the systems, not just
        // the first.
        defaultFound = defaultFound || s.number == space.defaultSystem;
        if (s.name.empty() || s.picture.empty())
            return which + " needs a name and a picture";
        if (! inside (space, s.listener))
            return which + ": the listener is outside the room";
        for (const auto& l : s.loudspeakers)
            if (! inside (space, l.position))
                return which + ": a loudspeaker is missing or outside the room";
    }
    if (! defaultFound)
        return "the default system is not one of the systems";
    return {};
}

double speedOfSound (double temperatureCelsius)
{
    // At 20 degrees this gives about 343.2 m/s.
    return 331.3 * std::sqrt (1.0 + temperatureCelsius / 273.15);
}

double airAttenuationDb (double f, double temperatureCelsius, double relativeHumidity)
{
    // ISO 9613-1:1993, at the reference pressure.
    const double T = temperatureCelsius + 273.15, T0 = 293.15, T01 = 273.16;
    // Saturation vapour pressure relative to the reference pressure. Multiplied by the relative
    // humidity in per cent it gives h, the molar concentration of water vapour, also in per cent.
    const double psatRatio = std::pow (10.0, -6.8346 * std::pow (T01 / T, 1.261) + 4.6151);
    const double h = relativeHumidity * psatRatio;
    // The relaxation frequencies of oxygen and, on the next line, nitrogen, in Hz; both rise with
    // humidity.
    const double frO = 24.0 + 4.04e4 * h * (0.02 + h) / (0.391 + h);
    const double frN = std::pow (T / T0, -0.5) * (9.0 + 280.0 * h * std::exp (-4.170 * (std::pow (T / T0, -1.0 / 3.0) - 1.0)));
    const double f2 = f * f;
    // The sum holds the classical and rotational absorption, then the oxygen and nitrogen
    // relaxation. Everything is multiplied by f squared, so f = 0 gives 0. The factor 8.686 is 20
    // log10(e), from nepers to decibels.
    return 8.686 * f2
           * (1.84e-11 * std::sqrt (T / T0)
              + std::pow (T / T0, -2.5)
                    * (0.01275 * std::exp (-2239.1 / T) / (frO + f2 / frO) + 0.1068 * std::exp (-3352.0 / T) / (frN + f2 / frN)));
}

double airEnergyAttenuation (double f, double temperatureCelsius, double relativeHumidity)
{
    // A drop of 10 log10(e), about 4.343 dB, divides the energy by e, so 0.04343 dB per metre
    // becomes 0.01 per metre.
    return airAttenuationDb (f, temperatureCelsius, relativeHumidity) / (10.0 * std::log10 (std::exp (1.0)));
}

double absorptionAt (const BandValues& bands, double frequency)
{
    // This also takes care of frequency 0, whose logarithm would not be finite.
    if (frequency <= bandCentres.front())
        return bands.front();
    if (frequency >= bandCentres.back())
        return bands.back();
    // The centres lie one octave apart, so the logarithm is directly a band index: 3000 Hz gives
    // about 4.585, which is 58.5 per cent of the way from the 2 kHz value to the 4 kHz one.
    const double position = std::log2 (frequency / bandCentres.front());
    // Keeps i + 1 a valid index even if rounding brings the position up to the last band.
    const auto i = std::min (std::size_t (position), bands.size() - 2);
    const double t = position - double (i);
    return bands[i] + t * (bands[i + 1] - bands[i]);
}

double reverberationTime (const Space& space, double frequency)
{
    // A room of 6 by 5 by 3 m has V = 90 and S = 126; with a mean absorption of 0.2 at 20 degrees,
    // and the air left out, the result is about 0.52 s.
    const double V = space.volume(), S = space.surfaceArea();
    const double c = speedOfSound (space.temperature);
    double absorptionArea = 0.0;
    for (int s = 0; s < surfaceCount; ++s)
        absorptionArea += space.area (s) * absorptionAt (space.absorption[std::size_t (s)], frequency);
    // An average weighted by area of values between 0 and 1 stays between them, so the logarithm
    // below is finite and negative and the divisor positive.
    const double mean = absorptionArea / S;
    const double m = airEnergyAttenuation (frequency, space.temperature, space.relativeHumidity);
    // Eyring: T = 24 ln(10) V / (c (-S ln(1 - a) + 4 m V)).
    return 24.0 * std::log (10.0) * V / (c * (-S * std::log (1.0 - mean) + 4.0 * m * V));
}

BandValues reverberationTimes (const Space& space)
{
    BandValues t {};
    for (std::size_t b = 0; b < bandCentres.size(); ++b)
        t[b] = reverberationTime (space, bandCentres[b]);
    return t;
}

double midReverberationTime (const Space& space)
{
    const auto t = reverberationTimes (space);
    // Indices 2 and 3 are tied to the order of bandCentres and must follow any change to that
    // table.
    return 0.5 * (t[2] + t[3]);
}

double mixingTime (const Space& space)
{
    // For V = 90 and S = 126 this is 14.3 ms + 12 ms, about 26.3 ms.
    return 0.020 * space.volume() / space.surfaceArea() + 0.012;
}
} // namespace RoomDesign
