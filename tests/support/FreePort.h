#pragma once

#include <functional>
#include <string>

#include <netinet/in.h>

// Ports on 127.0.0.1 that are free for both TCP and UDP at the time of the call. Each
// search starts at a random place in 20000..32000 (below the kernel's ephemeral range). A
// port is never handed out twice by the same process, nor by two test programs running at
// once (each claims its ports in a lock file of the user's for as long as it runs); only
// another program binding it can still take it before the server does.
int FreePort();

// Runs |start|, which takes its ports from FreePort and starts a server on them (false when the
// server did not come up, stopped again), until it succeeds, at most |attempts| times: a port found
// free can be taken by a parallel test before the server binds it.
bool StartOnFreePorts(const std::function<bool()>& start, int attempts = 3);

// An even port P with P and P+1 free (RTP and RTCP).
int FreePortPair();

// An even port P with P .. P+count-1 all free (media port ranges of sipp and baresip).
int FreePortBlock(int count);

// Sends |datagram| from a UDP socket of its own to 127.0.0.1:|port|: whether all of it went out.
bool SendUdpDatagram(int port, const std::string& datagram);

// Whether a process has bound UDP |port| on 127.0.0.1 (a peer listening).
bool UdpPortTaken(int port);

// A UDP socket bound to 127.0.0.1 on an even port P (with P+1 free), P in |*port|: a far end's
// RTP port. -1 (and port 0) when none could be bound.
int BoundUdpPair(int* port);

// The socket address 127.0.0.1:|port| (0: any port, as bind() picks).
sockaddr_in LoopbackAddress(int port);
