/*
 * Checks the desktop entry in the XDG autostart folder that has the application started at login:
 * how its Exec value is quoted, where it lives, and when it counts as enabled. The quoting cases
 * compare text only and need no fixture. The other tests work on real files below the test's home,
 * where the entry on disk is the shared state: a test writes it, through registerApp or by hand,
 * and isEnabled answers from it.
 */
#include "platform/LoginItem.h"

#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class LoginItemTest : public FreshHomeTest
{
protected:
    // The default folder, which applies while XDG_CONFIG_HOME is unset or relative.
    static juce::File autostart() { return TestHome::get().getChildFile (".config/autostart"); }
};
} // namespace

TEST (LoginItemExec, QuotesTheProgramAsDesktopsReadAnExecKey)
{
    // Two passes show in the expected text: $ first becomes \$, then the string escape makes it
    // \\$. In the last case a real newline and tab go in, and come out as \n and \t with one
    // backslash, since only the second pass touches them.
    const std::pair<const char*, const char*> cases[] = {
        { "/usr/bin/auralith", R"("/usr/bin/auralith")" },
        { "/opt/Auralith 2/Auralith 2", R"("/opt/Auralith 2/Auralith 2")" },
        // Inside the quotes " ` $ and \ take a backslash; the string escape
        // then doubles every backslash: a literal backslash is four.
        { R"(/a"b)", R"("/a\\"b")" },
        { R"(/a\b)", R"("/a\\\\b")" },
        { "/a$HOME", R"("/a\\$HOME")" },
        { "/a`id`", R"("/a\\`id\\`")" },
        // A literal % is written %% (no field code).
        { "/a%f", R"("/a%%f")" },
        { "/a'b;c|d&e", R"("/a'b;c|d&e")" },
        { "/a\nb\tc", R"("/a\nb\tc")" },
    };
    for (const auto& [program, exec] : cases)
        EXPECT_EQ (LoginItem::execValue (program), juce::String (exec)) << program;
}

TEST_F (LoginItemTest, RegisteringWritesAnAutostartEntryAndUnregisteringRemovesIt)
{
    EXPECT_FALSE (LoginItem::isEnabled());
    EXPECT_EQ (LoginItem::entryFile(), autostart().getChildFile ("com.morvek.auralith2.desktop"));

    juce::String error;
    ASSERT_TRUE (LoginItem::registerApp (error)) << error;
    EXPECT_TRUE (LoginItem::isEnabled());
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    EXPECT_EQ (LoginItem::entryFile().loadFileAsString(), LoginItem::entryText (program));
    // Comparing with entryText only shows that both agree; these literal lines pin down what the
    // entry really says.
    const auto lines = juce::StringArray::fromLines (LoginItem::entryFile().loadFileAsString());
    EXPECT_EQ (lines[0], "[Desktop Entry]");
    EXPECT_TRUE (lines.contains ("Type=Application"));
    EXPECT_TRUE (lines.contains ("Name=Auralith 2"));
    EXPECT_TRUE (lines.contains ("Exec=" + LoginItem::execValue (program)));

    ASSERT_TRUE (LoginItem::unregisterApp (error)) << error;
    EXPECT_FALSE (LoginItem::isEnabled());
    EXPECT_FALSE (LoginItem::entryFile().exists());
    EXPECT_TRUE (LoginItem::unregisterApp (error)) << "nothing to remove is no failure";
}

TEST_F (LoginItemTest, AHiddenEntryDoesNotStartTheApplication)
{
    autostart().createDirectory();
    // Only a Hidden key inside the [Desktop Entry] group counts, with or without spaces round the
    // equals sign; one in another group or in a comment leaves the entry enabled.
    const std::pair<const char*, bool> cases[] = {
        { "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", false },
        { "[Desktop Entry]\nType=Application\nExec=x\nHidden = true\n", false },
        { "[Desktop Entry]\nType=Application\nExec=x\nHidden=false\n", true },
        { "[Desktop Entry]\nExec=x\n[Desktop Action y]\nHidden=true\n", true },
        { "# Hidden=true\n[Desktop Entry]\nExec=x\n", true },
    };
    for (const auto& [text, enabled] : cases)
    {
        LoginItem::entryFile().replaceWithText (text);
        EXPECT_EQ (LoginItem::isEnabled(), enabled) << text;
    }
}

TEST_F (LoginItemTest, FollowsAnAbsoluteXdgConfigHome)
{
    const auto config = TestHome::get().getChildFile ("elsewhere");
    // The variable belongs to the whole process. The checks are EXPECT, so a failing one still
    // reaches unsetenv below.
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (LoginItem::entryFile().getParentDirectory(), config.getChildFile ("autostart"));
    // The XDG specification has relative paths ignored, so the default folder applies again.
    setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (LoginItem::entryFile().getParentDirectory(), autostart());
    unsetenv ("XDG_CONFIG_HOME");
}

TEST_F (LoginItemTest, AnEntryThatCannotBeWrittenIsAFailureWithItsReason)
{
    // A file where the folder should be: nothing can be written below it.
    autostart().getParentDirectory().createDirectory();
    autostart().replaceWithText ("not a folder");
    juce::String error;
    EXPECT_FALSE (LoginItem::registerApp (error));
    EXPECT_TRUE (error.contains (autostart().getFullPathName())) << error;
    EXPECT_FALSE (LoginItem::isEnabled());
}
