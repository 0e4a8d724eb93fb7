#include "OcpConfiguration.h"
#include "OcpTestMain.h"
#include "OutsideXml.h"
#include "XMLLimits.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace ocp;

namespace
{
const QString Key = "0123456789abcdef";

class OcpConfigurationTest : public ::testing::Test
{
protected:
    QString Write(const QString& name, const QByteArray& content)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // The content encrypted as the operator's tools do: AES-128-CBC, zero IV, no salt.
    QString WriteEncrypted(const QString& name, const QByteArray& content)
    {
        const QString plain = Write(name + ".plain", content);
        const QString path = folder.filePath(name);
        QProcess openssl;
        openssl.start("openssl", {"enc", "-aes-128-cbc", "-nosalt", "-K", QString(Key.toLatin1().toHex()),
                                  "-iv", QString(32, '0'), "-in", plain, "-out", path});
        EXPECT_TRUE(openssl.waitForFinished(10000));
        EXPECT_EQ(openssl.exitCode(), 0);
        return path;
    }

    QMap<QString, QString> Load(const QString& path, bool* ok)
    {
        QMap<QString, QString> map{{"configFile", path}};
        *ok = loadRawConfiguration(map);
        return map;
    }

    QTemporaryDir folder;
    CapturingSink sink;
};

// A file past the bounds of outside XML is an invalid configuration, plain or encrypted.
TEST_F(OcpConfigurationTest, FilesPastTheXmlBoundsAreRefused)
{
    const struct
    {
        const char* name;
        std::string content;
        const char* reason;
    } files[] = {
        {"deep.cfg", "<ocp host=\"h\">" + OutsideXml::Nested(OutsideXml::kDeepLevels) + "</ocp>",
         XMLLimits::kTooDeep},
        {"large.cfg", OutsideXml::Padded(OutsideXml::kLargeBytes, "<ocp host=\"h\">", "</ocp>"),
         XMLLimits::kTooLarge},
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.name);
        const QByteArray content = QByteArray::fromStdString(file.content);
        bool ok = true;
        Load(Write(file.name, content), &ok);
        EXPECT_FALSE(ok);
        QMap<QString, QString> encrypted{{"configFile", WriteEncrypted(QString("enc-") + file.name, content)},
                                         {"configFileEncryption", "AES"},
                                         {"configFileEncryptionKey", Key}};
        EXPECT_FALSE(loadRawConfiguration(encrypted));
        EXPECT_EQ(sink.count(QString("Invalid configuration file: ") + file.reason), 2);
    }
}

TEST_F(OcpConfigurationTest, RootWithoutChildrenGivesTheThreeAttributes)
{
    bool ok = false;
    const auto map = Load(Write("a.cfg", R"(<OCP host="ocp.example" port="7001"/>)"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(map.value("/ocp/@host"), "ocp.example");
    EXPECT_EQ(map.value("/ocp/@port"), "7001");
    EXPECT_TRUE(map.contains("/ocp/@encryption"));
    EXPECT_EQ(map.value("/ocp/@encryption"), "");
    EXPECT_FALSE(map.contains("/ocp/MessagesCompression"));
    EXPECT_FALSE(map.contains("/ocp/SessionConfig/KeepAliveInterval"));
}

TEST_F(OcpConfigurationTest, SettingsCacheAndOwnFileGiveTheSameValues)
{
    const QByteArray connection =
        R"(host="h" port="1" encryption="TLS"><SessionConfig><KeepAliveInterval>100)"
        R"(</KeepAliveInterval><Other>x</Other><MaxIdleTime>200</MaxIdleTime>)"
        R"(<MaxReconnectionTime>300</MaxReconnectionTime></SessionConfig><Foo><b/></Foo>)"
        R"(<MessagesCompression>1</MessagesCompression>)"
        R"(<MessagesCompression>3</MessagesCompression>)";
    bool ok1 = false, ok2 = false;
    const auto own = Load(Write("own.cfg", "<ocp " + connection + "</ocp>"), &ok1);
    const auto cache = Load(
        Write("cache.xml", "<settings><a/><b><c/></b><ocp-connection " + connection +
                               "</ocp-connection><ocp-connection host=\"later\" port=\"2\"/></settings>"),
        &ok2);
    ASSERT_TRUE(ok1);
    ASSERT_TRUE(ok2);
    QMap<QString, QString> a = own, b = cache;
    a.remove("configFile");
    b.remove("configFile");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.value("/ocp/MessagesCompression"), "3");
    EXPECT_EQ(a.value("/ocp/SessionConfig/MaxIdleTime"), "200");
    EXPECT_EQ(a.value("/ocp/@encryption"), "TLS");
}

TEST_F(OcpConfigurationTest, FailuresLogOneLine)
{
    struct Case
    {
        QByteArray content;
        const char* line;
    } cases[] = {
        {R"(<ocp port="1"/>)", "Invalid configuration file: 'host' attribute not found"},
        {R"(<ocp host="h"/>)", "Invalid configuration file: 'port' attribute not found"},
        {"", "Invalid configuration file: empty file???"},
        {"<other/>", "Invalid configuration file: root element is not 'settings'"},
        {"<settings><a/></settings>", "Invalid configuration cache: 'ocp-connection' element not found"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        sink.lines.clear();
        bool ok = true;
        const auto map = Load(Write(QString("f%1.cfg").arg(n++), c.content), &ok);
        EXPECT_FALSE(ok) << c.line;
        EXPECT_EQ(sink.count(c.line), 1) << c.line;
        EXPECT_FALSE(map.contains("/ocp/@host")) << c.line;
    }
}

TEST_F(OcpConfigurationTest, MissingFileAndMissingKey)
{
    bool ok = true;
    const QString path = folder.filePath("absent.cfg");
    Load(path, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(sink.count("Configuration file not found '" + path + "'"), 1);

    QMap<QString, QString> map{{"configFile", path}, {"configFileEncryption", "aes"}};
    EXPECT_FALSE(loadRawConfiguration(map));
    EXPECT_EQ(sink.count("Missing encryption key"), 1);
    EXPECT_TRUE(map.contains("configFileEncryptionKey"));
}

TEST_F(OcpConfigurationTest, EncryptedFilesOnAndOffABlockBoundary)
{
    QByteArray aligned = R"(<ocp host="h" port="12"></ocp>)";
    aligned += QByteArray(32 - aligned.size(), ' ');
    ASSERT_EQ(aligned.size() % 16, 0);
    const QByteArray unaligned =
        R"(<ocp host="h" port="12"><MessagesCompression>2</MessagesCompression></ocp>)";
    ASSERT_NE(unaligned.size() % 16, 0);
    for (const QByteArray& content : {aligned, unaligned})
    {
        const QString path = WriteEncrypted(QString("enc%1.cfg").arg(content.size()), content);
        QMap<QString, QString> map{
            {"configFile", path}, {"configFileEncryption", "AES"}, {"configFileEncryptionKey", Key}};
        ASSERT_TRUE(loadRawConfiguration(map)) << content.constData();
        EXPECT_EQ(map.value("/ocp/@port"), "12");
        QMap<QString, QString> wrong{{"configFile", path},
                                     {"configFileEncryption", "AES"},
                                     {"configFileEncryptionKey", "fedcba9876543210"}};
        EXPECT_FALSE(loadRawConfiguration(wrong));
    }
}
} // namespace

OCP_TEST_MAIN()
