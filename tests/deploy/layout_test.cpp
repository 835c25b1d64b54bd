// The install-tree layout tool: the tree it makes is the one the program resolves, templates
// arrive as Shift-JIS, the settings file carries fresh keys and is never replaced.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "deploy/Layout.h"
#include "foundation/IniFile.h"
#include "foundation/Logger.h"
#include "foundation/Path.h"
#include "foundation/StringUtil.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using Norvane::Deploy::LayoutError;
using Norvane::Deploy::LayoutOptions;
using Norvane::Deploy::LayoutResult;

namespace {

// The template sources are read from the source tree, whose path PALOMINE_SOURCE_DIR supplies at
// build time.
const std::string kTemplateSource = std::string(PALOMINE_SOURCE_DIR) + "/web/templates";

// Only the target and the template source are set, so every other option keeps its default.
LayoutOptions optionsFor(const std::string& target) {
    LayoutOptions options;
    options.targetDir = target;
    options.templateDir = kTemplateSource;
    return options;
}

// Returns the permission bits, including setuid, setgid and sticky (07777). It returns 0 when stat
// fails, and no expected mode is 0, so a missing path fails the comparison.
mode_t modeOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 07777;
}

// Collects every directory path below the root, at any depth, so two snapshots can be compared.
std::set<std::string> directoriesBelow(const std::string& root) {
    std::set<std::string> dirs;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory()) {
            dirs.insert(entry.path().string());
        }
    }
    return dirs;
}

// Restores the process-wide base directory and logger after a test that set them.
struct GlobalStateGuard {
    // The destructor also runs when a failed ASSERT returns early, so later tests never see this
    // test's root path or logger.
    ~GlobalStateGuard() {
        setRootPath("");
        Logger::resetForTesting();
    }
};

}  // namespace

// After layOut, the program's root is pointed at the target. The settings path it resolves must
// equal the one layOut reports, each resolved directory must exist, and each required template
// must be present in PAGE_DIR.
TEST(LayoutTest, TreeIsWhereTheProgramResolvesItAndNeedsNothingMore) {
    testsupport::TempDir tmp;
    const std::string target = tmp / "htdocs/scripts/qovo";
    LayoutResult result = Norvane::Deploy::layOut(optionsFor(target));
    ASSERT_TRUE(result.settingsWritten);

    GlobalStateGuard guard;
    // The snapshot is taken before setRootPath and any getPath call. A directory that resolving
    // creates would therefore show up as a difference at the end.
    const std::set<std::string> before = directoriesBelow(tmp.path());
    setRootPath(target);
    EXPECT_EQ(getPath(PathType::INI_FILE), result.settingsPath);
    EXPECT_TRUE(fs::is_regular_file(getPath(PathType::INI_FILE)));
    for (PathType dir : {PathType::PRODUCT_DIR, PathType::BIN_DIR, PathType::DATA_DIR, PathType::SYSTEM_DIR,
                         PathType::USERS_DIR, PathType::BACKUP_DIR, PathType::LOG_DIR, PathType::PAGE_DIR}) {
        std::string path = getPath(dir);
        EXPECT_TRUE(fs::is_directory(path)) << path;
    }
    for (const auto& name : Norvane::Deploy::requiredTemplates()) {
        EXPECT_TRUE(fs::is_regular_file(getPath(PathType::PAGE_DIR) + "/" + name)) << name;
    }
    // The program found every directory in place: resolving them created none.
    EXPECT_EQ(directoriesBelow(tmp.path()), before);
}

// The bin and data directories are 0700, the settings file is 0600, page is 0755 and the templates
// in it are 0644.
TEST(LayoutTest, SecretAndDataDirectoriesAreOwnerOnly) {
    testsupport::TempDir tmp;
    LayoutResult result = Norvane::Deploy::layOut(optionsFor(tmp / "app"));
    const std::string p = result.productDir;
    struct Case {
        std::string path;
        mode_t mode;
    } cases[] = {
        {p + "/bin", 0700},         {p + "/data", 0700},         {p + "/data/system", 0700},
        {p + "/data/users", 0700},  {p + "/data/log", 0700},     {p + "/data/backup", 0700},
        {result.settingsPath, 0600}, {p + "/page", 0755},        {p + "/page/loomway_html.tpl", 0644},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modeOf(c.path), c.mode) << c.path;
    }
}

// An umask of 077 would strip the group and other bits from anything created with default modes,
// so the 0755 and 0644 results show that layOut sets the modes itself. The catch restores the
// umask before rethrowing, so a failure does not leak it into later tests.
TEST(LayoutTest, ModesDoNotDependOnTheUmask) {
    testsupport::TempDir tmp;
    mode_t old = ::umask(077);
    LayoutResult result;
    try {
        result = Norvane::Deploy::layOut(optionsFor(tmp / "app"));
    } catch (...) {
        ::umask(old);
        throw;
    }
    ::umask(old);
    EXPECT_EQ(modeOf(result.productDir), 0755u);
    EXPECT_EQ(modeOf(result.productDir + "/page"), 0755u);
    EXPECT_EQ(modeOf(result.productDir + "/page/loomway_l.tpl"), 0644u);
    EXPECT_EQ(modeOf(result.productDir + "/data/users"), 0700u);
    EXPECT_EQ(modeOf(result.settingsPath), 0600u);
}

// Each installed template must equal the utf8ToMs932 form of its source and convert back to the
// source exactly. It must also differ from the source, which needs non-ASCII text in it. The outer
// template declares Shift_JIS as its charset.
TEST(LayoutTest, TemplatesAreTheShiftJisFormOfTheSources) {
    testsupport::TempDir tmp;
    LayoutResult result = Norvane::Deploy::layOut(optionsFor(tmp / "app"));
    ASSERT_EQ(result.templates.size(), Norvane::Deploy::requiredTemplates().size());
    for (const auto& name : Norvane::Deploy::requiredTemplates()) {
        std::string source = testsupport::readFile(kTemplateSource + "/" + name);
        std::string installed = testsupport::readFile(result.productDir + "/page/" + name);
        ASSERT_FALSE(source.empty()) << name;
        EXPECT_EQ(installed, utf8ToMs932(source)) << name;
        EXPECT_EQ(ms932ToUtf8(installed), source) << name << ": a character did not survive";
        EXPECT_NE(installed, source) << name << " holds no Japanese text, or was copied unconverted";
    }
    std::string outer = testsupport::readFile(result.productDir + "/page/loomway_html.tpl");
    EXPECT_NE(outer.find("<meta charset=\"Shift_JIS\">"), std::string::npos);
}

// Each of the three keys must be at least 16 alphanumeric characters long. Their first 16 bytes
// must all differ from one another. The given addresses and administrators are written unchanged,
// except that the administrators are in MS932.
TEST(LayoutTest, SettingsFileHasFreshDistinctKeysAndTheGivenAddresses) {
    testsupport::TempDir tmp;
    LayoutOptions options = optionsFor(tmp / "app");
    options.hostUri = "http://127.0.0.1:18080";
    options.relayBaseUrl = "http://127.0.0.1:18081";
    options.callbackScheme = "http";
    options.administrators = "admin,表示";
    LayoutResult result = Norvane::Deploy::layOut(options);
    const std::string ini = result.settingsPath;

    std::set<std::string> keys;
    for (const char* name : {"PASSWORD_CIPHER_KEY", "SMTP_PASSWORD_CIPHER_KEY", "OAUTH_CIPHER_KEY"}) {
        std::string key = getIniValue(name, ini, "SETTINGS");
        EXPECT_GE(key.size(), 16u) << name;
        EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            << name << " = " << key;
        keys.insert(key.substr(0, 16));  // only the first 16 bytes are the key
    }
    EXPECT_EQ(keys.size(), 3u) << "the three keys must differ";

    struct Expect {
        const char* section;
        const char* key;
        std::string value;
    } expected[] = {
        {"SETTINGS", "HOST_URI", "http://127.0.0.1:18080"},
        {"SETTINGS", "OAUTH_RELAY_BASE_URL", "http://127.0.0.1:18081"},
        {"SETTINGS", "CALLBACK_SCHEME", "http"},
        {"SETTINGS", "ADMINISTRATORS", utf8ToMs932("admin,表示")},
        {"SETTINGS", "ADMIN_USER_LIST_PAGE_SHOW_NUM", "50"},
        {"SETTINGS", "HISTORY_PAGER_MARGIN", "2"},
        {"MAIL", "SMTP_PORT", "25"},
        {"MAIL", "ALERT_ENABLE", "FALSE"},
        {"", "LOG_LEVEL", "INFO"},
        {"", "LOG_DISPLAY", "false"},
    };
    // The "<missing>" default separates a key that is absent or commented out from a key whose
    // value is empty.
    for (const auto& e : expected) {
        EXPECT_EQ(getIniValue(e.key, ini, e.section, "<missing>"), e.value) << e.section << "." << e.key;
    }
    // Keys that have no value to give stay commented out (an empty value is no value).
    EXPECT_EQ(getIniValue("GOOGLE_APPS_FOR_WORK_DOMAIN", ini, "SETTINGS", "<missing>"), "<missing>");
    EXPECT_EQ(getIniValue("REPAIR_MODE", ini, "SETTINGS", "<missing>"), "<missing>");
    // The whole settings file must be free of carriage returns.
    EXPECT_EQ(testsupport::readFile(ini).find('\r'), std::string::npos)
        << "the logger trims only blanks: a CR would spoil LOG_LEVEL";
}

TEST(LayoutTest, RelayAddressAndSchemeStayCommentedWhenNotGiven) {
    testsupport::TempDir tmp;
    LayoutResult result = Norvane::Deploy::layOut(optionsFor(tmp / "app"));
    EXPECT_EQ(getIniValue("OAUTH_RELAY_BASE_URL", result.settingsPath, "SETTINGS"), "");
    EXPECT_EQ(getIniValue("CALLBACK_SCHEME", result.settingsPath, "SETTINGS"), "");
    EXPECT_EQ(getIniValue("ADMINISTRATORS", result.settingsPath, "SETTINGS"), "");
    EXPECT_EQ(getIniValue("HOST_URI", result.settingsPath, "SETTINGS"), "http://localhost");
}

// The logger is configured from the new file. The level must be DEBUG, as passed in the options,
// and the display setting must be false. The test expects the logged line in bin/loomway.log.
TEST(LayoutTest, TheLoggerReadsItsSettingsFromTheNewFile) {
    testsupport::TempDir tmp;
    LayoutOptions options = optionsFor(tmp / "app");
    options.logLevel = "DEBUG";
    LayoutResult result = Norvane::Deploy::layOut(options);

    // The guard is made after layOut, so it only has to undo the logger setup that follows.
    GlobalStateGuard guard;
    Logger::resetForTesting();
    Logger::configure(result.settingsPath, "loomway.exe");
    Logger::State state = Logger::getState();
    EXPECT_EQ(state.level, Logger::LEVEL_DEBUG);
    EXPECT_FALSE(state.display) << "an echo to standard output would corrupt the CGI answer";
    Logger::info("layout check");
    std::string log = testsupport::readFile(result.productDir + "/bin/loomway.log");
    EXPECT_NE(log.find("layout check"), std::string::npos);
}

// Two runs must produce different values for each of the three keys.
TEST(LayoutTest, TwoInstallationsGetDifferentKeys) {
    testsupport::TempDir tmp;
    LayoutResult a = Norvane::Deploy::layOut(optionsFor(tmp / "a"));
    LayoutResult b = Norvane::Deploy::layOut(optionsFor(tmp / "b"));
    for (const char* name : {"PASSWORD_CIPHER_KEY", "SMTP_PASSWORD_CIPHER_KEY", "OAUTH_CIPHER_KEY"}) {
        EXPECT_NE(getIniValue(name, a.settingsPath, "SETTINGS"), getIniValue(name, b.settingsPath, "SETTINGS"))
            << name;
    }
}

// A given key of 16 alphanumeric characters is written exactly as given, instead of a generated
// one.
TEST(LayoutTest, GivenOAuthKeyIsUsed) {
    testsupport::TempDir tmp;
    LayoutOptions options = optionsFor(tmp / "app");
    options.oauthCipherKey = "0123456789abcdef";
    LayoutResult result = Norvane::Deploy::layOut(options);
    EXPECT_EQ(getIniValue("OAUTH_CIPHER_KEY", result.settingsPath, "SETTINGS"), "0123456789abcdef");
}

// The first run's results are spoiled on purpose: the settings file is edited, one template is
// deleted and another is overwritten. The second run must not write settings, even though hostUri
// differs. It must create no directories, restore the deleted template, replace the stale one with
// the converted source, and leave the edit in place.
TEST(LayoutTest, SecondRunKeepsTheSettingsFileAndRefreshesTemplates) {
    testsupport::TempDir tmp;
    LayoutResult first = Norvane::Deploy::layOut(optionsFor(tmp / "app"));
    std::string edited = testsupport::readFile(first.settingsPath) + "; edited by the administrator\n";
    testsupport::writeFile(first.settingsPath, edited);
    const std::string page = first.productDir + "/page/";
    fs::remove(page + "loomway_l.tpl");
    testsupport::writeFile(page + "loomway_e.tpl", "stale");

    LayoutOptions again = optionsFor(tmp / "app");
    again.hostUri = "http://other.example";
    LayoutResult second = Norvane::Deploy::layOut(again);
    EXPECT_FALSE(second.settingsWritten);
    EXPECT_EQ(testsupport::readFile(first.settingsPath), edited);
    EXPECT_TRUE(second.createdDirs.empty());
    std::string expectedError = utf8ToMs932(testsupport::readFile(kTemplateSource + "/loomway_e.tpl"));
    EXPECT_EQ(testsupport::readFile(page + "loomway_e.tpl"), expectedError);
    EXPECT_TRUE(fs::is_regular_file(page + "loomway_l.tpl"));
    // No temporary files are left beside the settings file or the templates.
    for (const auto& dir : {first.productDir + "/bin", page}) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
        }
    }
}

// The settings path becomes a symlink to a file that does not exist. The second run counts the
// link as an existing file, so it writes nothing, and the link's target is never created.
TEST(LayoutTest, SettingsFileThatIsADanglingLinkIsNotWrittenThrough) {
    testsupport::TempDir tmp;
    LayoutResult first = Norvane::Deploy::layOut(optionsFor(tmp / "app"));
    fs::remove(first.settingsPath);
    fs::create_symlink(tmp / "elsewhere.ini", first.settingsPath);
    LayoutResult second = Norvane::Deploy::layOut(optionsFor(tmp / "app"));
    EXPECT_FALSE(second.settingsWritten);
    EXPECT_FALSE(fs::exists(tmp / "elsewhere.ini"));
}

// Each case breaks one option: a 15-character key, a mixed-case level, a line break that would add
// an extra setting line, and so on. Each must raise LayoutError, and the target directory must not
// exist afterwards, so all checking happens before anything is created.
TEST(LayoutTest, BadOptionsAreRefusedBeforeAnythingIsCreated) {
    struct Case {
        const char* what;
        void (*apply)(LayoutOptions&);
    } cases[] = {
        {"host uri of another scheme", [](LayoutOptions& o) { o.hostUri = "ftp://palvex"; }},
        {"host uri with a line break", [](LayoutOptions& o) { o.hostUri = "http://a\nLOG_DISPLAY=true"; }},
        {"relay with a trailing slash", [](LayoutOptions& o) { o.relayBaseUrl = "https://relay.example/"; }},
        {"relay without a host", [](LayoutOptions& o) { o.relayBaseUrl = "https://"; }},
        {"callback scheme", [](LayoutOptions& o) { o.callbackScheme = "ftp"; }},
        {"administrators with a line break", [](LayoutOptions& o) { o.administrators = "a\nb"; }},
        {"short relay key", [](LayoutOptions& o) { o.oauthCipherKey = "0123456789abcde"; }},
        {"relay key with a blank", [](LayoutOptions& o) { o.oauthCipherKey = "0123456789 abcdef"; }},
        {"log level in mixed case", [](LayoutOptions& o) { o.logLevel = "Info"; }},
        {"template directory missing", [](LayoutOptions& o) { o.templateDir = "/nonexistent/templates"; }},
    };
    for (const auto& c : cases) {
        // Each case gets a new directory, so one case's leftovers cannot hide another case's
        // creations.
        testsupport::TempDir tmp;
        LayoutOptions options = optionsFor(tmp / "app");
        c.apply(options);
        EXPECT_THROW(Norvane::Deploy::layOut(options), LayoutError) << c.what;
        EXPECT_FALSE(fs::exists(tmp / "app")) << c.what;
    }
}

// The source directory holds every required template except loomway_uhl.tpl. The error message
// must name that file.
TEST(LayoutTest, TemplateSourceWithoutAllTemplatesIsRefused) {
    testsupport::TempDir tmp;
    for (const auto& name : Norvane::Deploy::requiredTemplates()) {
        if (name != "loomway_uhl.tpl") {
            testsupport::writeFile(tmp / ("src/" + name), "x");
        }
    }
    LayoutOptions options = optionsFor(tmp / "app");
    options.templateDir = tmp / "src";
    try {
        Norvane::Deploy::layOut(options);
        FAIL() << "a missing template was accepted";
    } catch (const LayoutError& e) {
        EXPECT_NE(std::string(e.what()).find("loomway_uhl.tpl"), std::string::npos) << e.what();
    }
}

// Accepted text must equal its utf8ToMs932 form. Conversion is refused for a character that has no
// Shift-JIS form and for bytes that are not valid UTF-8. It is also refused when, as the case
// labels say, a character's second byte is a brace and that character touches a marker. A blank
// between them makes the same character acceptable.
TEST(LayoutTest, TemplateConversionRefusesWhatShiftJisCannotCarry) {
    struct Case {
        const char* what;
        std::string utf8;
        bool ok;
    } cases[] = {
        {"plain Japanese", "<p>表示 ソ 能 十</p>{{X:h}}", true},
        {"character without a Shift-JIS form", "caf\xC3\xA9", false},
        {"not UTF-8 at all", "\x83\x5C", false},
        {"ボ (second byte '{') before a marker", "ボ{{X:h}}", false},
        {"マ (second byte '}') after a marker", "{{X:h}}マ}", false},
        {"ボ kept apart from the marker", "ボ {{X:h}}", true},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            EXPECT_EQ(Norvane::Deploy::convertTemplate("t.tpl", c.utf8), utf8ToMs932(c.utf8)) << c.what;
        } else {
            EXPECT_THROW(Norvane::Deploy::convertTemplate("t.tpl", c.utf8), LayoutError) << c.what;
        }
    }
}

// runCommand returns 0 for --help and for a successful run. It returns 2 for usage errors: no
// target, an unknown option, an option without its value, or two targets. It returns 1 when layOut
// refuses an option. The settings file lands at the target's loomsync/bin/loomsync.ini.
TEST(LayoutTest, CommandLine) {
    testsupport::TempDir tmp;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--help"}, 0},
        {{}, 2},
        {{"--no-such-option", tmp / "x"}, 2},
        {{"--host-uri"}, 2},
        {{tmp / "a", tmp / "b"}, 2},
        {{"--host-uri", "ftp://x", tmp / "bad"}, 1},
        {{"--templates=" + kTemplateSource, "--host-uri", "http://127.0.0.1:9", "--callback-scheme=http", tmp / "ok"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"loomsync-layout"};
        for (const auto& a : c.args) {
            argv.push_back(a.c_str());
        }
        std::ostringstream out, err;
        EXPECT_EQ(Norvane::Deploy::runCommand(static_cast<int>(argv.size()), argv.data(), out, err), c.exitCode)
            << (c.args.empty() ? "(no arguments)" : c.args.front()) << "\n" << err.str();
    }
    EXPECT_EQ(getIniValue("HOST_URI", tmp / "ok/loomsync/bin/loomsync.ini", "SETTINGS"), "http://127.0.0.1:9");
    EXPECT_EQ(getIniValue("CALLBACK_SCHEME", tmp / "ok/loomsync/bin/loomsync.ini", "SETTINGS"), "http");

    // A second run says that it kept the file and that its settings options were not applied.
    std::vector<const char*> argv = {"loomsync-layout", "--host-uri", "http://changed", nullptr};
    std::string target = tmp / "ok";
    argv[3] = target.c_str();
    std::ostringstream out, err;
    // The rerun succeeds. It reports on standard output that the file was kept and on standard
    // error that the option was not applied, and HOST_URI keeps the first run's value.
    EXPECT_EQ(Norvane::Deploy::runCommand(4, argv.data(), out, err), 0);
    EXPECT_NE(out.str().find("kept"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("not applied"), std::string::npos) << err.str();
    EXPECT_EQ(getIniValue("HOST_URI", tmp / "ok/loomsync/bin/loomsync.ini", "SETTINGS"), "http://127.0.0.1:9");
}
