/*
 * Checks a store of 16 typed values that is reached either one at a time by index (getValue,
 * setValue) or whole by item name (toValueTree, fromValueTree). The fixture fills the store with
 * defaults before each test, so a test changes only what it writes itself. Most tests follow a
 * value in and read it back, to show that the item decides the type and that unknown indices and
 * names store nothing. The last one restores on one thread while another reads, and counts the
 * reads that mix two restores.
 */
#include "core/NonParameterData.h"

#include "core/RoomcraftConstants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using Items = NonParameterDataManager;

class NonParameterData : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so the manager filled here is not shared
    // between tests.
    void SetUp() override { manager.populateNonParDataWithDefaultValues(); }
    NonParameterDataManager manager;
};

// Adds nothing to the fixture; it gives the threaded test a suite name of its own, by which it can
// be selected in a run.
class NonParameterDataConcurrency : public NonParameterData
{
};
} // namespace

TEST_F (NonParameterData, DefaultsAndTheirTypes)
{
    EXPECT_EQ (manager.getValue (Items::kOutputEQ).toString(), juce::String (morvek::Roomcraft::defaultEQStr));
    EXPECT_TRUE (manager.getValue (Items::kSelectedEnvironment).isInt()) << "items 0 to 3 start as 32-bit zeros";
    EXPECT_EQ ((int) manager.getValue (Items::kSpatialEngineOrder), 3);
    EXPECT_EQ ((int) manager.getValue (Items::kSelectedSpacesFilter), 1);
    EXPECT_FALSE ((bool) manager.getValue (Items::kSpatialEngineOn));
    EXPECT_TRUE (manager.getValue (Items::kRoomEQs).toString().isEmpty());
    // The items have indices 0 to 15, so 16 is the first index outside the table and reads as a
    // void var.
    EXPECT_TRUE (manager.getValue (16).isVoid());
}

TEST_F (NonParameterData, TreeListsItemsInNameOrder)
{
    const auto tree = manager.toValueTree();
    EXPECT_EQ (tree.getType().toString(), "NonParData");

    // The order is that of the names, not of the indices. The names are also the keys that
    // fromValueTree looks up, so a renamed item would no longer find its value in a tree saved
    // under the old name.
    const juce::StringArray expected { "kHeadphoneCompensation",
                                       "kHeadtrackerOnOff",
                                       "kOutputEQ",
                                       "kRoomEQs",
                                       "kRoominess",
                                       "kSelectedBinauralprofile",
                                       "kSelectedEnvironment",
                                       "kSelectedHeadphonesFilter",
                                       "kSelectedHeadphonesOrder",
                                       "kSelectedHeadphonesOrderDirection",
                                       "kSelectedSpacePlaybackSystem",
                                       "kSelectedSpacesFilter",
                                       "kSelectedSpacesOrder",
                                       "kSelectedSpacesOrderDirection",
                                       "kSpatialEngineOn",
                                       "kSpatialEngineOrder" };
    juce::StringArray actual;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        actual.add (tree.getPropertyName (i).toString());
    EXPECT_EQ (actual, expected);
}

TEST_F (NonParameterData, ValuesAreConvertedToTheItemsType)
{
    struct Case
    {
        unsigned index;
        juce::var in;
        juce::var expected;
    };
    // The cast has to come before the shift, because shifting a 32-bit int by 40 is undefined. The
    // result, 1099511627776, has only zeros in its low 32 bits, so an item cut to 32 bits would
    // read back as 0.
    const juce::int64 big = (juce::int64) 1 << 40;
    // Text is read as far as it makes a number: "  7 and more" gives 7 and "abc" gives 0.
    // Fractions are cut, not rounded, so 5.9 gives 5, and a non-zero number such as 2 turns a
    // switch on.
    const Case cases[] = {
        { Items::kSpatialEngineOrder, "5", 5 },
        { Items::kSpatialEngineOrder, "abc", 0 },
        { Items::kSpatialEngineOrder, "  7 and more", 7 },
        { Items::kSpatialEngineOrder, 5.9, 5 },
        { Items::kSelectedEnvironment, big, big },
        { Items::kSelectedEnvironment, juce::String (big), big },
        { Items::kSelectedEnvironment, "-12", (juce::int64) -12 },
        { Items::kSpatialEngineOn, "1", true },
        { Items::kSpatialEngineOn, "0", false },
        { Items::kSpatialEngineOn, true, true },
        { Items::kSpatialEngineOn, 2, true },
        { Items::kOutputEQ, 42, "42" },
        { Items::kRoominess, "{\"a\":1}", "{\"a\":1}" },
    };

    for (const auto& c : cases)
    {
        manager.setValue (c.index, c.in);
        const auto stored = manager.getValue (c.index);
        // The == of juce::var compares across types, so the number 5 equals the text "5". This
        // line therefore proves the value only, and the checks after the loop prove the type.
        EXPECT_EQ (stored, c.expected) << "item " << c.index << " from '" << c.in.toString() << "'";
    }

    // The last value written here was "-12", which would fit in 32 bits. The item still holds a
    // 64-bit integer, although its default was a 32-bit one.
    EXPECT_TRUE (manager.getValue (Items::kSelectedEnvironment).isInt64());
    EXPECT_TRUE (manager.getValue (Items::kSpatialEngineOrder).isInt());
    EXPECT_TRUE (manager.getValue (Items::kSpatialEngineOn).isBool());
}

TEST_F (NonParameterData, TreeChangesOnlyTheItemsItNames)
{
    // A ValueTree refers to shared data, so comparing before with after has force only while each
    // toValueTree call returns a separate tree.
    const auto before = manager.toValueTree();

    juce::ValueTree tree ("NonParData");
    tree.setProperty ("kOutputEQ", "[]", nullptr);
    tree.setProperty ("kNoSuchItem", 1, nullptr);
    manager.fromValueTree (tree, true);

    const auto after = manager.toValueTree();
    for (int i = 0; i < before.getNumProperties(); ++i)
    {
        const auto name = before.getPropertyName (i);
        if (name.toString() != "kOutputEQ")
        {
            EXPECT_EQ (after[name], before[name]) << name.toString();
        }
    }
    EXPECT_EQ (after["kOutputEQ"].toString(), "[]");
    EXPECT_FALSE (after.hasProperty ("kNoSuchItem"));
}

TEST_F (NonParameterData, SavedTextsComeBackTyped)
{
    // A saved state holds every value as text.
    juce::ValueTree tree ("NonParData");
    tree.setProperty ("kSpatialEngineOn", "1", nullptr);
    // Too large for 32 bits, so the text survives only if it is parsed as a 64-bit integer.
    tree.setProperty ("kSelectedEnvironment", "9876543210123", nullptr);
    manager.fromValueTree (tree, false);

    EXPECT_EQ (manager.getValue (Items::kSpatialEngineOn), juce::var (true));
    EXPECT_EQ (manager.getValue (Items::kSelectedEnvironment), juce::var ((juce::int64) 9876543210123));
}

TEST_F (NonParameterData, IndicesPastTheTableNameNoItem)
{
    // Writing past the table is ignored: it neither adds an item nor makes the index readable.
    manager.setValue (16, 5);
    EXPECT_TRUE (manager.getValue (16).isVoid());
    EXPECT_EQ (manager.toValueTree().getNumProperties(), 16);
}

TEST_F (NonParameterData, StoredTextThatIsNotUtf8CountsAsMissing)
{
    // The reader of a state or preset makes strings from the stored bytes as
    // they are; the EQ text parser then read past the end of a broken one.
    const char broken[] = "[[100.00,0.00,1.00,3,1]]\xf0";
    juce::ValueTree tree ("NonParData");
    // The byte f0 opens a four-byte UTF-8 sequence, but the text ends right after it. The "- 1"
    // leaves out the terminating null that sizeof counts.
    tree.setProperty ("kOutputEQ", juce::String::fromUTF8 (broken, (int) sizeof (broken) - 1), nullptr);
    // The byte c3 needs a continuation byte in the range 80 to bf after it, and "(" is 28.
    tree.setProperty ("kRoominess", juce::String::fromUTF8 ("\xc3(", 2), nullptr);
    tree.setProperty ("kSpatialEngineOrder", 5, nullptr);

    manager.fromValueTree (tree, false);

    EXPECT_EQ (manager.getValue (Items::kOutputEQ).toString(), juce::String (morvek::Roomcraft::defaultEQStr));
    EXPECT_TRUE (manager.getValue (Items::kRoominess).toString().isEmpty());
    EXPECT_EQ ((int) manager.getValue (Items::kSpatialEngineOrder), 5) << "the valid items of the same tree still apply";

    // These two bytes form a complete UTF-8 sequence, so the text is kept: it is malformed bytes
    // that are refused, not characters beyond ASCII.
    const auto accented = juce::String::fromUTF8 ("Caf\xc3\xa9");
    manager.setValue (Items::kOutputEQ, accented);
    EXPECT_EQ (manager.getValue (Items::kOutputEQ).toString(), accented);
}

// The host restores state on a thread of its own while the message thread
// reads the items (run under ThreadSanitizer by scripts/tsan.sh).
TEST_F (NonParameterDataConcurrency, ReadersSeeEachRestoreWhole)
{
    // Each restore sets two items that belong together. A reader that finds 1 with "two" has seen
    // half of one restore and half of the other.
    const auto restoreOf = [] (juce::int64 environment, const juce::String& roominess) {
        juce::ValueTree tree ("NonParData");
        tree.setProperty ("kSelectedEnvironment", environment, nullptr);
        tree.setProperty ("kRoominess", roominess, nullptr);
        return tree;
    };
    const juce::ValueTree restores[] = { restoreOf (1, "one"), restoreOf (2, "two") };
    // Done before the thread starts, since the defaults match neither pair and a read of them
    // would count as torn.
    manager.fromValueTree (restores[0], false);

    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; i < 2000; ++i)
            manager.fromValueTree (restores[i % 2], false);
        done = true;
    });

    int reads = 0, torn = 0;
    // The second condition forces at least one read, even if the host thread finishes before this
    // loop begins.
    while (! done.load() || reads == 0)
    {
        // Both items come from one call. Two getValue calls could have a complete restore between
        // them and would report a mix that is no error.
        const auto tree = manager.toValueTree();
        const auto environment = (juce::int64) tree["kSelectedEnvironment"];
        const auto roominess = tree["kRoominess"].toString();
        if (! ((environment == 1 && roominess == "one") || (environment == 2 && roominess == "two")))
            ++torn;
        // No restore names this item, so it must stay at its default of 3 throughout, even for a
        // moment in the middle of a restore.
        if (manager.getValue (Items::kSpatialEngineOrder) != juce::var (3))
            ++torn;
        ++reads;
    }
    // The thread uses locals by reference, so it must end before they go; destroying a std::thread
    // that is still joinable also terminates the program.
    host.join();
    EXPECT_EQ (torn, 0) << "of " << reads << " reads";
}
