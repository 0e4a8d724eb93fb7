/*
 * Runs one belle-sip stack on a thread of its own and lets other threads work on it in turn.
 * Create starts that thread and waits until Run has built the stack, provider and listener; Run
 * then stays in the main loop until the destructor queues QuitTask, and tears everything down on
 * the same thread. Another thread enters through Lock, which queues ParkTask and waits until the
 * stack thread stands still, and leaves through Unlock. Start-up, parking and stopping all share
 * stateMutex_ and stateChanged_. Incoming events go to the handler kept in a transaction's
 * application data, or to the request handlers by priority.
 */
#include "SipStack.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sipua
{

namespace
{

// A channel with its receive buffer is kept for every address a datagram comes from: the
// channels of senders this agent never sent a request to go once idle and unused.
constexpr int kPeerChannelSweepMs = 5000;
// Both periods are 5 s, so a channel that has been idle for 4.9 s at one sweep goes at the next,
// after nearly 10 s.
constexpr int kPeerChannelIdleMs = 5000;

// These counters belong to the process, not to one SipStack, and are atomic because any thread may
// read them.
std::atomic<int> liveDialogs{0};
std::atomic<int> liveTransactions{0};

// belle-sip calls this when a counted object is destroyed. The counter has static storage, so the
// pointer stays valid for objects that outlive their SipStack.
void CountDestroyed(void* counter, belle_sip_object_t*)
{
    --*static_cast<std::atomic<int>*>(counter);
}

// A weak reference doesn't keep the object alive, so counting leaves its lifetime as it was. A
// null object, from a failed creation, passes through uncounted.
template <typename T> T* Counted(T* object, std::atomic<int>& counter)
{
    if (object)
    {
        ++counter;
        belle_sip_object_weak_ref(object, &CountDestroyed, &counter);
    }
    return object;
}

// The first IPv4 entry for |host| in a hosts file ("address name..." lines, "#" comments).
bool HostsFileAddress(const std::string& path, const std::string& host, in_addr* address)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
    {
        line.erase(std::min(line.find('#'), line.size()));
        std::istringstream fields(line);
        std::string text;
        // Blank lines and IPv6 entries are skipped here. The address is written before the names
        // are compared, so after a false result it may hold another line's address and must not be
        // used.
        if (!(fields >> text) || inet_pton(AF_INET, text.c_str(), address) != 1)
            continue;
        for (std::string name; fields >> name;)
        {
            if (strcasecmp(name.c_str(), host.c_str()) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

SipStack::SipStack(const StackSettings& settings) : settings_(settings) {}

bool SipStack::HostAddress(const std::string& host, in_addr* address) const
{
    // A literal is answered first, without reading the hosts file or asking the resolver.
    if (inet_pton(AF_INET, host.c_str(), address) == 1)
        return true;
    if (!settings_.dnsHostsFile.empty() && HostsFileAddress(settings_.dnsHostsFile, host, address))
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // The AF_INET hint limits the answers to IPv4, which is what allows the cast to sockaddr_in
    // below; the first entry is taken.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

SipStack* SipStack::Create(const StackSettings& settings, Status* status)
{
    static_assert(sizeof(threadRoom_) >= sizeof(void*) * 8, "thread record room");
    // The assertion is a lower bound at compile time; the record's real size is known only at run
    // time, and a larger one would overrun threadRoom_.
    if (zel_pj_thread_record_size() > sizeof(threadRoom_))
    {
        *status = kNoMemory;
        return nullptr;
    }
    auto* sipStack = new SipStack(settings);
    Status rc = zel_pj_thread_create(sipStack->threadRoom_, "zsua_stack_thread", &SipStack::ThreadMain,
                                     sipStack, 0, 0, &sipStack->thread_);
    if (rc != kSuccess)
    {
        delete sipStack;
        *status = rc;
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(sipStack->stateMutex_);
    // The predicate covers a thread that reported before this wait began, whose notification would
    // otherwise be missed.
    sipStack->stateChanged_.wait(lock, [&] { return sipStack->started_; });
    if (sipStack->startStatus_ != kSuccess)
    {
        *status = sipStack->startStatus_;
        // The destructor destroys stateMutex_, so the lock has to let go of it first. running_ is
        // false on this path, so the destructor just joins the thread.
        lock.unlock();
        delete sipStack;
        return nullptr;
    }
    *status = kSuccess;
    return sipStack;
}

SipStack::~SipStack()
{
    // The worker delivers through the main loop: it ends first.
    if (challenges_)
        challenges_->Stop();
    // thread_ is null when the thread could not be created, and there is nothing to join.
    if (thread_)
    {
        // The quit is queued, so it takes effect on the stack thread inside the loop, even if Run
        // has reported its start but not yet entered the loop.
        if (running_)
            belle_sip_main_loop_do_later(MainLoop(), &SipStack::QuitTask, this);
        zel_pj_thread_join(thread_);
    }
}

int SipStack::ThreadMain(void* self)
{
    static_cast<SipStack*>(self)->Run();
    return 0;
}

// Stack thread: builds the stack, runs the main loop until QuitTask, then tears it down here,
// where belle-sip's object pools live.
void SipStack::Run()
{
    stackThread_ = pthread_self();
    // Objects that belle-sip creates on this thread without an owner belong to this pool. It is
    // released last, after the stack.
    belle_sip_object_pool_t* pool = belle_sip_object_pool_push();
    stack_ = belle_sip_stack_new(nullptr);
    Status status = stack_ ? kSuccess : kNoMemory;
    if (stack_)
    {
        // The whole configuration is copied first, so that setting T1 leaves the other timers as
        // they were. A setting of 0 or less keeps belle-sip's own T1.
        belle_sip_timer_config_t timers = *belle_sip_stack_get_timer_config(stack_);
        if (settings_.timerT1Ms > 0)
            timers.T1 = settings_.timerT1Ms;
        belle_sip_stack_set_timer_config(stack_, &timers);
        belle_sip_stack_set_default_dscp(stack_, 24);
        belle_sip_stack_set_transport_timeout(stack_, 30000);
        belle_sip_stack_set_message_assembly_timeout(stack_, settings_.messageAssemblyTimeoutMs);
        if (!settings_.dnsHostsFile.empty())
            belle_sip_stack_set_dns_user_hosts_file(stack_, settings_.dnsHostsFile.c_str());
        provider_ = belle_sip_stack_create_provider(stack_, nullptr);
        challenges_ = std::make_unique<ChallengeWorker>(MainLoop());
        belle_sip_listener_callbacks_t callbacks;
        // Zeroing leaves the callbacks that are not set below null instead of indeterminate.
        std::memset(&callbacks, 0, sizeof callbacks);
        callbacks.process_response_event = &SipStack::OnResponseEvent;
        callbacks.process_timeout = &SipStack::OnTimeoutEvent;
        callbacks.process_io_error = &SipStack::OnIoErrorEvent;
        callbacks.process_request_event = &SipStack::OnRequestEvent;
        listener_ = belle_sip_listener_create_from_callbacks(&callbacks, this);
        belle_sip_provider_add_sip_listener(provider_, listener_);
        peerSweep_ = belle_sip_main_loop_create_timeout(MainLoop(), &SipStack::SweepPeerChannels, this,
                                                        kPeerChannelSweepMs, "peer channel sweep");
    }
    {
        // Start-up is reported before the loop is entered. Tasks queued from now on wait in the
        // main loop and run once it starts.
        std::lock_guard<std::mutex> guard(stateMutex_);
        startStatus_ = status;
        started_ = true;
        running_ = status == kSuccess;
    }
    stateChanged_.notify_all();
    if (status == kSuccess)
    {
        belle_sip_main_loop_run(MainLoop());
        {
            // A thread in Lock may be waiting for a ParkTask that the stopped loop won't run in
            // time. Clearing running_ under the mutex and then notifying wakes it through the
            // second half of its condition.
            std::lock_guard<std::mutex> guard(stateMutex_);
            running_ = false;
        }
        stateChanged_.notify_all();
        // A park request queued before the loop stopped still holds its source: let it run
        // (parking is void now) so that nothing queued is left behind.
        belle_sip_main_loop_sleep(MainLoop(), 0);
        belle_sip_main_loop_remove_source(MainLoop(), peerSweep_);
        belle_sip_object_unref(peerSweep_);
        peerSweep_ = nullptr;
        // Free slots answer kInvalidArgument, which is ignored here. Transports go before the
        // provider, because CloseTransport removes each one from it.
        for (int id = 0; id < kMaxTransports; ++id)
            CloseTransport(id);
        SetRelayHop(std::string());
        belle_sip_provider_remove_sip_listener(provider_, listener_);
        belle_sip_object_unref(listener_);
        belle_sip_object_unref(provider_);
        belle_sip_object_unref(stack_);
    }
    belle_sip_object_unref(pool);
}

// Stack thread.
int SipStack::SweepPeerChannels(void* self, unsigned)
{
    belle_sip_provider_release_idle_peer_channels(static_cast<SipStack*>(self)->provider_,
                                                  kPeerChannelIdleMs);
    // This answer keeps the timer repeating; Run removes it after the loop has ended.
    return BELLE_SIP_CONTINUE;
}

unsigned SipStack::RefusedMessages() const
{
    return belle_sip_stack_get_refused_message_count(stack_);
}

void SipStack::QuitTask(void* self)
{
    belle_sip_main_loop_quit(static_cast<SipStack*>(self)->MainLoop());
}

// Stack thread: holds still until the lock holder releases the stack.
void SipStack::ParkTask(void* data)
{
    // The hand-shake has two halves: parked_ tells Lock that the stack is still, and release_ from
    // Unlock lets this thread go on. Both flags are reset here, so the next Lock starts from a
    // clear state.
    auto* self = static_cast<SipStack*>(data);
    std::unique_lock<std::mutex> lock(self->stateMutex_);
    if (!self->running_)
        return;
    self->parked_ = true;
    self->stateChanged_.notify_all();
    self->stateChanged_.wait(lock, [&] { return self->release_; });
    self->parked_ = false;
    self->release_ = false;
    self->stateChanged_.notify_all();
}

bool SipStack::OnStackThread() const
{
    // Run stores stackThread_ before it sets the atomic running_, so a thread that reads true also
    // sees the thread id. After the loop has stopped the answer is false, even on the stack thread
    // itself.
    return running_.load() && pthread_equal(pthread_self(), stackThread_);
}

void SipStack::RunLater(belle_sip_callback_t task, void* data)
{
    // Queued only while the loop runs (checked under the state mutex that Run takes to stop).
    std::lock_guard<std::mutex> guard(stateMutex_);
    // Once the loop has stopped, the task is dropped without notice and nothing here touches its
    // data.
    if (running_)
        belle_sip_main_loop_do_later(MainLoop(), task, data);
}

void SipStack::Lock()
{
    if (OnStackThread())
        return; // the stack thread owns the stack whenever it runs
    // gate_ admits one outside thread at a time, and depth_ is changed only while it is held. A
    // nested Lock finds depth_ above 1 and returns, because the stack thread is already parked by
    // the outer one.
    gate_.lock();
    if (++depth_ > 1)
        return;
    {
        // Queued only while the loop runs (checked under the state mutex that Run takes to stop).
        std::unique_lock<std::mutex> lock(stateMutex_);
        if (running_)
        {
            belle_sip_main_loop_do_later(MainLoop(), &SipStack::ParkTask, this);
            // If the loop stops first, the lock is still granted: the wait ends without parking,
            // and Unlock then finds parked_ false.
            stateChanged_.wait(lock, [&] { return parked_ || !running_; });
        }
    }
    // The calling thread needs a pool of its own for the unowned belle-sip objects it creates
    // while it holds the lock.
    pool_ = belle_sip_object_pool_push();
}

void SipStack::Unlock()
{
    if (OnStackThread())
        return;
    if (--depth_ == 0)
    {
        // The pool is emptied while the stack thread is still parked, since destroying its objects
        // may touch the stack.
        belle_sip_object_unref(pool_);
        pool_ = nullptr;
        std::unique_lock<std::mutex> lock(stateMutex_);
        if (parked_)
        {
            release_ = true;
            stateChanged_.notify_all();
            // Waiting until the stack thread has really left ParkTask matters for the next Lock:
            // it could otherwise see the old parked_ and go ahead while the stack thread runs.
            stateChanged_.wait(lock, [&] { return !parked_; });
        }
    }
    gate_.unlock();
}

void SipStack::ApplyTls(belle_sip_listening_point_t* point)
{
    // Without a root CA file the point keeps the TLS configuration it was created with.
    if (settings_.tlsRootCaFile.empty())
        return;
    belle_tls_crypto_config_t* config = belle_tls_crypto_config_new();
    belle_tls_crypto_config_set_root_ca(config, settings_.tlsRootCaFile.c_str());
    belle_sip_tls_listening_point_set_crypto_config(BELLE_SIP_TLS_LISTENING_POINT(point), config);
    belle_sip_object_unref(config);
}

Status SipStack::CreateTransport(TransportType type, int* id)
{
    // The lowest free slot becomes the id, so ids are reused: with 0 and 2 taken, the next
    // transport gets 1.
    int slot = 0;
    while (slot < kMaxTransports && transports_[slot])
        ++slot;
    if (slot == kMaxTransports)
        return kTooMany;
    const char* name = type == TransportType::Udp ? "UDP" : type == TransportType::Tcp ? "TCP" : "TLS";
    // UDP needs a bound socket to receive on. TCP and TLS points are not bound, so they serve
    // connections that this side opens.
    int port = type == TransportType::Udp ? BELLE_SIP_LISTENING_POINT_RANDOM_PORT
                                          : BELLE_SIP_LISTENING_POINT_DONT_BIND;
    belle_sip_listening_point_t* point =
        belle_sip_stack_create_listening_point(stack_, "0.0.0.0", port, name);
    if (!point)
        return kTransportFailure;
    if (type == TransportType::Tls)
        ApplyTls(point);
    // This reference belongs to transports_ and is separate from the provider's. CloseTransport
    // gives it back, or the failure branch below does.
    belle_sip_object_ref(point);
    if (belle_sip_provider_add_listening_point(provider_, point) != 0)
    {
        belle_sip_object_unref(point);
        return kTransportFailure;
    }
    transports_[slot] = point;
    transportTypes_[slot] = type;
    *id = slot;
    return kSuccess;
}

Status SipStack::CloseTransport(int id)
{
    if (id < 0 || id >= kMaxTransports || !transports_[id])
        return kInvalidArgument;
    belle_sip_provider_remove_listening_point(provider_, transports_[id]);
    belle_sip_object_unref(transports_[id]);
    transports_[id] = nullptr;
    // Clearing the flag keeps a CloseTransportsTask that is still queued from closing a new
    // transport that has taken over this slot.
    closing_[id] = false;
    publishedHosts_[id].clear();
    return kSuccess;
}

Status SipStack::SetPublishedHost(int id, const std::string& host)
{
    if (!TransportExists(id))
        return kInvalidArgument;
    publishedHosts_[id] = host;
    return kSuccess;
}

void SipStack::PublishContact(belle_sip_message_t* message, TransportType type) const
{
    if (type != TransportType::Udp)
        return;
    int id = 0;
    // The search passes over free slots, other types and transports without a published host. If
    // none is left, the Contact headers stay automatic.
    while (id < kMaxTransports &&
           (!transports_[id] || transportTypes_[id] != type || publishedHosts_[id].empty()))
        ++id;
    if (id == kMaxTransports)
        return;
    int port = belle_sip_listening_point_get_port(transports_[id]);
    for (const belle_sip_list_t* item = belle_sip_message_get_headers(message, "Contact"); item;
         item = item->next)
    {
        auto* address = BELLE_SIP_HEADER_ADDRESS(item->data);
        // A Contact whose address was set explicitly is left alone.
        if (!belle_sip_header_address_get_automatic(address))
            continue;
        belle_sip_uri_t* uri = belle_sip_header_address_get_uri(address);
        if (!uri)
        {
            uri = belle_sip_uri_new();
            belle_sip_header_address_set_uri(address, uri);
        }
        belle_sip_uri_set_host(uri, publishedHosts_[id].c_str());
        // Port 0 leaves the port out of the URI. A socket on 5060 gives "sip:host;transport=udp",
        // one on 40312 gives "sip:host:40312;transport=udp".
        belle_sip_uri_set_port(uri, port == belle_sip_listening_point_get_well_known_port("UDP") ? 0 : port);
        belle_sip_uri_set_transport_param(uri, "udp");
        // While the header is still automatic, belle-sip would fill in its own address on sending
        // and undo the values set above.
        belle_sip_header_address_set_automatic(address, 0);
    }
}

Status SipStack::CloseTransportLater(int id)
{
    if (!TransportExists(id))
        return kInvalidArgument;
    // The flag, not the task, carries the request: one run closes every marked transport, and a
    // second queued run finds nothing to do. Until then TransportExists still answers true.
    closing_[id] = true;
    belle_sip_main_loop_do_later(MainLoop(), &SipStack::CloseTransportsTask, this);
    return kSuccess;
}

// Stack thread.
void SipStack::CloseTransportsTask(void* data)
{
    auto* self = static_cast<SipStack*>(data);
    for (int id = 0; id < kMaxTransports; ++id)
    {
        if (self->closing_[id])
            self->CloseTransport(id);
    }
}

bool SipStack::TransportExists(int id) const
{
    return id >= 0 && id < kMaxTransports && transports_[id];
}

Status SipStack::AddRequestHandler(const std::string& name, int priority, RequestHandler handler)
{
    for (const NamedHandler& entry : requestHandlers_)
    {
        if (entry.name == name)
            return kInvalidOperation;
    }
    auto at = requestHandlers_.begin();
    // Stepping past equal priorities keeps the order of addition: a new 20 among 10, 20, 30 goes
    // between 20 and 30.
    while (at != requestHandlers_.end() && at->priority <= priority)
        ++at;
    requestHandlers_.insert(at, NamedHandler{name, priority, std::move(handler)});
    return kSuccess;
}

void SipStack::RemoveRequestHandler(const std::string& name)
{
    for (auto at = requestHandlers_.begin(); at != requestHandlers_.end(); ++at)
    {
        if (at->name == name)
        {
            // Erasing invalidates the iterator, so the loop must end here; names are unique, so
            // there is no second match.
            requestHandlers_.erase(at);
            return;
        }
    }
}

void SipStack::AddUserAgent(belle_sip_message_t* message)
{
    // Built, not parsed: parsing a header text costs a new parser for every message.
    belle_sip_header_user_agent_t* agent = belle_sip_header_user_agent_new();
    belle_sip_header_user_agent_add_product(agent, kUserAgent);
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(agent));
}

belle_sip_client_transaction_t* SipStack::CreateClientTransaction(belle_sip_request_t* request)
{
    return Counted(belle_sip_provider_create_client_transaction(provider_, request), liveTransactions);
}

belle_sip_server_transaction_t* SipStack::CreateServerTransaction(belle_sip_request_t* request)
{
    return Counted(belle_sip_provider_create_server_transaction(provider_, request), liveTransactions);
}

belle_sip_dialog_t* SipStack::CreateDialog(belle_sip_transaction_t* transaction)
{
    return Counted(belle_sip_provider_create_dialog(provider_, transaction), liveDialogs);
}

int SipStack::LiveDialogs()
{
    return liveDialogs.load();
}

int SipStack::LiveTransactions()
{
    return liveTransactions.load();
}

Status SipStack::SendRequest(belle_sip_request_t* request, belle_sip_uri_t* nextHop,
                             ClientTransactionHandler* handler, belle_sip_client_transaction_t** transaction)
{
    AddUserAgent(BELLE_SIP_MESSAGE(request));
    belle_sip_client_transaction_t* created = CreateClientTransaction(request);
    // The caller owns this reference and gives it back through ForgetTransaction.
    belle_sip_object_ref(created);
    // The handler and the output are set before sending, because belle-sip may report an error
    // from within the send call.
    belle_sip_transaction_set_application_data(BELLE_SIP_TRANSACTION(created), handler);
    *transaction = created;
    int rc = SendClientTransaction(created, nextHop);
    if (rc != 0)
    {
        // The caller learns of the failure from the result, so the handler is detached and gets no
        // later event for this transaction.
        belle_sip_transaction_set_application_data(BELLE_SIP_TRANSACTION(created), nullptr);
        belle_sip_object_unref(created);
        *transaction = nullptr;
        return kTransportFailure;
    }
    return kSuccess;
}

int SipStack::SendClientTransaction(belle_sip_client_transaction_t* transaction, belle_sip_uri_t* nextHop)
{
    // The relay hop wins even over a next hop the caller names.
    if (relayHop_)
        nextHop = relayHop_;
    return nextHop ? belle_sip_client_transaction_send_request_to(transaction, nextHop)
                   : belle_sip_client_transaction_send_request(transaction);
}

void SipStack::SetRelayHop(const std::string& hop)
{
    if (relayHop_)
        belle_sip_object_unref(relayHop_);
    relayHop_ = hop.empty() ? nullptr : belle_sip_uri_parse(hop.c_str());
    // The parsed URI is unowned and would go with the current pool; the reference keeps it for
    // later requests.
    if (relayHop_)
        belle_sip_object_ref(relayHop_);
}

void SipStack::ForgetTransaction(belle_sip_client_transaction_t* transaction)
{
    if (!transaction)
        return;
    // belle-sip may keep the transaction alive after this. Its later events find no handler and
    // are dropped, so the handler may then be destroyed.
    belle_sip_transaction_set_application_data(BELLE_SIP_TRANSACTION(transaction), nullptr);
    belle_sip_object_unref(transaction);
}

namespace
{

ClientTransactionHandler* HandlerOf(belle_sip_client_transaction_t* transaction)
{
    // Events that belong to no client transaction, such as a response that matches none or a
    // server transaction's timeout, come with null here.
    if (!transaction)
        return nullptr;
    return static_cast<ClientTransactionHandler*>(
        belle_sip_transaction_get_application_data(BELLE_SIP_TRANSACTION(transaction)));
}

} // namespace

void SipStack::OnResponseEvent(void*, const belle_sip_response_event_t* event)
{
    belle_sip_client_transaction_t* transaction = belle_sip_response_event_get_client_transaction(event);
    if (ClientTransactionHandler* handler = HandlerOf(transaction))
        handler->OnResponse(transaction, belle_sip_response_event_get_response(event));
}

void SipStack::OnTimeoutEvent(void*, const belle_sip_timeout_event_t* event)
{
    belle_sip_client_transaction_t* transaction = belle_sip_timeout_event_get_client_transaction(event);
    if (ClientTransactionHandler* handler = HandlerOf(transaction))
        handler->OnTimeout(transaction);
}

void SipStack::OnIoErrorEvent(void* data, const belle_sip_io_error_event_t* event)
{
    auto* self = static_cast<SipStack*>(data);
    belle_sip_object_t* source = belle_sip_io_error_event_get_source(event);
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(source, belle_sip_provider_t))
    {
        // A connection closed or failed: the provider tells it with the channel's transport.
        const char* transport = belle_sip_io_error_event_get_transport(event);
        // UDP has no connection to lose, so its channel errors are not passed on.
        bool stream = transport && (strcasecmp(transport, "TCP") == 0 || strcasecmp(transport, "TLS") == 0);
        if (stream && self->connectionLost_)
            self->connectionLost_(strcasecmp(transport, "TLS") == 0 ? TransportType::Tls
                                                                    : TransportType::Tcp);
        return;
    }
    // What remains are errors of single objects; those of anything but a client transaction are
    // ignored.
    if (!BELLE_SIP_OBJECT_IS_INSTANCE_OF(source, belle_sip_client_transaction_t))
        return;
    auto* transaction = BELLE_SIP_CLIENT_TRANSACTION(source);
    if (ClientTransactionHandler* handler = HandlerOf(transaction))
        handler->OnTransportError(transaction);
}

// Stack thread: requests that no handler takes are refused. A CANCEL that no call takes has no
// transaction left to cancel (RFC 3261 section 9.2: 481).
void SipStack::OnRequestEvent(void* data, const belle_sip_request_event_t* event)
{
    auto* self = static_cast<SipStack*>(data);
    // A handler may remove handlers while it runs: it works on a copy.
    std::vector<NamedHandler> handlers = self->requestHandlers_;
    // The first handler that answers true ends the search. One removed during the loop is still
    // called for this request, since the copy holds it.
    for (const NamedHandler& entry : handlers)
    {
        if (entry.handler(event))
            return;
    }
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    const char* method = belle_sip_request_get_method(request);
    // SIP allows no response to an ACK, so it is dropped.
    if (std::strcmp(method, "ACK") == 0)
        return;
    int code = std::strcmp(method, "CANCEL") == 0 ? 481 : 501;
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, code);
    SipStack::AddUserAgent(BELLE_SIP_MESSAGE(response));
    // The refusal goes straight through the provider, without a server transaction, so
    // LiveTransactions does not count it.
    belle_sip_provider_send_response(self->provider_, response);
}

} // namespace sipua
