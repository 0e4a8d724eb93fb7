#include "ErrorLogModel.h"

#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "CommunicatorStatusCategory.h"
#include "ErrorLogController.h"
#include "ErrorLogEntry.h"
#include "ErrorLogEvents.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "EventListener.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QVector>

namespace
{

enum Column
{
    COLUMN_TIME = 0,
    COLUMN_TEXT = 1,
    COLUMN_STATUS = 2,
    COLUMN_COUNT = 3,
};

struct ActionText
{
    ErrorLogEntry::PerformedAction action;
    const char* text;
    // Whether a failure of the action may name its SIP answer.
    bool sipSubText;
};

const ActionText actionTexts[] = {
    {ErrorLogEntry::ACTION_MAKE_CALL, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to start call"), true},
    {ErrorLogEntry::ACTION_ANSWER_CALL, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to answer call"), true},
    {ErrorLogEntry::ACTION_HANGUP_CALL, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to hang up the call"),
     false},
    {ErrorLogEntry::ACTION_HOLD_CALL, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to hold call"), false},
    {ErrorLogEntry::ACTION_RESUME_CALL, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to resume call"), false},
    {ErrorLogEntry::ACTION_BLIND_TRANSFER, QT_TRANSLATE_NOOP("ErrorLogModel", "Blind call transfer failed"),
     true},
    {ErrorLogEntry::ACTION_ASSISTED_TRANSFER,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Assisted call transfer failed"), true},
    {ErrorLogEntry::ACTION_PARK_CALL, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to park call"), false},
    {ErrorLogEntry::ACTION_START_CONFERENCE, QT_TRANSLATE_NOOP("ErrorLogModel", "Start Conference failed"),
     false},
    {ErrorLogEntry::ACTION_REMOVE_FROM_CONFERENCE,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Remove from Conference failed"), false},
    {ErrorLogEntry::ACTION_START_CALL_REPORT,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to start monitoring call"), false},
    {ErrorLogEntry::ACTION_STOP_CALL_REPORT,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to stop monitoring call"), false},
    {ErrorLogEntry::ACTION_SEND_CALL_REPORT, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to send call report"),
     false},
    {ErrorLogEntry::ACTION_ACTIVATE_QUEUE_MONITORING,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to activate queue monitoring"), true},
    {ErrorLogEntry::ACTION_DEACTIVATE_QUEUE_MONITORING,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to deactivate queue monitoring"), true},
    {ErrorLogEntry::ACTION_SET_SPEAKER, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set current speaker"),
     false},
    {ErrorLogEntry::ACTION_GET_SPEAKER, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get current speaker"),
     false},
    {ErrorLogEntry::ACTION_LIST_SPEAKERS,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get list of available speakers"), false},
    {ErrorLogEntry::ACTION_SET_SPEAKER_VOLUME,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set speaker volume"), false},
    {ErrorLogEntry::ACTION_GET_SPEAKER_VOLUME,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get speaker volume"), false},
    {ErrorLogEntry::ACTION_MUTE_SPEAKERS, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set speaker mute"),
     false},
    {ErrorLogEntry::ACTION_UNMUTE_SPEAKERS, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set speaker mute"),
     false},
    {ErrorLogEntry::ACTION_START_SPEAKER_TEST,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to toggle state of speakers test"), false},
    {ErrorLogEntry::ACTION_STOP_SPEAKER_TEST,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to toggle state of speakers test"), false},
    {ErrorLogEntry::ACTION_SET_MICROPHONE,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set current microphone"), false},
    {ErrorLogEntry::ACTION_GET_MICROPHONE,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get current microphone"), false},
    {ErrorLogEntry::ACTION_LIST_MICROPHONES,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get list of available microphones"), false},
    {ErrorLogEntry::ACTION_SET_MICROPHONE_VOLUME,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set microphone volume"), false},
    {ErrorLogEntry::ACTION_GET_MICROPHONE_VOLUME,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get microphone volume"), false},
    {ErrorLogEntry::ACTION_MUTE_MICROPHONE,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set microphone mute"), false},
    {ErrorLogEntry::ACTION_UNMUTE_MICROPHONE,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set microphone mute"), false},
    {ErrorLogEntry::ACTION_START_AUDIO_LOOPBACK,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to change audio devices loopback state"), false},
    {ErrorLogEntry::ACTION_STOP_AUDIO_LOOPBACK,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to change audio devices loopback state"), false},
    {ErrorLogEntry::ACTION_ENABLE_HEADSET,
     QT_TRANSLATE_NOOP("ErrorLogModel",
                       "Failed to enable headset device. Check if Microsoft Lync or Plantronics "
                       "Spokes are running"),
     false},
    {ErrorLogEntry::ACTION_IMPORT_CSV_CONTACTS,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Imported contacts from a CSV file"), false},
    {ErrorLogEntry::ACTION_DELETE_ALL_HISTORY,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to delete all history"), false},
    {ErrorLogEntry::ACTION_CALL_FEATURES,
     QT_TRANSLATE_NOOP("ErrorLogModel", "Could not change or fetch DND/CFW features"), false},
};

const char* const unknownError = QT_TRANSLATE_NOOP("ErrorLogModel", "Unknown error");

struct SipText
{
    long long code;
    const char* text;
};

const SipText sipTexts[] = {
    {403, QT_TRANSLATE_NOOP("ErrorLogModel", "forbidden")},
    {404, QT_TRANSLATE_NOOP("ErrorLogModel", "not found")},
    {408, QT_TRANSLATE_NOOP("ErrorLogModel", "operation timed out")},
    {480, QT_TRANSLATE_NOOP("ErrorLogModel", "callee currently unavailable")},
    {486, QT_TRANSLATE_NOOP("ErrorLogModel", "callee is busy")},
    {487, QT_TRANSLATE_NOOP("ErrorLogModel", "operation timed out")},
    {503, QT_TRANSLATE_NOOP("ErrorLogModel", "service unavailable")},
    {606, QT_TRANSLATE_NOOP("ErrorLogModel", "not enough bandwidth")},
};

QString translated(const char* text)
{
    return QCoreApplication::translate("ErrorLogModel", text);
}

// The user message of a directory failure's status code.
QString directoryStatusText(long long code)
{
    return ErrorLogController::statusCodeDescription(
        zel::makeCLStatusCode(static_cast<zel::CommunicatorStatusCode_e>(code)), nullptr);
}

// The translated base text of the action and, for the actions that may carry one and a code of a
// SIP answer, the translated sub-text.
QString performedActionText(ErrorLogEntry::PerformedAction action, long long code, QString* subText)
{
    if (action == ErrorLogEntry::ACTION_ACCESS_DIRECTORY)
        return directoryStatusText(code);
    for (const ActionText& entry : actionTexts)
    {
        if (entry.action != action)
            continue;
        if (entry.sipSubText && code >= 100 && subText != nullptr)
        {
            *subText = ErrorLogModel::tr("error %1").arg(code);
            for (const SipText& sip : sipTexts)
                if (sip.code == code)
                    *subText = translated(sip.text);
        }
        return translated(entry.text);
    }
    return translated(unknownError);
}

} // namespace

// The rows, the unread count and the subscriptions to the core's events, which reach it on the
// GUI thread through the event bridge.
class ErrorLogModelImpl : public EventListener
{
public:
    struct Row
    {
        ErrorLogEntry entry;
        QDateTime localTime;
    };

    explicit ErrorLogModelImpl(Communicator& communicator);
    ~ErrorLogModelImpl() override;

    void init(ErrorLogModel* model) { q = model; }
    void OnEvent(const CommunicatorEvent& event) override;
    void onCommunicatorStateChangedEvent(const CommunicatorEvent& event);
    void onAddErrorLogEntryEvent(const CommunicatorEvent& event);
    void onUpdateErrorLogEntriesEvent(const CommunicatorEvent& event);
    void resetModel();
    QString rowText(int row, int column) const;
    // Whether the index is a cell of this table.
    bool holds(const QModelIndex& index) const
    {
        return index.isValid() && index.model() == q && !index.parent().isValid() &&
               index.row() < rows.size() && index.column() < COLUMN_COUNT;
    }
    static QString textForDateTime(const QDateTime& time);
    static QString textForStatus(const ErrorLogEntry& entry);

    Communicator& communicator;
    QVector<Row> rows;
    int unreadCount = 0;
    ErrorLogModel* q = nullptr;
};

ErrorLogModelImpl::ErrorLogModelImpl(Communicator& communicator) : communicator(communicator)
{
    EventDispatcher& events = communicator.Events();
    events.ConnectEvent(this, CommunicatorStateChangedEvent::EventType);
    events.ConnectEvent(this, AddErrorLogEntryEvent::EventType);
    events.ConnectEvent(this, UpdateErrorLogEntriesEvent::EventType);
}

ErrorLogModelImpl::~ErrorLogModelImpl()
{
    EventDispatcher& events = communicator.Events();
    events.DisconnectEvent(this, UpdateErrorLogEntriesEvent::EventType);
    events.DisconnectEvent(this, AddErrorLogEntryEvent::EventType);
    events.DisconnectEvent(this, CommunicatorStateChangedEvent::EventType);
}

void ErrorLogModelImpl::OnEvent(const CommunicatorEvent& event)
{
    const CommunicatorEventType& type = event.GetType();
    if (type == CommunicatorStateChangedEvent::EventType)
        onCommunicatorStateChangedEvent(event);
    else if (type == AddErrorLogEntryEvent::EventType)
        onAddErrorLogEntryEvent(event);
    else if (type == UpdateErrorLogEntriesEvent::EventType)
        onUpdateErrorLogEntriesEvent(event);
}

void ErrorLogModelImpl::onCommunicatorStateChangedEvent(const CommunicatorEvent& event)
{
    if (CommunicatorStateChangedEvent::GetState(event) == Communicator::COMMUNICATOR_STARTING)
        resetModel();
}

void ErrorLogModelImpl::onAddErrorLogEntryEvent(const CommunicatorEvent& event)
{
    q->beginInsertRows(QModelIndex(), 0, 0);
    Row row{AddErrorLogEntryEvent::GetErrorEntry(event), QDateTime()};
    row.localTime = row.entry.GetTime().ToQDateTime();
    rows.prepend(row);
    q->endInsertRows();

    // Information arrives already read and raises no notification.
    if (row.entry.IsRead())
        return;
    const QString text = rowText(0, COLUMN_TEXT);
    if (row.entry.GetCode() != 0)
        ++unreadCount;
    emit q->errorLogUpdated(text, unreadCount);
}

void ErrorLogModelImpl::onUpdateErrorLogEntriesEvent(const CommunicatorEvent& event)
{
    if (!ErrorLogEvent::IsSuccess(event) || rows.isEmpty())
        return;
    for (Row& row : rows)
    {
        const ErrorLogEntry& entry = row.entry;
        row.entry = ErrorLogEntry(entry.GetDescription(), entry.GetTime(), entry.GetPerformedAction(),
                                  entry.GetCode(), true);
    }
    emit q->dataChanged(q->index(0, COLUMN_STATUS), q->index(rows.size() - 1, COLUMN_STATUS));
    unreadCount = 0;
    emit q->errorLogUpdated(QString(), 0);
}

void ErrorLogModelImpl::resetModel()
{
    q->beginResetModel();
    rows.clear();
    q->endResetModel();
    unreadCount = 0;
    emit q->errorLogUpdated(QString(), 0);
}

QString ErrorLogModelImpl::rowText(int row, int column) const
{
    const Row& shown = rows.at(row);
    const ErrorLogEntry& entry = shown.entry;
    switch (column)
    {
    case COLUMN_TIME:
        return textForDateTime(shown.localTime);
    case COLUMN_TEXT:
    {
        const QString description = entry.GetDescription().ToQStringExact();
        const ErrorLogEntry::PerformedAction action = entry.GetPerformedAction();
        if (action == ErrorLogEntry::ACTION_ACCESS_DIRECTORY && !description.isEmpty())
            return directoryStatusText(entry.GetCode()) + QStringLiteral(" (%1)").arg(description);
        if (action == ErrorLogEntry::ACTION_IMPORT_CSV_CONTACTS && !description.isEmpty())
        {
            const int imported = description.section(QLatin1Char(','), 0, 0).toInt();
            return ErrorLogModel::tr("Imported %n contacts from a CSV file", nullptr, imported);
        }
        QString subText;
        const QString text = performedActionText(action, entry.GetCode(), &subText);
        return subText.isEmpty() ? text : text + QStringLiteral(": ") + subText;
    }
    case COLUMN_STATUS:
        return textForStatus(entry);
    default:
        return QString();
    }
}

QString ErrorLogModelImpl::textForDateTime(const QDateTime& time)
{
    const qint64 days = time.date().daysTo(QDate::currentDate());
    QString day;
    if (days <= 0)
        day = ErrorLogModel::tr("Today");
    else if (days == 1)
        day = ErrorLogModel::tr("Yesterday");
    else
        day = ErrorLogModel::tr("%1 days ago").arg(days);
    return day + QStringLiteral(" / ") + time.toString(QStringLiteral("HH:mm:ss"));
}

QString ErrorLogModelImpl::textForStatus(const ErrorLogEntry& entry)
{
    if (entry.GetPerformedAction() == ErrorLogEntry::ACTION_IMPORT_CSV_CONTACTS)
        return entry.GetDescription().IsEmpty() ? ErrorLogModel::tr("Reverted") : ErrorLogModel::tr("Undo");
    return entry.IsRead() ? ErrorLogModel::tr("Seen") : ErrorLogModel::tr("New");
}

ErrorLogModel::ErrorLogModel(Communicator& communicator, QObject* parent)
    : QAbstractTableModel(parent), d(new ErrorLogModelImpl(communicator))
{
    d->init(this);
}

ErrorLogModel::~ErrorLogModel()
{
    delete d;
}

int ErrorLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : d->rows.size();
}

int ErrorLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant ErrorLogModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !d->holds(index))
        return QVariant();
    return d->rowText(index.row(), index.column());
}

QVariant ErrorLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal)
    {
        if (role == Qt::TextAlignmentRole)
            return static_cast<int>(Qt::AlignLeft);
        if (role == Qt::DisplayRole)
        {
            if (section == COLUMN_TEXT)
                return tr("Text");
            if (section == COLUMN_STATUS)
                return tr("Status");
            return tr("Date and Time");
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ErrorLogModel::flags(const QModelIndex& index) const
{
    if (!d->holds(index))
        return Qt::NoItemFlags;
    if (index.column() == COLUMN_STATUS && !d->rows.at(index.row()).entry.IsRead())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

void ErrorLogModel::markAllAsRead()
{
    ErrorLogManager* errors = d->communicator.ErrorLog();
    if (errors == nullptr || !errors->markErrorLogEntriesAsRead())
        qWarning("Failed to mark all messages as read");
}
