/*
 * Turns a CSV contact file into maps from header name to value, or into rows keyed by the final
 * names of a mapping. SetFile opens the file and reads the header, which also fixes the separator
 * and quote; GetNextContact then pairs later lines with the header by position. A logical line
 * passes through ReadNextLine, SplitLineBySeparators and SpecialSplit, and the last may pull in
 * more physical lines. All reads share one position, so after CountContacts has run to the end,
 * the file must be reopened and its header read again, as FullParse does.
 */
#include "UniversalCsvParser.h"

#include "CLBufferedReader.h"
#include "CLFile.h"
#include "CLFileInputStream.h"
#include "CSVMappingEngine.h"

#include <memory>
#include <string>
#include <vector>

const CLString UniversalCsvParser::SEPARATORS(L",;\t");
const CLString UniversalCsvParser::SPECIAL_SEPARATORS(L"\"'");

bool ReadPreviousLine(CLList<CLString>&)
{
    return true;
}

UniversalCsvParser::UniversalCsvParser() = default;

UniversalCsvParser::~UniversalCsvParser()
{
    Close();
}

void UniversalCsvParser::Close()
{
    // The reader is built on the stream and the stream on the file, so they go in reverse order.
    // The null pointers let OpenFile and the destructor call this repeatedly.
    delete m_reader;
    m_reader = nullptr;
    delete m_stream;
    m_stream = nullptr;
    if (m_file != nullptr)
        m_file->Close();
    delete m_file;
    m_file = nullptr;
}

bool UniversalCsvParser::SetFile(const CLString& path)
{
    m_contactsCount = 0;
    m_headers.Clear();
    m_headerLine.Empty();
    m_path = path;
    m_valid = OpenFile();
    // Leaves the position just after the header, so the next read gives the first data line.
    if (m_valid)
        m_valid = ReadNextLine(m_headers, true);
    return m_valid;
}

bool UniversalCsvParser::OpenFile()
{
    // A space means "not found yet" and is in neither candidate set. Resetting both makes the next
    // line read choose them again.
    m_separator = L' ';
    m_quote = L' ';
    m_malformed = false;
    Close();
    if (m_path.IsEmpty())
        return false;
    auto* file = new CLFile(m_path);
    if (!file->Open(CLFile::MODE_READ) || file->Size() == 0)
    {
        file->Close();
        delete file;
        return false;
    }
    m_file = file;
    m_stream = new CLFileInputStream(*m_file);
    m_reader = new CLBufferedReader(*m_stream);
    m_atStart = true;
    return true;
}

bool UniversalCsvParser::ParseHeader()
{
    m_headers.Clear();
    return ReadNextLine(m_headers, true);
}

bool UniversalCsvParser::CountContacts()
{
    if (!m_valid)
        return false;
    m_contactsCount = 0;
    CLList<CLString> fields;
    while (ReadNextLine(fields, false))
        ++m_contactsCount;
    // A malformed line ends the loop early, and the lines before it stay in the count.
    return m_contactsCount > 0 && !m_malformed;
}

bool UniversalCsvParser::ReadPhysicalLine(CLString& line)
{
    if (m_reader == nullptr || !m_reader->ReadLine(line, CLFixedString::CONVERSION_LATIN1))
        return false;
    // The last line keeps a carriage return when it has no line feed.
    if (line.Length() > 0 && line.CharAt(line.Length() - 1) == L'\r')
        line.SubString(0, line.Length() - 1);
    // Latin-1 conversion gives one unit per byte, so the mark shows up as three units. The flag is
    // set by each open, so a reopened file loses the mark too.
    if (m_atStart)
    {
        m_atStart = false;
        // A UTF-8 byte-order mark is no part of the first header name.
        if (line.Length() >= 3 && line.CharAt(0u) == 0xEF && line.CharAt(1u) == 0xBB &&
            line.CharAt(2u) == 0xBF)
            line.SubString(3, line.Length() - 3);
    }
    return true;
}

bool UniversalCsvParser::ReadNextLine(CLList<CLString>& fields, bool isHeader)
{
    CLString line;
    while (!m_malformed && ReadPhysicalLine(line))
    {
        fields.Clear();
        if (SplitLineBySeparators(line, fields))
        {
            if (isHeader)
                m_headerLine = line;
            return true;
        }
        // Only data lines may be skipped: a first line that does not split fails at once, so a
        // later line is never taken for the header.
        if (isHeader)
            return false;
    }
    fields.Clear();
    return false;
}

bool UniversalCsvParser::SplitLineBySeparators(CLString& line, CLList<CLString>& fields)
{
    if (line.IsEmpty())
        return false;
    if (m_separator != L' ' && m_quote != L' ')
    {
        const int count = SpecialSplit(line, fields, m_separator, m_quote);
        // Stops ReadNextLine for good, until OpenFile clears the flag.
        if (count < 0)
            m_malformed = true;
        if (count > 1)
            return true;
        fields.Clear();
        return false;
    }
    for (unsigned long s = 0; s < SEPARATORS.Length(); ++s)
    {
        for (unsigned long q = 0; q < SPECIAL_SEPARATORS.Length(); ++q)
        {
            const wchar_t separator = SEPARATORS.CharAt(s);
            const wchar_t quote = SPECIAL_SEPARATORS.CharAt(q);
            // The first pair giving two fields wins, so order matters: "name;email" stays one
            // field with the comma and is settled by the semicolon and double quote.
            if (SpecialSplit(line, fields, separator, quote) > 1)
            {
                m_separator = separator;
                m_quote = quote;
                return true;
            }
            fields.Clear();
        }
    }
    return false;
}

int UniversalCsvParser::SpecialSplit(CLString& line, CLList<CLString>& fields, const wchar_t& separator,
                                     const wchar_t& quote)
{
    fields.Clear();
    std::wstring field;
    // True once the current field has had any character, even an opening quote. It tells an empty
    // quoted value from no value, and makes a later quote in the field plain text.
    bool open = false;
    bool quoted = false;
    unsigned long i = 0;
    for (;;)
    {
        if (i >= line.Length())
        {
            if (!quoted)
                break;
            // A quoted value goes on with the next line.
            CLString next;
            if (!ReadPhysicalLine(next))
                return -1;
            // The line feed removed by the reader belongs to the value. The index stays put, so
            // scanning resumes there: a,"x followed by y",b gives a, x and y on two lines, and b.
            line.Append(L'\n');
            line.Append(next);
            continue;
        }
        const wchar_t unit = line.CharAt(i++);
        if (quoted)
        {
            if (unit != quote)
                field.push_back(unit);
            else if (i < line.Length() && line.CharAt(i) == quote)
            {
                // Both quotes are consumed here, so "a""b" gives a"b and the value stays quoted.
                field.push_back(quote);
                ++i;
            }
            else
                quoted = false;
        }
        else if (unit == separator)
        {
            fields.Add(new CLString(field.data(), field.size()));
            field.clear();
            open = false;
            continue;
        }
        else if (unit == quote && !open)
            quoted = true;
        else
            field.push_back(unit);
        open = true;
        if (field.size() > static_cast<size_t>(MAX_VALUE_LENGTH))
            return -1;
    }
    // Nothing is added after a trailing separator: "a,b," gives two fields, while "a,,b" gives
    // three.
    if (open)
        fields.Add(new CLString(field.data(), field.size()));
    return fields.Count();
}

CLHashMap<CLString>* UniversalCsvParser::GetNextContact()
{
    if (m_reader == nullptr || !m_valid || m_headers.IsEmpty())
        return nullptr;
    CLList<CLString> fields;
    if (!ReadNextLine(fields, false))
        return nullptr;
    auto* contact = new CLHashMap<CLString>();
    auto header = m_headers.begin();
    // Stops at the shorter list, so surplus values or headers are ignored. With headers name,
    // email, phone, the line "Bob,,555" gives only name and phone. A line of empty values such as
    // ",," gives an empty map, not null.
    for (auto value = fields.begin(); value != fields.end() && header != m_headers.end(); ++value, ++header)
        if (!(*value)->IsEmpty())
            contact->Put(**header, new CLString(**value));
    return contact;
}

bool UniversalCsvParser::FullParse(CLList<CLHashMap<CLString>>& rows, const CSVMappingEngine& mapping)
{
    if (!OpenFile())
        return false;
    if (!m_headers.IsEmpty())
    {
        // Moves past the header, which would otherwise come back as a contact, and finds the
        // separator and quote that OpenFile has just reset.
        CLList<CLString> header;
        ReadNextLine(header, false);
    }
    // The mapped column names of each final field, looked up once for the whole file.
    std::vector<std::unique_ptr<CLList<CLString>>> names;
    for (int final = 0; final < mapping.SizeFinal(); ++final)
    {
        names.push_back(std::make_unique<CLList<CLString>>());
        mapping.GetFromMap(final, *names.back());
    }
    while (CLHashMap<CLString>* line = GetNextContact())
    {
        auto* row = new CLHashMap<CLString>();
        for (int final = 0; final < mapping.SizeFinal(); ++final)
        {
            CLString value;
            for (const CLString* name : *names[final])
            {
                const CLString* part = line->Get(*name);
                if (part == nullptr || part->IsEmpty())
                    continue;
                // Tested on the joined value, so blank columns leave no stray spaces: "Ann", ""
                // and "Lee" give "Ann Lee".
                if (!value.IsEmpty())
                    value.Append(L' ');
                value.Append(*part);
            }
            if (!value.IsEmpty())
                row->Put(*mapping.GetFromFinal(final), new CLString(value));
        }
        // Rows are appended to what the caller passed in, and a line with no mapped value still
        // adds an empty row.
        rows.Add(row);
        delete line;
    }
    // GetNextContact returns null both at the end and on a malformed line, so the flag tells them
    // apart. Rows read before the malformed line stay in the list.
    return !m_malformed;
}
