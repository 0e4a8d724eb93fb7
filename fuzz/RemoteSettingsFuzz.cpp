// The remote-settings document from outside, applied to a running configuration: a refused
// document changes nothing; a taken one never moves the log out of the application data and
// names only IPv4 name servers; and the same bytes kept in the encrypted cache and read back
// from it give the same outcome and the same settings.
#include "CLString.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationManagerEvent.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "FuzzCheck.h"
#include "Operator.h"
#include "OperatorFile.h"
#include "OperatorManager.h"
#include "OperatorTestRig.h"
#include "Properties.h"
#include "RemoteSettings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace
{

OperatorTestRig::Rig* rig = nullptr;
QString cachePath;

std::optional<QString> Value(int id)
{
    CLString value;
    if (rig->Configuration()->GetPropertyValue(static_cast<Properties::Property>(id), value) !=
        ConfigurationManager::RESULT_OK)
        return std::nullopt;
    return value.ToQStringExact();
}

// The settings of the start state: every input is applied to them.
std::map<int, std::optional<QString>> baseline;

// The properties changed since the last Clear(), from the configuration's announcements (sent at
// once on the sender's thread: no main listener is set).
class Changes : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        ids.insert(ConfigurationManagerEvent::GetPropertyId(event));
    }
    // The changed properties with the values they now hold.
    std::map<int, std::optional<QString>> Take()
    {
        std::map<int, std::optional<QString>> values;
        for (const int id : ids)
            values[id] = Value(id);
        ids.clear();
        return values;
    }
    std::set<int> ids;
};

Changes* changes = nullptr;

// Puts the changed properties back to the start state.
void Restore(const std::map<int, std::optional<QString>>& changed)
{
    for (const auto& [id, value] : changed)
    {
        const auto property = static_cast<Properties::Property>(id);
        if (baseline[id])
            rig->Configuration()->SetPropertyValue(property, CLString(*baseline[id]), false);
        else
            rig->Configuration()->RemoveProperty(property, false);
    }
    changes->ids.clear();
}

// The dial plan and called-id mapping of the current operator, as text.
QString Plans()
{
    const Operator* current = rig->Operators()->GetCurrentOperator();
    QString text;
    for (const DialPlan::Entry* entry : current->GetDialPlanEntries())
        text += QStringLiteral("%1>%2/%3;")
                    .arg(entry->matchPattern.ToQStringExact(), entry->replacement.ToQStringExact())
                    .arg(entry->options);
    text += QLatin1Char('|');
    text += QString::number(current->GetClidMappingEntries().Count());
    return text;
}

bool InsideAppData(const QString& folder)
{
    if (folder.startsWith(QLatin1String("${AppDataDir}")))
        return !folder.contains(QLatin1String(".."));
    const QString appData = QDir::cleanPath(rig->communicator->GetAppDataPath().ToQStringExact());
    const QString cleaned = QDir::cleanPath(folder);
    return cleaned == appData || cleaned.startsWith(appData + QLatin1Char('/'));
}

bool Ipv4(const QString& address)
{
    in_addr parsed{};
    return inet_pton(AF_INET, address.toLatin1().constData(), &parsed) == 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    // Outlives the rig, whose communicator it listens to.
    static Changes recorder;
    static OperatorTestRig::Rig instance;
    rig = &instance;
    FUZZ_CHECK(rig->Run({"-config", OperatorFile::ShippedFile(), "-opCo", "KV-UK"}) == CLStatusCode());
    FUZZ_CHECK(rig->Operators()->GetCurrentOperator() != nullptr);
    cachePath = rig->communicator->GetAppDataPath().ToQStringExact() + QStringLiteral("/fuzz-settings.cache");
    for (int id = 0; id < Properties::PROPERTY_COUNT; ++id)
        baseline[id] = Value(id);
    changes = &recorder;
    rig->communicator->Events().ConnectEvent(changes, ConfigurationManagerEvent::EventType);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString plansBefore = Plans();
    changes->ids.clear();

    const bool parsed = ParseRemoteSettings(rig->communicator.get(), document, CLString(), nullptr);
    const std::map<int, std::optional<QString>> plain = changes->Take();
    const QString plainPlans = Plans();
    if (!parsed)
    {
        FUZZ_CHECK(plain.empty());
        FUZZ_CHECK(plainPlans == plansBefore);
    }
    else
    {
        const auto log = plain.find(Properties::CM_PROP_LOG_PATH);
        FUZZ_CHECK(log == plain.end() || InsideAppData(log->second.value_or(QString())));
        const auto primary = plain.find(Properties::CM_PROP_DNS_PRIMARY_ADDRESS);
        FUZZ_CHECK(primary == plain.end() || Ipv4(primary->second.value_or(QString())));
    }

    // The cache the operator service keeps of a plain document, read back from the start state.
    Restore(plain);
    WriteSettingsCache(rig->communicator.get(), document, cachePath, true);
    const CLStatusCode cached = rig->Operators()->ReadCachedConfiguration(cachePath);
    const std::map<int, std::optional<QString>> again = changes->Take();
    FUZZ_CHECK((cached == CLStatusCode()) == parsed);
    FUZZ_CHECK(again == plain);
    FUZZ_CHECK(Plans() == plainPlans);
    Restore(again);
    return 0;
}
