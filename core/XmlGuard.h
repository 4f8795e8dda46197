#pragma once

#include "core/NumberGuard.h"

#include <juce_core/juce_core.h>

#include <memory>

/** XML from outside (state files, host blobs, presets, pictures) is checked before
    the framework's parser sees it. That parser recurses once per nesting level (a
    deep enough file overflows any thread's stack), expands entity references into
    markup that it parses again, and expands entities declared in a document type.
    Nothing the product writes is deep, declares entities or references anything
    but the five predefined entities and character references, so such text is
    refused before parsing. Once parsed, every attribute value and text is held
    to the number limits (see NumberGuard.h) before any reader takes a number
    from it. */
namespace morvek
{
struct XmlLimits
{
    juce::int64 maxBytes;
    int maxDepth;
    NumberLimits numbers {};
};

/** nullptr when the text is larger or nested deeper than the limits, does not
    parse, or holds a number beyond the limits; whyRefused (optional) gets the
    reason. Size and nesting are checked before juce::parseXML sees the text. */
std::unique_ptr<juce::XmlElement> parseXmlGuarded (const juce::String& text, const XmlLimits& limits, juce::String* whyRefused = nullptr);

/** The same for a file; its size is checked before it is read. */
std::unique_ptr<juce::XmlElement> parseXmlFileGuarded (const juce::File& file, const XmlLimits& limits, juce::String* whyRefused = nullptr);

/** The same for the framework's binary XML form (a host's state blob: magic
    number, text length, text); nullptr for anything else. */
std::unique_ptr<juce::XmlElement> parseXmlBinaryGuarded (const void* data,
                                                         int sizeInBytes,
                                                         const XmlLimits& limits,
                                                         juce::String* whyRefused = nullptr);

/** The deepest element nesting the framework's parser would reach in `text`
    (the root element is depth 1), never less; -1 when the text must not be
    parsed at all (an entity declaration, an entity reference other than the
    predefined ones and well-formed character references, or markup on which the
    parser would not finish). Stops counting once `stopAbove` is exceeded. */
int deepestXmlNesting (const juce::String& text, int stopAbove, juce::String* whyRefused = nullptr);
} // namespace morvek
