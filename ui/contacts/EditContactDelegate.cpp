#include "EditContactDelegate.h"

#include "ContactSelectionModel.h"

#include <QLineEdit>

EditContactDelegate::EditContactDelegate(QObject* parent) : QItemDelegate(parent) {}

void EditContactDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    if (index.column() == ContactSelectionModel::COLUMN_CHECK)
    {
        // The check box alone: no focus frame around the empty text beside it.
        QStyleOptionViewItem plain(option);
        plain.state &= ~QStyle::State_HasFocus;
        QItemDelegate::paint(painter, plain, index);
        return;
    }
    QStyleOptionViewItem aligned(option);
    aligned.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    QItemDelegate::paint(painter, aligned, index);
}

QWidget* EditContactDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    if (index.isValid())
        editor->setText(index.data(Qt::DisplayRole).toString());
    return editor;
}

void EditContactDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(index.data(Qt::DisplayRole).toString());
}

void EditContactDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        model->setData(index, line->text(), Qt::EditRole);
}

void EditContactDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
