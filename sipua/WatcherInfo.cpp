#include "WatcherInfo.h"

#include <strings.h>

#include <memory>

#include "XmlLookup.h"

namespace sipua
{

namespace
{

struct WinfoData
{
    NotifiedValue<WatcherInfoStatus> watchers;
    EvsubCallbacks user;
};

int Code(const std::string& text, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (strcasecmp(text.c_str(), names[i]) == 0)
            return i + 1;
    }
    return 0;
}

bool EndsWith(const xmlNode* node, const char* tail)
{
    const std::string name = XmlQualifiedName(node);
    const std::size_t length = std::char_traits<char>::length(tail);
    return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, tail) == 0;
}

} // namespace

bool ReadWatcherInfoNotify(belle_sip_request_t* notify, NotifyAnswer* answer, WatcherInfoStatus* pending)
{
    auto* message = BELLE_SIP_MESSAGE(notify);
    if (belle_sip_message_get_body_size(message) == 0)
        return false;
    auto* type = NotifyBodyType(notify, answer);
    if (!type)
        return false;
    if (!ContentTypeIs(type, kWatcherInfoType))
    {
        RefuseNotifyBody(answer, kWatcherInfoType, "Bad Content-Type for presence");
        return false;
    }
    if (pjsip_pres_winfo_parse_watcherinfo(ReceivedBody(message), pending) != kSuccess)
    {
        RefuseNotifyBody(answer, kWatcherInfoType, "Bad watcher-information document");
        return false;
    }
    return true;
}

Status pjsip_pres_winfo_parse_watcherinfo(const std::string& body, WatcherInfoStatus* status)
{
    if (!status)
        return kInvalidArgument;
    *status = WatcherInfoStatus();
    XmlDocument document = XmlParse(body);
    const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root || !EndsWith(root, "watcherinfo"))
        return kBadWatcherInfo;
    const xmlNode* list = pj_xml_find_node_partial_name(root, "watcher-list");
    if (!list)
        return kSuccess;
    bool found = false;
    status->resource = XmlAttribute(list, "resource", &found);
    if (!found)
        return kBadWatcherInfo;
    static const char* const kStatuses[] = {"pending", "active", "waiting", "terminated"};
    static const char* const kEvents[] = {"subscribe", "approved", "deactivated", "probation",
                                          "rejected",  "timeout",  "giveup",      "noresource"};
    for (const xmlNode* node = pj_xml_find_node_partial_name(list, "watcher"); node;
         node = pj_xml_find_next_node_partial_name(list, node, "watcher"))
    {
        Watcher watcher;
        watcher.uri = XmlText(node);
        watcher.displayName = XmlAttribute(node, "display-name");
        watcher.statusText = XmlAttribute(node, "status");
        watcher.status = Code(watcher.statusText, kStatuses, 4);
        watcher.eventText = XmlAttribute(node, "event");
        watcher.event = Code(watcher.eventText, kEvents, 8);
        status->watchers.push_back(std::move(watcher));
    }
    return kSuccess;
}

Status pjsip_pres_winfo_init_module(EventFramework& framework)
{
    if (framework.FindPackage(kWatcherInfoPackage))
        return kInvalidOperation;
    return framework.pjsip_evsub_register_pkg2("mod-winfo", kWatcherInfoPackage, 600, {kWatcherInfoType}, {},
                                               0);
}

Status pjsip_pres_winfo_create_uac(EventFramework& framework, const SubscriptionRoute& route,
                                   const EvsubCallbacks* callbacks, EventSubscription** subscription)
{
    if (!subscription)
        return kInvalidArgument;
    auto data = std::make_shared<WinfoData>();
    if (callbacks)
        data->user = *callbacks;
    WinfoData* shared = data.get();
    EvsubCallbacks own;
    own.onState = [shared](EventSubscription& evsub)
    {
        if (shared->user.onState)
            shared->user.onState(evsub);
    };
    own.onRxNotify = [shared](EventSubscription& evsub, belle_sip_request_t* notify, NotifyAnswer* answer)
    {
        shared->watchers.Answer(
            *answer,
            [&](WatcherInfoStatus* pending) { return ReadWatcherInfoNotify(notify, answer, pending); },
            [&]
            {
                if (shared->user.onRxNotify)
                    shared->user.onRxNotify(evsub, notify, answer);
            });
    };
    if (data->user.onClientRefresh)
        own.onClientRefresh = [shared](EventSubscription& evsub) { shared->user.onClientRefresh(evsub); };
    Status status = framework.CreateUac(kWatcherInfoPackage, route, std::move(own), subscription);
    if (status != kSuccess)
        return status;
    (*subscription)->SetPackageData(std::move(data));
    return kSuccess;
}

Status pjsip_pres_winfo_get_status(EventSubscription* subscription, WatcherInfoStatus* status)
{
    if (!subscription || !status)
        return kInvalidArgument;
    auto* data = static_cast<WinfoData*>(subscription->PackageData());
    if (!data || subscription->Package().event != kWatcherInfoPackage)
        return kNoPresence;
    *status = data->watchers.Value();
    return kSuccess;
}

} // namespace sipua
