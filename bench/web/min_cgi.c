/* A minimal CGI program: one fixed HTML answer. The floor of process start alone. */
#include <stdio.h>

int main(void) {
    fputs("Content-Type: text/html; charset=Shift_JIS\n\n"
          "<!DOCTYPE html>\n<html lang=\"ja\"><head><title>login</title></head>"
          "<body><form method=\"post\"><input name=\"uid\"><input name=\"pass\" type=\"password\">"
          "</form></body></html>\n",
          stdout);
    return 0;
}
