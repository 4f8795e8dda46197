// The plug-in state a host hands back: either the raw blob, or XML text put
// into the framework's binary form so the fuzzer reaches the state reader.
#include "FuzzTarget.h"

#include "core/RoomcraftAudioProcessor.h"

AURALITH_FUZZ_TARGET (state_xml)
{
    if (size < 1)
        return 0;

    // Built once and never destroyed: the process ends with the fuzzer.
    static auto* processor = new RoomcraftAudioProcessor();

    if (data[0] % 2 == 0)
    {
        processor->setStateInformation (data + 1, (int) (size - 1));
        return 0;
    }

    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) (size - 1));
    out.write (data + 1, size - 1);
    out.writeByte (0);
    out.flush();
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    return 0;
}
