#pragma once
// Limits for JSON that comes from outside the program (the relay's token): a text larger than
// 16 MiB or nested deeper than 200 levels is refused before it is parsed into memory, so a
// hostile text can neither exhaust the memory nor overflow the parser's stack (picojson
// recurses once per level).
//
//   std::string why = checkJsonLimits(text);
//   if (!why.empty()) { Logger::error("token refused: " + why); return false; }
//   picojson::parse(value, text);
#include <cstddef>
#include <string>

// The largest outside text the program reads: 16 MiB.
constexpr std::size_t kMaxOutsideTextBytes = 16u * 1024u * 1024u;
// The deepest nesting of arrays and objects (or elements) the program reads.
constexpr int kMaxOutsideNesting = 200;

// Empty when `json` is within the limits; otherwise the reason, for the log and the error:
// "JSON text larger than 16 MiB" or "JSON nested deeper than 200 levels". The depth is
// counted over '[' and '{' outside strings (a cheap scan; the text is not checked further).
std::string checkJsonLimits(const std::string& json, std::size_t maxBytes = kMaxOutsideTextBytes,
                            int maxDepth = kMaxOutsideNesting);
