// loomway: the CGI program of the web front end. The web server starts it once per request;
// it serves that request, writes the answer to standard output and exits with 0.
#include <unistd.h>

#include "web/CGI.h"

int main(int argc, char* argv[]) {
    // The answer alone goes to the web server: it is written to the standard output the
    // program was given, while anything else written to standard output during the request
    // (the logger echoes its lines there when LOG_DISPLAY is on) goes to standard error.
    int answerFd = dup(STDOUT_FILENO);
    if (answerFd >= 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
    } else {
        answerFd = STDOUT_FILENO;
    }

    CGI cgi;
    cgi.setAnswerDescriptor(answerFd);
    cgi.initialize(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    cgi.run();
    return 0;
}
