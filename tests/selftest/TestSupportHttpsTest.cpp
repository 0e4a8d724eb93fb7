#include "ChildProcess.h"
#include "HttpsServer.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// A python3 client: prints the status and body of one request, exits 2 on a TLS error.
const char* const kClient = R"(import ssl, sys, urllib.error, urllib.request
url, cafile, data = sys.argv[1], sys.argv[2], sys.argv[3].encode() if len(sys.argv) > 3 else None
context = ssl.create_default_context(cafile=cafile)
request = urllib.request.Request(url, data=data, headers={"X-Client": "selftest"})
try:
    with urllib.request.urlopen(request, context=context, timeout=10) as answer:
        print(answer.status, answer.read().decode())
except urllib.error.HTTPError as error:
    print(error.code, error.read().decode())
except urllib.error.URLError as error:
    print("failed", error.reason)
    sys.exit(2)
)";

int Fetch(const TempEnvironment& env, const std::vector<std::string>& args, std::string* output)
{
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kClient};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess client;
    if (!client.Start(argv, env.File("client.log")))
        return -1;
    int code = client.Wait(15000);
    *output = client.LogText();
    return code;
}
} // namespace

TEST(TestSupportHttps, ServesScriptedResponsesAndRecordsRequests)
{
    TempEnvironment env;
    HttpsServer server;
    ASSERT_TRUE(server.Start(env.File("https"))) << server.LogText();
    HttpsServer::Response response;
    response.body = "{\"ok\":true}";
    response.headers = {{"Content-Type", "application/json"}};
    ASSERT_TRUE(server.SetResponse("POST", "/login", response));

    std::string output;
    EXPECT_EQ(Fetch(env, {server.BaseUrl() + "/login?lang=en", server.CaCertPath(), "user=alice"}, &output),
              0);
    EXPECT_NE(output.find("200 {\"ok\":true}"), std::string::npos) << output;
    EXPECT_EQ(Fetch(env, {server.BaseUrl() + "/missing", server.CaCertPath()}, &output), 0);
    EXPECT_NE(output.find("404"), std::string::npos) << output;

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/login?lang=en");
    EXPECT_EQ(requests[0].body, "user=alice");
    EXPECT_EQ(requests[0].Header("x-client"), "selftest");
    EXPECT_EQ(requests[1].method, "GET");

    // A client trusting only the system's CAs refuses the test certificate.
    EXPECT_EQ(Fetch(env, {server.BaseUrl() + "/login", "/etc/ssl/certs/ca-certificates.crt"}, &output), 2)
        << output;
}
