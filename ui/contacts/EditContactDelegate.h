#pragma once

#include <QItemDelegate>

// The cells of the CSV import's table: the check box as Qt draws it (without a focus frame), the texts
// aligned right, and a plain line edit for correcting a name or a number.
class EditContactDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit EditContactDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};
