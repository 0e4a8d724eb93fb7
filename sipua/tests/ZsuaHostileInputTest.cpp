// Hostile SIP input at a registered agent (alice at kamailio, through the zsua API): raw bytes
// from a UDP sender and, over the agent's TCP connection to its proxy, through a relay that
// injects them. After each message the agent still answers an OPTIONS and is still registered;
// a burst from 2,000 source ports gives its memory back; the process runs our belle-sip.
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "CallTap.h"
#include "RawSipPeer.h"
#include "SoxAudio.h"
#include "TcpRelay.h"
#include "ZsuaCallFixture.h"
#include "ZsuaInternal.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace
{

constexpr int kAnswerMs = 5000;

// One malloc arena for all threads, so that mallinfo2() counts the stack thread's allocations.
const int kOneArena = mallopt(M_ARENA_MAX, 1);

// Bytes the heap holds for the program (the sanitizers' allocator has its own count).
std::size_t HeapInUse()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    EXPECT_EQ(1, kOneArena);
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The RFC 4475 messages of the fuzz corpus (text and binary seeds), by name.
std::vector<std::pair<std::string, std::string>> TortureMessages()
{
    std::vector<std::pair<std::string, std::string>> messages;
    for (const char* folder :
         {BREVON_SOURCE_DIR "/fuzz/corpus/SipMessageFuzz", BREVON_BINARY_DIR "/fuzz/corpus/SipMessageFuzz"})
    {
        if (!std::filesystem::is_directory(folder))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            messages.emplace_back(entry.path().stem().string(), ReadFile(entry.path()));
    }
    std::sort(messages.begin(), messages.end());
    return messages;
}

// The message as this run sends it: its first Via gets ";rport", so that its answers come back
// to the sender, and a branch of its own (the RFC's messages share branches, and a request that
// matches a live transaction is taken as its retransmission).
std::string ForThisRun(std::string message)
{
    static int sent = 0;
    for (const char* name : {"\r\nVia:", "\r\nv:", "\r\nVia  :", "\r\nV:"})
    {
        std::size_t via = message.find(name);
        if (via == std::string::npos)
            continue;
        std::size_t end = message.find("\r\n", via + 2);
        std::size_t branch = message.find("branch=", via);
        if (branch != std::string::npos && branch < end)
        {
            std::size_t value = branch + 7;
            std::size_t valueEnd = message.find_first_of(";, \r", value);
            message.insert(valueEnd, "-run" + std::to_string(++sent));
            end = message.find("\r\n", via + 2);
        }
        std::size_t semicolon = message.find(';', via);
        message.insert(semicolon != std::string::npos && semicolon < end ? semicolon : end, ";rport");
        break;
    }
    return message;
}

std::string CallIdOf(const std::string& message)
{
    for (const char* name : {"\r\nCall-ID:", "\r\ni:", "\r\nI:"})
    {
        std::size_t at = message.find(name);
        if (at == std::string::npos)
            continue;
        at = message.find_first_not_of(' ', at + std::strlen(name));
        return message.substr(at, message.find("\r\n", at) - at);
    }
    return std::string();
}

class ZsuaHostileInputTest : public ZsuaCallFixture
{
protected:
    static int AgentPort(const char* transport = "UDP")
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        belle_sip_listening_point_t* point =
            belle_sip_provider_get_listening_point(sipua::internal_data.stack->Provider(), transport);
        return point ? belle_sip_listening_point_get_port(point) : 0;
    }

    static bool Registered()
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        sipua::AccountInfo info;
        return sipua::internal_data.accounts->pjsua_acc_get_info(sipua::internal_data.accountId, &info) ==
                   sipua::kSuccess &&
               info.status == 200 && info.expires > 0;
    }

    static unsigned Refused()
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        return sipua::internal_data.stack->RefusedMessages();
    }

    // The agent answers an OPTIONS from |peer| with 200 and an SDP offer.
    void ExpectAlive(const RawSipPeer& peer, const std::string& after, int waitMs = kAnswerMs)
    {
        std::string callId = RawSipPeer::NewCallId("probe");
        std::string answer;
        ASSERT_EQ(200, Ask(peer, peer.Request("OPTIONS", callId), callId, waitMs, &answer))
            << "after " << after;
        EXPECT_NE(std::string::npos, answer.find("\r\nContent-Type: application/sdp")) << after;
        EXPECT_TRUE(Registered()) << after;
    }

    // Sends |request| and, as a client over UDP does, again every 500 ms until a final answer
    // comes; its status, 0 when none came within |waitMs|.
    int Ask(const RawSipPeer& peer, const std::string& request, const std::string& callId, int waitMs,
            std::string* answer = nullptr)
    {
        for (int waited = 0; waited < waitMs; waited += 500)
        {
            if (!peer.Send(request, agentPort_))
                return 0;
            if (int status = peer.WaitAnswer(callId, 500, false, answer))
                return status;
        }
        return 0;
    }

    // Ends every call the messages made ring.
    static void EndCalls()
    {
        for (int line = 0; line < sipua::kMaxCalls; ++line)
            zsua_end_call(line);
    }

    int agentPort_ = 0;
};

struct HostileCase
{
    const char* name;
    // The bytes, from the sender and its port.
    std::function<std::string(const RawSipPeer& peer, const std::string& callId)> bytes;
    int expected;         // the final answer to expect; -1: any; 0: none (dropped or nothing to answer)
    bool twice = false;   // sent again, as a retransmission
    bool counted = false; // refused before parsing, and counted
};

std::string Multipart(const RawSipPeer& peer, const std::string& method, const std::string& callId,
                      const std::string& contentType, const std::string& extra = "",
                      const std::string& toTag = "")
{
    std::string body = "--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b1--\r\n";
    return peer.Request(method, callId, "Content-Type: " + contentType + "\r\n" + extra, body, "UDP", toTag);
}

const HostileCase kUdpCases[] = {
    {"multipart MESSAGE without boundary",
     [](const RawSipPeer& p, const std::string& id)
     { return Multipart(p, "MESSAGE", id, "multipart/mixed"); },
     501},
    {"multipart NOTIFY without boundary",
     [](const RawSipPeer& p, const std::string& id)
     { return Multipart(p, "NOTIFY", id, "multipart/related", "Event: message-summary\r\n"); },
     -1},
    {"multipart INFO with another parameter only",
     [](const RawSipPeer& p, const std::string& id)
     { return Multipart(p, "INFO", id, "multipart/mixed;charset=utf-8"); },
     501},
    {"multipart OPTIONS with Boundary= capitalised",
     [](const RawSipPeer& p, const std::string& id)
     { return Multipart(p, "OPTIONS", id, "multipart/mixed;Boundary=b1"); },
     200},
    {"multipart INVITE without boundary",
     [](const RawSipPeer& p, const std::string& id)
     { return Multipart(p, "INVITE", id, "multipart/mixed", "", "nodialog"); },
     481},
    {"deflated multipart without boundary",
     [](const RawSipPeer& p, const std::string& id)
     { return Multipart(p, "MESSAGE", id, "multipart/mixed", "Content-Encoding: deflate\r\n"); },
     501},
    {"multipart response without boundary",
     [](const RawSipPeer& p, const std::string& id)
     {
         std::string request = Multipart(p, "MESSAGE", id, "multipart/mixed");
         return "SIP/2.0 200 OK" + request.substr(request.find("\r\n"));
     },
     0},
    {"multipart with boundary and an empty body",
     [](const RawSipPeer& p, const std::string& id)
     { return p.Request("MESSAGE", id, "Content-Type: multipart/mixed;boundary=b1\r\n"); },
     501},
    {"quoted boundary",
     [](const RawSipPeer& p, const std::string& id)
     { return Multipart(p, "MESSAGE", id, "multipart/mixed; boundary=\"b1\""); },
     501},
    {"INVITE over UDP whose Via names TCP, retransmitted",
     [](const RawSipPeer& p, const std::string& id)
     { return p.Request("INVITE", id, "", "", "TCP", "nodialog"); },
     481, true},
    {"INVITE over UDP whose Via names TLS, retransmitted",
     [](const RawSipPeer& p, const std::string& id)
     { return p.Request("INVITE", id, "", "", "TLS", "nodialog"); },
     481, true},
    {"OPTIONS over UDP whose Via names SCTP, retransmitted",
     [](const RawSipPeer& p, const std::string& id) { return p.Request("OPTIONS", id, "", "", "SCTP"); }, 200,
     true},
    {"8,000-character Request-URI",
     [](const RawSipPeer& p, const std::string& id)
     {
         std::string request = p.Request("OPTIONS", id);
         return request.replace(request.find("alice@"), 6, std::string(8000, 'a') + "@");
     },
     414},
    {"60,000-character Request-URI",
     [](const RawSipPeer& p, const std::string& id)
     {
         std::string request = p.Request("OPTIONS", id);
         return request.replace(request.find("alice@"), 6, std::string(60000, 'a') + "@");
     },
     513},
    {"8,000-character Via host",
     [](const RawSipPeer& p, const std::string& id)
     {
         std::string request = p.Request("OPTIONS", id);
         return request.replace(request.find("127.0.0.1:"), 9, std::string(8000, 'h') + ".example.com");
     },
     200},
    {"9,000-character header line",
     [](const RawSipPeer& p, const std::string& id)
     { return p.Request("OPTIONS", id, "Subject: " + std::string(9000, 's') + "\r\n"); },
     400},
    {"300 header lines",
     [](const RawSipPeer& p, const std::string& id)
     {
         std::string extra;
         for (int i = 0; i < 300; ++i)
             extra += "X-Line-" + std::to_string(i) + ": x\r\n";
         return p.Request("OPTIONS", id, extra);
     },
     400},
    {"Content-Length of 100,000",
     [](const RawSipPeer& p, const std::string& id)
     { return p.Request("MESSAGE", id, "", "abc", "UDP", "", 100000); },
     513},
    {"Content-Length larger than the datagram's body",
     [](const RawSipPeer& p, const std::string& id)
     { return p.Request("MESSAGE", id, "", "abc", "UDP", "", 500); },
     0, false, true},
    {"header block holding a NUL byte",
     [](const RawSipPeer& p, const std::string& id)
     {
         std::string request = p.Request("OPTIONS", id);
         request[request.find("Max-Forwards")] = '\0';
         return request;
     },
     0, false, true},
    {"401 with a one-character authz_server",
     [](const RawSipPeer& p, const std::string& id)
     {
         std::string request = p.Request("REGISTER", id,
                                         "WWW-Authenticate: Digest realm=\"sip.test\", nonce=\"n\", "
                                         "authz_server=x\r\n");
         return "SIP/2.0 401 Unauthorized" + request.substr(request.find("\r\n"));
     },
     0},
    {"garbage",
     [](const RawSipPeer&, const std::string&) { return std::string("\x01\x02 not SIP at all\r\n\r\n"); }, 0},
};

TEST_F(ZsuaHostileInputTest, EveryHostileMessageIsAnsweredOrDroppedAndTheAgentGoesOnWithItsCalls)
{
    BaresipPeer bob;
    ASSERT_TRUE(StartBob(bob, 30)) << bob.LogText();
    RegisterAlice();
    agentPort_ = AgentPort();
    ASSERT_GT(agentPort_, 0);
    RawSipPeer peer;
    ExpectAlive(peer, "registration");

    for (const HostileCase& hostile : kUdpCases)
    {
        SCOPED_TRACE(hostile.name);
        std::string callId = RawSipPeer::NewCallId("hostile");
        unsigned refused = Refused();
        ASSERT_TRUE(peer.Send(hostile.bytes(peer, callId), agentPort_));
        int answer = hostile.expected == 0 ? 0 : peer.WaitAnswer(callId, kAnswerMs);
        if (hostile.expected < 0)
            EXPECT_GE(answer, 200);
        else
            EXPECT_EQ(hostile.expected, answer);
        if (hostile.twice)
        {
            ASSERT_TRUE(peer.Send(hostile.bytes(peer, callId), agentPort_));
            EXPECT_EQ(hostile.expected, peer.WaitAnswer(callId, kAnswerMs));
        }
        ExpectAlive(peer, hostile.name);
        if (hostile.counted)
        {
            EXPECT_GT(Refused(), refused) << "dropped and counted";
        }
    }

    // The RFC 4475 torture messages; the valid requests among them get a final answer.
    const std::set<std::string> answered = {
        "escnull", "esc02",  "lwsdisp",  "semiuri", "transports", "multibody01", "unkscm",   "novelsc",
        "unksm2",  "bext01", "regaut01", "zeromf",  "cparam01",   "cparam02",    "regescrt", "mismatch02"};
    std::size_t sent = 0;
    for (const auto& [name, text] : TortureMessages())
    {
        SCOPED_TRACE(name);
        std::string message = ForThisRun(text);
        std::string callId = CallIdOf(message);
        ASSERT_TRUE(peer.Send(message, agentPort_));
        ++sent;
        if (answered.count(name))
        {
            EXPECT_GE(peer.WaitAnswer(callId, kAnswerMs), 200);
        }
        ExpectAlive(peer, name);
        EndCalls();
    }
    EXPECT_GE(sent, 40u);

    // The calls go on: a call to baresip with its tone heard on our side.
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"bob", nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << bob.LogText();
    std::string tone = environment_.File("tone440.wav");
    ASSERT_TRUE(MakeToneWav(tone, 440, 5));
    CallTap tap;
    std::string recording = environment_.File("ours.wav");
    ASSERT_TRUE(tap.Attach(0, tone, recording));
    usleep(2000000);
    tap.Detach();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    auto frequency = RoughFrequency(recording);
    ASSERT_TRUE(frequency.has_value());
    EXPECT_NEAR(1000.0, *frequency, 40.0);
}

// Over the agent's TCP connection to its proxy: a message whose framing is lost closes the
// connection; the agent registers again over a new one and answers there.
TEST_F(ZsuaHostileInputTest, UnframeableStreamIsClosedAndTheRegistrationGoesOnOverANewConnection)
{
    settings_.messageAssemblyTimeoutMs = 1000;
    TcpRelay relay;
    ASSERT_TRUE(relay.Start(kamailio_.TcpPort()));
    sipua::SetStackSettings(settings_);
    zsua_callbacks recorder = ZsuaRecorder::Table();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&recorder));
    ASSERT_EQ(ZSUA_SUCCESS,
              zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1", relay.Port(),
                            0, ZSUA_TRANSPORT_TCP, L"PCMU\tPCMA", 0, nullptr, 0, nullptr, nullptr));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 1, kWaitMs));
    ASSERT_TRUE(Registered());

    struct StreamCase
    {
        const char* name;
        std::string bytes;
    };
    const std::string head =
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bKx\r\nFrom: <sip:a@b>;tag=1\r\n"
        "To: <sip:a@b>;tag=2\r\nCall-ID: stray\r\nCSeq: 1 OPTIONS\r\n";
    const StreamCase cases[] = {
        {"Content-Length larger than the body", head + "Content-Length: 5000\r\n\r\nshort"},
        {"NUL byte in the header block", head + std::string("X-Nul: a\0b\r\n", 12)},
        {"header block without its end", head + "X-Long: " + std::string(20000, 'x')},
        {"body beyond the size limit", head + "Content-Length: 900000\r\n\r\n"},
    };
    for (const StreamCase& stream : cases)
    {
        SCOPED_TRACE(stream.name);
        int connections = relay.Connections();
        std::size_t registers = kamailio_.Requests("REGISTER").size();
        ASSERT_TRUE(relay.InjectToClient(stream.bytes));
        ASSERT_TRUE(WaitUntil([&] { return relay.Connections() > connections; }, 15000))
            << "the agent opens a new connection";
        // The challenged REGISTER and the authenticated one: only then is the new binding in place.
        ASSERT_TRUE(WaitUntil(
            [&] { return kamailio_.Requests("REGISTER").size() >= registers + 2 && Registered(); }, 15000))
            << "and registers over it";
        // An OPTIONS through the new connection is answered over it.
        std::string callId = RawSipPeer::NewCallId("tcp-probe");
        // Its Via names the connection's far end (the relay), where the answer goes back.
        std::string probe =
            "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" +
            std::to_string(relay.Port()) + ";branch=z9hG4bK" + callId +
            "\r\nFrom: <sip:probe@sip.test>;tag=p\r\nTo: <sip:alice@sip.test>\r\nCall-ID: " + callId +
            "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
        ASSERT_TRUE(relay.InjectToClient(probe));
        EXPECT_TRUE(WaitUntil(
            [&]
            {
                std::string sent = relay.FromClient();
                return sent.find("SIP/2.0 200") != std::string::npos &&
                       sent.find("Call-ID: " + callId) != std::string::npos;
            },
            kAnswerMs));
    }
}

// Per-sender state: after OPTIONS from 2,000 source ports the heap comes back once the
// transactions have ended (T1 is 100 ms here).
TEST_F(ZsuaHostileInputTest, BurstFromManySourcePortsGivesItsMemoryBack)
{
    RegisterAlice();
    agentPort_ = AgentPort();
    {
        RawSipPeer warmUp;
        ExpectAlive(warmUp, "registration");
    }
    std::size_t before = HeapInUse();
    for (int port = 0; port < 2000; ++port)
    {
        RawSipPeer sender;
        std::string callId = RawSipPeer::NewCallId("burst");
        ASSERT_EQ(200, Ask(sender, sender.Request("OPTIONS", callId), callId, kAnswerMs)) << port;
    }
    RawSipPeer last;
    ExpectAlive(last, "the burst");
    std::size_t peak = HeapInUse();
    EXPECT_GT(peak, before + 20 * 1024 * 1024) << "each sender holds state while its transaction lives";
    std::size_t now = peak;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            now = HeapInUse();
            return now <= before + 1024 * 1024;
        },
        40000))
        << "heap before " << before << ", at the peak " << peak << ", now " << now;
    EXPECT_TRUE(Registered());
}

// The agent runs the belle-sip built with our patches, not the system's shared library.
TEST_F(ZsuaHostileInputTest, ProcessMapsOurBelleSip)
{
    std::string maps = ReadFile("/proc/self/maps");
    EXPECT_EQ(std::string::npos, maps.find("libbellesip.so")) << maps;
    Dl_info info{};
    ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&belle_sip_stack_new), &info));
    EXPECT_EQ(std::filesystem::canonical("/proc/self/exe"), std::filesystem::canonical(info.dli_fname));
    // A function only the patched library has.
    EXPECT_NE(nullptr, reinterpret_cast<void*>(&belle_sip_provider_release_idle_peer_channels));
}

} // namespace
