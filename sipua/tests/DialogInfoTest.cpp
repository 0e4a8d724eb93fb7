// The busy-lamp package's reading of "dialog-info" documents.
#include <gtest/gtest.h>

#include <string>

#include "BusyLampField.h"
#include "OutsideXml.h"
#include "XMLLimits.h"

namespace
{

using namespace sipua;

std::string Document(const std::string& dialogs)
{
    return "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"1\" "
           "state=\"full\" entity=\"sip:1003@sip.test\">" +
           dialogs + "</dialog-info>";
}

std::string Dialog(const std::string& state)
{
    return "<dialog id=\"d\" direction=\"recipient\"><state>" + state + "</state></dialog>";
}

// A whole document with one early dialog, padded to 1 MiB.
std::string Large()
{
    const std::string empty = Document("");
    const std::string end = "</dialog-info>";
    return OutsideXml::Padded(OutsideXml::kLargeBytes,
                              empty.substr(0, empty.size() - end.size()) + Dialog("early"), end);
}

TEST(DialogInfoTest, TheBusiestDialogGivesTheState)
{
    const struct
    {
        std::string body;
        bool accepted;
        int state; // from kDialogInfoProceeding before the call
    } cases[] = {
        {Document(Dialog("trying")), true, kDialogInfoTrying},
        {Document(Dialog("Early")), true, kDialogInfoEarly},
        {Document(Dialog(" confirmed\n")), true, kDialogInfoConfirmed},
        {Document(Dialog("terminated")), true, kDialogInfoTerminated},
        // The lamp shows the busiest dialog, not the first one.
        {Document(Dialog("terminated") + Dialog("confirmed")), true, kDialogInfoConfirmed},
        {Document(Dialog("early") + Dialog("confirmed") + Dialog("trying")), true, kDialogInfoConfirmed},
        {Document(Dialog("trying") + Dialog("early")), true, kDialogInfoEarly},
        // No dialog, or a dialog without state: the state stays.
        {Document(""), true, kDialogInfoProceeding},
        {Document("<dialog id=\"x\"/>"), true, kDialogInfoProceeding},
        // Prefixed elements are read by their local names.
        {"<d:dialog-info xmlns:d=\"urn:ietf:params:xml:ns:dialog-info\"><d:dialog><d:state>early</d:state>"
         "</d:dialog></d:dialog-info>",
         true, kDialogInfoEarly},
        {Document(Dialog("ringing")), false, kDialogInfoProceeding},
        {"<presence><dialog><state>early</state></dialog></presence>", false, kDialogInfoProceeding},
        {"<dialog-info><dialog><state>early</state></dialog>", false, kDialogInfoProceeding},
        {"", false, kDialogInfoProceeding},
        // Past the bounds of outside XML: refused whatever follows.
        {Document(OutsideXml::Nested(XMLLimits::kMaxDepth - 1) + Dialog("early")), true, kDialogInfoEarly},
        {Document(OutsideXml::Nested(XMLLimits::kMaxDepth) + Dialog("early")), false, kDialogInfoProceeding},
        {Document(OutsideXml::Nested(OutsideXml::kDeepLevels) + Dialog("early")), false,
         kDialogInfoProceeding},
        {Large(), false, kDialogInfoProceeding},
    };
    for (const auto& c : cases)
    {
        int state = kDialogInfoProceeding;
        EXPECT_EQ(c.accepted, ParseDialogInfo(c.body, &state)) << c.body.substr(0, 200);
        EXPECT_EQ(c.state, state) << c.body.substr(0, 200);
    }
}

} // namespace
