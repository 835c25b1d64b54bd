/*
 * Drives the static Logger through a settings file in dir/bin and reads back the lines it appends.
 * configure takes effect once per process, so SetUp and TearDown reset the logger, and looping
 * tests reset before each configure. Each line is a local time stamp, a level letter, the process
 * name or source position, " - " and the message with control bytes escaped, then CR LF. When the
 * file is over the rotation size, the next write shifts numbered copies before appending,
 * including with forked writers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <boost/regex.hpp>
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Every test starts from (and leaves) the logger's start-up state.
class LoggerTest : public ::testing::Test {
protected:
    // resetForTesting returns to the start-up state; without it, the first configured settings
    // would stay for every later test.
    void SetUp() override { Logger::resetForTesting(); }
    void TearDown() override { Logger::resetForTesting(); }

    // Writes a settings file in dir/bin and configures the logger from it.
    void configure(const std::string& text, const std::string& process = "loomway.exe") {
        writeFile(ini(), text);
        Logger::configure(ini(), process);
    }
    // FILE_PATH is joined to this file's directory, so FILE_PATH=web.log writes to log().
    std::string ini() const { return dir / "bin/loomsync.ini"; }
    std::string log() const { return dir / "bin/web.log"; }
    bool exists(const std::string& path) const {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0;
    }
    // The log lines without their CR LF ends.
    std::vector<std::string> lines(const std::string& path) const {
        // Splits on CR LF only, so a bare LF stays inside a line; a last piece without CR LF is
        // kept, and an empty file gives no lines.
        std::vector<std::string> result;
        const std::string text = readFile(path);
        std::string::size_type start = 0;
        while (start < text.size()) {
            const std::string::size_type end = text.find("\r\n", start);
            if (end == std::string::npos) {
                result.push_back(text.substr(start));
                break;
            }
            result.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return result;
    }
    // The part of a line after " - ".
    static std::string message(const std::string& line) {
        // The header ends in "] - ", so the first " - " ends it even when the message has its own;
        // a line without it gives the empty string.
        const std::string::size_type dash = line.find(" - ");
        return dash == std::string::npos ? std::string() : line.substr(dash + 3);
    }

    testsupport::TempDir dir;
};

TEST_F(LoggerTest, LineFormatUsesLocalTimeLevelLetterAndProcessName) {
    configure("LOG_LEVEL=TRACE\nFILE_PATH=web.log\n");
    // The time read before and after bounds the stamp; the one-second slack covers stamps cut to
    // whole seconds.
    const std::time_t before = std::time(nullptr);
    Logger::trace("CGI::login()");
    const std::time_t after = std::time(nullptr);

    const std::vector<std::string> written = lines(log());
    ASSERT_EQ(written.size(), 1u);
    const std::string& line = written[0];
    // The first 19 characters are date and time, then the bracketed level letter and process name,
    // with no blank before " - ".
    const boost::regex format(
        R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\[T\]\[loomway\.exe\] - CGI::login\(\)$)");
    EXPECT_TRUE(boost::regex_match(line, format)) << line;
    // The raw file still ends in CR LF, which lines() strips.
    EXPECT_EQ(readFile(log()).substr(readFile(log()).size() - 2), "\r\n");

    // The time is local time (tests run under TZ=Asia/Tokyo and TZ=UTC).
    std::tm parsed{};
    ASSERT_NE(strptime(line.substr(0, 19).c_str(), "%Y/%m/%d %H:%M:%S", &parsed), nullptr);
    // tm_isdst -1 lets mktime decide daylight saving, so the stamp converts back under either
    // zone.
    parsed.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&parsed);
    EXPECT_GE(stamp, before - 1);
    EXPECT_LE(stamp, after + 1);
}

TEST_F(LoggerTest, SourcePositionAndEmptyProcessName) {
    configure("LOG_LEVEL=DEBUG\nFILE_PATH=web.log\n", "");
    Logger::debug("m1", "C:\\src\\web\\CGI.cpp", 42);
    Logger::debug("m2", "", 7);
    Logger::debug("m3", "plain.cpp", 0);
    const std::vector<std::string> written = lines(log());
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].substr(19), "[D]\tCGI.cpp(42) - m1");
    EXPECT_EQ(written[1].substr(19), "[D](7) - m2");
    EXPECT_EQ(written[2].substr(19), "[D]\tplain.cpp - m3");
}

TEST_F(LoggerTest, ThresholdDecidesWhichLevelsWrite) {
    const struct {
        const char* level;
        std::string letters;  // letters written by trace, debug, info, warn, error
    } cases[] = {
        {"TRACE", "TDIWE"}, {"trace", "TDIWE"}, {"DEBUG", "DIWE"}, {"info", "IWE"},
        {"WARN", "WE"},     {"warn", "WE"},     {"ERROR", "E"},    {"error", "E"},
        {"FATAL", ""},      {"fatal", ""},
    };
    for (const auto& c : cases) {
        Logger::resetForTesting();
        // Each level writes its own file, so lines from earlier rounds are not counted.
        const std::string logFile = dir / (std::string("bin/") + c.level + ".log");
        configure(std::string("LOG_LEVEL=") + c.level + "\nFILE_PATH=" + c.level + ".log\n");
        Logger::trace("t");
        Logger::debug("d");
        Logger::info("i");
        Logger::warn("w");
        Logger::error("e");
        std::string letters;
        for (const std::string& line : lines(logFile)) {
            // Index 20 is the letter: 19 characters of time stamp, then the opening bracket.
            letters += line.substr(20, 1);
        }
        EXPECT_EQ(letters, c.letters) << c.level;
    }
}

TEST_F(LoggerTest, WithoutLogLevelNothingIsLoggedOrApplied) {
    // Without LOG_LEVEL, none of the other keys apply. The state keeps ./logger.log, no display
    // and a size of 2147483647, the largest 32-bit int.
    configure("[SETTINGS]\nFILE_PATH=web.log\nLOG_DISPLAY=true\nLOTATE_SIZE=10\n");
    Logger::error("nothing");
    EXPECT_FALSE(exists(log()));
    const Logger::State state = Logger::getState();
    EXPECT_EQ(state.level, Logger::LEVEL_NOT_CONFIGURED);
    EXPECT_EQ(state.filePath, "./logger.log");
    EXPECT_FALSE(state.display);
    EXPECT_EQ(state.rotateSize, 2147483647);
}

TEST_F(LoggerTest, UnknownLevelLeavesLoggingOffButAppliesTheOtherKeys) {
    // Mixed-case Info is not a level although INFO and info are; the path, rotation and display
    // keys still take effect.
    configure("LOG_LEVEL=Info\nFILE_PATH=web.log\nLOTATE_GENERATION=3\nLOTATE_SIZE=1000\n"
              "LOG_DISPLAY=TRUE\n");
    const Logger::State state = Logger::getState();
    EXPECT_EQ(state.level, Logger::LEVEL_NOT_CONFIGURED);
    EXPECT_EQ(state.filePath, dir / "bin/web.log");
    EXPECT_EQ(state.rotateGeneration, 3);
    EXPECT_EQ(state.rotateSize, 1000);
    EXPECT_TRUE(state.display);
    Logger::error("nothing");
    EXPECT_FALSE(exists(log()));
}

TEST_F(LoggerTest, FirstOccurrenceWinsAcrossSections) {
    // Comment lines are skipped, section headers do not matter, and the first LOG_LEVEL line wins
    // over later ones in any section.
    configure("# LOG_LEVEL=TRACE\n; LOG_LEVEL=TRACE\n[SETTINGS]\nLOG_LEVEL=WARN\n"
              "LOG_LEVEL=TRACE\nFILE_PATH=web.log\n[MAIL]\nLOG_LEVEL=DEBUG\n");
    EXPECT_EQ(Logger::getState().level, Logger::LEVEL_WARN);
}

TEST_F(LoggerTest, BlanksAreTrimmedButTabsAreNot) {
    const struct {
        std::string line;
        int level;
    } cases[] = {
        {"LOG_LEVEL = DEBUG", Logger::LEVEL_DEBUG},
        {"  LOG_LEVEL=DEBUG   ", Logger::LEVEL_DEBUG},
        {"LOG_LEVEL=\tDEBUG", Logger::LEVEL_NOT_CONFIGURED},
        {"LOG_LEVEL=DEBUG\r", Logger::LEVEL_DEBUG},  // a settings file with CR LF ends
        {"LOG_LEVEL=DEBUG=1", Logger::LEVEL_NOT_CONFIGURED},
        {"LOG_LEVEL=.*.*NULL.*.*", Logger::LEVEL_NOT_CONFIGURED},
    };
    for (const auto& c : cases) {
        // Reset before each row, since only the first configure would apply.
        Logger::resetForTesting();
        configure(c.line + "\n");
        // Blanks around key and value and a trailing CR are removed. A tab inside the value, or a
        // second equals sign, leaves the level unset.
        EXPECT_EQ(Logger::getState().level, c.level) << c.line;
    }
}

TEST_F(LoggerTest, FilePathIsJoinedToTheSettingsDirectory) {
    configure("LOG_LEVEL=INFO\nFILE_PATH=../log/web.log\n");
    // The value follows a slash without normalising, so .. stays and an absolute value gives a
    // double slash.
    EXPECT_EQ(Logger::getState().filePath, dir / "bin/../log/web.log");
    Logger::resetForTesting();
    configure("LOG_LEVEL=INFO\nFILE_PATH=/var/log/web.log\n");
    EXPECT_EQ(Logger::getState().filePath, dir / "bin//var/log/web.log");
}

TEST_F(LoggerTest, ConfiguredOncePerProcess) {
    configure("LOG_LEVEL=ERROR\nFILE_PATH=web.log\n", "first.exe");
    writeFile(dir / "other/loomsync.ini", "LOG_LEVEL=TRACE\nFILE_PATH=other.log\n");
    // A second call with other settings: level and file path still come from the first call.
    Logger::configure(dir / "other/loomsync.ini", "loomway.exe");
    const Logger::State state = Logger::getState();
    EXPECT_EQ(state.level, Logger::LEVEL_ERROR);
    EXPECT_EQ(state.filePath, log());
    // The directory and the process name follow every call.
    EXPECT_EQ(state.iniDirectory, dir / "other");
    EXPECT_EQ(state.processName, "loomway.exe");
}

TEST_F(LoggerTest, UnreadableSettingsFileIsReportedOnStandardError) {
    const std::string missing = dir / "missing/loomsync.ini";
    ::testing::internal::CaptureStderr();
    Logger::configure(missing, "loomway.exe");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The message carries the path as given and ends in a newline, and the level stays unset.
    EXPECT_EQ(err, "Logger configure file open failed : " + missing + "\n");
    EXPECT_EQ(Logger::getState().level, Logger::LEVEL_NOT_CONFIGURED);
}

TEST_F(LoggerTest, DisplayEchoesEachLineFollowedByAnEmptyLine) {
    configure("LOG_LEVEL=INFO\nFILE_PATH=web.log\nLOG_DISPLAY=true\n");
    ::testing::internal::CaptureStdout();
    Logger::info("hello");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::vector<std::string> written = lines(log());
    ASSERT_EQ(written.size(), 1u);
    // Each written line goes to standard output without its CR LF, followed by two newlines.
    EXPECT_EQ(out, written[0] + "\n\n");

    for (const char* value : {"True", "yes", "1"}) {
        Logger::resetForTesting();
        configure(std::string("LOG_LEVEL=INFO\nFILE_PATH=web.log\nLOG_DISPLAY=") + value + "\n");
        // True, yes and 1 leave display off, while true and TRUE above turn it on.
        EXPECT_FALSE(Logger::getState().display) << value;
    }
}

TEST_F(LoggerTest, LogFileIsCreatedWithGroupReadPermission) {
    // Under umask 022 a file asked for with 0666 would come out 0644, so 0640 comes from the mode
    // the logger uses.
    const mode_t old = ::umask(022);
    configure("LOG_LEVEL=INFO\nFILE_PATH=web.log\n");
    Logger::info("x");
    ::umask(old);
    struct stat info;
    ASSERT_EQ(::stat(log().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(LoggerTest, UnwritableLogFileLosesTheMessageQuietly) {
    // The parent directory is missing, so the file cannot be opened; both calls must return
    // without throwing.
    configure("LOG_LEVEL=INFO\nFILE_PATH=no/such/dir/web.log\nLOTATE_SIZE=1\n");
    EXPECT_NO_THROW(Logger::info("lost"));
    EXPECT_NO_THROW(Logger::error("lost"));
}

TEST_F(LoggerTest, ShiftJisMessageIsWrittenAsBytes) {
    configure("LOG_LEVEL=INFO\nFILE_PATH=web.log\n");
    const std::string sjis = "\x83\x5c\x95\x5c\x94\x5c\x8f\x5c";
    Logger::info(sjis);
    ASSERT_EQ(lines(log()).size(), 1u);
    // The bytes, each 0x5C included, come back exactly after the header.
    EXPECT_EQ(message(lines(log())[0]), sjis);
}

// A logged value cannot write a line of its own: control bytes are escaped, the text and the
// logger's own line end stay.
TEST_F(LoggerTest, ControlBytesInMessagesAreEscaped) {
    configure("LOG_LEVEL=INFO\nFILE_PATH=web.log\n");
    const struct {
        std::string in, out;
    } cases[] = {
        {"url: http://x/\r\n2026/01/01 00:00:00[E][loomway.exe] - forged",
         "url: http://x/\\r\\n2026/01/01 00:00:00[E][loomway.exe] - forged"},
        {"a\nb", "a\\nb"},
        {std::string("t\tv\x01\x1b\x7f\0z", 8), "t\\x09v\\x01\\x1B\\x7F\\x00z"},
        // Shift-JIS (trail byte 0x5C), UTF-8 and the backslash itself are text, not escapes.
        {"\x83\x5c\\n \xe3\x82\xbd", "\x83\x5c\\n \xe3\x82\xbd"},
    };
    // CR and LF become \r and \n. Other control bytes, 0x7F and the zero byte become \x and two
    // upper-case hex digits. The zero byte does not end the message.
    for (const auto& c : cases) Logger::info(c.in);
    const std::vector<std::string> written = lines(log());
    // One line per row shows no embedded line break reached the file.
    ASSERT_EQ(written.size(), sizeof cases / sizeof cases[0]);
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(message(written[i]), cases[i].out);
}

// ---- rotation ----

std::string sized(std::size_t n) { return std::string(n, 'x'); }

TEST_F(LoggerTest, RotationShiftsNumberedCopies) {
    configure("LOG_LEVEL=INFO\nFILE_PATH=web.log\nLOTATE_SIZE=1000\nLOTATE_GENERATION=3\n");
    writeFile(log(), sized(1001));
    writeFile(log() + ".1", "one");
    writeFile(log() + ".2", "two");
    writeFile(log() + ".3", "three");
    // 1001 bytes is over 1000, so this write drops the old .3, moves .2 to .3 and .1 to .2,
    // renames the file to .1, then writes into a new file.
    Logger::info("after");
    EXPECT_EQ(readFile(log() + ".1"), sized(1001));
    EXPECT_EQ(readFile(log() + ".2"), "one");
    EXPECT_EQ(readFile(log() + ".3"), "two");
    EXPECT_FALSE(exists(log() + ".4"));
    const std::vector<std::string> written = lines(log());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(message(written[0]), "after");
}

// Rotation needs a size strictly over the limit; at exactly 1000 the line is appended.
TEST_F(LoggerTest, FileExactlyAtTheLimitIsNotRotated) {
    configure("LOG_LEVEL=INFO\nFILE_PATH=web.log\nLOTATE_SIZE=1000\nLOTATE_GENERATION=3\n");
    writeFile(log(), sized(1000));
    Logger::info("x");
    EXPECT_FALSE(exists(log() + ".1"));
    EXPECT_EQ(readFile(log()).substr(0, 1000), sized(1000));
}

TEST_F(LoggerTest, RotationWithoutGenerationsNeverReplacesTheFirstCopy) {
    // LOTATE_SIZE without LOTATE_GENERATION. After the first rotation the file holds first and the
    // 60-byte line, over 50 again, so third is appended as the third line.
    configure("LOG_LEVEL=INFO\nFILE_PATH=web.log\nLOTATE_SIZE=50\n");
    writeFile(log(), sized(60));
    Logger::info("first");  // rotates the file to .1
    EXPECT_EQ(readFile(log() + ".1"), sized(60));
    Logger::info(sized(60));  // now the log file is over the limit again
    Logger::info("third");    // .1 exists: the rename fails and the file keeps growing
    EXPECT_EQ(readFile(log() + ".1"), sized(60));
    const std::vector<std::string> written = lines(log());
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(message(written[2]), "third");
}

TEST_F(LoggerTest, RotationSkipsAMissingCopyWithoutLosingOthers) {
    configure("LOG_LEVEL=INFO\nFILE_PATH=web.log\nLOTATE_SIZE=10\nLOTATE_GENERATION=3\n");
    writeFile(log(), sized(11));
    writeFile(log() + ".2", "two");  // .1 is missing
    // 11 bytes is over 10. The missing .1 is skipped, .2 moves to .3 and the file becomes .1, with
    // no copy moved twice.
    Logger::info("x");
    EXPECT_EQ(readFile(log() + ".1"), sized(11));
    EXPECT_EQ(readFile(log() + ".3"), "two");
    EXPECT_FALSE(exists(log() + ".2"));
}

TEST_F(LoggerTest, SizeBelowZeroRotatesOncePerLine) {
    // Every file is over a size below zero, also the empty one that a rotation leaves: each
    // line still rotates once, and the copies keep one line each.
    configure("LOG_LEVEL=INFO\nFILE_PATH=web.log\nLOTATE_SIZE=-1\nLOTATE_GENERATION=3\n");
    writeFile(log(), "old\r\n");
    Logger::info("first");
    Logger::info("second");
    // The first line turns old into .1 and writes first. The second finds that file over -1,
    // shifts .1 to .2, renames the file to .1 and writes second.
    EXPECT_EQ(readFile(log() + ".2"), "old\r\n");
    ASSERT_EQ(lines(log() + ".1").size(), 1u);
    EXPECT_EQ(message(lines(log() + ".1")[0]), "first");
    ASSERT_EQ(lines(log()).size(), 1u);
    EXPECT_EQ(message(lines(log())[0]), "second");
    EXPECT_FALSE(exists(log() + ".3"));
}

TEST_F(LoggerTest, NoRotationSettingsMeansNoRotation) {
    // Without LOTATE_SIZE the size stays at the default 2147483647, far above 5000 bytes.
    configure("LOG_LEVEL=INFO\nFILE_PATH=web.log\n");
    writeFile(log(), sized(5000));
    Logger::info("x");
    EXPECT_FALSE(exists(log() + ".1"));
}

// Twelve processes write lines of several lengths across a small rotation size at the same
// moment. A file over the size is rotated before the next line, so each copy ends with the
// line that took it past the size: its size is over the size, and its size without its last
// line is at most the size. The file at the path likewise holds at most the size before its
// last line. No copy is shifted twice (no gap), and no line is lost or written twice.
TEST_F(LoggerTest, ConcurrentWritersRotateOncePerCrossing) {
    const std::size_t kSize = 4000;
    const int kWriters = 12;
    const int kLines = 250;
    configure("LOG_LEVEL=INFO\nFILE_PATH=web.log\nLOTATE_SIZE=4000\nLOTATE_GENERATION=500\n");
    int start[2];
    // Children block reading this pipe; once the parent closes both ends they all see end-of-file
    // together.
    ASSERT_EQ(0, ::pipe(start));
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        // fork copies the configured logger, so children write without calling configure.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            char go;
            (void)::read(start[0], &go, 1);  // all start together when the pipe closes
            for (int i = 0; i < kLines; ++i) {
                // Lines of about 70 to 400 bytes.
                Logger::info("writer " + std::to_string(w) + " line " + std::to_string(i) + " " +
                             sized(10 + static_cast<std::size_t>((i * 37 + w * 11) % 330)));
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    int copies = 0;
    while (exists(log() + "." + std::to_string(copies + 1))) ++copies;
    EXPECT_FALSE(exists(log() + "." + std::to_string(copies + 2))) << "a gap in the copies";
    // Some 560 KB of lines: about 140 crossings of the size.
    EXPECT_GE(copies, 100);
    EXPECT_LT(copies, 500) << "the oldest copies were dropped: the count of lines below cannot hold";
    std::vector<std::string> seen;
    int copiesOverOneLine = 0;
    // Index 0 is the file at the path, the others are copies.
    for (int i = 0; i <= copies; ++i) {
        const std::string path = i == 0 ? log() : log() + "." + std::to_string(i);
        const std::string text = readFile(path);
        ASSERT_GE(text.size(), 2u) << path;
        ASSERT_EQ("\r\n", text.substr(text.size() - 2)) << path;
        // The size without the last line (the bytes up to and including the CR LF before it).
        const std::string::size_type lastLineEnd = text.rfind("\r\n", text.size() - 3);
        const std::size_t beforeLastLine = lastLineEnd == std::string::npos ? 0 : lastLineEnd + 2;
        EXPECT_LE(beforeLastLine, kSize) << path << " (" << text.size() << " bytes)";
        if (beforeLastLine > kSize) ++copiesOverOneLine;
        // A copy not over the size was rotated too early.
        if (i > 0) EXPECT_GT(text.size(), kSize) << path;
        // Cuts each message at " x", leaving "writer w line i" for the set comparison.
        for (const std::string& line : lines(path)) seen.push_back(message(line).substr(0, message(line).find(" x")));
    }
    EXPECT_EQ(0, copiesOverOneLine) << "of " << copies << " copies";
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kLines; ++i) expected.push_back("writer " + std::to_string(w) + " line " + std::to_string(i));
    }
    std::sort(expected.begin(), expected.end());
    // Equal sorted lists show each line was written exactly once across all files.
    EXPECT_EQ(expected, seen);
}

TEST(LoggerLetters, EachLevelHasItsLetter) {
    // levelLetter maps 1, 2, 4, 8, 16 and 17 to T, D, I, W, E and F, and 3, which lies between
    // them, to UNKNOWN.
    EXPECT_EQ(Logger::levelLetter(1), "T");
    EXPECT_EQ(Logger::levelLetter(2), "D");
    EXPECT_EQ(Logger::levelLetter(4), "I");
    EXPECT_EQ(Logger::levelLetter(8), "W");
    EXPECT_EQ(Logger::levelLetter(16), "E");
    EXPECT_EQ(Logger::levelLetter(17), "F");
    EXPECT_EQ(Logger::levelLetter(3), "UNKNOWN");
}

}  // namespace
