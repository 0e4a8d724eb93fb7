// The CSV contact-file parser on files from outside: the header, the count, every contact one by
// one and the mapped full read, all on the same bytes.
#include "CLString.h"
#include "CSVMappingEngine.h"
#include "FuzzCheck.h"
#include "UniversalCsvParser.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One folder for the whole run; each input replaces the file.
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    const QString path = folder.filePath("contacts.csv");
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                   static_cast<qint64>(size));
    }

    UniversalCsvParser parser;
    if (!parser.SetFile(CLString(path)))
        return 0;
    FUZZ_CHECK(parser.GetHeaders().Count() >= 2);
    const bool counted = parser.CountContacts();
    FUZZ_CHECK(counted == (parser.GetContactsCount() > 0 && !parser.IsMalformed()));

    if (!parser.OpenFile() || !parser.ParseHeader())
        return 0;
    int contacts = 0;
    while (std::unique_ptr<CLHashMap<CLString>> contact{parser.GetNextContact()})
    {
        for (const CLString* value : contact->GetValues())
            FUZZ_CHECK(!value->IsEmpty());
        ++contacts;
    }

    // Every column mapped to one field: each row joins the non-empty values.
    CSVMappingEngine mapping;
    mapping.AddOriginalFields(parser.GetHeaders());
    CLList<CLString> finals;
    finals.Add(new CLString(L"All"));
    mapping.AddFinalFields(finals);
    for (int column = 0; column < parser.GetHeaders().Count(); ++column)
        mapping.Map(column, 0, false, -1);
    CLList<CLHashMap<CLString>> rows;
    if (parser.FullParse(rows, mapping))
        FUZZ_CHECK(rows.Count() <= contacts + 1);
    (void)counted;
    return 0;
}
