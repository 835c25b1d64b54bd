// palvex-standin: a stand-in for the Palvex Office groupware's SOAP 1.2 interface, for tests
// and local runs. See standin/README.md for the options, the data file and the control API.
#include "standin/core/Directory.h"
#include "standin/core/Groupware.h"
#include "standin/core/HttpFrontend.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetSSL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: palvex-standin [options]\n"
    "  --data FILE            users and organizations (JSON)\n"
    "  --generate-users N     add N generated users (genuserK / genpassK)\n"
    "  --host ADDRESS         listening address (default 127.0.0.1)\n"
    "  --port N               listening port (default 0: a free port)\n"
    "  --port-file FILE       write the chosen port to FILE once listening\n"
    "  --base-path PATH       path before /tev.exe (default /scripts/pvtev)\n"
    "  --namespace-host HOST  accept only this host in the service namespaces (default: any)\n"
    "  --basic-auth USER:PW   ask for HTTP basic authentication\n"
    "  --cert FILE --key FILE serve HTTPS with this certificate and key (PEM)\n"
    "  --print-administrators print the data's administrators, comma-separated, and exit\n"
    "  --verbose              one line per request on standard error\n"
    "The first line on standard output is the chosen port.\n";

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "palvex-standin: " << problem << "\n" << kUsage;
    std::exit(2);
}

long number(const std::string& text, const std::string& option, long low, long high) {
    try {
        size_t used = 0;
        long v = std::stol(text, &used);
        if (used == text.size() && v >= low && v <= high) return v;
    } catch (const std::exception&) {
    }
    usage(option + " needs a number from " + std::to_string(low) + " to " + std::to_string(high));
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
    std::string dataFile, portFile;
    long generate = 0;
    bool printAdministrators = false;
    standin::GroupwareOptions gwOptions;
    standin::ServerOptions serverOptions;

    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) usage(a + " needs a value");
            return args[++i];
        };
        if (a == "--data") dataFile = value();
        else if (a == "--generate-users") generate = number(value(), a, 0, 1000000);
        else if (a == "--host") serverOptions.host = value();
        else if (a == "--port") serverOptions.port = static_cast<unsigned short>(number(value(), a, 0, 65535));
        else if (a == "--port-file") portFile = value();
        else if (a == "--base-path") gwOptions.basePath = value();
        else if (a == "--namespace-host") gwOptions.namespaceHost = value();
        else if (a == "--basic-auth") serverOptions.basicAuth = value();
        else if (a == "--cert") serverOptions.certFile = value();
        else if (a == "--key") serverOptions.keyFile = value();
        else if (a == "--print-administrators") printAdministrators = true;
        else if (a == "--verbose") serverOptions.verbose = true;
        else if (a == "--help" || a == "-h") { std::cout << kUsage; return 0; }
        else usage("unknown option " + a);
    }
    if (serverOptions.certFile.empty() != serverOptions.keyFile.empty()) usage("--cert and --key go together");
    if (dataFile.empty() && generate == 0) usage("give --data or --generate-users");
    if (!serverOptions.basicAuth.empty() && serverOptions.basicAuth.find(':') == std::string::npos)
        usage("--basic-auth needs USER:PASSWORD");

    standin::Directory directory;
    try {
        if (!dataFile.empty()) directory = standin::Directory::load(dataFile);
        directory.generateUsers(static_cast<int>(generate));
    } catch (const std::exception& e) {
        std::cerr << "palvex-standin: " << e.what() << std::endl;
        return 1;
    }
    if (printAdministrators) {
        std::string joined;
        for (const auto& name : directory.administrators()) joined += (joined.empty() ? "" : ",") + name;
        std::cout << joined << std::endl;
        return 0;
    }

    // Block the stop signals before any server thread starts, then wait for one of them here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Poco::Net::initializeSSL();
    int rc = 0;
    {
        standin::Groupware groupware(std::move(directory), gwOptions);
        standin::Server server(groupware, serverOptions);
        try {
            server.start();
        } catch (const Poco::Exception& e) {
            std::cerr << "palvex-standin: cannot listen: " << e.displayText() << std::endl;
            Poco::Net::uninitializeSSL();
            return 1;
        }
        std::cout << server.port() << std::endl;
        if (portFile.empty() || serverOptions.verbose)
            std::cerr << "palvex-standin: " << (server.secure() ? "https" : "http") << "://" << serverOptions.host << ":"
                  << server.port() << groupware.soapPath() << "?page=PApiBase" << std::endl;
        if (!portFile.empty() && !writePortFile(portFile, server.port())) {
            std::cerr << "palvex-standin: cannot write " << portFile << std::endl;
            rc = 1;
        } else {
            int sig = 0;
            sigwait(&stopSignals, &sig);
        }
        server.stop();
    }
    Poco::Net::uninitializeSSL();
    return rc;
}
