#include "ical/CICalendarUTCOffset.h"

#include <cstdint>
#include <cstdio>
#include <ostream>

namespace iCal {

namespace {

// Two columns as a decimal number; a non-digit ends the number, no digits read 0.
int readPair(const std::string& text, std::size_t pos)
{
    int value = 0;
    for (std::size_t i = pos; i < pos + 2 && i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

int parseUTCOffset(const std::string& text)
{
    if (text.size() != 5 && text.size() != 7)
        return 0;
    int seconds = readPair(text, 1) * 3600 + readPair(text, 3) * 60;
    if (text.size() == 7)
        seconds += readPair(text, 5);
    return text[0] == '+' ? seconds : -seconds;
}

void generateUTCOffset(std::ostream& os, int seconds)
{
    os << getUTCOffsetText(seconds);
}

std::string getUTCOffsetText(int seconds)
{
    // Magnitude taken in 64 bits so that the most negative int does not overflow.
    const int64_t magnitude = seconds < 0 ? -static_cast<int64_t>(seconds) : seconds;
    char buffer[64];
    int length = std::snprintf(buffer, sizeof buffer, "%c%02lld%02lld", seconds < 0 ? '-' : '+',
                               static_cast<long long>(magnitude / 3600),
                               static_cast<long long>((magnitude / 60) % 60));
    if (magnitude % 60 != 0 && length > 0 && static_cast<std::size_t>(length) < sizeof buffer)
        std::snprintf(buffer + length, sizeof buffer - length, "%02lld",
                      static_cast<long long>(magnitude % 60));
    return buffer;
}

}  // namespace iCal
