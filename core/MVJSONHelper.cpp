/*
 * Moves JSON values between memory and files in three forms: plain text, Base64 text, and Base64
 * text that is then enciphered. Each writer opens the file, builds the complete bytes and only
 * then replaces the old content; each loader checks that the file exists, reads it within its
 * kind's size limit, undoes the encoding and ends in parseJsonGuarded. MVJSONFileHandler picks
 * plain or Base64 by its flag and uses the same helpers. The form is not recorded or detected, so
 * a file must be read by the counterpart of the writer that made it.
 */
#include "core/MVJSONHelper.h"

#include "core/BoundedFile.h"
#include "core/JsonGuard.h"
#include "core/MVEncryption.h"

#include <cstring>

namespace
{
constexpr size_t fileBufferSize = 32768;

const char* const fileNotFound = "File not found";
const char* const cannotOpenFile = "Could not create file output stream.";
const char* const cannotOpenForEncoding = "Could not create memory output stream.";
const char* const cannotDecode = "Could not decode.";
const char* const cannotParse = "Couldn't parse the file.";
const char* const tooLarge = "File too large";

bool isReadableFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}

/** The file's bytes within the kind's limit; a file that cannot be opened
    reads as empty, which no parser takes. */
juce::Result readBounded (const juce::File& file, morvek::JsonFileKind kind, juce::MemoryBlock& bytes)
{
    // The limit error is recognised by its text alone, then replaced with this file's own wording.
    const auto read = morvek::readFileBounded (file, morvek::maxJsonFileBytes (kind), bytes);
    return read.getErrorMessage() == morvek::fileTooLarge ? juce::Result::fail (tooLarge) : juce::Result::ok();
}

juce::MemoryBlock utf8Bytes (const juce::String& text)
{
    // The byte count leaves out the terminating zero, so none ends up in the file.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** Cuts the stream's file and writes the bytes from its start. */
void replaceContent (juce::FileOutputStream& out, const void* data, size_t size)
{
    // A stream on an existing file starts at its end and truncate cuts at the current position.
    // Without this step the old text would stay in front of the new.
    out.setPosition (0);
    out.truncate(); // a failure to cut leaves a longer file; nothing better to do
    out.write (data, size);
    out.flush();
}

// Runs a writer's body and turns whatever it throws into a failed result, which keeps exceptions
// from reaching callers. Something not derived from std::exception has no text to pass on.
template <typename Body>
juce::Result catchingExceptions (Body&& body)
{
    try
    {
        return body();
    }
    catch (const std::exception& e)
    {
        return juce::Result::fail (e.what());
    }
    catch (...)
    {
        return juce::Result::fail ({});
    }
}

/** Parses decoded bytes; an empty, broken or refused text is one failure. */
juce::Result parseDecoded (const juce::MemoryBlock& bytes, juce::var& value)
{
    juce::var parsed;
    const auto result = morvek::parseJsonGuarded (bytes.getData(), bytes.getSize(), parsed);
    // Unlike loadFile, this clears the caller's value on failure. An empty text parses without
    // error but gives a void value, so testing for void reports both cases as cannotParse.
    value = result.wasOk() ? parsed : juce::var();
    return value.isVoid() ? juce::Result::fail (cannotParse) : juce::Result::ok();
}
} // namespace

juce::String MVJSONHelper::toJsonText (const juce::var& value)
{
    return juce::JSON::toString (value, false);
}

juce::Result MVJSONHelper::parse (const juce::String& text, juce::var& value)
{
    // Reads the string's own UTF-8 storage in place, up to its terminating zero.
    const auto* raw = text.getCharPointer().getAddress();
    return morvek::parseJsonGuarded (raw, std::strlen (raw), value);
}

juce::Result MVJSONHelper::writeToFile (const juce::File& file, const juce::var& value)
{
    return catchingExceptions ([&] {
        juce::FileOutputStream out (file, fileBufferSize);
        if (! out.openedOk())
            return juce::Result::fail (cannotOpenFile);

        // The text is finished before replaceContent cuts the file, so an exception while it is
        // being built leaves the old content in place.
        const auto bytes = utf8Bytes (toJsonText (value));
        replaceContent (out, bytes.getData(), bytes.getSize());
        return juce::Result::ok();
    });
}

juce::Result MVJSONHelper::loadFile (const juce::File& file, juce::var& value, morvek::JsonFileKind kind)
{
    if (! isReadableFile (file))
        return juce::Result::fail (fileNotFound);

    // Read as bytes: the text must prove to be UTF-8 before it becomes a string.
    juce::MemoryBlock bytes;
    if (const auto read = readBounded (file, kind, bytes); read.failed())
        return read;
    juce::var parsed;
    const auto result = morvek::parseJsonGuarded (bytes.getData(), bytes.getSize(), parsed);
    // Assigned only on success: a caller that has filled value with defaults keeps them when the
    // file is refused.
    if (result.wasOk())
        value = parsed;
    return result;
}

juce::Result MVJSONHelper::writeToFileEncodedCombined (const juce::File& file, const juce::var& value, const juce::String& keyText)
{
    return catchingExceptions ([&] {
        juce::FileOutputStream out (file, fileBufferSize);
        if (! out.openedOk())
            return juce::Result::fail (cannotOpenForEncoding);

        // Base64 comes first, the cipher second, and loadFileEncodedCombined undoes them in
        // reverse. JSON of 100 bytes becomes 136 characters, then 144 bytes with the pad.
        const auto base64 = MVEncryption::Base64::encodeToMemoryBlock (utf8Bytes (toJsonText (value)));
        const auto cipher = MVEncryption::EncipheredForm::encipher (base64, keyText);
        replaceContent (out, cipher.getData(), cipher.getSize());
        return juce::Result::ok();
    });
}

juce::Result MVJSONHelper::loadFileEncodedCombined (const juce::File& file,
                                                    juce::var& value,
                                                    const juce::String& keyText,
                                                    morvek::JsonFileKind kind)
{
    if (! isReadableFile (file))
        return juce::Result::fail (fileNotFound);

    juce::MemoryBlock cipher;
    if (const auto read = readBounded (file, kind, cipher); read.failed())
        return read;

    juce::MemoryBlock base64;
    // This catches a wrong length or pad byte only. Deciphered bytes that happen to end in a value
    // from 1 to 8 go on, and it is left to parseDecoded to refuse them.
    if (! MVEncryption::EncipheredForm::decipher (cipher, keyText, base64))
        return juce::Result::fail (cannotDecode);

    // Base64 decoding reports no error and may return a shortened text, so a damaged file shows up
    // as a parse failure.
    return parseDecoded (MVEncryption::Base64::decodeToMemoryBlock (base64), value);
}

//==============================================================================
MVJSONFileHandler::MVJSONFileHandler (juce::File f, bool useBase64) : file (std::move (f)), base64 (useBase64)
{
}

juce::Result MVJSONFileHandler::loadFromFile (juce::var& value) const
{
    if (! base64)
        return MVJSONHelper::loadFile (file, value, morvek::JsonFileKind::settings);

    // The Base64 form has no cipher stage, so no key is needed and loadFileEncodedCombined cannot
    // read it.
    if (! isReadableFile (file))
        return juce::Result::fail (fileNotFound);

    juce::MemoryBlock text;
    if (const auto read = readBounded (file, morvek::JsonFileKind::settings, text); read.failed())
        return read;
    return parseDecoded (MVEncryption::Base64::decodeToMemoryBlock (text), value);
}

juce::Result MVJSONFileHandler::storeToFile (const juce::var& value) const
{
    if (! base64)
        return MVJSONHelper::writeToFile (file, value);

    return catchingExceptions ([&] {
        juce::FileOutputStream out (file, fileBufferSize);
        if (! out.openedOk())
            return juce::Result::fail (cannotOpenForEncoding);

        // Encoded in full before the file is cut, as in the other writers.
        const auto encoded = MVEncryption::Base64::encodeToMemoryBlock (utf8Bytes (MVJSONHelper::toJsonText (value)));
        replaceContent (out, encoded.getData(), encoded.getSize());
        return juce::Result::ok();
    });
}
