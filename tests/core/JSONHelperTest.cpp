/*
 * Pins the stored forms of JSON data: plain text, Base64 text, and Base64 text enciphered with
 * Blowfish. Writing turns a value into JSON text, then Base64, then for the enciphered form pads
 * and enciphers it; reading undoes these steps in reverse, so a failure can come from any layer.
 * The coding and cipher tests check the lower layers against fixed vectors and OpenSSL, and the
 * file tests then use those layers to work out expected sizes and contents. The file tests share
 * one temporary folder, which is created before and deleted after each of them.
 */
#include "core/MVEncryption.h"
#include "core/MVJSONHelper.h"
#include "support/TestHome.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

namespace
{
using MVEncryption::Base64;
using MVEncryption::EncipheredForm;

// 38 characters, like the product's key text; fixed here so the golden file
// does not depend on how the build is configured.
const juce::String testKey { "Golden-key-text-for-tests-0123456789ab" };

// An empty name gives the folder itself, which the fixture uses to create and delete it.
juce::File tempFile (const juce::String& name)
{
    return TestHome::get().getChildFile ("json").getChildFile (name);
}

// Takes the length from the string instead of stopping at a zero byte, so binary content passes
// through whole.
juce::MemoryBlock bytesOf (const std::string& s)
{
    return { s.data(), s.size() };
}

std::string stringOf (const juce::MemoryBlock& b)
{
    return { static_cast<const char*> (b.getData()), b.getSize() };
}

// The returned var takes shared ownership of the new object, so nothing has to delete it.
// Properties keep their insertion order, so separate calls give the same JSON text and can be
// compared through it.
juce::var sampleValue()
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("accessToken", "abc.def");
    o->setProperty ("loginSuccessful", true);
    o->setProperty ("userId", "42");
    return o;
}

class JSONFiles : public ::testing::Test
{
protected:
    // The writers do not create folders, so the folder has to exist before a test writes its first
    // file.
    void SetUp() override { tempFile ("").createDirectory(); }
    void TearDown() override { tempFile ("").deleteRecursively(); }
};
} // namespace

TEST (Base64Coding, EncodesTheRfcVectors)
{
    // The lengths 0 to 6 cover each remainder of a division by three: one byte left over ends in
    // "==", two end in "=", none needs no padding.
    const std::pair<const char*, const char*> vectors[] = {
        { "", "" },           { "f", "Zg==" },         { "fo", "Zm8=" },         { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
    };
    for (const auto& [plain, encoded] : vectors)
    {
        EXPECT_EQ (Base64::encodeToString (plain), encoded);
        EXPECT_EQ (stringOf (Base64::encodeToMemoryBlock (bytesOf (plain))), encoded);
        EXPECT_EQ (stringOf (Base64::decodeToMemoryBlock (bytesOf (encoded))), plain);
    }

    // The explicit length of 5 matters: the first byte is zero, so the one-argument constructor
    // would give an empty string.
    const std::string binary ("\x00\xff\xfe\x10\x80", 5);
    EXPECT_EQ (stringOf (Base64::decodeToMemoryBlock (Base64::encodeToMemoryBlock (bytesOf (binary)))), binary);
    EXPECT_EQ (Base64::encodeToString (juce::CharPointer_UTF8 ("\xc3\xa9")), "w6k=") << "UTF-8 bytes of the text";
}

TEST (Base64Coding, DecodingStopsQuietlyAtTheFirstBadCharacter)
{
    // The decoder works on groups of four characters and keeps what it decoded before a bad one.
    // In "Zm8=Zm9v" the first group gives "fo" and the next "foo", so the result is "fofoo"; in
    // "Zm9vYm" only "Zm9v" is complete and gives "foo".
    const std::pair<const char*, std::string> cases[] = {
        { "Zm9v*mFy", "foo" },      // fifth character outside the alphabet
        { "Zm9v\nYmFy", "foo" },    // line breaks are not skipped
        { "Zm8=Zm9v", "fofoo" },    // "=" in the fourth place ends only its group
        { "Zg==Zm9v", "ffoo" },     // "=" in the third place ends only its group too
        { "ew==ImEiOjF9", "{\"a\":1}" },
        { "=m9v", "" },             // "=" first
        { "Z=9v", "" },             // "=" second
        { "Zm9vYm", "foo" },        // an incomplete last group is dropped
        { "Zm9v\0Ym", "foo" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (stringOf (Base64::decodeToMemoryBlock (bytesOf (in))), out) << in;
}

TEST (EncipheredFormCipher, MatchesOpenSslBlowfishWithLittleEndianWords)
{
    // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
    juce::Random rng (11);
    // The lengths sit on and around the block size of 8. Padded, they become 8, 8, 8, 16, 16, 56
    // and 208 bytes.
    for (const int length : { 0, 1, 7, 8, 9, 52, 200 })
    {
        juce::MemoryBlock plain ((size_t) length);
        for (int i = 0; i < length; ++i)
            plain[i] = (char) rng.nextInt (256);

        const auto ours = EncipheredForm::encipher (plain, testKey);

        // Reference: pad by hand, then OpenSSL's ECB, which loads words big-endian;
        // swapping each word's bytes before and after gives the little-endian form.
        auto expected = plain;
        // The pad is 1 to 8 bytes, not 0, and each pad byte holds the pad's length. Length 7 gains
        // one byte of value 1; lengths 0 and 8 gain eight bytes of value 8. Deciphering can
        // therefore read the last byte to learn how much to remove.
        const auto pad = 8 - (length % 8);
        for (int i = 0; i < pad; ++i)
            expected.append (std::string (1, (char) pad).data(), 1);

        // The cipher's key is the Base64 text of the key, not its raw characters: 38 bytes make 13
        // groups of four, hence 52 characters. That still fits Blowfish's maximum key of 56 bytes.
        const auto keyBase64 = Base64::encodeToString (testKey).toStdString();
        ASSERT_EQ (keyBase64.size(), 52u);
        BF_KEY key;
        BF_set_key (&key, (int) keyBase64.size(), reinterpret_cast<const unsigned char*> (keyBase64.data()));

        auto* bytes = static_cast<unsigned char*> (expected.getData());
        // Each block is enciphered on its own, with no chaining to the one before, so the
        // reference can work in place block by block.
        for (size_t block = 0; block < expected.getSize(); block += 8)
        {
            // The index maps 0 1 2 3 4 5 6 7 to 3 2 1 0 7 6 5 4, reversing the bytes within each
            // 4-byte word but keeping the order of the words. The mapping is its own inverse, so
            // the same expression serves for loading and for storing.
            unsigned char swapped[8], out[8];
            for (int i = 0; i < 8; ++i)
                swapped[i] = bytes[block + (size_t) ((i / 4) * 4 + 3 - i % 4)];
            BF_ecb_encrypt (swapped, out, &key, BF_ENCRYPT);
            for (int i = 0; i < 8; ++i)
                bytes[block + (size_t) ((i / 4) * 4 + 3 - i % 4)] = out[i];
        }

        EXPECT_EQ (ours, expected) << "length " << length;

        // Deciphering must also strip the pad, so for length 0 the block of eight bytes comes back
        // as an empty one.
        juce::MemoryBlock back;
        ASSERT_TRUE (EncipheredForm::decipher (ours, testKey, back));
        EXPECT_EQ (back, plain);
    }
}

TEST_F (JSONFiles, EncipheredRoundTripAndPaddingRule)
{
    const auto file = tempFile ("Tokens.json");
    ASSERT_TRUE (MVJSONHelper::writeToFileEncodedCombined (file, sampleValue(), testKey).wasOk());

    // A Base64 length is a multiple of 4, so the pad here is either 4 or 8 bytes: 100 characters
    // give a file of 104 bytes, and so do 96.
    const auto base64Length = Base64::encodeToString (MVJSONHelper::toJsonText (sampleValue())).length();
    EXPECT_EQ (file.getSize(), (juce::int64) (base64Length + 8 - base64Length % 8));
    EXPECT_EQ (file.getSize() % 8, 0);

    juce::var back;
    ASSERT_TRUE (MVJSONHelper::loadFileEncodedCombined (file, back, testKey).wasOk());
    // Compared as text because two vars holding objects are equal only if they point to the same
    // object.
    EXPECT_EQ (MVJSONHelper::toJsonText (back), MVJSONHelper::toJsonText (sampleValue()));

    // A Base64 length that is already a multiple of 8 gains a whole block.
    for (int n = 0; n < 16; ++n)
    {
        // Each further "x" lengthens the JSON by one byte, and the Base64 length grows by 4 for
        // every three bytes. A multiple of 8 therefore turns up within six steps, and the first
        // one found is enough.
        juce::var array = juce::Array<juce::var> { juce::String::repeatedString ("x", n) };
        const auto length = Base64::encodeToString (MVJSONHelper::toJsonText (array)).length();
        if (length % 8 != 0)
            continue;

        ASSERT_TRUE (MVJSONHelper::writeToFileEncodedCombined (file, array, testKey).wasOk());
        EXPECT_EQ (file.getSize(), (juce::int64) length + 8);
        return;
    }
    // Without this the test would pass without having checked the whole extra block.
    FAIL() << "no text with an aligned Base64 length was found";
}

TEST_F (JSONFiles, GoldenFileStaysReadable)
{
    // Written once by the product's cipher and checked against OpenSSL's Blowfish:
    // files that users already have must keep reading the same way.
    const juce::File golden (juce::String (AURALITH_TEST_DATA_DIR) + "/core/data/enciphered-golden.bin");
    ASSERT_TRUE (golden.existsAsFile());

    juce::var value;
    ASSERT_TRUE (MVJSONHelper::loadFileEncodedCombined (golden, value, testKey).wasOk());
    EXPECT_EQ (value["accessToken"].toString(), "abc.def");
    EXPECT_TRUE ((bool) value["loginSuccessful"]);
    EXPECT_EQ (value["userId"].toString(), "42");

    // Writing the value again must give the same bytes, which also pins the property order and
    // spacing of the JSON text and rules out any random or time-dependent part in the enciphered
    // form.
    const auto rewritten = tempFile ("rewritten.json");
    ASSERT_TRUE (MVJSONHelper::writeToFileEncodedCombined (rewritten, value, testKey).wasOk());
    juce::MemoryBlock a, b;
    golden.loadFileAsData (a);
    rewritten.loadFileAsData (b);
    EXPECT_EQ (a, b);
}

TEST_F (JSONFiles, EncipheredReadFailures)
{
    const auto file = tempFile ("Tokens.json");
    ASSERT_TRUE (MVJSONHelper::writeToFileEncodedCombined (file, sampleValue(), testKey).wasOk());

    juce::var untouched ("sentinel");
    // A wrong key yields noise. Its last byte is rarely a valid pad, which gives the decode error;
    // when it happens to be one, the noise goes on to the JSON parser and fails there. Both
    // messages are therefore accepted.
    auto result = MVJSONHelper::loadFileEncodedCombined (file, untouched, "Another-key-text-of-38-characters-0000");
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage() == "Could not decode." || result.getErrorMessage() == "Couldn't parse the file.")
        << result.getErrorMessage();

    // Neither length is a usable number of 8-byte blocks: one file has none, the other has one and
    // a half. Decoding fails before there is any text to parse, so the caller's value stays as it
    // was.
    const std::pair<const char*, std::string> shortFiles[] = { { "empty", "" }, { "12 bytes", "123456789012" } };
    for (const auto& [what, content] : shortFiles)
    {
        writeBytes (file, content);
        juce::var value ("sentinel");
        result = MVJSONHelper::loadFileEncodedCombined (file, value, testKey);
        EXPECT_EQ (result.getErrorMessage(), "Could not decode.") << what;
        EXPECT_EQ (value.toString(), "sentinel") << what;
    }

    // Deciphers with a valid pad, but the text is not JSON.
    const auto cipher = EncipheredForm::encipher (bytesOf ("bm90IGpzb24="), testKey); // "not json"
    file.replaceWithData (cipher.getData(), cipher.getSize());
    // Unlike a decode failure, a parse failure in the enciphered reader clears the caller's value.
    juce::var value ("sentinel");
    EXPECT_EQ (MVJSONHelper::loadFileEncodedCombined (file, value, testKey).getErrorMessage(), "Couldn't parse the file.");
    EXPECT_TRUE (value.isVoid());

    EXPECT_EQ (MVJSONHelper::loadFileEncodedCombined (tempFile ("missing"), value, testKey).getErrorMessage(), "File not found");
}

TEST_F (JSONFiles, PlainReadsAndTheirResults)
{
    const auto file = tempFile ("plain.json");
    struct Case
    {
        const char* content;
        bool ok;
        // Looked at only when ok is true; a refused text must leave the sentinel in place instead.
        bool isVoid;
    };
    // Empty or blank content counts as success with a void value, so a caller cannot take a good
    // result as proof of data. A bare number or string is refused, because the top level has to be
    // an object or an array.
    const Case cases[] = {
        { "{\"a\": 1}", true, false },
        { "[1, 2]", true, false },
        { "", true, true },
        { "   \r\n ", true, true },
        { "42", false, false },
        { "\"text\"", false, false },
        { "{\"a\": }", false, false },
    };

    for (const auto& c : cases)
    {
        file.replaceWithText (c.content);
        juce::var value ("sentinel");
        const auto result = MVJSONHelper::loadFile (file, value);
        EXPECT_EQ (result.wasOk(), c.ok) << c.content;
        if (c.ok)
            EXPECT_EQ (value.isVoid(), c.isVoid) << c.content;
        else
            EXPECT_EQ (value.toString(), "sentinel") << "a failed parse leaves the value: " << c.content;
    }

    juce::var value;
    EXPECT_EQ (MVJSONHelper::loadFile (tempFile (""), value).getErrorMessage(), "File not found") << "a folder";
    EXPECT_EQ (MVJSONHelper::loadFile (juce::File(), value).getErrorMessage(), "File not found");
}

TEST_F (JSONFiles, WritersReplaceInPlaceAndNeverCreateFolders)
{
    const auto file = tempFile ("plain.json");
    // Much longer than the text written next, so a writer that did not truncate would leave
    // trailing characters behind.
    file.replaceWithText (juce::String::repeatedString ("x", 5000));
    ASSERT_TRUE (MVJSONHelper::writeToFile (file, juce::var (juce::Array<juce::var> { 1 })).wasOk());
    juce::var value;
    ASSERT_TRUE (MVJSONHelper::loadFile (file, value).wasOk()) << "no bytes of the longer old content remain";
    EXPECT_EQ (file.loadFileAsString(), MVJSONHelper::toJsonText (value));

    const auto inMissingFolder = tempFile ("no/such/folder.json");
    // The two writers report the same cause with different messages, and both leave the missing
    // folder uncreated.
    EXPECT_EQ (MVJSONHelper::writeToFile (inMissingFolder, value).getErrorMessage(), "Could not create file output stream.");
    EXPECT_EQ (MVJSONHelper::writeToFileEncodedCombined (inMissingFolder, value, testKey).getErrorMessage(),
               "Could not create memory output stream.");
    EXPECT_FALSE (inMissingFolder.getParentDirectory().exists());
}

TEST_F (JSONFiles, HandlerInBase64Form)
{
    struct Handler : MVJSONFileHandler
    {
        using MVJSONFileHandler::MVJSONFileHandler;
        void load() override {}
        void store() override {}
    };

    // The second argument selects Base64 for both directions; with false the handler reads plain
    // JSON.
    Handler handler (tempFile ("b64.json"), true);
    ASSERT_TRUE (handler.storeToFile (sampleValue()).wasOk());
    // This form has no key and no pad: the stored text is exactly the Base64 of the JSON text.
    EXPECT_EQ (handler.getFile().loadFileAsString(), Base64::encodeToString (MVJSONHelper::toJsonText (sampleValue())));

    juce::var back;
    ASSERT_TRUE (handler.loadFromFile (back).wasOk());
    EXPECT_EQ (back["userId"].toString(), "42");

    handler.getFile().replaceWithText ("bm90IGpzb24="); // "not json"
    EXPECT_EQ (handler.loadFromFile (back).getErrorMessage(), "Couldn't parse the file.");

    Handler inMissingFolder (tempFile ("none/b64.json"), true);
    EXPECT_EQ (inMissingFolder.storeToFile (back).getErrorMessage(), "Could not create memory output stream.");
}

TEST_F (JSONFiles, EveryKindOfFileIsReadOnlyUpToItsSizeLimit)
{
    using morvek::JsonFileKind;
    struct Handler : MVJSONFileHandler
    {
        using MVJSONFileHandler::MVJSONFileHandler;
        void load() override {}
        void store() override {}
    };

    /** An object of exactly `size` bytes of JSON text. */
    const auto objectOfSize = [] (size_t size) {
        // The tail takes 8 characters and the opening brace one, with spaces filling the rest:
        // size 20 gets 11 spaces. A size below 9 would wrap the unsigned subtraction. With the
        // property at the very end, a read that stopped short of the limit would not find it.
        const std::string end = "\"ID\": 5}";
        return "{" + std::string (size - 1 - end.size(), ' ') + end;
    };

    enum class Form
    {
        plain,
        enciphered,
        base64
    };
    const std::pair<JsonFileKind, Form> cases[] = {
        { JsonFileKind::description, Form::plain },   { JsonFileKind::description, Form::enciphered },
        { JsonFileKind::compensations, Form::plain }, { JsonFileKind::settings, Form::plain },
        { JsonFileKind::settings, Form::base64 },     { JsonFileKind::tokens, Form::enciphered },
        { JsonFileKind::news, Form::plain },
    };
    for (const auto& [kind, form] : cases)
    {
        const auto limit = (size_t) morvek::maxJsonFileBytes (kind);
        const auto file = tempFile ("sized.json");
        for (const bool over : { false, true })
        {
            // The enciphered form grows by a third and pads to whole blocks
            // of eight, the Base64 form by a third.
            juce::var value;
            // juce::Result has no public default constructor, so it starts as ok and each branch
            // below overwrites it.
            juce::Result read = juce::Result::ok();
            if (form == Form::plain)
            {
                writeBytes (file, objectOfSize (limit + (over ? 1 : 0)));
                // The handler is given no kind, so this checks that it applies the settings limit
                // by itself.
                read = kind == JsonFileKind::settings ? Handler (file, false).loadFromFile (value)
                                                      : MVJSONHelper::loadFile (file, value, kind);
            }
            else if (form == Form::base64)
            {
                // Three bytes become four characters, so three more are the smallest step over.
                // With a limit of 1024, 768 bytes give 1024 characters and 771 give 1028.
                const auto text = objectOfSize ((limit / 4) * 3 + (over ? 3 : 0));
                file.replaceWithText (Base64::encodeToString (juce::String (text)));
                read = Handler (file, true).loadFromFile (value);
            }
            else
            {
                // Leaves room for the whole block of padding that an aligned Base64 length gains.
                // With a limit of 1024, 762 bytes give 1016 characters and a file of 1024; six
                // more bytes give 1024 characters and a file of 1032. This relies on the limit
                // being a multiple of 8.
                const auto text = objectOfSize ((limit - 8) / 4 * 3 + (over ? 6 : 0));
                const auto cipher =
                    EncipheredForm::encipher (Base64::encodeToMemoryBlock (juce::MemoryBlock (text.data(), text.size())), testKey);
                file.replaceWithData (cipher.getData(), cipher.getSize());
                read = MVJSONHelper::loadFileEncodedCombined (file, value, testKey, kind);
            }

            // Checks the sizes worked out above first, so that wrong arithmetic here is not
            // mistaken for a reader with the wrong limit.
            EXPECT_EQ (file.getSize(), (juce::int64) limit
                                           + (over ? (form == Form::plain    ? 1
                                                      : form == Form::base64 ? 4
                                                                             : 8)
                                                   : 0))
                << (int) kind << " " << (int) form;
            if (over)
            {
                EXPECT_EQ (read.getErrorMessage(), "File too large") << (int) kind << " " << (int) form;
                EXPECT_TRUE (value.isVoid());
            }
            else
            {
                EXPECT_TRUE (read.wasOk()) << (int) kind << " " << (int) form << ": " << read.getErrorMessage();
                EXPECT_EQ ((int) value["ID"], 5) << (int) kind << " " << (int) form;
            }
        }
    }
}
