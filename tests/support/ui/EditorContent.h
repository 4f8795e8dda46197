#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Content and settings written into the home before a processor reads them,
    for the editor's tests and benchmarks. No test framework needed. */
namespace EditorFixtures
{
/** Downloaded spaces 1 "Control Room" (two playback systems, ids 11 and 12)
    and 2 "Living Room" (one, id 21), and the headphone model 3 "Studio
    Phones", each with a tile picture. */
void writeTwoSpacesAndOneHeadphoneModel();

/** Downloaded spaces with ids from 2001 on ("Synthetic <n>"), each with two
    playback systems and every picture a factory space has, at 1x and 2x: a
    168 x 72 tile, a 504 x 216 preview and a 1096 x 360 picture per system. */
void writeSyntheticSpaces (int count);

/** A headphone-compensation bundle of these ids ("Model <id>" by "Brand"). */
void writeCompensations (const std::vector<juce::int64>& ids);

/** Binaural profiles: the default one (6 "Default profile") and one of the user (7 "My profile"). */
void writeBinauralProfiles();

/** The latest news item with a picture ("Big news", read or not). */
void writeNews (bool read);

/** An update offer kept from an earlier check (as the update check stores it). */
void storeUpdateOffer (const juce::String& version, const juce::String& link = "https://example.org/download", bool skipped = false);

} // namespace EditorFixtures
