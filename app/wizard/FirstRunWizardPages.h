#pragma once

#include <QWizardPage>

class QCheckBox;
class QComboBox;
class QLabel;
class QTextEdit;

// Base of the wizard's pages: a language change re-applies their texts.
class TranslatableWizardPage : public QWizardPage
{
public:
    explicit TranslatableWizardPage(QWidget* parent = nullptr);

    virtual void retranslateUi() = 0;

protected:
    void changeEvent(QEvent* event) override;
};

// The first page: the interface language and the operating company. Registers the fields
// "operatorId" and "languageCode".
class IntroPage : public TranslatableWizardPage
{
    Q_OBJECT
    Q_PROPERTY(int activeOperator READ activeOperator NOTIFY activeOperatorChanged)
    Q_PROPERTY(QString activeLanguage READ activeLanguage NOTIFY activeLanguageChanged)
public:
    explicit IntroPage(QWidget* parent = nullptr);

    // The selected company's id, -1 without one.
    int activeOperator() const;
    QString activeLanguage() const;

    void initializePage() override;
    // Going back keeps the choices.
    void cleanupPage() override;
    bool isComplete() const override;
    void retranslateUi() override;

signals:
    void activeOperatorChanged(int opcoId);
    void activeLanguageChanged(QString language);

private slots:
    void currentLanguageChanged(int index);
    void currentOperatorChanged(int index);

private:
    QLabel* m_languageLabel;
    QComboBox* m_languages;
    QLabel* m_operatorLabel;
    QComboBox* m_operators;
    QLabel* m_warning;
};

// The second page: the chosen company's terms and their acceptance.
class EulaPage : public TranslatableWizardPage
{
    Q_OBJECT
public:
    explicit EulaPage(QWidget* parent = nullptr);

    void initializePage() override;
    bool isComplete() const override;
    void retranslateUi() override;

private slots:
    void checkboxStateChanged(int state);

private:
    QTextEdit* m_text;
    QCheckBox* m_accept;
};
