/*
 * Checks the size first, then scans once, tracking the nesting depth and whether it is inside a
 * string literal.
 */
#include "foundation/JsonLimits.h"

std::string checkJsonLimits(const std::string& json, std::size_t maxBytes, int maxDepth) {
    if (json.size() > maxBytes) {
        return "JSON text larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB";
    }
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                // For "a\"b" the escaped quote is skipped, so the string does not end early.
                ++i;  // the escaped character, a quote included
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > maxDepth) return "JSON nested deeper than " + std::to_string(maxDepth) + " levels";
            break;
        case ']':
        case '}':
            // Stray closers are ignored, so "]]{" still counts as depth 1.
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return std::string();
}
