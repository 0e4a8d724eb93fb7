#pragma once

#include <QAbstractTableModel>

// The error log as a table of three columns (time, message, action). Until the entries come from
// the core's error log it holds none; marking everything read reports no unread entry.
class ErrorLogModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ErrorLogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // `text`: the message of a newly arrived unread entry, or empty; `number`: the unread count.
    void errorLogUpdated(QString text, int number = 0);

public slots:
    void markAllAsRead();
};
