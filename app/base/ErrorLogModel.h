#pragma once

#include <QAbstractTableModel>

class Communicator;
class ErrorLogModelImpl;

// The error log as the user sees it: the failures the core announced since the last login began,
// newest first, in three columns (date and time, message, read state), with the unread count.
class ErrorLogModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ErrorLogModel(Communicator& communicator, QObject* parent = nullptr);
    ~ErrorLogModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The status cell of an unread row has no flags: the style sheet paints it as disabled.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // `text`: the message of a newly arrived unread entry, or empty after a reset or once
    // everything was marked read; `number`: the unread count.
    void errorLogUpdated(QString text = QString(), int number = 0);

public slots:
    // Asks the core to mark every entry read; the rows follow when the core confirms it.
    void markAllAsRead();

private:
    friend class ErrorLogModelImpl;
    ErrorLogModelImpl* d;
};
