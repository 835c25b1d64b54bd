/*
 * Tests getIniValue, which takes a key, a file path, a section and an optional default, and
 * returns the value text. The fixture writes each settings text to the same file in a temporary
 * directory. The cases show that lookups are exact and case-sensitive, that keys before any
 * section use the empty section name, and that any malformed or missing file answers the default
 * for every key. They also show the file is read again on each call.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/IniFile.h"
#include "tests/support/TempDir.h"

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // The file name never changes, so a later write replaces the earlier text at the path
    // returned.
    std::string write(const std::string& text) {
        const std::string path = dir / "loomsync.ini";
        testsupport::writeFile(path, text);
        return path;
    }
    testsupport::TempDir dir;
};

TEST_F(IniFileTest, ReadsKeysBySection) {
    const std::string ini = write(
        "LOG_LEVEL=DEBUG\n"
        "# comment\n"
        "; another comment\n"
        "\n"
        "[SETTINGS]\n"
        "  ADMINISTRATORS = admin,root  \r\n"
        "BASE_PATH=/scripts/pvtev\n"
        "EMPTY=\n"
        "TABBED=\tvalue\t\n"
        "[MAIL]\n"
        "SMTP_HOST=mail.example.com\n"
        "BASE_PATH=other\n"
        "SJIS=\x95\x5c\x8e\xa6\n");
    // Each row is key, section and expected answer with the default dflt. The ADMINISTRATORS line
    // has outer blanks and CR LF, and TABBED has tabs; both come back trimmed.
    const struct {
        std::string key, section, expected;
    } cases[] = {
        {"ADMINISTRATORS", "SETTINGS", "admin,root"},
        {"BASE_PATH", "SETTINGS", "/scripts/pvtev"},
        {"BASE_PATH", "MAIL", "other"},  // same key in two sections is fine
        {"SMTP_HOST", "MAIL", "mail.example.com"},
        {"SMTP_HOST", "SETTINGS", "dflt"},  // only in another section
        {"EMPTY", "SETTINGS", "dflt"},      // empty value gives the default
        {"MISSING", "SETTINGS", "dflt"},
        {"LOG_LEVEL", "", "DEBUG"},          // a key before the first section
        {"LOG_LEVEL", "SETTINGS", "dflt"},
        {"administrators", "SETTINGS", "dflt"},  // keys are case-sensitive
        {"ADMINISTRATORS", "settings", "dflt"},
        {"TABBED", "SETTINGS", "value"},
        {"SJIS", "MAIL", "\x95\x5c\x8e\xa6"},  // Shift-JIS bytes stay as they are
        {"", "SETTINGS", "dflt"},
        {"", "", "dflt"},
        {"SETTINGS", "", "dflt"},  // a section is not a value
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getIniValue(c.key, ini, c.section, "dflt"), c.expected)
            << c.section << "." << c.key;
    }
    // Without the fourth argument the default is the empty string.
    EXPECT_EQ(getIniValue("MISSING", ini, "SETTINGS"), "");
    EXPECT_EQ(getIniValue("BASE_PATH", ini, "SETTINGS"), "/scripts/pvtev");
}

TEST_F(IniFileTest, MalformedFileAnswersDefaultsEverywhere) {
    const std::string good = "[SETTINGS]\nKEY=value\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"line without equals", good + "plain words\n"},
        {"line beginning with equals", good + "=value\n"},
        {"unclosed section", good + "[MAIL\n"},
        {"duplicate key in a section", good + "KEY=again\n"},
        {"duplicate section", good + "[SETTINGS]\nOTHER=1\n"},
    };
    // Each fault follows a valid KEY line, yet KEY still gives the default: one bad line rejects
    // the whole file, not only itself.
    for (const auto& c : cases) {
        const std::string ini = write(c.text);
        EXPECT_EQ(getIniValue("KEY", ini, "SETTINGS", "dflt"), "dflt") << c.name;
    }
    // The same file without the fault reads normally.
    EXPECT_EQ(getIniValue("KEY", write(good), "SETTINGS", "dflt"), "value");
}

TEST_F(IniFileTest, MissingOrUnreadableFileAnswersDefault) {
    EXPECT_EQ(getIniValue("KEY", dir / "nothing.ini", "SETTINGS", "dflt"), "dflt");
    // A directory and an empty path behave like a missing file and answer the default.
    EXPECT_EQ(getIniValue("KEY", dir.path(), "SETTINGS", "dflt"), "dflt");  // a directory
    EXPECT_EQ(getIniValue("KEY", "", "SETTINGS", "dflt"), "dflt");
}

TEST_F(IniFileTest, LongLinesAndOddBytesDoNotBreakTheReader) {
    const std::string longValue(200000, 'x');
    const std::string ini = write("[SETTINGS]\nLONG=" + longValue + "\nBIN=\x01\xff\xfe\n");
    // The 200000-byte value comes back whole, and control and high bytes come back unchanged.
    EXPECT_EQ(getIniValue("LONG", ini, "SETTINGS"), longValue);
    EXPECT_EQ(getIniValue("BIN", ini, "SETTINGS"), "\x01\xff\xfe");
}

TEST_F(IniFileTest, ReadsTheFileAgainOnEveryCall) {
    const std::string ini = write("[SETTINGS]\nKEY=first\n");
    EXPECT_EQ(getIniValue("KEY", ini, "SETTINGS"), "first");
    // Only the content changes, not the path; a cached result would still answer first.
    write("[SETTINGS]\nKEY=second\n");
    EXPECT_EQ(getIniValue("KEY", ini, "SETTINGS"), "second");
}

}  // namespace
