#pragma once

#include "ChildProcess.h"

#include <map>
#include <string>
#include <vector>

// baresip as a headless far end with real audio: it plays a tone file as its
// microphone, records every call's decoded audio to WAV files, and is driven over
// ctrl_tcp with JSON netstrings (dial, accept, hangup) whose events it collects.
class BaresipPeer
{
public:
    struct Options
    {
        std::string user = "bob";
        std::string password = "bobpw";
        std::string domain = "sip.test";
        // The registrar/proxy on 127.0.0.1 (e.g. KamailioServer::UdpPort()); 0 for none.
        int proxyPort = 0;
        std::string transport = "udp";
        // Registration interval in seconds; 0 to not register.
        int registerInterval = 300;
        // "auto" answers at once (baresip then sends no CALL_INCOMING event, only
        // CALL_ESTABLISHED); "manual" sends CALL_INCOMING and waits for Accept().
        std::string answerMode = "auto";
        // Full codec names, as baresip matches them.
        std::string audioCodecs = "PCMU/8000/1,PCMA/8000/1";
        // The microphone: a WAV file at 8 kHz mono. Empty makes a 1 kHz tone of toneSeconds.
        std::string sourceWav;
        int toneSeconds = 60;
        // Resolver baresip uses (a DnsmasqServer port); 0 leaves 127.0.0.1:53.
        int dnsPort = 0;
        // baresip's own hard stop (-t), so a forgotten peer cannot outlive the suite.
        int maxSeconds = 600;
        // Media encryption of its srtp module ("srtp-mand": RTP/SAVP with SDES keys only); empty
        // for plain RTP.
        std::string mediaEncryption;
    };

    // One netstring baresip sent: an event ({"event":true,"type":...}) or the response to
    // a command ({"response":true,"ok":...,"token":...}).
    struct Message
    {
        bool event = false;
        std::string type;  // event type, e.g. CALL_INCOMING; empty for responses
        bool ok = false;   // responses only
        std::string token; // responses only
        std::string json;
    };

    BaresipPeer() = default;
    ~BaresipPeer() { Stop(); }
    BaresipPeer(const BaresipPeer&) = delete;
    BaresipPeer& operator=(const BaresipPeer&) = delete;

    // Writes config and accounts, starts baresip and connects to ctrl_tcp. With a proxy
    // and registerInterval > 0 it also waits until the registration succeeded.
    bool Start(const Options& options, const std::string& workDir);
    void Stop();

    // Commands; true when baresip answered "ok".
    bool Dial(const std::string& uri);
    bool Accept();
    bool Hangup();
    // Any ctrl_tcp command, e.g. ("reginfo", ""); *response gets the reply's JSON.
    bool Command(const std::string& command, const std::string& params, std::string* response = nullptr);

    // Waits for an event of this type that WaitForEvent has not yet returned.
    bool WaitForEvent(const std::string& type, int timeoutMs);
    // Every event received so far, oldest first.
    std::vector<Message> Events();
    // Forgets the events received so far, so that a long run keeps no growing record.
    void ClearEvents();

    int SipPort() const { return sipPort_; }
    int CtrlPort() const { return ctrlPort_; }
    // Folder where sndfile writes the decoded audio of each call.
    std::string RecordingFolder() const { return recordingFolder_; }
    std::vector<std::string> Recordings() const;
    pid_t Pid() const { return process_.Pid(); }
    std::string LogText() const { return process_.LogText(); }

private:
    bool StartOnce(const Options& options, const std::string& workDir);
    bool Connect(int timeoutMs);
    // Reads whatever baresip sent within timeoutMs into messages_.
    void Receive(int timeoutMs);
    bool WaitForResponse(const std::string& token, int timeoutMs, Message* response);

    ChildProcess process_;
    int fd_ = -1;
    int sipPort_ = 0;
    int ctrlPort_ = 0;
    int nextToken_ = 1;
    std::map<std::string, size_t> returnedEvents_;
    std::string buffer_;
    std::vector<Message> messages_;
    std::string recordingFolder_;
};
