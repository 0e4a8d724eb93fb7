// Registration against a real kamailio on 127.0.0.1: digest answered by the application's
// credentials callback over UDP, TCP and TLS, refused and failing registrars, un-registration
// and the refresh rule of the account's options word.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "KamailioServer.h"
#include "SipDigestResponse.h"
#include "StackSettings.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "ZsuaInternal.h"
#include "ZsuaRecorder.h"
#include "zsua.h"

namespace
{

// Runs the user agent through registration, refresh, un-registration and shut-down against
// kamailio processes, and checks both what the application is told and what the server received.
// The fixture gathers stack settings, starts a server, opens the API with the recorder's callbacks
// and waits for numbered connection events. Two file-wide settings steer the credentials callback,
// which runs on the agent's worker thread: which answer it gives and how long it takes. The order
// matters: a TLS server must be started before the API is opened, because the root certificate
// path goes in with the settings. Tear-down closes the API and waits for that, so the next test
// can open it again.
enum class Answer
{
    Correct,
    Refuse,
    // Gives a well-formed digest computed from another password, so the registrar has to reject
    // it, whereas Refuse gives no digest at all.
    Wrong
};
// Set by the test thread before it registers and read in the callback on the worker thread.
Answer credentialsAnswer = Answer::Correct;
// How long the application takes for each response, as a web service answering it would.
std::atomic<int> credentialsDelayMs{0};
// Shared by the server's user entry and the callback's digest, so a correct answer matches by
// construction.
const char* const kPassword = "alicepw";

// Challenge worker: the application's digest, RFC 2617 with qop "auth".
int Credentials(wchar_t* response, int size, const wchar_t* user, const wchar_t* nonce, const wchar_t* nc,
                const wchar_t* cnonce, const wchar_t* qop, const wchar_t* uri, const wchar_t* realm,
                const wchar_t* method)
{
    RecordedEvent event;
    event.slot = "credentials";
    // The tests read these by index: 0 user, 1 nonce, 2 nc, 3 cnonce, 4 qop, 5 uri, 6 realm, 7
    // method.
    event.texts = {user, nonce, nc, cnonce, qop, uri, realm, method};
    event.status = size;
    // Recorded before the delay, so a test waiting for "credentials" wakes while the callback is
    // still busy. Both slow-callback tests depend on this order.
    ZsuaRecorder::Instance().Add(event);
    if (credentialsDelayMs > 0)
        usleep(static_cast<useconds_t>(credentialsDelayMs) * 1000);
    // Returning 0 leaves the response buffer untouched and tells the agent that there is no
    // answer.
    if (credentialsAnswer == Answer::Refuse)
        return 0;
    std::string password = credentialsAnswer == Answer::Wrong ? "not-the-password" : kPassword;
    std::string digest = SipDigestResponse(password, user, nonce, nc, cnonce, qop, uri, realm, method);
    // An MD5 digest is 32 hex digits. The agent passes a size of 33, so the loop copies all 32 and
    // the terminator takes the last place.
    for (int i = 0; i < 32 && i < size - 1; ++i)
        response[i] = static_cast<wchar_t>(digest[i]);
    response[32] = L'\0';
    return 1;
}

class ZsuaRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder outlives each test, so events left from an earlier one would shift the
        // counts that WaitConnection uses.
        ZsuaRecorder::Instance().Reset();
        credentialsAnswer = Answer::Correct;
        credentialsDelayMs = 0;
        std::string hosts = environment_.File("hosts");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the stack reads it. It lets "sip.test" resolve to the local server without a real DNS
        // entry.
        std::ofstream(hosts) << "127.0.0.1 sip.test\n";
        // Only stored here; the stack gets the settings in Initialize.
        settings_.dnsHostsFile = hosts;
        settings_.timerT1Ms = 100; // transactions give up after 6.4 s
    }

    void TearDown() override
    {
        // The result is ignored because some tests have already closed the API themselves.
        zsua_disconnect();
        // The shut-down can finish on another thread after the call returns, and the next test
        // could not open the API before that.
        WaitUntil(ApiClosed, 10000);
        // Puts the defaults back, since the settings are held outside the fixture and would carry
        // over to tests that do not set their own.
        sipua::SetStackSettings(sipua::StackSettings{});
    }

    // Starts the fixture's own server unless another is given. A test with several servers must
    // give each its own folder name. It reports a failure with the server's log and returns false,
    // so callers wrap it in ASSERT_TRUE.
    bool StartRegistrar(bool tls = false,
                        KamailioServer::Options::Mode mode = KamailioServer::Options::Mode::Registrar,
                        KamailioServer* server = nullptr, const std::string& folder = "kamailio")
    {
        KamailioServer::Options options;
        options.users = {{"alice", kPassword}};
        options.tls = tls;
        options.mode = mode;
        KamailioServer& target = server ? *server : kamailio_;
        std::string dir = environment_.MakeDirectory(folder);
        if (!target.Start(options, dir))
        {
            ADD_FAILURE() << target.LogText();
            return false;
        }
        // The stack has to trust the certificate authority of this server. The path takes effect
        // only through a later Initialize.
        if (tls)
            settings_.tlsRootCaFile = target.CaCertPath();
        return true;
    }

    void Initialize(bool withCredentials = true)
    {
        // Must come before zsua_initialize, so that the stack starts with the hosts file, timer
        // and certificate path of this test.
        sipua::SetStackSettings(settings_);
        zsua_callbacks table = ZsuaRecorder::Table();
        // Without the callback the digest can only come from the password given to Register.
        if (withCredentials)
            table.on_credentials_cb = &Credentials;
        ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    }

    // Registers alice with the values the tests share. The password is empty by default, which
    // leaves the digest to the Credentials callback.
    zsua_error Register(const wchar_t* proxy, int port, int transport, const wchar_t* password = L"")
    {
        return zsua_register(L"alice", L"alice@sip.test", password, L"sip.test", proxy, port, 0, transport,
                             L"PCMU PCMA", 0, nullptr, 0, nullptr, nullptr);
    }

    // Returns the connection event number count, counted from 1 since the last reset: after a
    // registration and its end, 1 is the connect and 2 the disconnect.
    RecordedEvent WaitConnection(std::size_t count, int timeoutMs = 15000)
    {
        EXPECT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", count, timeoutMs));
        auto events = ZsuaRecorder::Instance().Events("connection");
        // After a timeout a default record is returned instead of reading past the end, so the
        // caller's checks fail without a crash.
        return events.size() >= count ? events[count - 1] : RecordedEvent{};
    }

    TempEnvironment environment_;
    KamailioServer kamailio_;
    sipua::StackSettings settings_;
};

struct TransportCase
{
    int transport;
    // Serves both as the suffix of the test's name and as the transport expected in the server's
    // record of a request.
    const char* name;
};

class ZsuaRegistrationTransportTest : public ZsuaRegistrationTest,
                                      public ::testing::WithParamInterface<TransportCase>
{
};

TEST_P(ZsuaRegistrationTransportTest, RegistersWithDigestFromCallbackAndUnregisters)
{
    int transport = GetParam().transport;
    ASSERT_TRUE(StartRegistrar(transport == ZSUA_TRANSPORT_TLS));
    Initialize();
    // The server listens on a separate port for each transport.
    int port = transport == ZSUA_TRANSPORT_UDP   ? kamailio_.UdpPort()
               : transport == ZSUA_TRANSPORT_TCP ? kamailio_.TcpPort()
                                                 : kamailio_.TlsPort();
    // TLS checks the certificate's name: the proxy is dialled by its name.
    const wchar_t* proxy = transport == ZSUA_TRANSPORT_TLS ? L"sip.test" : L"127.0.0.1";
    ASSERT_EQ(ZSUA_SUCCESS, Register(proxy, port, transport));

    RecordedEvent connected = WaitConnection(1);
    EXPECT_EQ(DEVICE_CONNECTED, connected.state);
    EXPECT_EQ(200, connected.status);
    EXPECT_EQ("zsua_event_thre", connected.thread); // "zsua_event_thread" as the system shows it

    auto challenges = ZsuaRecorder::Instance().Events("credentials");
    // The first REGISTER is challenged once, and the correct answer is accepted without a second
    // question.
    ASSERT_EQ(1u, challenges.size());
    const RecordedEvent& challenge = challenges[0];
    EXPECT_EQ("zsua_auth_threa", challenge.thread); // "zsua_auth_thread": never the stack thread
    // Room for 32 hex digits and the terminator.
    EXPECT_EQ(33, challenge.status);
    EXPECT_EQ(L"alice", challenge.texts[0]);
    // The first use of this nonce, so its count starts at 1.
    EXPECT_EQ(L"00000001", challenge.texts[2]);
    EXPECT_EQ(L"auth", challenge.texts[4]);
    // A REGISTER is addressed to the domain, so the digest's uri has no user part.
    EXPECT_EQ(L"sip:sip.test", challenge.texts[5]);
    EXPECT_EQ(L"sip.test", challenge.texts[6]);
    EXPECT_EQ(L"REGISTER", challenge.texts[7]);

    // A second registration is refused while the first one stands, and posts no event: the
    // disconnect below is still number 2.
    EXPECT_EQ(ZSUA_ERR_ALREADY_REGISTERED, Register(proxy, port, transport));

    ASSERT_EQ(ZSUA_SUCCESS, zsua_unregister());
    RecordedEvent disconnected = WaitConnection(2);
    EXPECT_EQ(DEVICE_DISCONNECTED, disconnected.state);
    EXPECT_EQ(200, disconnected.status);
    // The account is gone once the disconnect has been reported, so there is nothing left to end.
    EXPECT_EQ(ZSUA_ERR_NOT_REGISTERED, zsua_unregister());

    auto registers = kamailio_.Requests("REGISTER");
    // At least the unauthenticated REGISTER, the authenticated one and the one that ends the
    // binding. The last may be challenged as well, so the count is a minimum.
    ASSERT_GE(registers.size(), 3u);
    EXPECT_EQ(GetParam().name, registers.back().transport);
    // An expiry of 0 is how SIP removes a binding.
    EXPECT_EQ(0, registers.back().expires);
}

// Without an outbound proxy a call leaves by the account's transport, as its registration does:
// the INVITE reaches the registrar's port of that transport (kamailio challenges it and, bob not
// being registered, refuses it).
TEST_P(ZsuaRegistrationTransportTest, WithoutAProxyACallLeavesByTheAccountsTransport)
{
    const int transport = GetParam().transport;
    ASSERT_TRUE(StartRegistrar(transport == ZSUA_TRANSPORT_TLS));
    Initialize();
    const int port = transport == ZSUA_TRANSPORT_UDP   ? kamailio_.UdpPort()
                     : transport == ZSUA_TRANSPORT_TCP ? kamailio_.TcpPort()
                                                       : kamailio_.TlsPort();
    // With an empty proxy and port 0 the address itself has to carry the server's port.
    const std::wstring account = L"alice@sip.test:" + std::to_wstring(port);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", account.c_str(), L"", L"sip.test", L"", 0, 0, transport,
                                          L"PCMU PCMA", 0, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(DEVICE_CONNECTED, WaitConnection(1).state);

    const std::wstring target = L"sip:bob@sip.test:" + std::to_wstring(port);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(target.c_str(), nullptr));
    // The first INVITE is challenged and the second carries the credentials; both must have used
    // the account's transport.
    ASSERT_TRUE(WaitUntil([&] { return kamailio_.Requests("INVITE").size() >= 2; }, 15000))
        << kamailio_.LogText();
    for (const auto& invite : kamailio_.Requests("INVITE"))
        EXPECT_EQ(GetParam().name, invite.transport);
}

// The last argument names each case after its transport, so a failure shows up as ".../tls" and
// not as an index.
INSTANTIATE_TEST_SUITE_P(Transports, ZsuaRegistrationTransportTest,
                         ::testing::Values(TransportCase{ZSUA_TRANSPORT_UDP, "udp"},
                                           TransportCase{ZSUA_TRANSPORT_TCP, "tcp"},
                                           TransportCase{ZSUA_TRANSPORT_TLS, "tls"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZsuaRegistrationTest, RegistersWithPlainPasswordWithoutCallback)
{
    ASSERT_TRUE(StartRegistrar());
    // No callback is installed, so success proves that the agent computed the digest from the
    // password itself.
    Initialize(false);
    ASSERT_EQ(ZSUA_SUCCESS, Register(L"127.0.0.1", kamailio_.UdpPort(), ZSUA_TRANSPORT_UDP, L"alicepw"));
    RecordedEvent connected = WaitConnection(1);
    EXPECT_EQ(DEVICE_CONNECTED, connected.state);
    EXPECT_EQ(200, connected.status);
}

// The transfer-refresh setting is stored before and after the API is open, any non-zero value as
// 1, and a registration leaves it as the application set it.
TEST_F(ZsuaRegistrationTest, TransferRefreshSuppressionIsKeptAcrossRegistration)
{
    const struct
    {
        int value;
        int stored;
    } cases[] = {{1, 1}, {0, 0}, {7, 1}, {-1, 1}, {0, 0}};
    // The API is still closed here. Neighbouring rows differ in what they store, so each step
    // shows a real change: 7 and -1 both become 1, and the 0 rows clear it again.
    for (const auto& c : cases)
    {
        zsua_set_xfer_refresh_supression(c.value);
        EXPECT_EQ(sipua::internal_data.xferRefreshSuppression.load(), c.stored) << c.value;
    }
    ASSERT_TRUE(StartRegistrar());
    Initialize(false);
    zsua_set_xfer_refresh_supression(1);
    ASSERT_EQ(ZSUA_SUCCESS, Register(L"127.0.0.1", kamailio_.UdpPort(), ZSUA_TRANSPORT_UDP, L"alicepw"));
    EXPECT_EQ(DEVICE_CONNECTED, WaitConnection(1).state);
    EXPECT_EQ(sipua::internal_data.xferRefreshSuppression.load(), 1);
    // Also leaves the process-wide setting at 0 for the tests that follow.
    zsua_set_xfer_refresh_supression(0);
    EXPECT_EQ(sipua::internal_data.xferRefreshSuppression.load(), 0);
}

TEST_F(ZsuaRegistrationTest, UnansweredOrWrongDigestFailsWithRegistrarStatus)
{
    ASSERT_TRUE(StartRegistrar());
    Initialize();
    for (Answer answer : {Answer::Refuse, Answer::Wrong})
    {
        credentialsAnswer = answer;
        // Events add up over the loop: the first failure is event 1, the second is event 2, and
        // the success after the loop is event 3.
        std::size_t before = ZsuaRecorder::Instance().Events("connection").size();
        ASSERT_EQ(ZSUA_SUCCESS, Register(L"127.0.0.1", kamailio_.UdpPort(), ZSUA_TRANSPORT_UDP));
        RecordedEvent failed = WaitConnection(before + 1);
        EXPECT_EQ(DEVICE_DISCONNECTED, failed.state);
        // The application sees 401 in both cases, whether it gave no digest or a wrong one.
        EXPECT_EQ(401, failed.status);
    }
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"error_code=171100"));
    // Each failure removed the account and its transport: a new attempt succeeds.
    credentialsAnswer = Answer::Correct;
    ASSERT_EQ(ZSUA_SUCCESS, Register(L"127.0.0.1", kamailio_.UdpPort(), ZSUA_TRANSPORT_UDP));
    EXPECT_EQ(DEVICE_CONNECTED, WaitConnection(3).state);
}

TEST_F(ZsuaRegistrationTest, FailingRegistrarsReportTheLastStatus)
{
    KamailioServer unavailable;
    KamailioServer silent;
    // Each server gets its own folder, so the two do not share their files.
    ASSERT_TRUE(StartRegistrar(false, KamailioServer::Options::Mode::Reply503, &unavailable, "unavailable"));
    ASSERT_TRUE(StartRegistrar(false, KamailioServer::Options::Mode::Drop, &silent, "silent"));
    Initialize();
    ASSERT_EQ(ZSUA_SUCCESS, Register(L"127.0.0.1", unavailable.UdpPort(), ZSUA_TRANSPORT_UDP));
    RecordedEvent refused = WaitConnection(1);
    EXPECT_EQ(DEVICE_DISCONNECTED, refused.state);
    EXPECT_EQ(503, refused.status);

    // The second attempt runs on the same open API, so it also shows that a failed registration
    // leaves the agent usable.
    ASSERT_EQ(ZSUA_SUCCESS, Register(L"127.0.0.1", silent.UdpPort(), ZSUA_TRANSPORT_UDP));
    // The server drops the request, so the result comes only when the transaction gives up after
    // 6.4 s; the wait leaves ample room for that.
    RecordedEvent timedOut = WaitConnection(2, 20000);
    EXPECT_EQ(DEVICE_DISCONNECTED, timedOut.state);
    // No response arrived, so this status comes from the stack itself.
    EXPECT_EQ(408, timedOut.status);
}

TEST_F(ZsuaRegistrationTest, DisconnectWhileRegisteredUnregistersFirst)
{
    ASSERT_TRUE(StartRegistrar());
    Initialize();
    ASSERT_EQ(ZSUA_SUCCESS, Register(L"127.0.0.1", kamailio_.UdpPort(), ZSUA_TRANSPORT_UDP));
    ASSERT_EQ(DEVICE_CONNECTED, WaitConnection(1).state);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_disconnect());
    // The call returns before the un-REGISTER is answered. The server's list is read only after
    // the API has closed, when that exchange is over.
    EXPECT_TRUE(WaitUntil(ApiClosed, 10000));
    EXPECT_EQ(0, kamailio_.Requests("REGISTER").back().expires);
}

// Names (as the system cuts them) of the threads the API runs while it is initialised.
std::vector<std::string> ApiThreadsAlive()
{
    std::vector<std::string> alive;
    // Linux lists one directory for each thread of the process here.
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return alive;
    while (dirent* entry = readdir(tasks))
    {
        // Skips the "." and ".." entries; the others are thread ids.
        if (entry->d_name[0] == '.')
            continue;
        std::string task = std::string("/proc/self/task/") + entry->d_name;
        // A thread may end between the listing and this read. The name then stays empty and
        // matches none of those below.
        std::ifstream comm(task + "/comm");
        std::string name;
        std::getline(comm, name);
        // The names are in their 15-character form. The thread that carries out a delayed
        // shut-down is not among them, as it can still be finishing when the API already reports
        // that it is closed.
        if (name != "zsua_stack_thre" && name != "zsua_event_thre" && name != "zsua_dns_thread" &&
            name != "zsua_auth_threa")
            continue;
        // A joined thread can stay listed a moment as a zombie (longer under a debugger).
        std::ifstream status(task + "/status");
        std::string line;
        // Stops with line holding the "State:" entry, for example "State: S (sleeping)".
        while (std::getline(status, line) && line.rfind("State:", 0) != 0)
        {
        }
        // Z is a zombie and X a dead thread; both have finished running and do not count as alive.
        if (line.find('Z') == std::string::npos && line.find('X') == std::string::npos)
            alive.push_back(name);
    }
    closedir(tasks);
    return alive;
}

// The shut-down that follows the un-REGISTER runs on a thread of its own: once the API answers
// "not initialised", its threads have ended (the application may exit then) and it can start
// over at once.
TEST_F(ZsuaRegistrationTest, DisconnectWhileRegisteredEndsEveryThreadBeforeNotInitialised)
{
    ASSERT_TRUE(StartRegistrar());
    // Each further cycle opens the API right after the previous one closed, which would fail if
    // the shut-down had left something behind.
    for (int cycle = 1; cycle <= 3; ++cycle)
    {
        SCOPED_TRACE(cycle);
        // Starts the count again, so events 1 and 2 are the connect and the disconnect of this
        // cycle.
        ZsuaRecorder::Instance().Reset();
        Initialize();
        ASSERT_EQ(ZSUA_SUCCESS, Register(L"127.0.0.1", kamailio_.UdpPort(), ZSUA_TRANSPORT_UDP));
        ASSERT_EQ(DEVICE_CONNECTED, WaitConnection(1).state);
        ASSERT_EQ(ZSUA_SUCCESS, zsua_disconnect());
        ASSERT_TRUE(WaitUntil(ApiClosed, 10000));
        std::vector<std::string> alive = ApiThreadsAlive();
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(alive.empty()) << alive.front();
        EXPECT_EQ(DEVICE_DISCONNECTED, WaitConnection(2).state);
    }
}

// Uses the steady clock, so a change of the system time cannot distort the limits below.
std::int64_t MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

// While the application takes its time over a response, the stack and every API call go on.
TEST_F(ZsuaRegistrationTest, SlowCredentialsCallbackHoldsNoApiCall)
{
    ASSERT_TRUE(StartRegistrar());
    Initialize();
    // Long compared with the 500 ms limits below: a call that had to wait for the callback would
    // clearly exceed them.
    credentialsDelayMs = 2000;
    ASSERT_EQ(ZSUA_SUCCESS, Register(L"127.0.0.1", kamailio_.UdpPort(), ZSUA_TRANSPORT_UDP));
    // Returns as the callback starts, leaving nearly the whole 2 s for the calls below.
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("credentials", 1, 5000));

    auto start = std::chrono::steady_clock::now();
    zsua_call_context* context = nullptr;
    // There is no call yet, so a bad line is the expected answer; what counts is how soon it
    // comes.
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_get_call_context(0, &context));
    EXPECT_LT(MsSince(start), 500);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_log_level(ZSUA_LOG_INFO));
    EXPECT_LT(MsSince(start), 500);
    // Shows that the callback was still holding the registration back while the calls above were
    // timed.
    EXPECT_TRUE(ZsuaRecorder::Instance().Events("connection").empty());

    RecordedEvent connected = WaitConnection(1);
    EXPECT_EQ(DEVICE_CONNECTED, connected.state);
    EXPECT_EQ(200, connected.status);
}

// A shut-down while the application computes a response waits only for that response, drops
// it, and leaves no thread of the API behind.
TEST_F(ZsuaRegistrationTest, DisconnectDuringSlowCredentialsCallbackEndsTheWorker)
{
    ASSERT_TRUE(StartRegistrar());
    Initialize();
    credentialsDelayMs = 2000;
    ASSERT_EQ(ZSUA_SUCCESS, Register(L"127.0.0.1", kamailio_.UdpPort(), ZSUA_TRANSPORT_UDP));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("credentials", 1, 5000));
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_disconnect());
    // At most 2 s remain of the callback, which leaves about 1.5 s for the rest of the shut-down.
    EXPECT_LT(MsSince(start), 3500);
    int level = 0;
    // Checked without waiting: no registration was completed, so there is no un-REGISTER to wait
    // for and the API is closed when the call returns.
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_get_log_level(&level));
    std::vector<std::string> alive = ApiThreadsAlive();
    EXPECT_TRUE(alive.empty()) << alive.front();
    // Gives a late callback or request time to appear before the counts are checked.
    usleep(300000);
    EXPECT_EQ(1u, ZsuaRecorder::Instance().Events("credentials").size());
    // Only the unauthenticated REGISTER reached the server.
    EXPECT_EQ(1u, kamailio_.Requests("REGISTER").size()); // the answer was never sent
}

TEST_F(ZsuaRegistrationTest, RefusesBadArguments)
{
    // No server is started, because every call below must be refused from its arguments alone.
    Initialize();
    struct Case
    {
        const wchar_t* user;
        const wchar_t* uri;
        const wchar_t* proxy;
        // Wide enough to hold 65536, the first value beyond the valid port range.
        unsigned port;
        const wchar_t* codecs;
        const wchar_t* realm;
    };
    // Each row spoils one argument and keeps the others valid, so a refusal can be traced to that
    // argument.
    const Case cases[] = {
        {nullptr, L"alice@sip.test", L"127.0.0.1", 5060, L"PCMU", L"sip.test"},
        {L"alice", L"a@b.cd", L"127.0.0.1", 5060, L"PCMU", L"sip.test"},    // fewer than 7 characters
        {L"alice", L"alice@x", L"127.0.0.1", 5060, L"PCMU", L"sip.test"},   // one character of domain
        {L"alice", L"alice@sip.test", nullptr, 5060, L"PCMU", L"sip.test"}, // no proxy
        {L"alice", L"alice@sip.test", L"127.0.0.1", 65536, L"PCMU", L"sip.test"},
        {L"alice", L"alice@sip.test", L"127.0.0.1", 5060, nullptr, L"sip.test"},
        {L"alice", L"alice@sip.test", L"127.0.0.1", 5060, L"NOSUCHCODEC", L"sip.test"},
        {L"alice", L"alice@sip.test", L"127.0.0.1", 5060, L"PCMU", L""}, // empty realm
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_register(c.user, c.uri, L"", c.realm, c.proxy, c.port, 0, 0,
                                                         c.codecs, 0, nullptr, 0, nullptr, nullptr))
            << (c.uri ? NarrowSipText(c.uri) : "") << " " << c.port;
    }
    // The rows share one error code, so the log texts show that the intended checks were the ones
    // that refused them.
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"register: empty domain"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"register: invalid username size"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"register: realm is empty"));
    // All other arguments are valid here; the refusal comes from the 2 after the codecs with a
    // null pointer behind it.
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS,
              zsua_register(L"alice", L"alice@sip.test", L"", L"sip.test", L"127.0.0.1", 5060, 0, 0, L"PCMU",
                            2, nullptr, 0, nullptr, nullptr));
}

// The refresh REGISTER follows the options word: half the granted expiry, or 5 s before it ends.
struct RefreshCase
{
    int halfTime;
    // In seconds, for the 16 s expiry that the test asks for: 16 / 2 = 8 and 16 - 5 = 11.
    double expectedDelay;
    const char* name;
};

class ZsuaRegistrationRefreshTest : public ZsuaRegistrationTest,
                                    public ::testing::WithParamInterface<RefreshCase>
{
};

TEST_P(ZsuaRegistrationRefreshTest, RefreshesAsTheOptionsWordSays)
{
    ASSERT_TRUE(StartRegistrar());
    Initialize();
    // Set before registering, so the first REGISTER already asks for 16 s.
    zsua_set_reg_timeout(16, GetParam().halfTime);
    ASSERT_EQ(ZSUA_SUCCESS, Register(L"127.0.0.1", kamailio_.UdpPort(), ZSUA_TRANSPORT_UDP));
    ASSERT_EQ(DEVICE_CONNECTED, WaitConnection(1).state);
    // First round: unauthenticated and authenticated REGISTER; the refresh starts a second round.
    ASSERT_TRUE(WaitUntil([&] { return kamailio_.Requests("REGISTER").size() >= 4; }, 20000));
    auto registers = kamailio_.Requests("REGISTER");
    EXPECT_EQ(16, registers[0].expires);
    // Index 1 is the authenticated REGISTER that was granted and index 2 opens the refresh, so the
    // difference is the time the agent waited.
    double delay = registers[2].time - registers[1].time;
    // The tolerance is well below the 3 s between the two rules, so one cannot pass for the other:
    // 8 s reaches 8.8 at most, while 11 s starts at 10.2.
    EXPECT_NEAR(GetParam().expectedDelay, delay, 0.8);
    // The refresh posts no second DEVICE_CONNECTED.
    usleep(300000);
    EXPECT_EQ(1u, ZsuaRecorder::Instance().Events("connection").size());
}

INSTANTIATE_TEST_SUITE_P(OptionsWord, ZsuaRegistrationRefreshTest,
                         ::testing::Values(RefreshCase{1, 8.0, "HalfTime"},
                                           RefreshCase{0, 11.0, "BeforeExpiry"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
