// A C++ CGI program that prints a fixed page, linked dynamically against every library loomway
// uses (bench/web/CMakeLists.txt): the floor set by process start, loading and binding those
// libraries and their static initialisation.
#include <cstdio>
#include <string>

int main() {
    const std::string page =
        "Content-Type: text/html; charset=Shift_JIS\n\n<!DOCTYPE html>\n<html lang=\"ja\"><head><title>login</title>"
        "</head><body><form method=\"post\"><input name=\"uid\"><input name=\"pass\" type=\"password\">"
        "</form></body></html>\n";
    std::fputs(page.c_str(), stdout);
    return 0;
}
