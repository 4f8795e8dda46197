#pragma once

#include "core/JsonGuard.h"

#include <juce_core/juce_core.h>

/** Reading and writing every JSON file of the product, in plain text or in the
    enciphered form. Failures come back as results carrying a text; nothing
    throws and nothing holds state. Files are replaced in place (cut, then
    rewritten), so callers serialise their own writers. */
struct MVJSONHelper
{
    static juce::Result writeToFile (const juce::File& file, const juce::var& value);
    /** Reading refuses a file larger than the limit of its kind ("File too
        large") before reading it whole. */
    static juce::Result loadFile (const juce::File& file, juce::var& value, morvek::JsonFileKind kind = morvek::JsonFileKind::description);

    static juce::Result writeToFileEncodedCombined (const juce::File& file, const juce::var& value, const juce::String& keyText);
    static juce::Result loadFileEncodedCombined (const juce::File& file,
                                                 juce::var& value,
                                                 const juce::String& keyText,
                                                 morvek::JsonFileKind kind = morvek::JsonFileKind::description);

    /** The JSON text as every writer lays it out (the framework's multi-line form). */
    static juce::String toJsonText (const juce::var& value);

    /** Parses JSON text whose top level is an object or an array; an empty text
        gives a void value and success. Text too deeply nested, with numbers the
        framework cannot read safely or not valid UTF-8 is refused unparsed,
        as it is when a decoded string holds such a number. */
    static juce::Result parse (const juce::String& text, juce::var& value);
};

/** A settings file held by an object that maps its own fields to and from one
    JSON object. */
class MVJSONFileHandler
{
public:
    MVJSONFileHandler (juce::File file, bool base64);
    virtual ~MVJSONFileHandler() = default;

    virtual void load() = 0;
    virtual void store() = 0;

    /** Every handler holds a settings file, read within that kind's limit. */
    juce::Result loadFromFile (juce::var& value) const;
    juce::Result storeToFile (const juce::var& value) const;

    const juce::File& getFile() const noexcept { return file; }
    bool isBase64() const noexcept { return base64; }

private:
    const juce::File file;
    const bool base64;
};
