// The busy lamp's "dialog-info" NOTIFY body (read with libxml2): a refused body leaves the state
// as it was, an accepted one gives a dialog state or leaves it, and a second reading agrees.
#include "BusyLampField.h"
#include "FuzzCheck.h"

#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    const std::string body(reinterpret_cast<const char*>(data), size);
    int state = -1;
    const bool accepted = sipua::ParseDialogInfo(body, &state);
    if (!accepted)
        FUZZ_CHECK(state == -1);
    else
        FUZZ_CHECK(state == -1 ||
                   (state >= sipua::kDialogInfoTrying && state <= sipua::kDialogInfoTerminated));
    int again = -1;
    FUZZ_CHECK(sipua::ParseDialogInfo(body, &again) == accepted);
    FUZZ_CHECK(again == state);
    return 0;
}
