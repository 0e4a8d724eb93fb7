#pragma once

#include "BaresipPeer.h"
#include "CLList.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "HttpsServer.h"
#include "KamailioServer.h"
#include "LoginTestRig.h"
#include "OperatorFile.h"
#include "OperatorManager.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The far side of a typed KV-UK login that makes real calls: the operator's login service on an
// HTTPS server of the test that gives "alice" her SIP identity, kamailio as registrar and proxy
// with alice and bob, and bob at baresip. The program runs with LabFile() and, before the login,
// Prepare(); alice then logs in with any password.
class SipCallPeers
{
public:
    struct Options
    {
        // bob's baresip answers at once ("auto") or when told ("manual").
        std::string answerMode = "auto";
        // Where kamailio sends the feature-event requests; empty: it handles them itself.
        std::string applicationServer;
        // What bob says: a WAV file at 8 kHz mono; empty makes a 1 kHz tone.
        std::string bobSourceWav;
    };

    bool Start(const TempEnvironment& environment, const Options& options)
    {
        if (!web.Start(environment.MakeDirectory("web")))
        {
            ADD_FAILURE() << "the login service did not start";
            return false;
        }
        HttpsServer::Response login;
        login.body = LoginTestRig::SoapAnswer(
            "<StatusCode>0</StatusCode><Results><LoginPCClientTO><SIPIdentity>alice@sip.test"
            "</SIPIdentity><SIPPassword>sip-pw</SIPPassword></LoginPCClientTO></Results>");
        web.SetResponse("POST", "/KV-UK/LoginService", login);
        KamailioServer::Options proxy;
        proxy.users = {{"alice", "sip-pw"}, {"bob", "bobpw"}};
        proxy.applicationServer = options.applicationServer;
        if (!registrar.Start(proxy, environment.MakeDirectory("registrar")))
        {
            ADD_FAILURE() << registrar.LogText();
            return false;
        }
        BaresipPeer::Options far;
        far.proxyPort = registrar.UdpPort();
        far.answerMode = options.answerMode;
        far.sourceWav = options.bobSourceWav;
        if (!bob.Start(far, environment.MakeDirectory("baresip")))
        {
            ADD_FAILURE() << bob.LogText();
            return false;
        }
        OperatorFile::LabValues values;
        values.httpsPort = web.Port();
        values.caCertPath = web.CaCertPath();
        values.sipPort = registrar.UdpPort();
        labFile = OperatorFile::Lab(environment.MakeDirectory("lab"), values);
        return labFile.has_value();
    }

    const OperatorFile& LabFile() const { return *labFile; }

    // What the login walk needs beside the lab file: the registrar's realm, the codecs the media
    // stack has, and DTMF as RFC 2833 events (the lab file's 1 sends them in-band).
    static bool Prepare(Communicator& core)
    {
        ConfigurationManager& configuration = *core.Configuration();
        configuration.SetPropertyValue(Properties::CM_PROP_SIP_CONFIG_REALM, CLString(L"sip.test"), false);
        configuration.RemoveProperty(Properties::CM_PROP_SIP_CONFIG_DOMAIN, false);
        configuration.SetPropertyValue(Properties::CM_PROP_SIP_DTMF_SUPPORT, CLString(L"2"), false);
        CLList<CLString> codecs;
        codecs.Add(new CLString(L"PCMU"));
        codecs.Add(new CLString(L"PCMA"));
        return core.Operators()->SetCurrentOperatorAudioCodecList(codecs);
    }

    // The numbers of bob's DTMF events so far.
    std::string BobsDigits()
    {
        std::string digits;
        for (const BaresipPeer::Message& message : bob.Events())
        {
            if (message.type != "CALL_DTMF_START")
                continue;
            const std::size_t at = message.json.find("\"param\":\"");
            if (at != std::string::npos)
                digits += message.json.substr(at + 9, 1);
        }
        return digits;
    }

    HttpsServer web;
    KamailioServer registrar;
    BaresipPeer bob;

private:
    std::optional<OperatorFile> labFile;
};
