#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (a desktop's logout or shutdown), SIGINT (Ctrl+C) and SIGHUP (the terminal went away)
// as a Qt signal on the GUI thread. The handler only writes the signal's number into a pipe whose
// reading end a socket notifier watches, so no code of the program runs inside the handler.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers once, before anything else of the program runs; a signal that the
    // process was started with ignored (nohup) stays ignored. Signals that arrive before a watcher
    // exists wait in the pipe. Not in test programs: there the signals keep their usual effect.
    static void install();
    static bool isInstalled();

    // Watches the pipe; only when the handlers are installed.
    explicit TerminationSignals(QObject* parent);

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier;
};
