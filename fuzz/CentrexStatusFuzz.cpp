// The "Terminal-Status" values of the centrex NOTIFY requests (one a line) and the
// "Centrex-Service" name: every record read keeps its fields within the record's limits, a
// refused park record is left empty, and a service name maps to one service.
#include "CentrexPresence.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace
{

// A fixed time instead of the clock, so an input gives the same result on every replay.
constexpr std::int64_t kNow = 1'800'000'000;

bool Waited(std::int64_t since)
{
    // The first test rules out a negative wait: kNow + 5 fails there, while kNow - 5 gives a wait
    // of 5 and passes.
    return since <= kNow && kNow - since <= std::numeric_limits<unsigned>::max();
}

bool Digits(const std::string& text)
{
    // An empty text passes, so a park code may be empty.
    return text.find_first_not_of("0123456789") == std::string::npos;
}

void CheckValue(const std::string& value)
{
    sipua::QueuedCall queued;
    // Every value must be accepted here, even an empty one.
    FUZZ_CHECK(sipua::ParseQueuedCall(value, kNow, &queued));
    FUZZ_CHECK(queued.id.size() <= 10);
    // An empty caller fails too, since index 0 of an empty string reads as the null character.
    FUZZ_CHECK(queued.caller.size() <= 44 && queued.caller[0] == '+');
    FUZZ_CHECK(Waited(queued.since));

    sipua::ParkedCall parked;
    // Filled beforehand so that a refusal has to clear it, not merely leave it alone.
    parked.callId = "earlier";
    if (sipua::ParseParkedCall(value, kNow, &parked))
    {
        FUZZ_CHECK(parked.callId.size() <= 63 && parked.firstParty.size() <= 31 &&
                   parked.secondParty.size() <= 31);
        FUZZ_CHECK(parked.flag <= 9);
        FUZZ_CHECK(parked.parkCode.size() <= 4 && Digits(parked.parkCode));
        FUZZ_CHECK(Waited(parked.since));
        FUZZ_CHECK(parked.kind == 5);
    }
    else
    {
        FUZZ_CHECK(parked.callId.empty() && parked.firstParty.empty() && parked.parkCode.empty());
    }

    sipua::MyCall mine;
    if (sipua::ParseMyCall(value, &mine))
    {
        FUZZ_CHECK(mine.third != 0);
        FUZZ_CHECK(mine.second.size() <= 63 && mine.fourth.size() <= 10 && mine.fifth.size() <= 255);
    }

    sipua::CentrexService service;
    const int id = sipua::kvpt_centrex_service_init(&service, value);
    FUZZ_CHECK(id == service.id && id >= sipua::kCentrexMyCalls && id <= sipua::kCentrexOther);
    FUZZ_CHECK(sipua::kvpt_centrex_service_cmp(service, service) == 0);
    // A name that falls to no other service must be kept unchanged.
    if (id == sipua::kCentrexOther)
        FUZZ_CHECK(service.name == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    // The equal case covers an empty input and the empty line after a final newline: "a\n" gives
    // "a", then "" at start 2, and start 3 ends the loop.
    while (start <= input.size())
    {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        CheckValue(input.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
