/*
 * Turns raw bytes into enciphered Base64, keyed from the build settings.
 */
#include "FuzzFiles.h"

#include "core/BuildSettings.h"
#include "core/MVEncryption.h"

namespace FuzzFiles
{
juce::MemoryBlock encipher (const void* data, std::size_t size)
{
    // Encoding comes first, so a reader must decipher before decoding.
    const auto base64 = MVEncryption::Base64::encodeToMemoryBlock (juce::MemoryBlock (data, size));
    return MVEncryption::EncipheredForm::encipher (base64, BuildSettings::get().cipherKeyText);
}
} // namespace FuzzFiles
