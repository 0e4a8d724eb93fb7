#pragma once

#include <QWidget>

class Communicator;
class ConfigurationManager;

class QLabel;
class QVBoxLayout;

// The look of every clickable control of the settings: the pointing hand, the layout on the
// widget's own rectangle, no focus frame of its own.
void makeClickable(QWidget* widget);

// Base of the settings pages: the protocol through which the settings dialog loads, saves and
// cancels its pages and tells them when they are shown. A page counts as changed from its first
// showing on; what it writes is its own decision.
class ConfigurationPage : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigurationPage(QWidget* parent = nullptr);

    // Stores the page's settings; false keeps the dialog open.
    virtual bool savePage();
    // Fills the page from the stored settings.
    virtual void loadPage();
    // Puts back what the page changed live; false keeps the dialog open.
    virtual bool cancelPage();
    // The page became the selected one, or stopped being it.
    virtual void tabChanged(bool selected);
    // Whether the page may be shown now.
    virtual bool canShowPage();

    // The application's core and its configuration; null before the application object exists.
    static Communicator* communicator();
    static ConfigurationManager* configuration();

    void setHasChanges(bool hasChanges);
    bool hasChanges() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Whether the core is started (logged in), for the pages shown only then.
    static bool isLoggedIn();
    // The page's layout (no margins, no spacing), begun with the page's title and its
    // word-wrapped description, then a gap; the page sets their texts.
    QVBoxLayout* makeHeadedLayout();
    QLabel* title() const { return m_title; }
    QLabel* description() const { return m_description; }
    // A label of an option, as the style sheet knows them.
    static QLabel* optionLabel();

private:
    bool m_hasChanges = false;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};
