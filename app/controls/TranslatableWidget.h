#pragma once

#include <QDialog>
#include <QWidget>

// Paints the widget's own style-sheet background (a plain QWidget subclass draws none itself), for
// the paintEvent of a widget that the style sheets give a background.
void paintStyleSheetBackground(QWidget* widget);

// Base of the screens: a language change re-applies their style and texts.
class TranslatableWidget : public QWidget
{
public:
    explicit TranslatableWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Sets every visible text through the translation system, the class name as context.
    virtual void loadText() = 0;
    virtual void loadStylesheet();

protected:
    void changeEvent(QEvent* event) override;
    // Paints the widget's own style-sheet background; for the paintEvent of a screen that the
    // style sheets give a background.
    void paintStyledBackground();
};

// Base of the dialogs, likewise.
class TranslatableDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TranslatableDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    virtual void loadText() = 0;
    virtual void loadStylesheet();

protected:
    void changeEvent(QEvent* event) override;
};
