#include "BaresipPeer.h"

#include "FreePort.h"
#include "PeerFiles.h"
#include "SoxAudio.h"
#include "WaitFor.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int kCommandTimeoutMs = 5000;
constexpr int kRtpPortCount = 20;

// The value of a top-level "name": field of baresip's flat JSON (string, true or false).
std::string JsonField(const std::string& json, const std::string& name)
{
    auto at = json.find("\"" + name + "\"");
    if (at == std::string::npos)
        return {};
    at = json.find(':', at + name.size() + 2);
    if (at == std::string::npos)
        return {};
    at = json.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos)
        return {};
    if (json[at] != '"')
    {
        auto end = json.find_first_of(",}", at);
        return json.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    std::string value;
    for (++at; at < json.size() && json[at] != '"'; ++at)
    {
        if (json[at] == '\\' && at + 1 < json.size())
            ++at;
        value += json[at];
    }
    return value;
}

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}
} // namespace

bool BaresipPeer::Start(const Options& options, const std::string& workDir)
{
    // A test running beside this one may take a free port before baresip binds it; baresip then
    // stops, and it is started again on other ports.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (StartOnce(options, workDir))
            return true;
        if (process_.LogText().find("in use") == std::string::npos)
            return false;
    }
    return false;
}

bool BaresipPeer::StartOnce(const Options& options, const std::string& workDir)
{
    Stop();
    std::error_code error;
    std::filesystem::create_directories(workDir, error);
    recordingFolder_ = workDir + "/rec";
    std::filesystem::create_directories(recordingFolder_, error);

    std::string source = options.sourceWav;
    if (source.empty())
    {
        source = workDir + "/tone.wav";
        if (!MakeToneWav(source, 1000, options.toneSeconds))
            return false;
    }

    sipPort_ = FreePort();
    ctrlPort_ = FreePort();
    const int rtpFirst = FreePortBlock(kRtpPortCount);
    const std::string dns = "127.0.0.1:" + std::to_string(options.dnsPort > 0 ? options.dnsPort : 53);

    std::ostringstream config;
    config << "poll_method epoll\n"
           << "sip_listen 127.0.0.1:" << sipPort_ << "\n"
           << "call_local_timeout 120\n"
           << "call_max_calls 4\n"
           << "audio_player aubridge,sink\n"
           << "audio_alert aubridge,sink\n"
           << "audio_source aufile," << source << "\n"
           << "ausrc_srate 8000\n"
           << "auplay_srate 8000\n"
           << "ausrc_channels 1\n"
           << "auplay_channels 1\n"
           << "audio_level no\n"
           << "rtp_ports " << rtpFirst << "-" << rtpFirst + kRtpPortCount - 1 << "\n"
           << "rtcp_mux no\n"
           << "dns_server " << dns << "\n"
           << "net_interface 127.0.0.1\n"
           << "module_path /usr/lib/baresip/modules\n";
    for (const char* module : {"g711", "opus", "g722", "amr", "gsm", "aufile", "aubridge", "sndfile"})
        config << "module " << module << ".so\n";
    if (!options.mediaEncryption.empty())
        config << "module srtp.so\n";
    config << "module_tmp uuid.so\n"
           << "module_tmp account.so\n"
           << "module_app menu.so\n"
           << "module_app ctrl_tcp.so\n"
           << "ctrl_tcp_listen 127.0.0.1:" << ctrlPort_ << "\n"
           << "snd_path " << recordingFolder_ << "\n";

    std::ostringstream account;
    account << "<sip:" << options.user << "@" << options.domain << ";transport=" << options.transport << ">"
            << ";auth_user=" << options.user << ";auth_pass=" << options.password;
    if (options.proxyPort > 0)
        account << ";outbound=\"sip:127.0.0.1:" << options.proxyPort << ";transport=" << options.transport
                << "\"";
    account << ";regint=" << (options.proxyPort > 0 ? options.registerInterval : 0)
            << ";answermode=" << options.answerMode << ";audio_codecs=" << options.audioCodecs;
    if (!options.mediaEncryption.empty())
        account << ";mediaenc=" << options.mediaEncryption;
    account << "\n";

    if (!WriteTextFile(workDir + "/config", config.str()) ||
        !WriteTextFile(workDir + "/accounts", account.str()) || !WriteTextFile(workDir + "/contacts", ""))
        return false;

    if (!process_.Start({"baresip", "-f", workDir, "-4", "-n", "127.0.0.1", "-t",
                         std::to_string(options.maxSeconds), "-v"},
                        workDir + "/baresip.log"))
        return false;
    if (!Connect(10000))
    {
        Stop();
        return false;
    }
    if (options.proxyPort > 0 && options.registerInterval > 0)
    {
        // The first REGISTER may finish before ctrl_tcp is connected, so read baresip's
        // own log line of the registrar's answer: "bob@sip.test: {0/UDP/v4} 200 OK (...)".
        bool registered = WaitForLogLine(process_, "} 200 OK", 10000);
        if (!registered || process_.HasExited())
        {
            Stop();
            return false;
        }
    }
    return true;
}

void BaresipPeer::Stop()
{
    if (fd_ >= 0)
    {
        ::close(fd_);
        fd_ = -1;
    }
    process_.Stop();
    buffer_.clear();
    messages_.clear();
    returnedEvents_.clear();
}

bool BaresipPeer::Connect(int timeoutMs)
{
    return WaitUntil(
               [this]
               {
                   if (process_.HasExited())
                       return true;
                   int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                   sockaddr_in address{};
                   address.sin_family = AF_INET;
                   address.sin_port = htons(static_cast<uint16_t>(ctrlPort_));
                   address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                   if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                   {
                       fd_ = fd;
                       return true;
                   }
                   if (fd >= 0)
                       ::close(fd);
                   return false;
               },
               timeoutMs) &&
           fd_ >= 0;
}

void BaresipPeer::Receive(int timeoutMs)
{
    if (fd_ < 0)
        return;
    pollfd waiting{fd_, POLLIN, 0};
    while (::poll(&waiting, 1, timeoutMs) == 1)
    {
        char chunk[4096];
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        buffer_.append(chunk, static_cast<size_t>(got));
        timeoutMs = 0;
    }
    // Netstrings: "<length>:<payload>,".
    for (;;)
    {
        auto colon = buffer_.find(':');
        if (colon == std::string::npos)
            return;
        size_t length = 0;
        try
        {
            length = std::stoul(buffer_.substr(0, colon));
        }
        catch (const std::exception&)
        {
            buffer_.clear();
            return;
        }
        if (buffer_.size() < colon + 1 + length + 1)
            return;
        Message message;
        message.json = buffer_.substr(colon + 1, length);
        buffer_.erase(0, colon + 1 + length + 1);
        message.event = JsonField(message.json, "event") == "true";
        message.type = message.event ? JsonField(message.json, "type") : std::string();
        message.ok = JsonField(message.json, "ok") == "true";
        message.token = JsonField(message.json, "token");
        messages_.push_back(message);
    }
}

bool BaresipPeer::Command(const std::string& command, const std::string& params, std::string* response)
{
    if (fd_ < 0)
        return false;
    const std::string token = "t" + std::to_string(nextToken_++);
    const std::string json = "{\"command\":" + JsonString(command) + ",\"params\":" + JsonString(params) +
                             ",\"token\":" + JsonString(token) + "}";
    const std::string netstring = std::to_string(json.size()) + ":" + json + ",";
    if (::send(fd_, netstring.data(), netstring.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(netstring.size()))
        return false;
    Message answer;
    if (!WaitForResponse(token, kCommandTimeoutMs, &answer))
        return false;
    if (response != nullptr)
        *response = answer.json;
    return answer.ok;
}

bool BaresipPeer::WaitForResponse(const std::string& token, int timeoutMs, Message* response)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        auto found = std::find_if(messages_.begin(), messages_.end(),
                                  [&](const Message& m) { return !m.event && m.token == token; });
        if (found != messages_.end())
        {
            *response = *found;
            messages_.erase(found);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline || process_.HasExited())
            return false;
        Receive(20);
    }
}

bool BaresipPeer::Dial(const std::string& uri)
{
    return Command("dial", uri);
}

bool BaresipPeer::Accept()
{
    return Command("accept", "");
}

bool BaresipPeer::Hangup()
{
    return Command("hangup", "");
}

bool BaresipPeer::WaitForEvent(const std::string& type, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        size_t seen = static_cast<size_t>(std::count_if(
            messages_.begin(), messages_.end(), [&](const Message& m) { return m.event && m.type == type; }));
        if (seen > returnedEvents_[type])
        {
            ++returnedEvents_[type];
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline || process_.HasExited())
            return false;
        Receive(20);
    }
}

void BaresipPeer::ClearEvents()
{
    messages_.erase(
        std::remove_if(messages_.begin(), messages_.end(), [](const Message& m) { return m.event; }),
        messages_.end());
    messages_.shrink_to_fit();
    returnedEvents_.clear();
}

std::vector<BaresipPeer::Message> BaresipPeer::Events()
{
    Receive(0);
    std::vector<Message> events;
    std::copy_if(messages_.begin(), messages_.end(), std::back_inserter(events),
                 [](const Message& m) { return m.event; });
    return events;
}

std::vector<std::string> BaresipPeer::Recordings() const
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(recordingFolder_, error))
    {
        if (entry.path().extension() == ".wav")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}
