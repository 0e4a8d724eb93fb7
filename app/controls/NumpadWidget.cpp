#include "NumpadWidget.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QSignalMapper>
#include <QVBoxLayout>

namespace
{

constexpr int kMaxLength = 100;
constexpr int kLongPressMilliseconds = 500;

// The keys in the grid's reading order, three a row.
const char* const kKeys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};

QKeySequence shortcutOf(const QString& key)
{
    if (key == QLatin1String("*"))
        return QKeySequence(Qt::Key_Asterisk);
    if (key == QLatin1String("#"))
        return QKeySequence(Qt::Key_NumberSign);
    if (key == QLatin1String("0"))
        return QKeySequence(Qt::Key_0);
    return QKeySequence(key);
}

} // namespace

NumpadWidget::NumpadWidget(QWidget* parent)
    : TranslatableWidget(parent), m_callText(new QLineEdit(this)),
      m_dialValidator(new QRegExpValidator(QRegExp(QStringLiteral("([\\d\\s\\-()*#+]){0,%1}").arg(kMaxLength),
                                                   Qt::CaseSensitive, QRegExp::RegExp),
                                           this)),
      m_dtmfValidator(new QRegExpValidator(
          QRegExp(QStringLiteral("([0-9*#]){0,%1}").arg(kMaxLength), Qt::CaseSensitive, QRegExp::RegExp),
          this))
{
    m_longPressTimer.setObjectName(QStringLiteral("longPressTimer"));
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(kLongPressMilliseconds);

    m_callText->setAttribute(Qt::WA_MacShowFocusRect, false);
    setFocusProxy(m_callText);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_callText, 0, Qt::AlignTop);
    auto* keys = new QGridLayout();
    layout->addLayout(keys, 1);

    auto* mapper = new QSignalMapper(this);
    QPushButton* zero = nullptr;
    int position = 0;
    for (const char* key : kKeys)
    {
        const QString text = QString::fromLatin1(key);
        auto* button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("keypadButton"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setFocusPolicy(Qt::TabFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setAttribute(Qt::WA_MacShowFocusRect, false);
        button->setShortcut(shortcutOf(text));
        keys->addWidget(button, position / 3, position % 3);
        ++position;
        mapper->setMapping(button, text);
        connect(button, &QPushButton::clicked, mapper, QOverload<>::of(&QSignalMapper::map));
        if (text == QLatin1String("0"))
            zero = button;
    }

    loadText();

    connect(m_callText, &QLineEdit::textChanged, this, &NumpadWidget::callTextChanged);
    connect(mapper, &QSignalMapper::mappedString, this, &NumpadWidget::buttonClicked);
    connect(zero, &QPushButton::pressed, this, &NumpadWidget::button0pressed);
    connect(zero, &QPushButton::released, this, &NumpadWidget::button0released);
    connect(m_callText, &QLineEdit::returnPressed, this, &NumpadWidget::validateMakeCall);
    connect(&m_longPressTimer, &QTimer::timeout, this, &NumpadWidget::insertPlusChar);
}

void NumpadWidget::clear()
{
    m_callText->clear();
}

void NumpadWidget::setDtmfMode(bool dtmfMode)
{
    m_dtmfMode = dtmfMode;
    m_callText->setEnabled(!dtmfMode);
    loadText();
}

QString NumpadWidget::dialpadText() const
{
    return normalisedNumber(m_callText->text());
}

QString NumpadWidget::normalisedNumber(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[^0-9*#+]"));
    // A digit that does not directly follow a "+".
    static const QRegularExpression dialable(QStringLiteral("(?:\\+[1-9]\\d{4})?(?<!\\+)\\d{1,14}"));
    QString number = text.trimmed();
    number.remove(separators);
    return dialable.match(number).hasMatch() ? number : QString();
}

void NumpadWidget::loadText()
{
    const QString text = m_dtmfMode ? tr("Dial number") : tr("Enter number");
    m_callText->setPlaceholderText(text);
    m_callText->setToolTip(text);
    m_callText->setAccessibleName(text);
    m_callText->setValidator(m_dtmfMode ? m_dtmfValidator : m_dialValidator);
    m_callText->setClearButtonEnabled(!m_dtmfMode);
}

void NumpadWidget::callTextChanged(QString text)
{
    emit dialpadTextChanged(normalisedNumber(text));
}

void NumpadWidget::buttonClicked(QString text)
{
    m_callText->setFocus();
    if (!m_plusInserted)
        m_callText->insert(text);
    m_plusInserted = false;
    emit keyPressed(text);
}

void NumpadWidget::button0pressed()
{
    m_longPressTimer.start();
}

void NumpadWidget::button0released()
{
    m_longPressTimer.stop();
}

void NumpadWidget::insertPlusChar()
{
    // The click that ends the long press types nothing only when the "+" went in: a field that
    // refuses it (DTMF mode, a full field) takes the "0" as for a short press.
    const QString before = m_callText->text();
    m_callText->insert(QStringLiteral("+"));
    m_plusInserted = m_callText->text() != before;
}

void NumpadWidget::validateMakeCall()
{
    if (!dialpadText().isEmpty())
        emit makeCall();
}

void NumpadWidget::paintEvent(QPaintEvent*)
{
    paintStyledBackground();
}
