// The API's preconditions and its library lock: each function answers the code of the first
// precondition it misses (line out of range, not initialised, not registered, no call on the
// line), and every return lets the library lock go, so that another thread's call that takes the
// lock comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZsuaCallFixture.h"
#include "zsua.h"

namespace
{

constexpr auto kOtherThreadWait = std::chrono::seconds(30);

struct PreconditionCase
{
    const char* call;
    std::function<zsua_error()> run;
    zsua_error expected;
};

class ZsuaApiScopeTest : public ZsuaCallFixture
{
protected:
    // Runs each case and then, from another thread, a call that takes the library lock: it
    // comes back only when the case's return let the lock go. A lock left held would leave
    // that thread waiting for good, so the program ends on the first one.
    void RunCases(const std::vector<PreconditionCase>& cases, bool initialised)
    {
        for (const PreconditionCase& c : cases)
        {
            SCOPED_TRACE(c.call);
            EXPECT_EQ(c.expected, c.run()) << c.call;
            auto answered = std::make_shared<std::promise<zsua_error>>();
            std::future<zsua_error> answer = answered->get_future();
            std::thread(
                [answered]
                {
                    int level = 0;
                    answered->set_value(zsua_get_log_level(&level));
                })
                .detach();
            if (answer.wait_for(kOtherThreadWait) != std::future_status::ready)
            {
                ADD_FAILURE() << c.call << " left the library lock held";
                std::fflush(nullptr);
                std::_Exit(EXIT_FAILURE);
            }
            EXPECT_EQ(initialised ? ZSUA_SUCCESS : ZSUA_ERR_NOT_INITIALIZED, answer.get()) << c.call;
        }
    }

    std::string ReportPath() { return environment_.File("report.txt"); }
};

// Cases that hold in every state: a line outside the API's range is refused before anything else.
std::vector<PreconditionCase> LineRangeCases()
{
    return {
        {"zsua_answer(5)", [] { return zsua_answer(5); }, ZSUA_ERR_INVALID_PARAMS},
        {"zsua_answer(-1)", [] { return zsua_answer(-1); }, ZSUA_ERR_INVALID_PARAMS},
        {"zsua_end_call(5)", [] { return zsua_end_call(5); }, ZSUA_ERR_INVALID_PARAMS},
        {"zsua_hold_call(5)", [] { return zsua_hold_call(5); }, ZSUA_ERR_INVALID_PARAMS},
        {"zsua_resume_call(-1)", [] { return zsua_resume_call(-1); }, ZSUA_ERR_INVALID_PARAMS},
        {"zsua_calls_set_user_data(5)", [] { return zsua_calls_set_user_data(5, nullptr); },
         ZSUA_ERR_INVALID_PARAMS},
        {"zsua_dial(5)", [] { return zsua_dial(5, L"1"); }, ZSUA_ERR_INVALID_PARAMS},
        {"zsua_unattended_transfer(5)", [] { return zsua_unattended_transfer(5, L"bob"); },
         ZSUA_ERR_INVALID_PARAMS},
        {"zsua_transfer(0, 5)", [] { return zsua_transfer(0, 5); }, ZSUA_ERR_INVALID_PARAMS},
        {"zsua_remove_from_conference(4)", [] { return zsua_remove_from_conference(4); },
         ZSUA_ERR_INVALID_PARAMS},
    };
}

TEST_F(ZsuaApiScopeTest, BeforeInitialisationTheLineRangeComesFirstThenNotInitialised)
{
    std::vector<PreconditionCase> cases = LineRangeCases();
    std::vector<PreconditionCase> closed = {
        {"zsua_answer(0)", [] { return zsua_answer(0); }, ZSUA_ERR_NOT_INITIALIZED},
        {"zsua_end_call(0)", [] { return zsua_end_call(0); }, ZSUA_ERR_NOT_INITIALIZED},
        {"zsua_hold_call(0)", [] { return zsua_hold_call(0); }, ZSUA_ERR_NOT_INITIALIZED},
        {"zsua_make_call", [] { return zsua_make_call(L"bob", nullptr); }, ZSUA_ERR_NOT_INITIALIZED},
        {"zsua_set_auto_answer(7)", [] { return zsua_set_auto_answer(7); }, ZSUA_ERR_NOT_INITIALIZED},
        {"zsua_can_start_conference", [] { return zsua_can_start_conference(); }, ZSUA_ERR_NOT_INITIALIZED},
        {"zsua_unregister", [] { return zsua_unregister(); }, ZSUA_ERR_NOT_INITIALIZED},
        {"zsua_cfw_disable", [] { return zsua_cfw_disable(0); }, ZSUA_ERR_NOT_INITIALIZED},
        {"zsua_call_diagnostics_abort_call_report(0)",
         [] { return zsua_call_diagnostics_abort_call_report(0); }, ZSUA_ERR_NOT_INITIALIZED},
    };
    cases.insert(cases.end(), closed.begin(), closed.end());
    RunCases(cases, false);
}

TEST_F(ZsuaApiScopeTest, InitialisedWithoutRegistrationAnswersNotRegistered)
{
    sipua::SetStackSettings(settings_);
    zsua_callbacks table = ZsuaRecorder::Table();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    std::string path = ReportPath();
    std::vector<PreconditionCase> cases = LineRangeCases();
    std::vector<PreconditionCase> unregistered = {
        {"zsua_make_call", [] { return zsua_make_call(L"bob", nullptr); }, ZSUA_ERR_NOT_REGISTERED},
        {"zsua_answer(0)", [] { return zsua_answer(0); }, ZSUA_ERR_NOT_REGISTERED},
        {"zsua_hold_call(0)", [] { return zsua_hold_call(0); }, ZSUA_ERR_NOT_REGISTERED},
        {"zsua_resume_call(0)", [] { return zsua_resume_call(0); }, ZSUA_ERR_NOT_REGISTERED},
        {"zsua_calls_set_user_data(0)", [] { return zsua_calls_set_user_data(0, nullptr); },
         ZSUA_ERR_NOT_REGISTERED},
        {"zsua_dial(0)", [] { return zsua_dial(0, L"1"); }, ZSUA_ERR_NOT_REGISTERED},
        {"zsua_unattended_transfer(0)", [] { return zsua_unattended_transfer(0, L"bob"); },
         ZSUA_ERR_NOT_REGISTERED},
        {"zsua_transfer(0, 1)", [] { return zsua_transfer(0, 1); }, ZSUA_ERR_NOT_REGISTERED},
        {"zsua_can_start_conference", [] { return zsua_can_start_conference(); }, ZSUA_ERR_NOT_REGISTERED},
        {"zsua_start_conference", [] { return zsua_start_conference(); }, ZSUA_ERR_NOT_REGISTERED},
        {"zsua_remove_from_conference(0)", [] { return zsua_remove_from_conference(0); },
         ZSUA_ERR_NOT_REGISTERED},
        {"zsua_unregister", [] { return zsua_unregister(); }, ZSUA_ERR_NOT_REGISTERED},
        {"zsua_set_srtp(1)", [] { return zsua_set_srtp(1); }, ZSUA_ERR_NOT_REGISTERED},
        {"zsua_call_diagnostics_start_call_report(0)",
         [path] {
             return zsua_call_diagnostics_start_call_report(0,
                                                            std::wstring(path.begin(), path.end()).c_str());
         },
         ZSUA_ERR_NOT_REGISTERED},
        {"zsua_call_diagnostics_abort_call_report(0)",
         [] { return zsua_call_diagnostics_abort_call_report(0); }, ZSUA_ERR_NOT_REGISTERED},
        // No registration check: the line is looked at straight away.
        {"zsua_end_call(0)", [] { return zsua_end_call(0); }, ZSUA_ERR_BAD_LINE},
        {"zsua_get_call_context(0)",
         []
         {
             zsua_call_context* context = nullptr;
             return zsua_get_call_context(0, &context);
         },
         ZSUA_ERR_BAD_LINE},
        // Argument checks that come after the entry, with the lock taken later or not at all.
        {"zsua_set_auto_answer(7)", [] { return zsua_set_auto_answer(7); }, ZSUA_ERR_INVALID_PARAMS},
        {"zsua_set_auto_answer(0)", [] { return zsua_set_auto_answer(0); }, ZSUA_SUCCESS},
    };
    cases.insert(cases.end(), unregistered.begin(), unregistered.end());
    RunCases(cases, true);
}

TEST_F(ZsuaApiScopeTest, RegisteredWithoutCallsAnswersBadLine)
{
    RegisterAlice();
    std::vector<PreconditionCase> cases = LineRangeCases();
    std::vector<PreconditionCase> noCall = {
        {"zsua_answer(0)", [] { return zsua_answer(0); }, ZSUA_ERR_BAD_LINE},
        // Line 4 is in the API's range but no line of the call table.
        {"zsua_answer(4)", [] { return zsua_answer(4); }, ZSUA_ERR_BAD_LINE},
        {"zsua_end_call(0)", [] { return zsua_end_call(0); }, ZSUA_ERR_BAD_LINE},
        {"zsua_hold_call(0)", [] { return zsua_hold_call(0); }, ZSUA_ERR_BAD_LINE},
        {"zsua_resume_call(3)", [] { return zsua_resume_call(3); }, ZSUA_ERR_BAD_LINE},
        {"zsua_calls_set_user_data(0)", [] { return zsua_calls_set_user_data(0, nullptr); },
         ZSUA_ERR_BAD_LINE},
        {"zsua_dial(0)", [] { return zsua_dial(0, L"1"); }, ZSUA_ERR_BAD_LINE},
        {"zsua_unattended_transfer(0)", [] { return zsua_unattended_transfer(0, L"bob"); },
         ZSUA_ERR_BAD_LINE},
        {"zsua_unattended_transfer(4)", [] { return zsua_unattended_transfer(4, L"bob"); },
         ZSUA_ERR_BAD_LINE},
        {"zsua_transfer(0, 1)", [] { return zsua_transfer(0, 1); }, ZSUA_ERR_BAD_LINE},
        {"zsua_remove_from_conference(0)", [] { return zsua_remove_from_conference(0); }, ZSUA_ERR_BAD_LINE},
        {"zsua_call_diagnostics_abort_call_report(0)",
         [] { return zsua_call_diagnostics_abort_call_report(0); }, ZSUA_ERR_BAD_LINE},
        {"zsua_can_start_conference", [] { return zsua_can_start_conference(); }, ZSUA_ERR_NOT_ENOUGH_CALLS},
        {"zsua_register again",
         [this]
         {
             return zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1",
                                  kamailio_.UdpPort(), dtmfMode_, ZSUA_TRANSPORT_UDP, L"PCMU", 0, nullptr, 0,
                                  nullptr, nullptr);
         },
         ZSUA_ERR_ALREADY_REGISTERED},
    };
    cases.insert(cases.end(), noCall.begin(), noCall.end());
    RunCases(cases, true);
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"answer: invalid call line"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"end_call: invalid call line"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"dial: invalid call line"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"unattended_transfer: invalid call line"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"transfer: invalid call line"));
}

} // namespace
