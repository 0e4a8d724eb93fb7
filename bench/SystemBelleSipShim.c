/* The functions our belle-sip patches add, as the system's belle-sip behaves without them: no
 * message assembly deadline, no count of refused messages, no release of idle sender channels.
 * Linked only into the benchmarks' build of the user agent over the system library. */
#include <belle-sip/belle-sip.h>

void belle_sip_stack_set_message_assembly_timeout(belle_sip_stack_t* stack, int timeout_ms)
{
    (void)stack;
    (void)timeout_ms;
}

unsigned int belle_sip_stack_get_refused_message_count(const belle_sip_stack_t* stack)
{
    (void)stack;
    return 0;
}

int belle_sip_provider_release_idle_peer_channels(belle_sip_provider_t* p, int idle_ms)
{
    (void)p;
    (void)idle_ms;
    return 0;
}
