// Search-as-you-type over a directory cache of 100,000 contacts: a local slapd is mirrored into
// a cache by the directory backend, then surnames and mobile numbers are typed key by key and
// each keystroke's search runs through the backend (the statements, the rows and the contacts
// made of them). sqlite3(1) runs the same statements, with the same texts, on the same file and
// prints the rows to /dev/null; its own timer gives each statement's time. p50 and p99 per
// keystroke for both, in rounds that take turns.
#include "CLTimer.h"
#include "ContactFilter.h"
#include "DirectoryBenchRig.h"
#include "LdapCacheReader.h"
#include "LdapContactsBackend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

constexpr int ENTRIES = 100000;
constexpr int TYPED = 20; // surnames and as many mobile numbers
constexpr int ROUNDS = 3;
// Keystrokes that find at most this many contacts are reported apart ("narrow").
constexpr int NARROW = 1000;

const char* const givenNames[] = {"Anna", "Ben",    "Carla", "David",  "Eva",    "Felix",  "Greta", "Hans",
                                  "Ines", "Jonas",  "Klara", "Lukas",  "Maria",  "Niklas", "Olga",  "Paul",
                                  "Rosa", "Stefan", "Tina",  "Ulrich", "Vera",   "Walter", "Xenia", "Yusuf",
                                  "Zoe",  "Emma",   "Noah",  "Mia",    "Elias",  "Sofia",  "Leon",  "Hannah",
                                  "Finn", "Lea",    "Theo",  "Lina",   "Moritz", "Ida",    "Jakob", "Amelie"};
const char* const syllables[] = {"ber",   "man",   "son",     "ler",   "ner",    "ger",    "mann",   "bach",
                                 "dorf",  "stein", "berg",    "hof",   "wald",   "feld",   "haus",   "brand",
                                 "hardt", "meier", "schmidt", "weber", "wagner", "becker", "schulz", "hoff",
                                 "kraus", "lang",  "roth",    "vogel", "fuchs",  "jung",   "keller", "graf"};

struct Person
{
    QString given;
    QString surname;
    QString phone;
    QString mobile;
};

std::vector<Person> makePeople()
{
    std::mt19937 random(2024);
    auto pick = [&](auto& list) { return QString::fromLatin1(list[random() % std::size(list)]); };
    std::vector<Person> people;
    people.reserve(ENTRIES);
    for (int i = 0; i < ENTRIES; ++i)
    {
        QString surname = pick(syllables) + pick(syllables);
        surname[0] = surname[0].toUpper();
        people.push_back({pick(givenNames), surname,
                          QStringLiteral("+44 20 79%1 %2")
                              .arg(i / 10000, 2, 10, QLatin1Char('0'))
                              .arg(i % 10000, 4, 10, QLatin1Char('0')),
                          QStringLiteral("077%1").arg((i * 7919LL) % 100000000, 8, 10, QLatin1Char('0'))});
    }
    return people;
}

void writePeople(QTextStream& out, const std::vector<Person>& people)
{
    for (int i = 0; i < static_cast<int>(people.size()); ++i)
    {
        const Person& p = people[static_cast<size_t>(i)];
        const QString uid = QStringLiteral("p%1").arg(i);
        out << "dn: uid=" << uid << ",ou=people,dc=example,dc=test\nobjectClass: inetOrgPerson\nuid: " << uid
            << "\ncn: " << p.given << ' ' << p.surname << "\ngivenName: " << p.given << "\nsn: " << p.surname
            << "\nmail: " << p.given.toLower() << '.' << p.surname.toLower() << i << "@example.test"
            << "\ntelephoneNumber: " << p.phone << "\nmobile: " << p.mobile << "\n\n";
    }
}

// Every prefix of each typed text, in typing order.
std::vector<QString> keystrokes(const std::vector<Person>& people)
{
    std::vector<QString> typed;
    for (int i = 0; i < TYPED; ++i)
    {
        const Person& person = people[static_cast<size_t>(i) * (ENTRIES / TYPED) + 17];
        for (const QString& text : {person.surname, person.mobile})
            for (int length = 1; length <= text.size(); ++length)
                typed.push_back(text.left(length));
    }
    return typed;
}

// A statement with its "?" replaced by the texts as SQL literals, in order.
QString literal(const QByteArray& sql, const QStringList& values)
{
    QString text = QString::fromUtf8(sql);
    for (const QString& value : values)
    {
        QString quoted = value;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        text.replace(text.indexOf(QLatin1Char('?')), 1, QLatin1Char('\'') + quoted + QLatin1Char('\''));
    }
    return text;
}

// sqlite3's time for each keystroke: the two statements of its search, as its timer gives them.
std::vector<double> peerRound(const QString& cache, const std::vector<QString>& typed, const QString& folder)
{
    const QString script = folder + QStringLiteral("/keystrokes.sql");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QTextStream out(&file);
    out << ".timer on\n.output /dev/null\n";
    for (const QString& text : typed)
    {
        ContactFilter filter;
        filter.setSearchString(text);
        const LdapCacheReader::SearchQuery query = LdapCacheReader::searchQuery(filter, true);
        out << literal(query.contactsSql, query.values) << ";\n"
            << literal(query.attributesSql, query.values) << ";\n";
    }
    file.close();
    QProcess sqlite;
    sqlite.setStandardInputFile(script);
    sqlite.start(QStringLiteral("sqlite3"), {cache});
    if (!sqlite.waitForFinished(1800000))
        return {};
    const QString timings = QString::fromUtf8(sqlite.readAllStandardOutput());
    std::vector<double> statements;
    const QRegularExpression line(QStringLiteral("Run Time: real ([0-9.]+)"));
    for (auto match = line.globalMatch(timings); match.hasNext();)
        statements.push_back(match.next().captured(1).toDouble() * 1000.0);
    std::vector<double> perKeystroke;
    for (size_t i = 0; i + 1 < statements.size(); i += 2)
        perKeystroke.push_back(statements[i] + statements[i + 1]);
    return perKeystroke;
}

double percentile(std::vector<double> samples, double share)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t index =
        std::min(samples.size() - 1, static_cast<size_t>(share * (samples.size() - 1) + 0.5));
    return samples[index];
}

void report(const char* who, const std::vector<double>& samples)
{
    std::printf("%-32s keystrokes %5zu  p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms\n", who, samples.size(),
                percentile(samples, 0.5), percentile(samples, 0.99), percentile(samples, 1.0));
}

} // namespace

int main()
{
    const std::vector<Person> people = makePeople();
    bench::DirectoryBenchRig rig;
    if (!rig.Start([&](QTextStream& out) { writePeople(out, people); }))
        return 1;
    StorageTestEnvironment& environment = rig.environment;
    LDAPContactRepository& repository = *rig.repository;
    TempEnvironment& temp = rig.temp;
    for (const wchar_t* name : {L"cn", L"givenName", L"sn"})
        repository.addAttribute(CLString(name), ContactAttributeDef::ATTRIBUTE_STRING);
    for (const wchar_t* name : {L"telephoneNumber", L"mobile"})
        repository.addAttribute(CLString(name), ContactAttributeDef::ATTRIBUTE_PHONE);
    repository.addAttribute(CLString(L"mail"), ContactAttributeDef::ATTRIBUTE_EMAIL);

    CLTimer timer(CLString(L"LdapUpdater"));
    LdapContactsBackend backend(&environment.Core(), &repository);
    QElapsedTimer download;
    download.start();
    if (backend.initialize(&timer).code() != 0)
        return 1;
    const qint64 downloadMs = download.elapsed();
    QList<CLContactId> ids;
    backend.listContactIds(ids);
    if (ids.size() != ENTRIES)
    {
        std::fprintf(stderr, "the cache holds %d contacts\n", static_cast<int>(ids.size()));
        return 1;
    }
    QString cache;
    {
        CLList<CLString> columns;
        columns.Add(new CLString(L"cache_location"));
        CLList<CLObjectHashMap> rows;
        environment.Storage().GetList(StorageManager::TABLE_SYNCHED_REPOSITORIES, columns, rows);
        const auto* location =
            rows.Count() == 1 ? dynamic_cast<const CLString*>(rows.Get(0)->Get(CLString(L"cache_location")))
                              : nullptr;
        if (location == nullptr)
            return 1;
        cache = location->HoldsUtf8Bytes() ? location->ToQStringFromUtf8() : location->ToQString();
    }
    std::printf("directory of %d contacts mirrored with its search indexes in %lld ms (%lld KiB)\n", ENTRIES,
                static_cast<long long>(downloadMs), static_cast<long long>(QFile(cache).size() / 1024));

    const std::vector<QString> typed = keystrokes(people);
    // The cost follows the number of contacts found: keystrokes are told apart by it.
    std::vector<int> matches(typed.size(), 0);
    std::vector<double> own;
    std::vector<double> peer;
    std::vector<double> ownNarrow;
    std::vector<double> ownWide;
    std::vector<double> peerNarrow;
    std::vector<double> peerWide;
    const QString folder = QString::fromStdString(temp.MakeDirectory("peer"));
    for (int round = 0; round < ROUNDS; ++round)
    {
        for (size_t i = 0; i < typed.size(); ++i)
        {
            ContactFilter filter;
            filter.setSearchString(typed[i]);
            QList<CLContact> found;
            QElapsedTimer keystroke;
            keystroke.start();
            if (backend.listContacts(found, filter).code() != 0)
                return 1;
            const double ms = static_cast<double>(keystroke.nsecsElapsed()) / 1e6;
            matches[i] = static_cast<int>(found.size());
            own.push_back(ms);
            (matches[i] <= NARROW ? ownNarrow : ownWide).push_back(ms);
        }
        const std::vector<double> times = peerRound(cache, typed, folder);
        if (times.size() != typed.size())
        {
            std::fprintf(stderr, "sqlite3 gave %zu timings for %zu keystrokes\n", times.size(), typed.size());
            return 1;
        }
        for (size_t i = 0; i < times.size(); ++i)
        {
            peer.push_back(times[i]);
            (matches[i] <= NARROW ? peerNarrow : peerWide).push_back(times[i]);
        }
    }
    std::printf(
        "%d surnames and %d mobile numbers typed key by key, %zu keystrokes, %d rounds; %zu keystrokes "
        "find at most %d contacts\n",
        TYPED, TYPED, typed.size(), ROUNDS, ownNarrow.size() / ROUNDS, NARROW);
    report("backend search, all", own);
    report("sqlite3, all", peer);
    report("backend search, narrow", ownNarrow);
    report("sqlite3, narrow", peerNarrow);
    report("backend search, wide", ownWide);
    report("sqlite3, wide", peerWide);
    std::printf("ratio p50 %.2f, p99 %.2f (all); narrow: p50 %.2f, p99 %.2f; wide: p50 %.2f, p99 %.2f "
                "(goal p99 <= 16 ms and <= 1.5)\n",
                percentile(own, 0.5) / percentile(peer, 0.5), percentile(own, 0.99) / percentile(peer, 0.99),
                percentile(ownNarrow, 0.5) / percentile(peerNarrow, 0.5),
                percentile(ownNarrow, 0.99) / percentile(peerNarrow, 0.99),
                percentile(ownWide, 0.5) / percentile(peerWide, 0.5),
                percentile(ownWide, 0.99) / percentile(peerWide, 0.99));
    timer.Stop(true);
    backend.shutdown();
    return 0;
}
