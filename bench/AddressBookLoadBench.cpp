// First load of 100,000 contacts into the address-book model: the GUI thread's time from the
// loader's contactsReady to the end of the model reset (display information, the sort by order
// string under en_GB.UTF-8's collation, the section headers, the reset), as the model's own stats
// give it and as the thread's CPU time, against sort(1) with LC_ALL=en_GB.UTF-8 over the same order
// strings, in the same run. Each round is a first load in a program of its own (the benchmark
// starts itself with "--once"), as at a login after the program started.
#include "AddressBookModel.h"
#include "BenchRig.h"
#include "CLContactDetails.h"
#include "CommunicatorStateChangedEvent.h"
#include "ContactManager.h"
#include "EventDispatcher.h"
#include "MemoryContactsBackend.h"
#include "StorageTestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

constexpr int CONTACTS = 100000;
constexpr int LOCAL_CONTACTS = 2000;
constexpr int ROUNDS = 7;

QStringList statsMessages;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("Address-book model update stats: ")))
        statsMessages.append(message);
}

// Names of many origins, a few with letters beyond ASCII, and numbers.
CLContact makeContact(int i)
{
    static const char* const firsts[] = {"Anna",     "Émile", "Zoë",  "Łukasz", "Bob",
                                         "carmen",   "Søren", "Ines", "Oliver", "Yuki",
                                         "Mohammed", "Priya", "José", "Ana",    "Chloé"};
    static const char* const lasts[] = {"Smith",  "García",  "Østergaard", "Nguyen", "O'Brien", "van Dijk",
                                        "Müller", "Ivanova", "Kowalski",   "Durand", "Rossi",   "Abebe",
                                        "Öztürk", "Silva",   "de la Cruz", "Zhang",  "Björk"};
    CLContact contact;
    CLContactDetail name(CLContactName::DefinitionName);
    name.setValue(CLContactName::FieldFirstName, QString::fromUtf8(firsts[i % 15]));
    name.setValue(CLContactName::FieldLastName,
                  QString::fromUtf8(lasts[(i / 15) % 17]) + QString::number(i % 997));
    contact.saveDetail(&name);
    CLContactPhoneNumber phone;
    phone.setType(CLContactPhoneNumber::TYPE_FIXED, QString());
    phone.setValue(CLContactPhoneNumber::FieldNumber,
                   QStringLiteral("+44 20 7946 %1").arg(i, 6, 10, QLatin1Char('0')));
    contact.saveDetail(&phone);
    contact.setPreferredDetail(phone, QStringLiteral("voiceCall"));
    return contact;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// A backend that makes new contacts at every listing, as one over a database does (the model then
// holds the only copy of each).
class GeneratedBackend : public MemoryContactsBackend
{
public:
    using MemoryContactsBackend::listContacts;
    using MemoryContactsBackend::MemoryContactsBackend;

    void addGenerated(int i) { m_generated.push_back(i); }
    // The loader thread.
    CLStatusCode listContacts(QList<CLContact>& contacts) const override
    {
        quint64 local = 0;
        for (int i : m_generated)
        {
            CLContact contact = makeContact(i);
            contact.setId(id(++local));
            contacts.append(contact);
        }
        return CLStatusCode();
    }

private:
    std::vector<int> m_generated;
};

// The four times of the last stats message: taken, display information, sorted, reset.
std::vector<double> lastStats()
{
    std::vector<double> times;
    if (statsMessages.isEmpty())
        return times;
    const QString figures = statsMessages.last().section(QLatin1String(": "), 1);
    for (const QString& figure : figures.split(QLatin1String(", ")))
        times.push_back(figure.toDouble());
    return times;
}

// One round: prints "figures" and the model's four stats, its CPU time, sort(1)'s wall and CPU time.
int runOnce()
{
    StorageTestEnvironment environment;
    ServiceManager::SetServiceCreator(10,
                                      [](ServiceManager& manager) -> Service*
                                      { return new ContactManager(manager.GetCommunicator()); });
    if (environment.Initialize() != CLStatusCode())
        return 1;
    Communicator& core = environment.Core();
    // The user's own contacts get sections by letter, the directory's the section '$'.
    GeneratedBackend own(QStringLiteral("contacts:local"));
    GeneratedBackend directory(QStringLiteral("ts:ldap:Bench"));
    for (int i = 0; i < CONTACTS; ++i)
        (i % (CONTACTS / LOCAL_CONTACTS) == 0 ? own : directory).addGenerated(i);
    if (core.Contacts().registerBackend(&own) != CLStatusCode() ||
        core.Contacts().registerBackend(&directory) != CLStatusCode())
        return 1;
    qInstallMessageHandler(collect);
    QTemporaryDir folder;
    const QString orders = folder.filePath(QStringLiteral("orders.txt"));
    std::vector<double> times;
    double modelCpu = 0;
    {
        AddressBookModel addressBook(core);
        // A login: the model empties itself and asks the loader for every backend.
        core.Events().DispatchEvent(CommunicatorStateChangedEvent(Communicator::COMMUNICATOR_STARTED, 0));
        // While it waits the GUI thread sleeps: its CPU time until the stats is the slot's.
        const double cpuBefore = threadCpuMs();
        QElapsedTimer bound;
        bound.start();
        while (statsMessages.isEmpty() && bound.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        modelCpu = threadCpuMs() - cpuBefore;
        times = lastStats();
        if (times.size() != 4)
        {
            std::fprintf(stderr, "no first load\n");
            return 1;
        }
        QFile file(orders);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        int written = 0;
        for (int row = 0; row < addressBook.rowCount(); ++row)
        {
            const QModelIndex index = addressBook.index(row, 0);
            if (index.data(AbstractContactsModel::SectionHeaderRole).toBool())
                continue;
            file.write(index.data(AbstractContactsModel::OrderStringRole).toString().toUtf8() + '\n');
            ++written;
        }
        if (written != CONTACTS)
        {
            std::fprintf(stderr, "%d rows of contacts\n", written);
            return 1;
        }
    }
    qInstallMessageHandler(nullptr);
    core.Contacts().unregisterBackend(&own);
    core.Contacts().unregisterBackend(&directory);

    QProcess sort;
    const double childrenBefore = childrenCpuMs();
    QElapsedTimer timer;
    timer.start();
    sort.start(QStringLiteral("sort"),
               {QStringLiteral("-o"), folder.filePath(QStringLiteral("sorted.txt")), orders});
    if (!sort.waitForFinished(120000) || sort.exitCode() != 0)
        return 1;
    const double sortWall = timer.nsecsElapsed() / 1e6;
    std::printf("figures %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", times[0], times[1], times[2], times[3],
                modelCpu, sortWall, childrenCpuMs() - childrenBefore);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("LC_ALL", "en_GB.UTF-8", 1);
    if (std::setlocale(LC_ALL, "en_GB.UTF-8") == nullptr)
    {
        std::fprintf(stderr, "en_GB.UTF-8 is missing: run scripts/install-deps.sh\n");
        return 1;
    }
    QCoreApplication application(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--once")
        return runOnce();

    // Per figure, its value in every round.
    std::vector<std::vector<double>> figures(7);
    for (int round = 0; round < ROUNDS; ++round)
    {
        QProcess once;
        once.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once")});
        if (!once.waitForFinished(300000) || once.exitCode() != 0)
        {
            std::fprintf(stderr, "round %d failed: %s\n", round, once.readAllStandardError().constData());
            return 1;
        }
        const QString line = QString::fromUtf8(once.readAllStandardOutput()).trimmed();
        const QStringList values = line.section(QLatin1Char(' '), 1).split(QLatin1Char(' '));
        if (!line.startsWith(QLatin1String("figures ")) || values.size() != 7)
            return 1;
        for (int figure = 0; figure < 7; ++figure)
            figures[figure].push_back(values[figure].toDouble());
    }
    std::printf("First load of %d contacts (%d own, %d directory), en_GB.UTF-8, %d rounds (ms)\n", CONTACTS,
                LOCAL_CONTACTS, CONTACTS - LOCAL_CONTACTS, ROUNDS);
    bench::PrintRounds("GUI thread, contactsReady to the end of the reset", 50, figures[3], 7, 1);
    bench::PrintRounds("  elapsed when the contacts were taken", 50, figures[0], 7, 1);
    bench::PrintRounds("  elapsed when the display information was made", 50, figures[1], 7, 1);
    bench::PrintRounds("  elapsed when sorted", 50, figures[2], 7, 1);
    bench::PrintRounds("  the GUI thread's CPU time", 50, figures[4], 7, 1);
    bench::PrintRounds("sort(1), LC_ALL=en_GB.UTF-8, same order strings", 50, figures[5], 7, 1);
    bench::PrintRounds("  its CPU time, user + system", 50, figures[6], 7, 1);
    std::printf("ratio (model / sort(1)), medians: wall %.2f, CPU %.2f (goal: within 2)\n",
                bench::Median(figures[3]) / bench::Median(figures[5]),
                bench::Median(figures[4]) / bench::Median(figures[6]));
    return 0;
}
