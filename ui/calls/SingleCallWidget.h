#pragma once

#include <QModelIndex>
#include <QWidget>

// The window of one call. Until the call screens come it is an empty window that takes no later
// call of its own.
class SingleCallWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SingleCallWidget(const QModelIndex& index, QWidget* parent = nullptr);

    // Offers a new call of the calls model; true when this window shows it from now on.
    bool handleNewCallIndex(const QModelIndex& index);

    QSize sizeHint() const override;

private:
    QPersistentModelIndex m_index;
};
