#pragma once

#include "core/MVPluginProcessorBase.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

/** A test that starts from a first run: nothing in the temporary home. */
class FreshHomeTest : public ::testing::Test
{
protected:
    void SetUp() override { TestHome::clear(); }
};

/** Sets a parameter by ID through the host-notifying path, in plain units. */
inline void setPlainValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float plain)
{
    auto* p = tree.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

inline float plainValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* p = tree.getParameter (id);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : -1000.0f;
}
