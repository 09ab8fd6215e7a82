/*
 * These tests check the text conversions that SettingsStore uses, and that values written to it
 * read back from a fresh store on the same file. WholeNumberOf and BooleanOf turn stored text into
 * numbers and flags, and readWhole and readBoolean apply them to stored values.
 */
#include "base/Failure.h"
#include "base/SettingsStore.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace lumivox;

TEST(Settings, WholeNumberConversionTable) {
    // A half rounds to the even neighbour: 62.5 gives 62, 63.5 gives 64, -2.5 gives -2 and 1.5
    // gives 2. Leading digits are read and the rest is dropped ("12abc" gives 12), an exponent is
    // honoured ("1e2" gives 100), and "abc", "", "- 4" and ".5" all give 0.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"50", 50},  {"-3", -3},    {"62.5", 62}, {"63.5", 64}, {"-2.5", -2},
        {"  7", 7},  {"12abc", 12}, {"abc", 0},   {"", 0},      {"1e2", 100},
        {"3.49", 3}, {"+4", 4},     {"- 4", 0},   {".5", 0},    {"1.5", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WholeNumberOf(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(Settings, BooleanConversionTable) {
    // True and false are matched without regard to case, and any number other than zero is true,
    // including -1 and 2.5.
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"True", true}, {"false", false}, {"TRUE", true}, {"FaLsE", false},
                 {"1", true},    {"0", false},     {"-1", true},   {"2.5", true}};
    for (const auto& c : cases)
        EXPECT_EQ(BooleanOf(QString::fromLatin1(c.text)), c.value) << c.text;
    // Anything else, including empty text and a number followed by letters, throws "Type
    // mismatch".
    for (const char* bad : {"yes", "", "Truee", "1x"}) {
        try {
            BooleanOf(QString::fromLatin1(bad));
            ADD_FAILURE() << "no failure for " << bad;
        } catch (const Failure& f) {
            EXPECT_EQ(f.description(), "Type mismatch");
        }
    }
}

TEST(Settings, ValuesAreTextAndSurviveANewStore) {
    test::TestEnv env;
    EXPECT_EQ(env.settings().read(keys::VolumeLevel, "50"), "50");
    EXPECT_EQ(env.settings().readWhole(keys::SpeechRate, -3), -3);
    // When the key is missing, the default text "1" is read as true.
    EXPECT_TRUE(env.settings().readBoolean(keys::Option1, "1"));
    env.settings().write(keys::VolumeLevel, "73");
    // The comma stays part of the value when it is read back as text.
    env.settings().write(keys::Text3, "/out/a,b");
    env.settings().write(keys::Option2, BooleanText(true));

    SettingsStore again(env.settingsFile());
    EXPECT_EQ(again.readWhole(keys::VolumeLevel, 50), 73);
    EXPECT_EQ(again.read(keys::Text3, ""), "/out/a,b");
    EXPECT_EQ(again.read(keys::Option2, ""), "True");
}

TEST(Settings, HandEditedValuesReadAsText) {
    test::TestEnv env;
    // Key names are written with %20 for each space, under the [Lumivox] group.
    env.writeFile("hand.ini", "[Lumivox]\nVolume%20Level=62.5\nText3=/a,b\nOption1=maybe\n");
    SettingsStore store(env.path("hand.ini"));
    EXPECT_EQ(store.readWhole(keys::VolumeLevel, 50), 62);
    EXPECT_EQ(store.read(keys::Text3, ""), "/a,b");
    // A stored value that cannot be read as a boolean throws rather than falling back to the
    // default.
    EXPECT_THROW(store.readBoolean(keys::Option1, "1"), Failure);
}
