#pragma once

#include "CLBuffer.h"
#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLStatusCategory.h"
#include "CLStatusCode.h"
#include "CLString.h"

#include <QString>

// The account a provisioning service hands out at login, the documents of that exchange and the
// status codes of the provisioning platform ("ravq"). The parsers keep no state; the caller owns
// what they answer.
namespace Quillon
{

enum RavqStatusCode
{
    RAVQ_SC_OK = 0,
    RAVQ_SC_BAD_XML = 1,
    RAVQ_SC_NOT_FOUND = 100,
    RAVQ_SC_BAD_USER_OR_PASS = 101,
    RAVQ_SC_PASSWORD_EXPIRED = 103,
    RAVQ_SC_NO_PC_SUPPORT = 105,
    RAVQ_SC_AUTH_FAILED = 106,
    RAVQ_SC_ACCOUNT_LOCKED = 118,
};

// A code of "ravq"; 0 gives the default category's success.
CLStatusCode makeCLStatusCode(RavqStatusCode code);
CLStatusCode makeRavqStatusCode(int code);
const CLStatusCategory& ravqCLStatusCategory();

class CompanyInfo
{
public:
    virtual ~CompanyInfo() = default;
    CLString name;
    CLString mainNumber;
    CLString fac;
    CLString id;
};

class MonitoredQueueInfo
{
public:
    CLString name;
    // Always begins with "+".
    CLString number;
    int threshold = 0;
    // Bit 0 mandatory, bit 1 the user's own multi-user hunt group.
    int flags = 0;
    int queueId = -1;
};

class ClipInfo
{
public:
    enum Type
    {
        TYPE_PC = 0,
        TYPE_FX = 1,
        TYPE_MB = 2,
        TYPE_COMPANY = 3,
        TYPE_HUNT_GROUP = 4,
        TYPE_CLIR = 5,
    };
    CLString id;
    CLString number;
    Type type = TYPE_PC;
    // The dialled number goes in at "%s".
    CLString aNumberFormat;
};

class RouteInfo
{
public:
    virtual ~RouteInfo() = default;
    CLString host;
    CLString port;
};

class AccountInfo
{
public:
    virtual ~AccountInfo() = default;

    // Accepted when id and format are non-empty and the number is non-empty or the type is CLIR;
    // inserted before the first entry of an equal or greater type.
    bool AddClip(ClipInfo* clip);

    CLString displayName;
    CompanyInfo company;
    CLList<MonitoredQueueInfo> monitoredQueues;
    CLList<ClipInfo> clips;
    CLString ldapHost;
    int ldapPort = 0;
    bool ldapSecure = false;
    CLString ldapBaseDn;
    CLString ldapUser;
    CLString ldapPassword;
};

class AccountInfoImpl : public AccountInfo
{
public:
    // In a form-provisioned account the public identity.
    CLString sipIdentity;
    CLString privateIdentity;
    CLString sipPassword;
    // Route number (0, 1) to route.
    CLGenericHashMap<CLInteger, RouteInfo> routes;
    CLList<CLString> audioCodecs;
};

// The A-number format of a feature access code: every "*" becomes "#", then "%s*".
CLString FacFormat(const CLString& fac);

// The "LoginPCClient" answer; null and a status on failure.
AccountInfo* parseAccountInfo(const CLBuffer* body, CLStatusCode& status);
// The "KComProfileResponse" answer; on success the status is left as it was.
AccountInfo* parseKVESAccountInfo(const CLBuffer* body, CLStatusCode& status);
// The trimmed "Response" of a "GetDigestPassword" answer, or empty with a failure status.
QString parseDigestPasswordResponse(const CLBuffer* body, CLStatusCode& status);

} // namespace Quillon
