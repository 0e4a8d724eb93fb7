// Test fixture of the tests that drive the user agent's parts directly: a SIP stack of their own
// (no peer), with its accounts and event framework, made and released under the library lock.
#pragma once

#include <gtest/gtest.h>

#include "Account.h"
#include "EventSubscription.h"
#include "SipStack.h"

class SipStackFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sipua::Status status = sipua::kSuccess;
        stack_ = sipua::SipStack::Create(sipua::StackSettings{}, &status);
        ASSERT_NE(nullptr, stack_);
        sipua::LibraryLockGuard lock(*stack_);
        framework_ = new sipua::EventFramework(*stack_);
        accounts_ = new sipua::Accounts(*stack_, {});
    }
    void TearDown() override
    {
        if (stack_)
        {
            sipua::LibraryLockGuard lock(*stack_);
            delete accounts_;
            delete framework_;
        }
        delete stack_;
    }

    sipua::SipStack* stack_ = nullptr;
    sipua::EventFramework* framework_ = nullptr;
    sipua::Accounts* accounts_ = nullptr;
};
