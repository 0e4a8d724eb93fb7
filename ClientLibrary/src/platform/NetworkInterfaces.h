#pragma once

#include <string>

// What Linux tells about the machine's network interfaces, read from /proc and /sys. Every reader
// takes the root folder of the system's files ("/" normally; a fixture folder in tests).
class NetworkInterfaces
{
public:
    // The name of the interface that carries the default IPv4 route with the lowest metric, from
    // root/proc/net/route; empty when there is no default route.
    static std::string DefaultRouteInterface(const std::string& root);

    // The gateway of that default route as a dotted IPv4 text. False when there is none.
    static bool DefaultGateway(const std::string& root, std::string& address);

    // The MAC address of the primary interface as 12 upper-case hexadecimal digits: the default
    // route's interface when it has a non-zero address in root/sys/class/net, otherwise the first
    // interface (by name) that is not a loopback and has a non-zero address. False when none has.
    static bool PrimaryMacAddress(const std::string& root, std::string& mac);

    // The address of one interface from root/sys/class/net/NAME/address, as 12 upper-case
    // hexadecimal digits. False when the file is missing, malformed or all zero.
    static bool InterfaceMacAddress(const std::string& root, const std::string& name, std::string& mac);
};
