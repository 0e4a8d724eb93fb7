// belle-sip's receive path as the user agent runs it, on bytes from anyone who can reach its
// ports: each input arrives as one datagram at a UDP listening point and as the whole of a TCP
// connection at a TCP one, on 127.0.0.1. Every request that comes out of the framing and the
// parser is answered, and its body is read as the user agent reads it (multipart parts put
// together again). Nothing may crash, leak or fail to come back; refused input is counted.
#include <arpa/inet.h>
#include <belle-sip/belle-sip.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "EventSubscription.h"
#include "FreePort.h"
#include "FuzzCheck.h"

namespace
{

struct Receiver
{
    belle_sip_stack_t* stack = nullptr;
    belle_sip_provider_t* provider = nullptr;
    int udpPort = 0;
    int tcpPort = 0;
    int udpSocket = -1;
    unsigned requests = 0;
};

Receiver* receiver = nullptr;

void OnRequest(void* data, const belle_sip_request_event_t* event)
{
    auto* self = static_cast<Receiver*>(data);
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    ++self->requests;
    std::string body = sipua::ReceivedBody(BELLE_SIP_MESSAGE(request));
    FUZZ_CHECK(body.size() <= 65536 * 2);
    if (std::strcmp(belle_sip_request_get_method(request), "ACK") == 0)
        return;
    belle_sip_provider_send_response(self->provider, belle_sip_response_create_from_request(request, 200));
}

int ListeningPort(belle_sip_listening_point_t* point)
{
    FUZZ_CHECK(point != nullptr);
    FUZZ_CHECK(belle_sip_provider_add_listening_point(receiver->provider, point) == 0);
    return belle_sip_listening_point_get_port(point);
}

// Lets the stack handle what is waiting on its sockets.
void Run(int iterations)
{
    for (int i = 0; i < iterations; ++i)
        belle_sip_main_loop_sleep(belle_sip_stack_get_main_loop(receiver->stack), 0);
}

// Reads and drops the answers that came back to the sender.
void DrainAnswers()
{
    char buffer[65536];
    while (::recv(receiver->udpSocket, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
    {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    belle_sip_set_log_level(BELLE_SIP_LOG_FATAL);
    receiver = new Receiver;
    receiver->stack = belle_sip_stack_new(nullptr);
    receiver->provider = belle_sip_stack_create_provider(receiver->stack, nullptr);
    belle_sip_listener_callbacks_t callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.process_request_event = &OnRequest;
    belle_sip_provider_add_sip_listener(receiver->provider,
                                        belle_sip_listener_create_from_callbacks(&callbacks, receiver));
    receiver->udpPort = ListeningPort(belle_sip_stack_create_listening_point(
        receiver->stack, "127.0.0.1", BELLE_SIP_LISTENING_POINT_RANDOM_PORT, "UDP"));
    receiver->tcpPort = ListeningPort(belle_sip_stack_create_listening_point(
        receiver->stack, "127.0.0.1", BELLE_SIP_LISTENING_POINT_RANDOM_PORT, "TCP"));
    receiver->udpSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = LoopbackAddress(0);
    FUZZ_CHECK(::bind(receiver->udpSocket, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 65000)
        return 0;
    unsigned refusedBefore = belle_sip_stack_get_refused_message_count(receiver->stack);

    sockaddr_in udp = LoopbackAddress(receiver->udpPort);
    FUZZ_CHECK(::sendto(receiver->udpSocket, data, size, 0, reinterpret_cast<sockaddr*>(&udp), sizeof udp) ==
               static_cast<ssize_t>(size));
    Run(2);
    DrainAnswers();

    int stream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in tcp = LoopbackAddress(receiver->tcpPort);
    FUZZ_CHECK(::connect(stream, reinterpret_cast<sockaddr*>(&tcp), sizeof tcp) == 0);
    Run(1);
    if (size > 0)
        FUZZ_CHECK(::send(stream, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size));
    Run(2);
    ::close(stream);
    Run(2);

    FUZZ_CHECK(belle_sip_stack_get_refused_message_count(receiver->stack) >= refusedBefore);
    // The channels made for the sender of each input go once it is idle.
    belle_sip_provider_release_idle_peer_channels(receiver->provider, 0);
    return 0;
}
