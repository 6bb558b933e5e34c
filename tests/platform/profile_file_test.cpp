// The profile file's text: parsing and writing back unchanged, the edits,
// and what can be stored without changing what the file says.
#include <gtest/gtest.h>

#include "platform/posix/profile/profile_file.h"

namespace {

using namespace posixhost;

const char SAMPLE[] =
    "; written by hand\n"
    "stray=before any application\n"
    "[Tesmor]\n"
    "Path=C:\\TOOLS\\TESMOR\n"
    "\n"
    "[PM_Colors]\r\n"
    "Window=255 255 255\r\n"
    "this line means nothing\n"
    "Empty=\n"
    "Eq=a=b\n";

TEST(ProfileFileTest, WritesBackExactlyWhatItRead) {
  EXPECT_EQ(SerializeProfile(ParseProfile(SAMPLE)), SAMPLE);
  EXPECT_EQ(SerializeProfile(ParseProfile("")), "");
  // A last line without a line feed stays so.
  EXPECT_EQ(SerializeProfile(ParseProfile("[A]\nk=v")), "[A]\nk=v");
}

TEST(ProfileFileTest, FindsKeysOfTheirApplicationOnly) {
  ProfileDocument doc = ParseProfile(SAMPLE);
  struct Case {
    const char* app;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"Tesmor", "Path", true, "C:\\TOOLS\\TESMOR"},
      {"PM_Colors", "Window", true, "255 255 255"},  // the CR is not part of the value
      {"PM_Colors", "Empty", true, ""},
      {"PM_Colors", "Eq", true, "a=b"},
      {"Tesmor", "Window", false, ""},
      {"tesmor", "Path", false, ""},  // names are case-sensitive
      {"", "stray", false, ""},       // lines before the first application are no keys
      {"PM_Colors", "this line means nothing", false, ""},
  };
  for (const Case& c : cases) {
    std::string value;
    EXPECT_EQ(FindProfileValue(doc, c.app, c.key, &value), c.found) << c.app << "/" << c.key;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.app << "/" << c.key;
    }
  }
}

TEST(ProfileFileTest, EditsChangeOnlyTheirOwnLines) {
  enum Op { Set, RemoveKey, RemoveApp };
  struct Case {
    const char* before;
    Op op;
    const char* app;
    const char* key;
    const char* value;
    bool changed;
    const char* after;
  } cases[] = {
      {"[A]\nk=1\n\n[B]\nx=2\n", Set, "A", "k", "9", true, "[A]\nk=9\n\n[B]\nx=2\n"},
      {"[A]\r\nk=1\r\n", Set, "A", "k", "9", true, "[A]\r\nk=9\r\n"},
      {"[A]\nk=1\n; note\n\n[B]\n", Set, "A", "n", "2", true, "[A]\nk=1\nn=2\n; note\n\n[B]\n"},
      {"[A]\n", Set, "A", "n", "2", true, "[A]\nn=2\n"},
      {"[A]\nk=1\n", Set, "B", "n", "2", true, "[A]\nk=1\n\n[B]\nn=2\n"},
      {"", Set, "B", "n", "2", true, "[B]\nn=2\n"},
      {"[A]\nk=1\n", Set, "A", "k", "1", false, "[A]\nk=1\n"},
      {"[A]\nk=1\nj=2\n", RemoveKey, "A", "k", nullptr, true, "[A]\nj=2\n"},
      {"[A]\nk=1\n[B]\nk=1\n", RemoveKey, "B", "k", nullptr, true, "[A]\nk=1\n[B]\n"},
      {"[A]\nk=1\n", RemoveKey, "A", "gone", nullptr, false, "[A]\nk=1\n"},
      // A second section of the same name keeps its key: it is the one found next.
      {"[A]\nk=1\n[A]\nk=2\n", RemoveKey, "A", "k", nullptr, true, "[A]\n[A]\nk=2\n"},
      {"[A]\nk=1\n;keep\n[B]\nx=2\n[A]\nj=3\n", RemoveApp, "A", nullptr, nullptr, true,
       ";keep\n[B]\nx=2\n"},
      {"[B]\nx=2\n", RemoveApp, "A", nullptr, nullptr, false, "[B]\nx=2\n"},
      // A file whose last line has no line feed keeps it so, whatever goes
      // before it or after it.
      {"[A]\nk=1\n[B]\nx=2", RemoveKey, "A", "k", nullptr, true, "[A]\n[B]\nx=2"},
      {"[A]\nk=1\nj=2", RemoveKey, "A", "j", nullptr, true, "[A]\nk=1"},
      {"[A]\nk=1", Set, "B", "n", "2", true, "[A]\nk=1\n\n[B]\nn=2"},
  };
  for (const Case& c : cases) {
    ProfileDocument doc = ParseProfile(c.before);
    bool changed = c.op == Set         ? SetProfileValue(&doc, c.app, c.key, c.value)
                   : c.op == RemoveKey ? RemoveProfileKey(&doc, c.app, c.key)
                                       : RemoveProfileApplication(&doc, c.app);
    EXPECT_EQ(changed, c.changed) << c.before;
    EXPECT_EQ(SerializeProfile(doc), c.after) << c.before;
  }
}

TEST(ProfileFileTest, RefusesWhatWouldChangeTheFilesMeaning) {
  EXPECT_TRUE(CanStoreInProfile("Tesmor", "Path", "C:\\A B\\C=D"));
  EXPECT_TRUE(CanStoreInProfile("Tesmor", nullptr, nullptr));
  EXPECT_FALSE(CanStoreInProfile("Tesmor", "Path", "x\n[Other]\nk=v"));  // would add lines
  EXPECT_FALSE(CanStoreInProfile("Tesmor", "Pa=th", "x"));
  EXPECT_FALSE(CanStoreInProfile("Tesmor", "[Path", "x]"));  // would read as an application
  EXPECT_FALSE(CanStoreInProfile("Tesmor", ";Path", "x"));
  EXPECT_FALSE(CanStoreInProfile("Tesmor", "", "x"));
  EXPECT_FALSE(CanStoreInProfile("", "Path", "x"));
  EXPECT_FALSE(CanStoreInProfile("Tes\rmor", "Path", "x"));
  EXPECT_FALSE(CanStoreInProfile(nullptr, "Path", "x"));
}

}  // namespace
