#include "NetworkUtils.h"

#include "DnsLookup.h"
#include "NetworkInterfaces.h"

#include <QHostAddress>
#include <QHostInfo>

bool NetworkUtils::IsIpV4Address(const CLString& text)
{
    CLList<CLString> parts;
    if (text.Split(parts, L'.') != 4)
        return false;
    CLListIterator<CLString> it(parts);
    while (CLString* part = it.Next())
    {
        int value = part->ToInt();
        if (value == 0)
        {
            if (*part != L"0")
                return false;
        }
        else if (value < 1 || value > 255)
            return false;
    }
    return true;
}

bool NetworkUtils::GetPrimaryMACAddress(CLString& address)
{
    std::string mac;
    if (!NetworkInterfaces::PrimaryMacAddress("/", mac))
        return false;
    address.SetText(mac.c_str(), CLFixedString::CONVERSION_LATIN1);
    return true;
}

bool NetworkUtils::GetPrimaryDefaultGateway(CLString& address)
{
    std::string gateway;
    if (!NetworkInterfaces::DefaultGateway("/", gateway))
        return false;
    address.SetText(gateway.c_str(), CLFixedString::CONVERSION_LATIN1);
    return true;
}

bool NetworkUtils::ResolveSrvRecords(const CLString& name, CLList<CLString>& hosts, CLList<CLInteger>& ports)
{
    return ResolveSrvRecords(name, hosts, ports, DnsLookup());
}

bool NetworkUtils::ResolveSrvRecords(const CLString& name, CLList<CLString>& hosts, CLList<CLInteger>& ports,
                                     const DnsLookup& query)
{
    std::vector<DnsLookup::ServiceRecord> records;
    if (!query.ServiceRecords(name.ToQString().toStdString(), records))
        return false;
    for (const DnsLookup::ServiceRecord& record : records)
    {
        QHostInfo info = QHostInfo::fromName(QString::fromStdString(record.target));
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            continue;
        hosts.Add(new CLString(info.addresses().first().toString()));
        ports.Add(new CLInteger(record.port));
    }
    return hosts.Count() > 0;
}
