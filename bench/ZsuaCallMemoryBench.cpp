// Memory kept by finished calls: the SIP user agent calls baresip "bob" (answering at once)
// through a local kamailio, which challenges each INVITE with a 407, and hangs up, 1,000 times in
// one process. After call 100 and after call 1,000, once the transaction timers have run out,
// it prints the heap in use (mallinfo2, with the free memory the allocator keeps), the resident
// set size before and after malloc_trim, and the dialogs and transactions still alive in the
// stack; and, just before that wait, what the calls still within their timers hold. Goal: no
// growth from 100 to 1,000 calls beyond the allocator's noise (under 1 MiB).
//
// Each finished call leaves its two INVITE transactions alive for 32 s (timers D and M) and its
// BYE for 5 s. Calls placed back to back (about 50 a second) thus hold some 900 calls' requests
// and responses at call 1,000 against 100 at call 100; once freed, that memory stays resident
// with the allocator until malloc_trim. An optional first argument, a pause in milliseconds
// after each call, paces the calls: from 330 ms on, both points see the same load.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AliceAgent.h"
#include "BaresipPeer.h"
#include "BenchRig.h"
#include "KamailioServer.h"
#include "SipStack.h"
#include "TempEnvironment.h"
#include "zsua.h"

namespace
{

constexpr int kFirstPoint = 100;
constexpr int kCalls = 1000;
// Timers D and M (64 * T1, T1 = 500 ms) and K (T4, 5 s) have run out after this.
constexpr int kTimersSeconds = 35;

struct Sample
{
    double heapMiB = 0;
    double freeMiB = 0;   // free chunks the allocator holds (fordblks)
    double mappedMiB = 0; // blocks mapped on their own (hblkhd)
    double rssMiB = 0;
    double trimmedRssMiB = 0; // after malloc_trim
    int arenas = 0;
    // Just after the last call, while its transactions and those before it still run.
    double busyHeapMiB = 0;
    double busyRssMiB = 0;
    int busyTransactions = 0;
    int threads = 0;
    int dialogs = 0;
    int transactions = 0;
};

double RssMiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

Sample Measure()
{
    Sample sample;
    struct mallinfo2 info = mallinfo2();
    sample.busyHeapMiB = static_cast<double>(info.uordblks) / (1024.0 * 1024.0);
    sample.busyRssMiB = RssMiB();
    sample.busyTransactions = sipua::SipStack::LiveTransactions();
    sleep(kTimersSeconds);
    info = mallinfo2();
    sample.heapMiB = static_cast<double>(info.uordblks) / (1024.0 * 1024.0);
    sample.freeMiB = static_cast<double>(info.fordblks) / (1024.0 * 1024.0);
    sample.mappedMiB = static_cast<double>(info.hblkhd) / (1024.0 * 1024.0);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
    {
        if (line.rfind("Threads:", 0) == 0)
            sample.threads = std::stoi(line.substr(8));
    }
    sample.rssMiB = RssMiB();
    // What the allocator holds free but could give back: RSS once it has returned it.
    malloc_trim(0);
    sample.trimmedRssMiB = RssMiB();
    char* text = nullptr;
    std::size_t length = 0;
    if (FILE* out = open_memstream(&text, &length))
    {
        malloc_info(0, out);
        std::fclose(out);
        for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
            ++sample.arenas;
        std::free(text);
    }
    sample.dialogs = sipua::SipStack::LiveDialogs();
    sample.transactions = sipua::SipStack::LiveTransactions();
    return sample;
}

void Print(int calls, const Sample& sample)
{
    std::printf("just after call %4d: heap in use %8.3f MiB  RSS %8.3f MiB  live transactions %d\n", calls,
                sample.busyHeapMiB, sample.busyRssMiB, sample.busyTransactions);
    std::printf("after %4d calls: heap in use %8.3f MiB (free %.3f, mapped %.3f, %d arenas)  RSS %8.3f MiB "
                "(%.3f after malloc_trim)  threads %d  live dialogs %d  live transactions %d\n",
                calls, sample.heapMiB, sample.freeMiB, sample.mappedMiB, sample.arenas, sample.rssMiB,
                sample.trimmedRssMiB, sample.threads, sample.dialogs, sample.transactions);
}

} // namespace

int main(int argc, char** argv)
{
    const int pauseMs = argc > 1 ? std::atoi(argv[1]) : 0;
    TempEnvironment environment;
    KamailioServer kamailio;
    if (!bench::StartKamailio(kamailio, environment, {{"alice", "alicepw"}, {"bob", "bobpw"}}))
        return 1;
    BaresipPeer bob;
    if (!bench::StartPeer(bob, environment, kamailio, "bob", 5, 3600))
    {
        std::fprintf(stderr, "baresip did not start\n");
        return 1;
    }
    if (!alice::Register(environment, kamailio))
        return 1;

    Sample first;
    for (int call = 1; call <= kCalls; ++call)
    {
        if (zsua_make_call(L"bob", nullptr) != ZSUA_SUCCESS || !alice::WaitState(ZSUA_CALL_CONNECTED))
        {
            std::fprintf(stderr, "call %d failed\n", call);
            return 1;
        }
        zsua_end_call(0);
        alice::WaitState(ZSUA_CALL_DISCONNECTED);
        bob.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
        bob.ClearEvents(); // the peer's record of events lives in this process too
        if (pauseMs > 0)
            usleep(static_cast<useconds_t>(pauseMs) * 1000);
        if (call == kFirstPoint)
        {
            first = Measure();
            Print(call, first);
        }
    }
    Sample last = Measure();
    Print(kCalls, last);
    std::printf("growth from %d to %d calls: heap %+.3f MiB  RSS %+.3f MiB, after malloc_trim %+.3f MiB "
                "(goal: under 1 MiB)\n",
                kFirstPoint, kCalls, last.heapMiB - first.heapMiB, last.rssMiB - first.rssMiB,
                last.trimmedRssMiB - first.trimmedRssMiB);
    zsua_unregister();
    alice::WaitState(alice::kUnregistered);
    zsua_disconnect();
    return 0;
}
