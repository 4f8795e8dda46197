#include "core/MVPluginStateXML.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class HostileState : public FreshHomeTest
{
protected:
    static juce::File stateFile() { return PersistentState::getPersistentStateFile(); }

    /** The processor's own state with one PARAM value replaced by `value`. */
    static std::unique_ptr<juce::XmlElement> stateWith (RoomcraftAudioProcessor& p, const juce::String& id, const juce::String& value)
    {
        auto state = p.getPluginStateXMLHandler()->getPluginXMLState (true);
        for (auto* tree : state->getChildIterator())
            for (auto* param : tree->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == id)
                    param->setAttribute ("value", value);
        return state;
    }

    /** Every parameter of both trees away from its default, so that a default after a restore shows. */
    static void moveEveryParameter (RoomcraftAudioProcessor& p)
    {
        for (auto* tree : { &p.getPublicTree(), &p.getPrivateTree() })
            for (auto* param : tree->processor.getParameters())
                param->setValueNotifyingHost (param->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    }

    static std::vector<juce::RangedAudioParameter*> everyParameter (RoomcraftAudioProcessor& p)
    {
        std::vector<juce::RangedAudioParameter*> all;
        for (auto* tree : { &p.getPublicTree(), &p.getPrivateTree() })
            for (auto* param : tree->processor.getParameters())
                all.push_back (dynamic_cast<juce::RangedAudioParameter*> (param));
        return all;
    }
};
} // namespace

// A value that is no finite number leaves the parameter at its default; a number
// outside the range is moved to the nearer end. Through the state file and through
// the framework's blob restore alike, no NaN reaches the host.
TEST_F (HostileState, ParameterValuesAreFiniteAndInRange)
{
    RoomcraftAudioProcessor processor;

    struct Case
    {
        const char* value;
        bool clampedToStart;
    };
    const Case cases[] = { { "NaN", false }, { "nan", false },  { "inf", false },   { "-inf", false }, { "1e999", false },
                           { "", false },    { "loud", false }, { "1.5dB", false }, { "-1e30", true }, { "1e30", false } };

    for (auto* param : everyParameter (processor))
    {
        ASSERT_NE (param, nullptr);
        const auto& range = param->getNormalisableRange();
        const auto defaultPlain = param->convertFrom0to1 (param->getDefaultValue());

        for (const auto& c : cases)
            for (const bool throughFile : { true, false })
            {
                moveEveryParameter (processor);
                const auto state = stateWith (processor, param->paramID, c.value);
                if (throughFile)
                {
                    PersistentState::writeToFile (*state);
                    processor.setStateInformation (nullptr, 0);
                }
                else
                {
                    juce::MemoryBlock blob;
                    juce::AudioProcessor::copyXmlToBinary (*state, blob);
                    processor.MVPluginProcessorBase::setStateInformation (blob.getData(), (int) blob.getSize());
                }

                const auto where = param->paramID + " = \"" + c.value + "\"" + (throughFile ? " (file)" : " (blob)");
                const auto normalised = param->getValue();
                ASSERT_TRUE (std::isfinite (normalised)) << where;
                if (param->paramID == "InternalState")
                    continue; // the product moves it itself after every restore, to tell the host
                const auto plain = param->convertFrom0to1 (normalised);
                const auto expected = c.clampedToStart ? range.start : juce::String (c.value) == "1e30" ? range.end : defaultPlain;
                EXPECT_NEAR (plain, expected, 1e-4f) << where;
            }
    }
}

// A state file built to overflow the parser's stack, or far larger than any the
// product writes, is refused before parsing, also on a thread with a small stack
// as some hosts give their workers: the processor starts from its defaults.
TEST_F (HostileState, DeepOrHugeStateFileGivesDefaultsOnASmallStack)
{
    const auto stateFolder = stateFile().getParentDirectory();

    const juce::String deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PlugInState>"
                              + juce::String::repeatedString ("<PARAM>", 50000) + juce::String::repeatedString ("</PARAM>", 50000)
                              + "</PlugInState>\r\n";
    ASSERT_GT (deep.length(), 700000);
    ASSERT_LT (deep.length(), PersistentState::limits.maxBytes) << "refused for its depth, not its size";

    juce::String huge = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PlugInState><parameters>";
    huge << "<PARAM id=\"Volume\" value=\"-12.0\"/>";
    huge << juce::String::repeatedString ("<PARAM id=\"Padding\" value=\"0\"/>", 80000) << "</parameters></PlugInState>\r\n";
    ASSERT_GT (huge.length(), 2 * PersistentState::limits.maxBytes);

    for (const auto& text : { deep, huge })
    {
        stateFolder.createDirectory();
        ASSERT_TRUE (stateFile().replaceWithText (text));

        struct Instantiation : juce::Thread
        {
            Instantiation() : juce::Thread ("host worker", 512 * 1024) {}
            void run() override
            {
                RoomcraftAudioProcessor processor;
                volume = plainValue (processor.getPublicTree(), "Volume");
                pluginState = plainValue (processor.getPublicTree(), "Plugin State");
            }
            float volume = -1000.0f, pluginState = -1000.0f;
        } instantiation;

        ASSERT_TRUE (instantiation.startThread());
        ASSERT_TRUE (instantiation.waitForThreadToExit (60000));
        EXPECT_EQ (instantiation.volume, 0.0f) << "the default";
        EXPECT_EQ (instantiation.pluginState, 1.0f) << "the default";
    }
}
