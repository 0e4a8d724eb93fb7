#pragma once

#include "CLHashMap.h"
#include "CLList.h"
#include "CLString.h"

class CLBufferedReader;
class CLFile;
class CLFileInputStream;
class CSVMappingEngine;

// Reads a CSV file of contacts whose first line names the columns. The separator and the quote
// are found on the header by trying comma, semicolon and tab, each with the double quote and the
// apostrophe, and are kept for the rest of the file. Quoting follows RFC 4180: a quote opens a
// quoted value only at the start of a field, a doubled quote inside gives one quote, and a quoted
// value may run over several lines. Lines that give fewer than two fields are skipped. Values keep
// the file's bytes, one unit per byte. A quoted value left open at the end of the file, or a value
// longer than 1 MiB, makes the file malformed.
class UniversalCsvParser
{
public:
    static const CLString SEPARATORS;
    static const CLString SPECIAL_SEPARATORS;
    // The longest value accepted, in bytes.
    static const int MAX_VALUE_LENGTH = 1024 * 1024;

    UniversalCsvParser();
    ~UniversalCsvParser();
    UniversalCsvParser(const UniversalCsvParser&) = delete;
    UniversalCsvParser& operator=(const UniversalCsvParser&) = delete;

    // Starts over with the file and reads its header; the valid flag.
    bool SetFile(const CLString& path);
    // Reopens the file at its start; false for a missing, unreadable or empty file.
    bool OpenFile();
    bool ParseHeader();
    // Counts the data lines from the current position; true when there is at least one and the
    // file is not malformed.
    bool CountContacts();
    // The next line that splits into at least two fields.
    bool ReadNextLine(CLList<CLString>& fields, bool isHeader);
    int GetContactsCount() const { return m_contactsCount; }
    const CLList<CLString>& GetHeaders() const { return m_headers; }
    const CLString& GetHeaderLine() const { return m_headerLine; }
    bool IsValidFile() const { return m_valid; }
    // Whether the last read met an unterminated quoted value or an over-long value.
    bool IsMalformed() const { return m_malformed; }
    // The next data line as header name to non-empty value; owned by the caller; null at the end.
    CLHashMap<CLString>* GetNextContact();
    bool GetPreviousContact(CLHashMap<CLString>&) { return true; }
    // The whole file as rows keyed by final field names, each value the non-empty values of its
    // mapped columns joined with one space. False when the file cannot be reopened or is malformed.
    bool FullParse(CLList<CLHashMap<CLString>>& rows, const CSVMappingEngine& mapping);
    bool SplitLineBySeparators(CLString& line, CLList<CLString>& fields);
    // The number of fields, or -1 for an unterminated quoted value or an over-long value.
    int SpecialSplit(CLString& line, CLList<CLString>& fields, const wchar_t& separator,
                     const wchar_t& quote);

private:
    void Close();
    // The next physical line without its line end; false at the end of the file.
    bool ReadPhysicalLine(CLString& line);

    CLList<CLString> m_headers;
    CLString m_headerLine;
    CLString m_path;
    CLFile* m_file = nullptr;
    CLFileInputStream* m_stream = nullptr;
    CLBufferedReader* m_reader = nullptr;
    wchar_t m_separator = L' ';
    wchar_t m_quote = L' ';
    int m_contactsCount = 0;
    bool m_valid = false;
    bool m_malformed = false;
    bool m_atStart = false;
};

bool ReadPreviousLine(CLList<CLString>&);
