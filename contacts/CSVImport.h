#pragma once

#include "CLEvent.h"
#include "CLHashMap.h"
#include "CLList.h"
#include "CLString.h"
#include "CLThread.h"
#include "CSVMappingEngine.h"
#include "ImportMethod.h"
#include "UniversalCsvParser.h"

#include <atomic>

class Communicator;

// Turns a CSV file into contacts on its worker thread "ImportCSVContacts" and reports each in an
// ImportProgressEvent; stores nothing. The owner's thread gives the file and the mapping, then
// starts, pauses, resumes and cancels; it does not touch the parser or the mapping while the
// worker runs. A run reads the whole file before its first event, so a malformed file gives one
// error event and no contact.
class CSVImport : public ImportMethod, public CLThread
{
public:
    enum CSVErrorCode
    {
        // No column is mapped to any target field.
        CSV_ERROR_NO_MAPPING = 1,
        // An unterminated quoted value or an over-long value.
        CSV_ERROR_MALFORMED_FILE = 2,
    };

    // "First name,Surname,Job title,Department,Location,Email,Fixed,Mobile".
    static const CLString TEMPLATE_HEADER;

    explicit CSVImport(Communicator* communicator);
    // Waits for a started worker.
    ~CSVImport() override;

    bool SetFile(const CLString& path);
    bool IsValid() const { return m_parser.IsValidFile(); }
    const CLList<CLString>& GetCSVHeader() const { return m_parser.GetHeaders(); }
    CSVMappingEngine& GetMapping() { return m_mapping; }
    // Maps the columns of a file whose header is the template (ignoring case).
    bool AutoMap();
    int SetMapping(const CSVMappingEngine& other);
    // Counts the data lines; false when there is none or the file is malformed. A run takes its
    // total from it: call it before StartImport.
    bool ContactsCount();
    int GetContactsCount() const { return m_parser.GetContactsCount(); }

    bool StartImport() override;
    bool PauseImport() override;
    bool ResumeImport() override;
    // Returns after the worker has ended.
    bool CancelImport() override;

    void ImportError(CSVErrorCode code);
    void RestartReadingFile();
    CLHashMap<CLString>* GetNextContact() { return m_parser.GetNextContact(); }
    bool GetPreviousContact(CLHashMap<CLString>&) { return true; }

protected:
    // On the worker thread.
    void Run() override;

private:
    void ProcessContacts(CLList<CLHashMap<CLString>>& rows);
    void ProcessContact(CLHashMap<CLString>& row);

    Communicator* m_communicator;
    CLEvent m_pauseEvent;
    UniversalCsvParser m_parser;
    CLString m_path;
    CSVMappingEngine m_mapping;
    std::atomic<bool> m_running{false};
    int m_totalCount = 0;
    int m_processedCount = 0;
    bool m_started = false;
};
