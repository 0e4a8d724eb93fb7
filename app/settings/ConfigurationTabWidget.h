#pragma once

#include <QList>
#include <QWidget>

class ConfigurationPage;
class QButtonGroup;
class QStackedLayout;
class QVBoxLayout;

// A column of tab buttons beside a stack of settings pages, driving the pages' load, save and
// cancel walks. A page's tab counts as changed from its first selection on.
class ConfigurationTabWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigurationTabWidget(QWidget* parent = nullptr);

    // Adds the page (the widget takes it) with its tab button; the page's index.
    int addTab(ConfigurationPage* page, const QString& label);
    // Shows and enables the buttons and pages that may be shown now, hides and disables the others.
    void canShowPages();
    void loadAllPages();
    // Saves the changed pages in order; the first refusal ends the walk with false.
    bool saveAllPages();
    // Likewise with cancelling.
    bool cancelAllPages();
    // Clicks the tab button of that index.
    void selectTab(int index);
    // Nothing when no button has that index.
    void setTabLabel(int index, const QString& text);
    int count() const;
    ConfigurationPage* page(int index) const;

public slots:
    void tabChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ConfigurationPage*> m_pages;
    QButtonGroup* m_buttons;
    QWidget* m_tabsWidget;
    QVBoxLayout* m_tabsLayout;
    QStackedLayout* m_stack;
};
