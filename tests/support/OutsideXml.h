#pragma once

#include <cstddef>
#include <string>

// Documents an outside party could send to wear a reader of XML out, made at run time (never kept
// in the repository): the readers must refuse them with their usual error, without a crash.
namespace OutsideXml
{

// Elements nested |levels| deep, each `open` and `close` (e.g. "<a>" and "</a>"); placed inside a
// reader's own frame, so that it passes the reader's first checks.
std::string Nested(int levels, const std::string& open = "<e>", const std::string& close = "</e>");

// `before`, then empty "<e/>" elements and blanks up to exactly |bytes| bytes with `after`, which
// ends it.
std::string Padded(std::size_t bytes, const std::string& before, const std::string& after);

// The two of the tests: 30,000 levels (about 200 KB) and a flat 1 MiB.
constexpr int kDeepLevels = 30000;
constexpr std::size_t kLargeBytes = 1024 * 1024;

} // namespace OutsideXml
