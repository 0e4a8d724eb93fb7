#pragma once

#include <QWizard>

class QSettings;

// The first-run wizard: the interface language, the operating company and the acceptance of its
// terms. Also the keeper of that choice in the first-run settings store.
class FirstRunWizard : public QWizard
{
    Q_OBJECT
public:
    // The revision of the bundled terms; an acceptance of an older one asks again.
    static const QString EULA_VERSION;

    explicit FirstRunWizard(QWidget* parent = nullptr);
    ~FirstRunWizard() override;

    // True when the stored acceptance is of the bundled terms' revision.
    static bool isEulaAccepted(QSettings& settings);
    // Makes the stored operating company current, in the stored language.
    static bool applySettings(QSettings& settings);
    // After acceptance: stores the choice and the accepted revision, then applies the choice.
    bool commitToSettings(QSettings& settings);

protected:
    void changeEvent(QEvent* event) override;

private:
    void loadText();

    struct Private;
    Private* d;
};
