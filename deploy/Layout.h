#pragma once
// Lays out the install tree of the web program below the directory that holds (or will hold)
// loomway.exe:
//
//   TARGET/loomsync/bin/loomsync.ini   settings file, written once with fresh cipher keys
//   TARGET/loomsync/page/*.tpl         page templates, converted from UTF-8 to Shift-JIS
//   TARGET/loomsync/data/{system,users,log,backup}
//
// Data directories and bin (which holds the cipher keys) are created 0700, the settings file
// 0600. An existing settings file is never replaced; the templates are replaced on every run.
#include <cstddef>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace Norvane {
namespace Deploy {

// A layout that cannot be made: bad option, unreadable template, directory not creatable.
class LayoutError : public std::runtime_error {
public:
    explicit LayoutError(const std::string& message) : std::runtime_error(message) {}
};

struct LayoutOptions {
    std::string targetDir;        // directory of loomway.exe (created when missing)
    std::string templateDir;      // the UTF-8 templates (web/templates of the source tree)
    std::string hostUri;          // HOST_URI; empty writes the groupware's default address
    std::string relayBaseUrl;     // OAUTH_RELAY_BASE_URL; empty leaves it commented out
    std::string callbackScheme;   // CALLBACK_SCHEME; empty leaves the default (https)
    std::string administrators;   // ADMINISTRATORS (UTF-8); empty leaves it commented out
    std::string oauthCipherKey;   // OAUTH_CIPHER_KEY shared with the relay; empty makes one
    std::string logLevel = "INFO";
    std::string logFile = "loomway.log";  // FILE_PATH, relative to the bin directory
};

struct LayoutResult {
    std::string productDir;                  // TARGET/loomsync
    std::string settingsPath;                // TARGET/loomsync/bin/loomsync.ini
    bool settingsWritten = false;            // false: an existing file was kept
    std::vector<std::string> createdDirs;    // directories this run created
    std::vector<std::string> templates;      // template file names written to page/
};

// The eleven templates the web program expands; each must be present in the template source.
const std::vector<std::string>& requiredTemplates();

// Checks the options; throws LayoutError with a message naming the bad option.
void validateOptions(const LayoutOptions& options);

// A random key text of `length` characters from [A-Za-z0-9] (kernel random source).
std::string randomKeyText(std::size_t length);

// The settings file text (Shift-JIS, LF line ends) for the options and the three cipher keys.
std::string buildSettingsText(const LayoutOptions& options, const std::string& passwordKey,
                              const std::string& smtpPasswordKey, const std::string& oauthKey);

// A UTF-8 template converted to Shift-JIS; throws LayoutError (naming `name`) when a character
// has no Shift-JIS form or the conversion would change the template's markers.
std::string convertTemplate(const std::string& name, const std::string& utf8);

// Lays out the tree (see the top of this file). Throws LayoutError.
LayoutResult layOut(const LayoutOptions& options);

// The command line tool: parses argv, lays out, reports to `out`/`err`.
// Exit codes: 0 done, 1 layout failed, 2 bad command line.
int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace Deploy
}  // namespace Norvane
