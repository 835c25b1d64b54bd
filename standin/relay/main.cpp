// oauth-relay-standin: a stand-in for the maker's authorisation relay, for tests and local runs.
// It opens the state of a relay link, shows a consent page and sends the browser back to the
// callback address with an enciphered token. See standin/relay/README.md.
#include "standin/common/StandinProgram.h"
#include "standin/relay/RelayHttp.h"

#include "foundation/IniFile.h"

#include <Poco/Exception.h>

#include <iostream>
#include <string>

namespace {

// Printed for --help on standard output; tokenFormFromName accepts the same ten form names listed
// here.
const char* const kUsage =
    "usage: oauth-relay-standin (--key TEXT | --settings FILE) [options]\n"
    "  --key TEXT             the shared cipher key text (OAUTH_CIPHER_KEY, at least 16 bytes)\n"
    "  --settings FILE        read OAUTH_CIPHER_KEY from section [SETTINGS] of this settings file\n"
    "  --host ADDRESS         listening address (default 127.0.0.1)\n"
    "  --port N               listening port (default 0: a free port)\n"
    "  --port-file FILE       write the chosen port to FILE once listening\n"
    "  --token-form FORM      token of every answer: normal (default), not-base64, wrong-key, not-json,\n"
    "                         not-object, expires-text, missing-refresh, error-number, no-token,\n"
    "                         echo-type\n"
    "  --verbose              one line per request on standard error\n"
    "The first line on standard output is the chosen port.\n";

}  // namespace

// Reads the options in any order, then checks the key, starts the server, announces the port and
// waits; the exit code is 2 for a missing or short key, 1 when the socket cannot be used,
// otherwise what the wait returns.
int main(int argc, char** argv) {
    relay::Options options;
    std::string settingsFile, portFile;
    bool keyGiven = false;

    standin_common::CommandLine args("oauth-relay-standin", kUsage, argc, argv);
    while (args.next()) {
        const std::string a = args.option();
        if (a == "--key") {
            options.keyText = args.value();
            keyGiven = true;
        } else if (a == "--settings") {
            settingsFile = args.value();
        } else if (a == "--host") {
            options.host = args.value();
        } else if (a == "--port") {
            // Port 0 asks for a free port; the one actually chosen is read back through
            // server.port().
            options.port = static_cast<unsigned short>(args.number(0, 65535));
        } else if (a == "--port-file") {
            portFile = args.value();
        } else if (a == "--token-form") {
            const std::string name = args.value();
            if (!relay::tokenFormFromName(name, options.defaultForm)) args.usage("unknown token form " + name);
        } else if (a == "--verbose") {
            options.verbose = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            args.usage("unknown option " + a);
        }
    }
    // True when both are given or neither: keyGiven and a non-empty settingsFile must differ for
    // the run to go on.
    if (keyGiven == !settingsFile.empty()) args.usage("give either --key or --settings");
    // The key from the file then gets the same length check as one given with --key.
    if (!settingsFile.empty()) options.keyText = getIniValue("OAUTH_CIPHER_KEY", settingsFile, "SETTINGS");
    if (options.keyText.size() < 16) {
        std::cerr << "oauth-relay-standin: the cipher key text (OAUTH_CIPHER_KEY) is missing or shorter than 16 bytes"
                  << std::endl;
        return 2;
    }

    // Blocked before the server starts, so threads created afterwards inherit the mask and the
    // stop signals are left for the wait below.
    const sigset_t stopSignals = standin_common::blockStopSignals();

    relay::Server server(options);
    try {
        server.start();
    } catch (const Poco::Exception& e) {
        std::cerr << "oauth-relay-standin: cannot listen: " << e.displayText() << std::endl;
        return 1;
    }
    // The port goes to standard output first, as the usage text promises, whether or not a port
    // file is written.
    std::cout << server.port() << std::endl;
    // Without a port file the relay base address is shown for a person to copy; with --verbose it
    // is shown in every case.
    if (portFile.empty() || options.verbose)
        std::cerr << "oauth-relay-standin: OAUTH_RELAY_BASE_URL=http://" << options.host << ":" << server.port()
                  << std::endl;
    const int rc =
        standin_common::writePortFileAndWait("oauth-relay-standin", portFile, server.port(), stopSignals);
    // Stopped once the wait returns, whatever its code.
    server.stop();
    return rc;
}
