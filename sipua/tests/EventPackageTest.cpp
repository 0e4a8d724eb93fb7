// The event packages of the subscription framework: two package sets with their own Allow-Events,
// the registration errors, the lookup rule and the packages the user agent registers.
#include <gtest/gtest.h>

#include "CentrexPresence.h"
#include "EventSubscription.h"
#include "FeatureEvents.h"
#include "SipStackFixture.h"

namespace
{

using EventPackageTest = SipStackFixture;

TEST_F(EventPackageTest, RegistrationErrorsAndTwoSets)
{
    sipua::LibraryLockGuard lock(*stack_);
    EXPECT_EQ(sipua::kSuccess, sipua::pjsua_pres_register(*framework_));
    EXPECT_EQ(sipua::kSuccess, sipua::kvpt_ftev_init_module(*framework_));
    EXPECT_EQ(sipua::kInvalidOperation, sipua::kvpt_ftev_init_module(*framework_));
    EXPECT_EQ("presence, as-feature-event", framework_->AllowEvents(0));

    EXPECT_EQ(sipua::kEventPackageExists, framework_->pjsip_evsub_register_pkg2(
                                              "mod-x", "presence", 600, {"application/pidf+xml"}, {}, 0));
    EXPECT_EQ(sipua::kSuccess, framework_->pjsip_evsub_register_pkg2("mod-ipcentrex", "presence", 600,
                                                                     {"application/pidf+xml"}, {}, 1));
    EXPECT_EQ(sipua::kSuccess, framework_->pjsip_evsub_register_pkg2("mod-ipcentrex", "dialog", 600,
                                                                     {"application/dialog-info+xml"}, {}, 1));
    EXPECT_EQ("presence, dialog", framework_->AllowEvents(1));
    EXPECT_EQ(sipua::kInvalidArgument, framework_->pjsip_evsub_register_pkg2("", "x", 1, {}, {}, 0));
    EXPECT_EQ(sipua::kInvalidArgument, framework_->pjsip_evsub_register_pkg2("mod", "", 1, {}, {}, 0));
    EXPECT_EQ(sipua::kInvalidOperation, framework_->pjsip_evsub_register_pkg2("mod", "x", 1, {}, {}, 2));
    std::vector<std::string> many(32, "text/plain");
    EXPECT_EQ(sipua::kTooMany, framework_->pjsip_evsub_register_pkg2("mod", "x", 1, many, {}, 0));
    EXPECT_EQ(sipua::kTooMany, framework_->pjsip_evsub_register_pkg2("mod", "x", 1, {}, many, 0));
    many.pop_back();
    EXPECT_EQ(sipua::kSuccess, framework_->pjsip_evsub_register_pkg2("mod", "x", 1, many, many, 0));

    // The current set first, then set 0; from set 0 the other set is not seen.
    EXPECT_EQ(300u, framework_->FindPackage("presence")->expires);
    EXPECT_EQ(std::vector<std::string>{"eventlist"}, framework_->FindPackage("presence")->supported);
    EXPECT_EQ(nullptr, framework_->FindPackage("dialog"));
    ASSERT_EQ(sipua::kSuccess, framework_->pjsip_evsub_set_cur_package(1));
    EXPECT_EQ("mod-ipcentrex", framework_->FindPackage("presence")->module);
    EXPECT_EQ("mod-centrexftev", framework_->FindPackage("as-feature-event")->module);
    EXPECT_EQ(150u, framework_->FindPackage("as-feature-event")->expires);
    EXPECT_EQ("presence, dialog", framework_->AllowEvents());
}

TEST_F(EventPackageTest, SubscriptionOfAnUnknownPackageIsRefused)
{
    sipua::LibraryLockGuard lock(*stack_);
    sipua::EventSubscription* subscription = nullptr;
    sipua::SubscriptionRoute route;
    route.localUri = "sip:alice@sip.test";
    route.remoteUri = "sip:alice@sip.test";
    EXPECT_EQ(sipua::kEventPackageNotFound, framework_->CreateUac("dialog", route, {}, &subscription));
    ASSERT_EQ(sipua::kSuccess, sipua::kvpt_ftev_init_module(*framework_));
    route.remoteUri = "not a uri";
    EXPECT_EQ(sipua::kInvalidUri, framework_->CreateUac("as-feature-event", route, {}, &subscription));
}

} // namespace
