// Linked into every test program: before main, the user agent's direct RTP search is moved from
// 15350 to an even port of 16000..19798 picked at random for this process, so that the many test
// programs that run side by side never use up one shared range. A port already given in
// BREVON_FIRST_RTP_PORT is kept.
#include <cstdlib>
#include <random>
#include <string>

#include <unistd.h>

namespace
{

constexpr int kLowest = 16000;
constexpr int kHighest = 19798;

[[maybe_unused]] const bool kFirstRtpPortChosen = []
{
    std::mt19937 generator(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    const int port = std::uniform_int_distribution<int>(kLowest, kHighest)(generator) & ~1;
    return ::setenv("BREVON_FIRST_RTP_PORT", std::to_string(port).c_str(), 0) == 0;
}();

} // namespace
