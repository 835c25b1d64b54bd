#pragma once
// A fresh install tree for each test: the service manager's base directory points at a
// temporary directory, the settings file P/bin/loomsync.ini holds the test's settings (with
// the logger at TRACE writing P/bin/test.log), the logger is configured from it, and the mask
// of sent credentials starts empty, as in a new process.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/Logger.h"
#include "foundation/Path.h"
#include "foundation/SecretMask.h"
#include "foundation/StringUtil.h"
#include "foundation/service/ServiceManager.h"
#include "tests/support/TempDir.h"

namespace groupwaretest {

class InstallTree {
public:
    InstallTree() {
        Norvane::Service::ServiceManager::instance().rootPath = _dir.path();
        Logger::resetForTesting();
        Norvane::sentSecrets().clear();  // no credential of an earlier test masks this one's log
    }
    ~InstallTree() {
        Logger::resetForTesting();
        Norvane::Service::ServiceManager::instance().rootPath.clear();
    }

    // Writes the settings file: [SETTINGS] with `settings` (plus the logger's keys).
    // The settings file with `settings` in its SETTINGS section and the log at `logLevel` (an
    // installed settings file has INFO), and the logger configured from it.
    void writeSettings(const std::map<std::string, std::string>& settings, const std::string& logLevel = "TRACE") {
        std::string text = "[LOG]\nLOG_LEVEL=" + logLevel + "\nFILE_PATH=test.log\n[SETTINGS]\n";
        for (const auto& entry : settings) text += entry.first + "=" + entry.second + "\n";
        testsupport::writeFile(iniPath(), text);
        Logger::resetForTesting();
        Logger::configure(iniPath(), "loomway.exe");
    }

    std::string iniPath() const { return getPath(PathType::INI_FILE); }
    std::string logText() const { return testsupport::readFile(getPath(PathType::BIN_DIR) + "/test.log"); }
    const std::string& root() const { return _dir.path(); }

private:
    testsupport::TempDir _dir;
};

// Shift-JIS form of a UTF-8 literal, as the program's texts are held.
inline std::string sjis(const std::string& utf8) { return utf8ToMs932(utf8); }

}  // namespace groupwaretest
