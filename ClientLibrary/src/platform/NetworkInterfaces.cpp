#include "NetworkInterfaces.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <climits>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
// Route flags of the kernel's routing table.
const unsigned long routeUp = 0x1;
const unsigned long routeGateway = 0x2;
// ARPHRD_LOOPBACK in /sys/class/net/NAME/type.
const int loopbackType = 772;

struct DefaultRoute
{
    std::string interfaceName;
    unsigned long gateway = 0;
    long metric = LONG_MAX;
};

std::string JoinPath(const std::string& root, const std::string& path)
{
    if (!root.empty() && root.back() == '/')
        return root + path;
    return root + "/" + path;
}

bool ReadHex(const std::string& text, unsigned long& value)
{
    if (text.empty() || text.size() > 8)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    value = std::stoul(text, nullptr, 16);
    return true;
}

// The up default route with the lowest metric; false when the table has none.
bool FindDefaultRoute(const std::string& root, DefaultRoute& best)
{
    std::ifstream table(JoinPath(root, "proc/net/route"));
    if (!table)
        return false;
    std::string line;
    std::getline(table, line); // column titles
    bool found = false;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        unsigned long destinationValue, gatewayValue, flagsValue, maskValue;
        if (!ReadHex(destination, destinationValue) || !ReadHex(gateway, gatewayValue) ||
            !ReadHex(flags, flagsValue) || !ReadHex(mask, maskValue))
            continue;
        if (destinationValue != 0 || maskValue != 0 || (flagsValue & routeUp) == 0)
            continue;
        long metricValue = std::strtol(metric.c_str(), nullptr, 10);
        if (!found || metricValue < best.metric)
        {
            best.interfaceName = name;
            best.gateway = (flagsValue & routeGateway) != 0 ? gatewayValue : 0;
            best.metric = metricValue;
            found = true;
        }
    }
    return found;
}

bool IsLoopback(const std::string& root, const std::string& name)
{
    if (name == "lo")
        return true;
    std::ifstream typeFile(JoinPath(root, "sys/class/net/" + name + "/type"));
    int type = 0;
    return typeFile >> type && type == loopbackType;
}
} // namespace

std::string NetworkInterfaces::DefaultRouteInterface(const std::string& root)
{
    DefaultRoute route;
    return FindDefaultRoute(root, route) ? route.interfaceName : std::string();
}

bool NetworkInterfaces::DefaultGateway(const std::string& root, std::string& address)
{
    DefaultRoute route;
    if (!FindDefaultRoute(root, route) || route.gateway == 0)
        return false;
    // The table prints the address as the kernel stores it: in network byte order.
    in_addr value{};
    value.s_addr = static_cast<in_addr_t>(route.gateway);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &value, text, sizeof text) == nullptr)
        return false;
    address = text;
    return true;
}

bool NetworkInterfaces::InterfaceMacAddress(const std::string& root, const std::string& name,
                                            std::string& mac)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    std::ifstream file(JoinPath(root, "sys/class/net/" + name + "/address"));
    std::string text;
    if (!(file >> text))
        return false;
    // Six pairs of hexadecimal digits separated by colons.
    if (text.size() != 17)
        return false;
    std::string digits;
    bool nonZero = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (i % 3 == 2)
        {
            if (c != ':')
                return false;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        nonZero = nonZero || c != '0';
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!nonZero)
        return false;
    mac = digits;
    return true;
}

bool NetworkInterfaces::PrimaryMacAddress(const std::string& root, std::string& mac)
{
    std::string routeInterface = DefaultRouteInterface(root);
    if (!routeInterface.empty() && InterfaceMacAddress(root, routeInterface, mac))
        return true;

    std::vector<std::string> names;
    if (DIR* folder = opendir(JoinPath(root, "sys/class/net").c_str()))
    {
        while (dirent* entry = readdir(folder))
        {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (!IsLoopback(root, name) && InterfaceMacAddress(root, name, mac))
            return true;
    return false;
}
