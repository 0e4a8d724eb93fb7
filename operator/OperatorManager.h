#pragma once

#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CLStringBuilder.h"
#include "ClidMapping.h"
#include "DialPlan.h"
#include "Service.h"

#include <QByteArray>
#include <QXmlDefaultHandler>

class CLBuffer;
class Communicator;
class Operator;

// Service 3, the operator service. Its set-up reads the encrypted operator file, builds one
// Operator per accepted "operator" element and makes one current: the one forced with "-opCo", or
// the one stored from the last run. Making an operator current loads its values into the
// configuration store, stores its id and sends an OperatorEvent. It also answers which operators
// exist, which is current, which suits a language, and where an operator's terms and help are.
//
// Set-up runs on the thread that initialises the Communicator; SetCurrentOperator there or on the
// GUI thread; the operator list does not change after set-up, so the queries take no lock.
class OperatorManager : public Service, public QXmlDefaultHandler
{
public:
    enum OperatorId
    {
        OPERATOR_ZO_RU = 0,
        OPERATOR_KV_UK = 1,
        OPERATOR_KV_ES = 2,
        OPERATOR_VO_ZU = 3,
        OPERATOR_NONE = 4,
    };

    enum FileType
    {
        FILE_EULA = 0,
        FILE_HELP = 1,
    };

    struct OperatorItem
    {
        CLString name;
        OperatorId id;
    };

    // The id texts of OperatorId 0 to 3.
    static const wchar_t* const m_operatorIds[OPERATOR_NONE];

    // The operator-file path given with "-config" and the operating-company id given with
    // "-opCo" (each empty when not given).
    OperatorManager(Communicator* communicator, const CLString& operatorFilePath, const CLString& operatorId);
    ~OperatorManager() override;

    // Reads the operator file and chooses the current operator; ERR_INVALID_CONFIG when the file
    // is not set, missing, or gives no operator.
    CLStatusCode Setup(const ServiceConfig& config) override;
    // The remote settings of the login walk: downloaded, decrypted, applied and cached; the cache
    // applied when no document can be had. Blocks the walk thread.
    CLStatusCode Start() override;
    // Applies the cache file: SC_NOT_FOUND, SC_FORBIDDEN, SC_NO_MEMORY, or ERR_INVALID_CACHE when
    // it cannot be decrypted or parsed.
    CLStatusCode ReadCachedConfiguration(const QString& path);
    CLStatusCode Stop() override;

    const CLString& GetOperatorFilePath() const { return m_operatorFilePath; }
    const CLString& GetOperatorId() const { return m_operatorId; }

    // Appends decrypted content; with finish, parses all of it, empties it and answers whether
    // at least one operator is listed (true without finish). Content past the bounds of outside
    // XML lists nothing of its own and answers false.
    bool Parse(const CLBuffer& data, bool finish);
    // 0 to 3 for the four id texts in any letter case, 4 otherwise.
    static OperatorId GetId(const CLFixedString& idText);
    static OperatorId GetId(const CLFixedString* idText);
    // Makes the first listed operator of that id current; false for an unknown id or when its
    // stored settings cannot be read.
    bool SetCurrentOperator(OperatorId id);

    // The queries.
    void ListAllOperators(CLList<OperatorItem>& list) const;
    int GetNumberOfAvailableOperators() const;
    bool IsOperatorDefined() const { return m_current != nullptr; }
    Operator* GetOperator(OperatorId id) const;
    // Compared exactly.
    Operator* GetOperator(const CLString& idText) const;
    Operator* GetCurrentOperator() const { return m_current; }
    bool GetCurrentOperatorId(OperatorId& id) const;
    bool IsCurrentOperator(OperatorId id) const;
    bool GetCurrentOperatorName(CLString& name) const;
    bool GetOperatorByLanguage(const CLString& language, OperatorId& id) const;
    // The operator for the system locale: SC_INTERNAL_ERROR when the system gives none,
    // SC_NOT_FOUND when no operator matches it.
    OperatorId GetOperatorFromSystem(CLStatusCode* status) const;
    static OperatorId GetOperatorFromSystem(const CLString& locale, CLStatusCode* status);
    bool GetFileName(FileType type, OperatorId id, const CLString& language, CLString& name,
                     CLString* fileType) const;
    bool GetFileName(FileType type, OperatorId id, CLString& name, CLString* fileType) const;
    bool GetFileName(FileType type, CLString& name, CLString* fileType) const;
    bool GetHelpFileName(CLString& name, CLString* fileType) const;
    bool GetEulaFileName(CLString& name, OperatorId id, const CLString& language) const;
    bool GetEulaFileName(CLString& name, const CLString& language) const;
    static int Compare(const Operator* first, const Operator* second);

    bool SetCurrentOperatorAudioCodecList(const CLList<CLString>& codecs);
    bool GetCurrentOperatorAudioCodecList(CLList<CLString>& codecs) const;
    bool SetCurrentOperatorDialPlan(const DialPlan& dialPlan);
    bool SetCurrentOperatorClidMapping(const ClidMapping& mapping);

    // The SAX callbacks, driven by the XML reader during Parse.
    bool startElement(const QString& namespaceURI, const QString& localName, const QString& qName,
                      const QXmlAttributes& attributes) override;
    bool endElement(const QString& namespaceURI, const QString& localName, const QString& qName) override;
    bool characters(const QString& text) override;

    // Runs Qt's reader over the buffer with the handler, within the bounds of outside XML; its
    // result is not used. (Qt marks its SAX classes deprecated; the operator file is read with them
    // on purpose.)
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    static void ParseIncludedFile(QXmlContentHandler* handler, const CLBuffer& data);
    QT_WARNING_POP

private:
    enum ReadingState
    {
        READING_OUTSIDE,
        READING_INSIDE,
        READING_SKIPPING,
    };

    // Removes the stored current operator from memory and from the settings database.
    void ForgetCurrentOperator();
    // The "-config" path or CM_PROP_CONFIG_FILE, a bare name resolved to the resource folder.
    CLString OperatorFilePath() const;
    bool ReadOperatorFile(const CLString& path);
    void StartOperator(const QXmlAttributes& attributes);
    void Include(const QXmlAttributes& attributes);

    Communicator* m_communicator;
    CLString m_operatorFilePath;
    CLString m_operatorId;
    CLList<Operator> m_operators;
    Operator* m_reading = nullptr;
    Operator* m_current = nullptr;
    ReadingState m_state = READING_OUTSIDE;
    CLString m_path;
    CLStringBuilder m_characters;
    QByteArray m_content;
};
