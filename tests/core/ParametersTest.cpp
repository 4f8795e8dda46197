#include "core/RoomcraftAudioProcessor.h"

#include <gtest/gtest.h>

TEST (Parameters, HostSeesFourPublicParametersInIndexOrder)
{
    RoomcraftAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 4);
    EXPECT_EQ (params[0]->getName (100), "Plugin State");
    EXPECT_EQ (params[1]->getName (100), "Volume");
    EXPECT_EQ (params[2]->getName (100), "Safe headroom");
    EXPECT_EQ (params[3]->getName (100), "");
}
