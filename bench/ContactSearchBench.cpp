// Search as you type over 100,000 contacts: per keystroke, the longest unbroken stretch of the GUI
// thread (the search call, the reset, every slice of inserted rows through the sorted filter, the
// list's layout and painting) until the answer is wholly shown, for 200 surnames and number
// fragments typed a character at a time and cleared again. Over the user's own contacts (the real
// store) and over a directory cache of the same size (downloaded from a local slapd), each logged
// in as "kiosk". The peer, in the same run: QSortFilterProxyModel::setFilterFixedString over the
// same names and numbers in a QStandardItemModel under a QListView with uniform item sizes.
#include "BenchRig.h"
#include "CLContactDetails.h"
#include "ContactAsyncRequest.h"
#include "ContactListFilter.h"
#include "ContactOperations.h"
#include "ContactTestData.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"
#include "DemoLoginRig.h"
#include "OperatorFile.h"
#include "PeerFiles.h"
#include "ProgramLook.h"
#include "SlapdServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace ContactTestData;

namespace
{

constexpr int CONTACTS = 100000;
constexpr int SURNAMES_TYPED = 160;
constexpr int FRAGMENTS_TYPED = 40;

// Times every event the application delivers at the top level: the GUI thread's unbroken stretches.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0)
        {
            ++m_depth;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        ++m_depth;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        longest = std::max(longest, clock.nsecsElapsed());
        --m_depth;
        ++delivered;
        return handled;
    }

    qint64 longest = 0;
    qint64 delivered = 0;

private:
    int m_depth = 0;
};

TimedApplication* timed()
{
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

QString FirstName(int i)
{
    static const char* const starts[] = {"An", "Be", "Ca", "Da", "El", "Fi", "Gi", "Ha", "Io", "Ja"};
    static const char* const ends[] = {"na", "ra", "to",  "lo", "mi", "ne", "ko", "sa", "ri", "vo",
                                       "da", "li", "bel", "ta", "ry", "nn", "ma", "ni", "za", "el"};
    return QString::fromLatin1(starts[i % 10]) + QString::fromLatin1(ends[(i / 10) % 20]);
}

QString Surname(int i)
{
    static const char* const starts[] = {"Ab",  "Bar", "Cor", "Dal", "Ed",  "Fen", "Gar", "Hol",  "Ing",
                                         "Jor", "Kel", "Lam", "Mor", "Nor", "Ost", "Par", "Quin", "Ros",
                                         "Sal", "Tor", "Ul",  "Var", "Wes", "Yor", "Zan"};
    static const char* const ends[] = {"ton",  "ley",  "son",  "berg",  "man",   "field", "ford",
                                       "wick", "mont", "well", "by",    "stead", "worth", "hurst",
                                       "ham",  "dale", "more", "ridge", "shaw",  "croft"};
    return QString::fromLatin1(starts[i % 25]) + QString::fromLatin1(ends[(i / 25) % 20]);
}

// Contact i: one of 200 first names and 500 surnames, every pair once, and a number of its own.
QString NumberOf(int i)
{
    return QStringLiteral("+44 20 7946 %1").arg(i, 6, 10, QLatin1Char('0'));
}

// How many of the texts are typed: all unless the command line asks for an evenly spread sample.
int textsTyped = SURNAMES_TYPED + FRAGMENTS_TYPED;

// What the user types: surnames and fragments of numbers, each a character at a time.
std::vector<QString> TypedTexts()
{
    std::vector<QString> texts;
    for (int i = 0; i < SURNAMES_TYPED; ++i)
        texts.push_back(Surname((i * 37) % 500));
    for (int i = 0; i < FRAGMENTS_TYPED; ++i)
        texts.push_back(QStringLiteral("%1").arg((i * 7919) % CONTACTS, 6, 10, QLatin1Char('0')).mid(1, 4));
    std::vector<QString> sample;
    for (int i = 0; i < textsTyped; ++i)
        sample.push_back(texts[i * texts.size() / textsTyped]);
    return sample;
}

// Delivers events until the GUI thread has had nothing to do for a few turns and `idle` holds.
void Settle(const std::function<bool()>& idle)
{
    int quiet = 0;
    QElapsedTimer bound;
    bound.start();
    while (quiet < 3 && bound.elapsed() < 600000)
    {
        const qint64 before = timed()->delivered;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        quiet = timed()->delivered == before && idle() ? quiet + 1 : 0;
        if (quiet == 0 && timed()->delivered == before)
            QThread::msleep(1);
    }
}

// One keystroke: the action, then everything it causes; the longest stretch in milliseconds.
double Keystroke(const std::function<void()>& action, const std::function<bool()>& idle)
{
    Settle(idle);
    timed()->longest = 0;
    QElapsedTimer clock;
    clock.start();
    action();
    const qint64 call = clock.nsecsElapsed();
    Settle(idle);
    return std::max(call, timed()->longest) / 1e6;
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[at];
}

void Report(const char* what, const std::vector<double>& values)
{
    const bench::Spread spread = bench::SpreadOf(values);
    std::printf("%-34s keystrokes %5zu  median %7.2f  p90 %7.2f  p99 %7.2f  max %7.2f ms\n", what,
                spread.count, spread.median, Percentile(values, 0.90), Percentile(values, 0.99), spread.max);
}

// Every text typed a character at a time, then cleared: the longest stretch of each keystroke.
std::vector<double> TypeEveryText(const std::function<void(const QString&)>& setText,
                                  const std::function<bool()>& idle)
{
    std::vector<double> stretches;
    for (const QString& text : TypedTexts())
    {
        for (int length = 1; length <= text.size(); ++length)
            stretches.push_back(Keystroke([&] { setText(text.left(length)); }, idle));
        stretches.push_back(Keystroke([&] { setText(QString()); }, idle));
    }
    return stretches;
}

// Types every text into the search model (under the tab's sorted filter and list), then clears it.
std::vector<double> TypeIntoSearch(Communicator& core)
{
    ContactsSearchModel model(core);
    model.setAlwaysFindNumbers(true);
    ContactListFilter filter;
    filter.setSourceModel(&model);
    filter.setSortRole(AbstractContactsModel::OrderStringRole);
    filter.setDynamicSortFilter(true);
    filter.setSortLocaleAware(true);
    filter.sort(0, Qt::AscendingOrder);
    ContactsListView view;
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setModel(&filter);
    view.resize(360, 480);
    view.show();
    const auto* slices = model.findChild<QTimer*>(QStringLiteral("appendTimer"));
    const auto idle = [slices]
    { return QThreadPool::globalInstance()->activeThreadCount() == 0 && !slices->isActive(); };
    return TypeEveryText([&](const QString& text) { model.search(text); }, idle);
}

std::vector<double> TypeIntoPeer()
{
    QStandardItemModel items;
    for (int i = 0; i < CONTACTS; ++i)
        items.appendRow(new QStandardItem(FirstName(i % 200) + QLatin1Char(' ') + Surname((i / 200) % 500) +
                                          QLatin1Char(' ') + NumberOf(i)));
    QSortFilterProxyModel proxy;
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setSourceModel(&items);
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&proxy);
    view.resize(360, 480);
    view.show();
    return TypeEveryText([&](const QString& text) { proxy.setFilterFixedString(text); }, [] { return true; });
}

CLContact ContactOf(int i)
{
    return OwnContact(FirstName(i % 200), Surname((i / 200) % 500), NumberOf(i));
}

bool WriteDirectory(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out << QString::fromStdString(Ldif({}));
    for (int i = 0; i < CONTACTS; ++i)
        out << QStringLiteral(
                   "dn: uid=p%1,ou=people,dc=example,dc=test\nobjectClass: inetOrgPerson\nuid: p%1\n"
                   "cn: %2 %3\ngivenName: %2\nsn: %3\nmobile: %4\nmodifyTimestamp: 20200101000000Z\n\n")
                   .arg(i)
                   .arg(FirstName(i % 200), Surname((i / 200) % 500), NumberOf(i));
    return true;
}

// The user's own 100,000 contacts in the real store.
bool FillOwnContacts(Communicator& core)
{
    QList<CLContact> contacts;
    for (int i = 0; i < CONTACTS; ++i)
        contacts.append(ContactOf(i));
    SaveContactsHelper batch(contacts);
    return core.Contacts().saveContacts(batch) == CLStatusCode();
}

// Waits for the directory's cache to hold every entry.
bool WaitForDirectory(Communicator& core)
{
    QElapsedTimer bound;
    bound.start();
    while (bound.elapsed() < 900000)
    {
        QList<CLContact> contacts;
        core.Contacts().listContacts(contacts, QStringLiteral("ts:ldap:Corporate"));
        if (contacts.size() == CONTACTS)
            return true;
        RunEventsFor(2000);
    }
    return false;
}

int Run(bool directory)
{
    DemoLoginRig demo;
    SlapdServer slapd;
    int ldapPort = 0;
    if (directory)
    {
        SlapdServer::Options ldap;
        ldap.ldifPath = demo.environment.MakeDirectory("ldif") + "/people.ldif";
        if (!WriteDirectory(ldap.ldifPath) || !slapd.Start(ldap, demo.environment.MakeDirectory("slapd")))
        {
            std::fprintf(stderr, "slapd: %s\n", slapd.LogText().c_str());
            return 1;
        }
        ldapPort = slapd.LdapPort();
    }
    const auto file = OperatorFile::FromXml(demo.environment.MakeDirectory("operator"),
                                            OperatorXml("KV-UK", ldapPort, !directory));
    if (!file || !demo.Run("KV-UK", *file) || !demo.LogIn("kiosk", "secret"))
        return 1;
    Communicator& core = *demo.communicator;
    QElapsedTimer filling;
    filling.start();
    if (!(directory ? WaitForDirectory(core) : FillOwnContacts(core)))
    {
        std::fprintf(stderr, "the contacts did not arrive\n");
        return 1;
    }
    std::printf("%s: %d contacts in %.1f s\n", directory ? "directory cache" : "own contacts", CONTACTS,
                filling.elapsed() / 1000.0);
    std::fflush(stdout);
    const std::vector<double> ours = TypeIntoSearch(core);
    const std::vector<double> peer = TypeIntoPeer();
    Report(directory ? "search model, directory cache" : "search model, own contacts", ours);
    Report("peer, setFilterFixedString", peer);
    std::printf("p99 ratio (search model / peer): %.2f\n\n", Percentile(ours, 0.99) / Percentile(peer, 0.99));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    const bool collation = UseLocale("en_GB.UTF-8");
    TimedApplication app(argc, argv);
    Q_INIT_RESOURCE(brevon);
    if (!collation)
    {
        std::fprintf(stderr, "en_GB.UTF-8 is missing: run scripts/install-deps.sh\n");
        return 1;
    }
    TempEnvironment look;
    if (ApplyProgramLook(QString::fromStdString(look.MakeDirectory("pictures"))).isEmpty())
        return 1;
    // [own|directory [number of texts, 1 to 200]]
    const QString which = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (argc > 2)
        textsTyped = std::clamp(QString::fromLatin1(argv[2]).toInt(), 1, textsTyped);
    int status = 0;
    if (which.isEmpty() || which == QLatin1String("own"))
        status |= Run(false);
    if (which.isEmpty() || which == QLatin1String("directory"))
        status |= Run(true);
    return status;
}
