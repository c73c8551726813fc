/*
 * Lets the user edit one row of a command list in a dialog. The constructor copies the row's name,
 * type and text into widgets, and Save writes them back once its checks pass, so a cancelled
 * dialog leaves the row as it was. The row is held by reference and must outlive the dialog.
 */
#include "manager/editor/frames/CommandEditor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/DialogWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/WindowPlace.h"
#include "manager/data/StagedRow.h"
#include "manager/editor/frames/FrameWidgets.h"

namespace {

// What the name column of an entry holds.
constexpr int NameLength = 50;

} // namespace

CommandEditor::CommandEditor(StagedRow& row, QWidget* parent)
    : QDialog(parent, DialogFlags)
    , m_row(row)
{
    const QString name = row.Value(QStringLiteral("name")).toString();
    setWindowTitle(name.trimmed().isEmpty() ? QStringLiteral("Новая команда")
                                            : QStringLiteral("Команда: ") + name);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_name = new QLineEdit(name, this);
    m_name->setObjectName(QStringLiteral("DBEditEh_name"));
    // The limit also cuts a longer name already in the box.
    m_name->setMaxLength(NameLength);
    form->addRow(QStringLiteral("Наименование:"), m_name);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("typecommand"));
    FillCodes(m_type, CodeTable::CommandType);
    // A null type converts to 0, so a new row without a type starts at code 1 instead. An existing
    // row keeps what it holds.
    SelectCode(m_type, row.IsNew() && row.Value(QStringLiteral("typecommand")).isNull()
                           ? 1
                           : row.Value(QStringLiteral("typecommand")).toLongLong());
    form->addRow(QStringLiteral("Тип команды:"), m_type);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Текст команды"), this));
    m_text = new QPlainTextEdit(row.Value(QStringLiteral("textcommand")).toString(), this);
    m_text->setObjectName(QStringLiteral("DBMemoTextcommand"));
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_text, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CommandEditor::Save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    FitToScreen(this, {493, 467});
}

void CommandEditor::Save()
{
    if (m_name->text().trimmed().isEmpty()) {
        // The cut comes before the line breaks are taken out, so the name can end up shorter: 50
        // characters with two line breaks leave at most 48.
        QString start = m_text->toPlainText().left(NameLength);
        start.remove(QStringLiteral("\r\n")).remove(QLatin1Char('\n'));
        m_name->setText(start.trimmed());
    }
    // Still blank when the start of the text is blank too, so there is nothing to name the entry
    // after.
    if (m_name->text().trimmed().isEmpty())
        return ShowError(this, QStringLiteral("Не заполнено наименование!"));
    if (ChosenCode(m_type) < 0)
        return ShowError(this, QStringLiteral("Не выбран тип команды!"));
    // The row is written after both checks and before accept(), so a caller that sees Accepted
    // finds it complete.
    m_row.SetValue(QStringLiteral("name"), m_name->text());
    m_row.SetValue(QStringLiteral("typecommand"), qint64(ChosenCode(m_type)));
    m_row.SetValue(QStringLiteral("textcommand"), m_text->toPlainText());
    accept();
}
