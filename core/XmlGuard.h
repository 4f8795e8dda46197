#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace morvek
{
/** How large and how deeply nested an XML text may be before it is parsed. */
struct XmlLimits
{
    juce::int64 maxBytes;
    int maxDepth;
};

/** Parses XML text only when it stays within the limits; null otherwise, with
    the reason in whyRefused when given. */
std::unique_ptr<juce::XmlElement> parseXmlGuarded (const juce::String& text, const XmlLimits& limits, juce::String* whyRefused = nullptr);
std::unique_ptr<juce::XmlElement> parseXmlFileGuarded (const juce::File& file, const XmlLimits& limits, juce::String* whyRefused = nullptr);
} // namespace morvek
