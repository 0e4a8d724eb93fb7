// Events per second from 4 producer threads to one subscriber on the GUI thread: through the
// core's event bus (EventDispatcher::SendEvent, the Qt bridge installed as main listener, and
// EventDispatcher::DispatchEvent on the GUI thread), against plain QEvents posted with
// QCoreApplication::postEvent to a QObject on the GUI thread. Both run through a real
// QCoreApplication event loop; a run is timed from the start of the producers to the delivery of
// the last event. Prints the median of several interleaved runs of each and their ratio.
#include "CommunicatorEvent.h"
#include "CommunicatorEventType.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "QtCommunicatorEventListener.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace
{

constexpr int producerCount = 4;
constexpr int eventsPerProducer = 250000;
constexpr int totalEvents = producerCount * eventsPerProducer;
constexpr int runCount = 5;
// A run that has not delivered every event by then is reported as failed.
constexpr int watchdogMilliseconds = 120000;

using Clock = std::chrono::steady_clock;

const unsigned char benchTypeId[16] = {0x5b, 0x0e, 0x7a, 0x21, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x15};
const CommunicatorEventType benchType(benchTypeId);

// The bus's subscriber: counts the events dispatched to it on the GUI thread and stops the loop
// with the last one.
class CountingListener : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        m_idSum += event.GetEventId();
        if (++m_received == totalEvents)
        {
            m_finished = Clock::now();
            QCoreApplication::quit();
        }
    }
    int Received() const { return m_received; }
    Clock::time_point Finished() const { return m_finished; }

private:
    int m_received = 0;
    unsigned long long m_idSum = 0;
    Clock::time_point m_finished;
};

// The anchor's receiver: counts the plain QEvents of its type and stops the loop with the last.
class CountingObject : public QObject
{
public:
    explicit CountingObject(QEvent::Type type) : m_type(type) {}
    int Received() const { return m_received; }
    Clock::time_point Finished() const { return m_finished; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != m_type)
            return QObject::event(event);
        if (++m_received == totalEvents)
        {
            m_finished = Clock::now();
            QCoreApplication::quit();
        }
        return true;
    }

private:
    QEvent::Type m_type;
    int m_received = 0;
    Clock::time_point m_finished;
};

// Starts the producers, runs the GUI thread's event loop until the receiver has everything (or
// the watchdog fires), joins the producers. Answers the elapsed seconds, or a negative value when
// events were lost.
double RunLoop(const std::function<void(int)>& produce, const std::function<int()>& received,
               const std::function<Clock::time_point()>& finished)
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::quit(); });
    watchdog.start(watchdogMilliseconds);

    const Clock::time_point started = Clock::now();
    std::vector<std::thread> producers;
    for (int t = 0; t < producerCount; ++t)
        producers.emplace_back(produce, t);
    QCoreApplication::exec();
    for (std::thread& producer : producers)
        producer.join();
    watchdog.stop();

    if (received() != totalEvents)
        return -1.0;
    return std::chrono::duration<double>(finished() - started).count();
}

double RunEventBus()
{
    EventDispatcher dispatcher;
    CountingListener listener;
    dispatcher.ConnectEvent(&listener, benchType);
    auto* bridge = new QtCommunicatorEventListener(dispatcher);
    dispatcher.SetMainListener(bridge);

    const double seconds = RunLoop(
        [&dispatcher](int t)
        {
            for (int i = 0; i < eventsPerProducer; ++i)
            {
                CommunicatorEvent event(benchType);
                event.SetEventId(static_cast<unsigned int>(t * eventsPerProducer + i));
                dispatcher.SendEvent(event);
            }
        },
        [&listener] { return listener.Received(); }, [&listener] { return listener.Finished(); });

    dispatcher.SetMainListener(nullptr);
    delete bridge;
    return seconds;
}

double RunPlainQEvents(QEvent::Type type)
{
    CountingObject receiver(type);
    return RunLoop(
        [&receiver, type](int)
        {
            for (int i = 0; i < eventsPerProducer; ++i)
                QCoreApplication::postEvent(&receiver, new QEvent(type));
        },
        [&receiver] { return receiver.Received(); }, [&receiver] { return receiver.Finished(); });
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const auto plainType = static_cast<QEvent::Type>(QEvent::registerEventType());

    // One untimed round of each, so that both start with warm allocators and caches.
    if (RunEventBus() < 0 || RunPlainQEvents(plainType) < 0)
    {
        std::fprintf(stderr, "warm-up lost events\n");
        return 1;
    }

    std::vector<double> busRates;
    std::vector<double> plainRates;
    for (int run = 0; run < runCount; ++run)
    {
        const double busSeconds = RunEventBus();
        const double plainSeconds = RunPlainQEvents(plainType);
        if (busSeconds <= 0 || plainSeconds <= 0)
        {
            std::fprintf(stderr, "run %d lost events\n", run + 1);
            return 1;
        }
        busRates.push_back(totalEvents / busSeconds);
        plainRates.push_back(totalEvents / plainSeconds);
        std::printf("run %d: event bus %.0f events/s, plain QEvent %.0f events/s\n", run + 1, busRates.back(),
                    plainRates.back());
    }

    const double bus = Median(busRates);
    const double plain = Median(plainRates);
    std::printf("\n%d producers x %d events to one GUI-thread receiver, median of %d runs:\n", producerCount,
                eventsPerProducer, runCount);
    std::printf("  event bus (SendEvent -> Qt bridge -> DispatchEvent): %12.0f events/s\n", bus);
    std::printf("  plain QEvent (postEvent -> QObject::event):          %12.0f events/s\n", plain);
    std::printf("  ratio event bus / plain QEvent: %.2f\n", bus / plain);
    return 0;
}
