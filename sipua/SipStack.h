// One instance of the SIP stack: belle-sip's stack, main loop and provider, run by the stack
// thread, the library lock, and the SIP transports.
#pragma once

#include <belle-sip/belle-sip.h>
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChallengeWorker.h"
#include "StackSettings.h"
#include "StackStatus.h"
#include "ThreadRecord.h"

namespace sipua
{

// Receives the events of one client transaction (set as the transaction's application data).
// Runs on the stack thread (or on a thread holding the library lock when belle-sip reports at once).
class ClientTransactionHandler
{
public:
    virtual ~ClientTransactionHandler() = default;
    virtual void OnResponse(belle_sip_client_transaction_t* transaction, belle_sip_response_t* response) = 0;
    virtual void OnTimeout(belle_sip_client_transaction_t* transaction) = 0;
    virtual void OnTransportError(belle_sip_client_transaction_t* transaction) = 0;
};

enum class TransportType
{
    Udp = 0,
    Tcp = 1,
    Tls = 2
};

class SipStack
{
public:
    static constexpr int kMaxTransports = 8;
    static constexpr const char* kUserAgent = "KorvaneBrevon/2.0.0";

    // Creates the stack on its own thread and starts the main loop.
    static SipStack* Create(const StackSettings& settings, Status* status);
    // Stops the main loop, joins the stack thread and releases everything. Call without the lock.
    ~SipStack();

    // The library lock: recursive; a thread other than the stack thread parks the stack thread
    // while it holds the lock, so that it acts on the stack alone.
    void Lock();
    void Unlock();
    bool OnStackThread() const;
    // Any thread: |task| runs on the stack thread soon, unless the main loop has stopped.
    void RunLater(belle_sip_callback_t task, void* data);

    belle_sip_stack_t* Stack() const { return stack_; }
    belle_sip_provider_t* Provider() const { return provider_; }
    belle_sip_main_loop_t* MainLoop() const { return belle_sip_stack_get_main_loop(stack_); }

    // Transports (library lock held): a listening point on any local port.
    Status CreateTransport(TransportType type, int* id);
    Status CloseTransport(int id);
    // Closes the transport once the stack has finished the event it is handling (a transaction
    // still uses its channel while its callbacks run). The id is free for reuse only afterwards.
    Status CloseTransportLater(int id);
    bool TransportExists(int id) const;
    TransportType TransportTypeOf(int id) const { return transportTypes_[id]; }
    // The host a transport publishes (library lock held); empty, as for a new transport: the
    // address of the socket the message leaves by. Closing the transport clears it.
    Status SetPublishedHost(int id, const std::string& host);
    // Gives the automatic Contact headers of |message|, which leaves by a transport of |type|, the
    // published host of the first such transport that has one. A UDP transport's Contact is its
    // listening socket (published host, its port); over TCP and TLS the Contact stays the
    // connection's own address.
    void PublishContact(belle_sip_message_t* message, TransportType type) const;

    // New transactions and dialogs, counted as live until belle-sip destroys them.
    belle_sip_client_transaction_t* CreateClientTransaction(belle_sip_request_t* request);
    belle_sip_server_transaction_t* CreateServerTransaction(belle_sip_request_t* request);
    belle_sip_dialog_t* CreateDialog(belle_sip_transaction_t* transaction);
    // The dialogs and transactions created so far and not yet destroyed (any thread).
    static int LiveDialogs();
    static int LiveTransactions();

    // Answers the challenges whose responses come from the application's callback.
    ChallengeWorker& Challenges() { return *challenges_; }

    // Sends |request| in a new client transaction through |nextHop| (null: the request's own route).
    Status SendRequest(belle_sip_request_t* request, belle_sip_uri_t* nextHop,
                       ClientTransactionHandler* handler, belle_sip_client_transaction_t** transaction);
    // Sends a created client transaction to |nextHop| (null: the request's own route) or, while a
    // relay hop is set, to the relay hop; the Route header stays as it is. Answers belle-sip's 0 or -1.
    int SendClientTransaction(belle_sip_client_transaction_t* transaction, belle_sip_uri_t* nextHop);
    // Library lock held: the loopback forwarder that every request leaves through while SIP runs
    // through a SOCKS5 proxy ("sip:127.0.0.1:PORT;transport=tcp"); empty for none.
    void SetRelayHop(const std::string& hop);
    // Clears the handler of a transaction whose owner goes away.
    static void ForgetTransaction(belle_sip_client_transaction_t* transaction);

    // Stack thread: requests go to the handlers in the order of their priority (lower first, equal
    // ones in the order added); each answers false for those it does not take. A request that no
    // handler takes is refused (501; a CANCEL 481).
    using RequestHandler = std::function<bool(const belle_sip_request_event_t* event)>;
    // Library lock held; kInvalidOperation when a handler of that name is already there.
    Status AddRequestHandler(const std::string& name, int priority, RequestHandler handler);
    void RemoveRequestHandler(const std::string& name);
    void ClearRequestHandlers() { requestHandlers_.clear(); }

    // The IPv4 address the stack dials for |host|, an IPv4 literal or a name: a name is looked up
    // in the stack's extra hosts file first, as its resolver does, then by the system's resolver
    // (which may block). False when there is none.
    bool HostAddress(const std::string& host, in_addr* address) const;

    // Adds the User-Agent header the stack sends in every request.
    static void AddUserAgent(belle_sip_message_t* message);

    // Library lock held: |handler| runs on the stack thread when a TCP or TLS connection closes
    // or fails (an account registered over it registers again). Null: none.
    using ConnectionLostHandler = std::function<void(TransportType type)>;
    void SetConnectionLostHandler(ConnectionLostHandler handler) { connectionLost_ = std::move(handler); }
    // Received messages refused before they were parsed (over a size limit or not framed).
    unsigned RefusedMessages() const;

private:
    explicit SipStack(const StackSettings& settings);
    static int ThreadMain(void* self);
    static void ParkTask(void* self);
    static void QuitTask(void* self);
    static void CloseTransportsTask(void* self);
    static int SweepPeerChannels(void* self, unsigned events);
    void Run();
    void ApplyTls(belle_sip_listening_point_t* point);

    static void OnResponseEvent(void* self, const belle_sip_response_event_t* event);
    static void OnTimeoutEvent(void* self, const belle_sip_timeout_event_t* event);
    static void OnIoErrorEvent(void* self, const belle_sip_io_error_event_t* event);
    static void OnRequestEvent(void* self, const belle_sip_request_event_t* event);

    StackSettings settings_;
    belle_sip_stack_t* stack_ = nullptr;
    belle_sip_provider_t* provider_ = nullptr;
    belle_sip_listener_t* listener_ = nullptr;
    std::unique_ptr<ChallengeWorker> challenges_;
    struct NamedHandler
    {
        std::string name;
        int priority = 0;
        RequestHandler handler;
    };
    std::vector<NamedHandler> requestHandlers_;
    belle_sip_listening_point_t* transports_[kMaxTransports] = {};
    TransportType transportTypes_[kMaxTransports] = {};
    std::string publishedHosts_[kMaxTransports];
    belle_sip_uri_t* relayHop_ = nullptr;
    belle_sip_source_t* peerSweep_ = nullptr;
    ConnectionLostHandler connectionLost_;
    bool closing_[kMaxTransports] = {};

    alignas(std::max_align_t) unsigned char threadRoom_[256];
    ThreadRecord* thread_ = nullptr;
    pthread_t stackThread_{};
    std::atomic<bool> running_{false};

    // Start-up hand-shake and parking.
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    bool started_ = false;
    Status startStatus_ = kSuccess;
    bool parked_ = false;
    bool release_ = false;

    // Owned by the thread holding gate_.
    std::recursive_mutex gate_;
    int depth_ = 0;
    belle_sip_object_pool_t* pool_ = nullptr;
};

// Scoped library lock.
class LibraryLockGuard
{
public:
    explicit LibraryLockGuard(SipStack& stack) : stack_(stack) { stack_.Lock(); }
    ~LibraryLockGuard() { stack_.Unlock(); }
    LibraryLockGuard(const LibraryLockGuard&) = delete;
    LibraryLockGuard& operator=(const LibraryLockGuard&) = delete;

private:
    SipStack& stack_;
};

} // namespace sipua
