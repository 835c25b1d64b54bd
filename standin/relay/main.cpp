// oauth-relay-standin: a stand-in for the maker's authorisation relay, for tests and local runs.
// It opens the state of a relay link, shows a consent page and sends the browser back to the
// callback address with an enciphered token. See standin/relay/README.md.
#include "standin/relay/RelayHttp.h"

#include "foundation/IniFile.h"

#include <Poco/Exception.h>

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: oauth-relay-standin (--key TEXT | --settings FILE) [options]\n"
    "  --key TEXT             the shared cipher key text (OAUTH_CIPHER_KEY, at least 16 bytes)\n"
    "  --settings FILE        read OAUTH_CIPHER_KEY from section [SETTINGS] of this settings file\n"
    "  --host ADDRESS         listening address (default 127.0.0.1)\n"
    "  --port N               listening port (default 0: a free port)\n"
    "  --port-file FILE       write the chosen port to FILE once listening\n"
    "  --token-form FORM      token of every answer: normal (default), not-base64, wrong-key, not-json,\n"
    "                         not-object, expires-text, missing-refresh, error-number, no-token\n"
    "  --verbose              one line per request on standard error\n"
    "The first line on standard output is the chosen port.\n";

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "oauth-relay-standin: " << problem << "\n" << kUsage;
    std::exit(2);
}

// Writes the port beside the target and renames it, so that a reader never sees a partial file.
bool writePortFile(const std::string& path, unsigned short port) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return false;
    bool ok = std::fprintf(f, "%u\n", static_cast<unsigned>(port)) > 0;
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    relay::Options options;
    std::string settingsFile, portFile;
    bool keyGiven = false;

    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) usage(a + " needs a value");
            return args[++i];
        };
        if (a == "--key") {
            options.keyText = value();
            keyGiven = true;
        } else if (a == "--settings") {
            settingsFile = value();
        } else if (a == "--host") {
            options.host = value();
        } else if (a == "--port") {
            const std::string text = value();
            size_t used = 0;
            long port = -1;
            try {
                port = std::stol(text, &used);
            } catch (const std::exception&) {
            }
            if (used != text.size() || port < 0 || port > 65535) usage("--port needs a number from 0 to 65535");
            options.port = static_cast<unsigned short>(port);
        } else if (a == "--port-file") {
            portFile = value();
        } else if (a == "--token-form") {
            const std::string name = value();
            if (!relay::tokenFormFromName(name, options.defaultForm)) usage("unknown token form " + name);
        } else if (a == "--verbose") {
            options.verbose = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            usage("unknown option " + a);
        }
    }
    if (keyGiven == !settingsFile.empty()) usage("give either --key or --settings");
    if (!settingsFile.empty()) options.keyText = getIniValue("OAUTH_CIPHER_KEY", settingsFile, "SETTINGS");
    if (options.keyText.size() < 16) {
        std::cerr << "oauth-relay-standin: the cipher key text (OAUTH_CIPHER_KEY) is missing or shorter than 16 bytes"
                  << std::endl;
        return 2;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int rc = 0;
    relay::Server server(options);
    try {
        server.start();
    } catch (const Poco::Exception& e) {
        std::cerr << "oauth-relay-standin: cannot listen: " << e.displayText() << std::endl;
        return 1;
    }
    std::cout << server.port() << std::endl;
    if (portFile.empty() || options.verbose)
        std::cerr << "oauth-relay-standin: OAUTH_RELAY_BASE_URL=http://" << options.host << ":" << server.port()
                  << std::endl;
    if (!portFile.empty() && !writePortFile(portFile, server.port())) {
        std::cerr << "oauth-relay-standin: cannot write " << portFile << std::endl;
        rc = 1;
    } else {
        int sig = 0;
        sigwait(&stopSignals, &sig);
    }
    server.stop();
    return rc;
}
