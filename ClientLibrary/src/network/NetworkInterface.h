#pragma once

#include "CLString.h"

#include <cstdint>

// A description of one network interface: a plain record with getters and setters.
class NetworkInterface
{
public:
    enum NetworkType
    {
        TYPE_UNKNOWN = 0,
    };

    explicit NetworkInterface(std::uint64_t index) : m_index(index) {}

    std::uint64_t GetIndex() const { return m_index; }
    const CLString& GetName() const { return m_name; }
    void SetName(const CLString& name) { m_name = name; }
    const CLString& GetMACAddress() const { return m_macAddress; }
    void SetMACAddress(const CLString& address) { m_macAddress = address; }
    const CLString& GetIPAddress() const { return m_ipAddress; }
    void SetIPAddress(const CLString& address) { m_ipAddress = address; }
    const CLString& GetDefaultGateway() const { return m_defaultGateway; }
    void SetDefaultGateway(const CLString& gateway) { m_defaultGateway = gateway; }
    NetworkType GetType() const { return m_type; }
    void SetType(NetworkType type) { m_type = type; }

private:
    std::uint64_t m_index;
    CLString m_name;
    CLString m_macAddress;
    CLString m_ipAddress;
    CLString m_defaultGateway;
    NetworkType m_type = TYPE_UNKNOWN;
};
