// The thread "socks_pool_thread" and the media streams' UDP associations it runs: each has its
// own TCP control connection to the proxy, negotiates, sends a UDP ASSOCIATE that announces the
// stream's local address and reports the relay the proxy names. The association lasts as long
// as its control connection.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StackStatus.h"

namespace sipua
{

class SocksMediaPool
{
public:
    // The outcome of one association: ok with the relay's address, or not ok (once).
    using Result = std::function<void(bool ok, const sockaddr_in& relay)>;

    SocksMediaPool();
    ~SocksMediaPool();
    SocksMediaPool(const SocksMediaPool&) = delete;
    SocksMediaPool& operator=(const SocksMediaPool&) = delete;

    // Starts "socks_pool_thread".
    Status Start();
    // Ends the thread and closes every control connection.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // Opens an association announcing |announce|; |result| runs on the pool thread. The id, or
    // 0 when the pool does not run or no socket could be made (no result then follows).
    unsigned Open(const sockaddr_in& proxy, const std::string& user, const std::string& password,
                  const sockaddr_in& announce, Result result);
    // Closes the control connection, which ends the association at the proxy. Once it returns
    // the association's result never runs.
    void Close(unsigned id);
    // Associations whose control connection is open.
    std::size_t OpenCount();

private:
    struct Association;
    void Run();
    void Wake();
    void OnEvent(Association& association, short events);
    static void Finish(Association& association, bool ok, const sockaddr_in* relay);

    std::mutex mutex_; // guards everything below; the pool thread handles events under it
    std::map<unsigned, std::unique_ptr<Association>> associations_;
    // Closed while the thread may be polling them: their descriptors close on the thread.
    std::vector<std::unique_ptr<Association>> closing_;
    unsigned nextId_ = 1;
    bool stop_ = false;
    int wakeFd_ = -1;
    std::thread thread_;
};

} // namespace sipua
