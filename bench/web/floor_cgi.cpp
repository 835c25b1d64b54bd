// A C++ CGI program linked against the same libraries as loomway that prints a fixed page: the
// floor set by process start, dynamic linking and the libraries' static initialisation.
#include <cstdio>

#include "web/PageController.h"

int main() {
    // Names something of the web library so that the same objects are linked in.
    std::fputs(Norvane::CGI::kHtmlContentType, stdout);
    std::fputs("\n\n<!DOCTYPE html>\n<html lang=\"ja\"><head><title>login</title></head>"
               "<body><form method=\"post\"><input name=\"uid\"><input name=\"pass\" type=\"password\">"
               "</form></body></html>\n",
               stdout);
    return 0;
}
