// The API frame: lifecycle, result codes, log levels, the stack log and the event thread.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "TempEnvironment.h"
#include "ZsuaRecorder.h"
#include "zsua.h"

namespace
{

class ZsuaFrameTest : public ::testing::Test
{
protected:
    void SetUp() override { ZsuaRecorder::Instance().Reset(); }
    void TearDown() override { zsua_disconnect(); }
    TempEnvironment environment_;
};

TEST_F(ZsuaFrameTest, FunctionsAnswerNotInitializedBeforeInitialisation)
{
    int level = 0;
    void* data = nullptr;
    wchar_t* list = nullptr;
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_get_log_level(&level));
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_set_log_level(3));
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_get_user_data(&data));
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_disconnect());
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_unregister());
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_get_codecs(&list));
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_resolver_query(L"sip.test"));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_get_log_level(nullptr));
    EXPECT_EQ(ZSUA_ERR_UNKNOWN, zsua_request_remote_config());
}

TEST_F(ZsuaFrameTest, InitialisesOnceAndAgainAfterDisconnect)
{
    zsua_callbacks table = ZsuaRecorder::Table();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    EXPECT_EQ(ZSUA_ERR_ALREADY_INITIALIZED, zsua_initialize(&table));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"initialize: softphone initialized"));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_disconnect());
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_disconnect());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_disconnect());
}

// Calls from other threads while the API is shut down and initialised again either act on a
// whole stack or answer "not initialised", never on a stack being destroyed.
TEST_F(ZsuaFrameTest, CallsFromOtherThreadsDuringDisconnectSucceedOrAnswerNotInitialised)
{
    zsua_callbacks table = ZsuaRecorder::Table();
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> succeeded{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i)
    {
        callers.emplace_back(
            [&, i]
            {
                while (!stop)
                {
                    int level = 0;
                    wchar_t* codecs = nullptr;
                    zsua_error rc = i == 0   ? zsua_get_log_level(&level)
                                    : i == 1 ? zsua_set_user_data(&level)
                                             : zsua_get_codecs(&codecs);
                    if (rc == ZSUA_SUCCESS)
                        ++succeeded;
                    else if (rc != ZSUA_ERR_NOT_INITIALIZED)
                        ++unexpected;
                    if (codecs)
                        zsua_free_codecs(codecs);
                }
            });
    }
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
        usleep(20000);
        ASSERT_EQ(ZSUA_SUCCESS, zsua_disconnect());
    }
    stop = true;
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(0, unexpected.load());
    EXPECT_GT(succeeded.load(), 0);
}

TEST_F(ZsuaFrameTest, InitialisesWithEmptyTable)
{
    zsua_callbacks table{};
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    wchar_t* codecs = nullptr;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_codec_list(&codecs));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_free_codec_list(codecs));
}

TEST_F(ZsuaFrameTest, LogLevelRules)
{
    zsua_callbacks table = ZsuaRecorder::Table();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    int level = -1;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_log_level(&level));
    EXPECT_EQ(ZSUA_LOG_DEBUG, level);

    struct Case
    {
        int given;
        int stored;
        bool warns;
    };
    const Case cases[] = {{0, 0, false}, {3, 3, false}, {4, 4, false}, {7, 4, true}};
    for (const Case& c : cases)
    {
        ZsuaRecorder::Instance().Reset();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_set_log_level(c.given));
        ASSERT_EQ(ZSUA_SUCCESS, zsua_get_log_level(&level));
        EXPECT_EQ(c.stored, level) << c.given;
        EXPECT_EQ(c.warns, ZsuaRecorder::Instance().Logged(L"zsua_set_log_level: unknown log level given"))
            << c.given;
    }

    // A debug line is dropped at level 3; a fatal line always passes.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_log_level(ZSUA_LOG_INFO));
    ZsuaRecorder::Instance().Reset();
    wchar_t* codecs = nullptr;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_codecs(L"PCMU"));
    EXPECT_FALSE(ZsuaRecorder::Instance().Logged(L"set_codecs:"));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_log_level(ZSUA_LOG_FATAL));
    ZsuaRecorder::Instance().Reset();
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_set_codecs(L"NOSUCHCODEC"));
    EXPECT_FALSE(ZsuaRecorder::Instance().Logged(L"set_codecs: unable to set codec priority"));
    (void)codecs;
}

// The stack, resolver, event and media threads wait for work: an idle API costs little CPU time.
TEST_F(ZsuaFrameTest, IdleApiUsesLittleProcessorTime)
{
    zsua_callbacks table = ZsuaRecorder::Table();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    auto cpuMs = []
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    double before = cpuMs();
    usleep(1000000);
    EXPECT_LT(cpuMs() - before, 400.0);
    EXPECT_EQ(ZSUA_SUCCESS, zsua_disconnect());
}

TEST_F(ZsuaFrameTest, UserDataRoundTrip)
{
    zsua_callbacks table{};
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    int anchor = 0;
    void* data = &anchor;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_user_data(&data));
    EXPECT_EQ(nullptr, data);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_user_data(&anchor));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_user_data(&data));
    EXPECT_EQ(&anchor, data);
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_get_user_data(nullptr));
}

TEST_F(ZsuaFrameTest, StackLogSwitchesOnAndOff)
{
    zsua_callbacks table{};
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_sip_stack_log(L"", 5)); // already off: nothing to do
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_sip_stack_log(nullptr, 5));
    std::wstring tooLong(261, L'a');
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_set_sip_stack_log(tooLong.c_str(), 5));
    std::string path = environment_.File("stack.log");
    std::wstring widePath = L"  " + std::wstring(path.begin(), path.end()) + L" ";
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_sip_stack_log(widePath.c_str(), 0));
    EXPECT_TRUE(std::ifstream(path).good());
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_sip_stack_log(L"", 0));
}

TEST(ZsuaErrorTable, TextsFollowTheCodes)
{
    struct Entry
    {
        int code;
        const wchar_t* text;
    };
#define ENTRY(code, name, text) {code, text},
    const Entry entries[] = {ZSUA_ERROR_TABLE(ENTRY)};
#undef ENTRY
    ASSERT_EQ(19u, sizeof entries / sizeof entries[0]);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(i, entries[i].code);
    EXPECT_STREQ(L"ZSUA_ERR_TOO_MANY_OBJECTS - Tried to add an object to a list already at maximum capacity",
                 entries[18].text);
    EXPECT_STREQ(L"ZSUA_SUCCESS - Success", entries[0].text);
}

} // namespace
