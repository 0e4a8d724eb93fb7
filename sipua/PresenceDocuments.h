// Presence documents (PIDF, RFC 3863) with the RPID person (RFC 4480) and its status icon and
// overriding willingness, the CIPID contact elements (RFC 4482), the "rpid:class" of a tuple and
// the operator's "subscriber-one" person element. Documents are libxml2 trees; every lookup
// ignores namespace prefixes. Any thread; nothing is shared.
#pragma once

#include <string>
#include <vector>

#include "StackStatus.h"
#include "XmlLookup.h"

namespace sipua
{

enum RpidActivity
{
    kRpidActivityUnknown = 0,
    kRpidActivityAway = 1,
    kRpidActivityBusy = 2
};

struct RpidElement
{
    int type = 0; // the person element
    std::string id;
    int activity = kRpidActivityUnknown;
    std::string note;
    std::string willingness; // basic status of the overriding willingness
    std::string statusIcon;
    std::string statusIconEtag;
};

struct CipidElement
{
    std::string card;
    std::string displayName;
    std::string homepage;
    std::string icon;
    std::string map;
    std::string sound;
    bool Empty() const;
};

struct SubscriberOne
{
    std::string dataType;
    std::string uri; // public identity
    std::string status;
    std::string alertable;
    std::string callId;
    std::string callState;
    int present = 0; // 1 when the record was read
};

// Tuple classes, read and written with the same numbers; 254 for any other class text.
enum PresenceClass
{
    kClassNone = 0,
    kClassPresence = 1,
    kClassPersonal = 2,
    kClassTeam = 3,
    kClassBusiness = 4,
    kClassPublic = 5,
    kClassOther = 254
};

// What an account publishes or serves, one record per tuple.
struct PresenceInfo
{
    bool basicOpen = false;
    RpidElement rpid;
    CipidElement cipid;
    std::string tupleId;
    std::string contact;
    std::string note;
    int presenceClass = kClassNone;
};
constexpr int kMaxPresenceInfo = 8; // tuples of one document

struct OtherClassTuple
{
    std::string contact;
    std::string note;
    int presenceClass = kClassNone;
};
constexpr std::size_t kMaxOtherClassTuples = 8; // further ones are dropped

// One parsed tuple (PIDF) or resource (resource list) of a subscription's presence status.
struct ParsedPresenceInfo
{
    bool basicOpen = false;
    RpidElement rpid;
    CipidElement cipid;
    SubscriberOne subscriberOne;
    std::string tupleId;
    std::string contact; // the tuple's contact, or the resource URI of a resource list
    std::string instanceState;
    std::string instanceReason;
    int presenceClass = kClassNone;
    std::vector<OtherClassTuple> others; // at most kMaxOtherClassTuples
};

struct PresenceStatus
{
    std::vector<ParsedPresenceInfo> info; // at most kMaxPresenceInfo
};

// A new PIDF document: the root "presence" in the PIDF namespace with the entity.
XmlDocument pjpidf_create(const std::string& entity);
// Null for text that is not XML or whose root is not "presence".
XmlDocument pjpidf_parse(const std::string& text);
// The first tuple of a PIDF document, or the next one after |tuple|.
xmlNode* pjpidf_tuple(xmlDoc* document, const xmlNode* tuple = nullptr);

// kInvalidArgument for null arguments or options other than 0.
Status pjrpid_add_element(xmlDoc* document, unsigned options, const RpidElement* element);
// kBadRpid when there is neither a person nor a tuple note.
Status pjrpid_get_element(xmlDoc* document, RpidElement* element);
// Appends "rpid:class" with the class's text (nothing for a class without one).
void pjrpid_set_class(xmlNode* tuple, int presenceClass);
Status pjrpid_get_class(const xmlNode* tuple, int* presenceClass);

Status pjcipid_add_element(xmlDoc* document, unsigned options, const CipidElement* element);
// kNoCipid (the texts empty) without a person element.
Status pjcipid_get_element(xmlDoc* document, CipidElement* element);

// kBadPidf without a person or its "subscriber-one" element.
Status pjsip_pres_get_subscriber_one(xmlDoc* document, SubscriberOne* record);

// The document of |info| (at most kMaxPresenceInfo records): per record a tuple with its id (or
// a fresh one), basic status, contact, note and class; the RPID and CIPID of the first record.
std::string pjsip_pres_create_pidf(const std::string& entity, const std::vector<PresenceInfo>& info);
// One record per tuple; the person's RPID and CIPID in the first. kBadPidf for another document.
Status pjsip_pres_parse_pidf(const std::string& body, PresenceStatus* status);

// A fresh identifier whose first character is "_".
std::string pjsip_pres_unique_id();

} // namespace sipua
