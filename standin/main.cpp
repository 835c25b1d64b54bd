// palvex-standin: a stand-in for the Palvex Office groupware's SOAP 1.2 interface, for tests
// and local runs. See standin/README.md for the options, the data file and the control API.
#include "standin/common/StandinProgram.h"
#include "standin/core/Directory.h"
#include "standin/core/Groupware.h"
#include "standin/core/HttpFrontend.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetSSL.h>

#include <iostream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    std::string dataFile, portFile;
    long generate = 0;
    bool printAdministrators = false;
    standin::GroupwareOptions gwOptions;
    standin::ServerOptions serverOptions;

    // Options are read in order, and a repeated option overwrites the earlier value.
    standin_common::CommandLine args("palvex-standin", kUsage, argc, argv);
    while (args.next()) {
        const std::string a = args.option();
        if (a == "--data") dataFile = args.value();
        else if (a == "--generate-users") generate = args.number(0, 1000000);
        else if (a == "--host") serverOptions.host = args.value();
        else if (a == "--port") serverOptions.port = static_cast<unsigned short>(args.number(0, 65535));
        else if (a == "--port-file") portFile = args.value();
        else if (a == "--base-path") gwOptions.basePath = args.value();
        else if (a == "--namespace-host") gwOptions.namespaceHost = args.value();
        else if (a == "--basic-auth") serverOptions.basicAuth = args.value();
        else if (a == "--cert") serverOptions.certFile = args.value();
        else if (a == "--key") serverOptions.keyFile = args.value();
        else if (a == "--print-administrators") printAdministrators = true;
        else if (a == "--verbose") serverOptions.verbose = true;
        else if (a == "--help" || a == "-h") { std::cout << kUsage; return 0; }
        else args.usage("unknown option " + a);
    }
    // --cert and --key must be given together or both left out, because HTTPS needs both files.
    if (serverOptions.certFile.empty() != serverOptions.keyFile.empty()) args.usage("--cert and --key go together");
    // There must be some users: a data file, a nonzero generated count, or both.
    if (dataFile.empty() && generate == 0) args.usage("give --data or --generate-users");
    // Only the presence of a colon is checked, so "tester:" passes with an empty password.
    if (!serverOptions.basicAuth.empty() && serverOptions.basicAuth.find(':') == std::string::npos)
        args.usage("--basic-auth needs USER:PASSWORD");

    standin::Directory directory;
    try {
        // A default-constructed Directory stands in when no file is given. Generated users are
        // added after loading, so both options combine.
        if (!dataFile.empty()) directory = standin::Directory::load(dataFile);
        directory.generateUsers(static_cast<int>(generate));
    } catch (const std::exception& e) {
        std::cerr << "palvex-standin: " << e.what() << std::endl;
        return 1;
    }
    if (printAdministrators) {
        std::string joined;
        // The names are joined with commas and no trailing separator, for example "a" and "b" give
        // "a,b".
        for (const auto& name : directory.administrators()) joined += (joined.empty() ? "" : ",") + name;
        std::cout << joined << std::endl;
        return 0;
    }

    // Block the stop signals before any server thread starts, then wait for one of them here.
    const sigset_t stopSignals = standin_common::blockStopSignals();

    // Every return after this point calls uninitializeSSL: on a failed start and at the normal
    // end.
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
        // The port is printed only after start, so a caller that asked for port 0 learns the one
        // actually bound.
        std::cout << server.port() << std::endl;
        // The URL goes to standard error, leaving standard output with the port alone.
        if (portFile.empty() || serverOptions.verbose)
            std::cerr << "palvex-standin: " << (server.secure() ? "https" : "http") << "://" << serverOptions.host << ":"
                  << server.port() << groupware.soapPath() << "?page=PApiBase" << std::endl;
        // Its return value becomes the exit status. The server is stopped only after this wait
        // returns.
        rc = standin_common::writePortFileAndWait("palvex-standin", portFile, server.port(), stopSignals);
        server.stop();
    }
    Poco::Net::uninitializeSSL();
    return rc;
}
