/*
 * Helpers for the editor's pages: drop-downs that work by code instead of position, a list filled
 * on opening, a framed page box, and password boxes that remember whether a person edited them.
 */
#include "manager/editor/frames/FrameWidgets.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char* TypedProperty = "mstowlyTyped";

} // namespace

FillOnOpenComboBox::FillOnOpenComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
}

void FillOnOpenComboBox::showPopup()
{
    if (fill) {
        // Saved first and restored last: clear() empties the edit field, and adding items to an
        // empty box selects the first one, replacing the text.
        const QString typed = currentText();
        const QStringList items = fill();
        clear();
        addItems(items);
        setEditText(typed);
    }
    QComboBox::showPopup();
}

void FillCodes(QComboBox* box, CodeTable table)
{
    for (const CodeLabel& code : Codes(table))
        box->addItem(code.label, code.code);
}

void SelectCode(QComboBox* box, qint64 code)
{
    // An unknown code makes findData return -1, which leaves nothing chosen.
    box->setCurrentIndex(box->findData(int(code)));
}

int ChosenCode(const QComboBox* box)
{
    return box->currentIndex() < 0 ? -1 : box->currentData().toInt();
}

QGroupBox* Heading(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    // The layout is installed on the parent itself, so the parent must not have one yet.
    auto* outer = new QVBoxLayout(parent);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
    return box;
}

QLineEdit* NewPasswordBox(QWidget* parent, const QString& objectName)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(objectName);
    box->setEchoMode(QLineEdit::Password);
    // textEdited fires for a person's edits but not for setText, so loading a password does not
    // mark it.
    QObject::connect(box, &QLineEdit::textEdited, box, [box] { box->setProperty(TypedProperty, true); });
    return box;
}

QPushButton* AddChooseBaseButton(QWidget* parent, QBoxLayout* layout)
{
    auto* choose = new QPushButton(QStringLiteral("Выбрать и заполнить"), parent);
    choose->setObjectName(QStringLiteral("bt_ChoiceOfBase"));
    choose->setToolTip(QStringLiteral("Выбрать базу 1С:Предприятия и заполнить настройки"));
    auto* row = new QHBoxLayout;
    row->addWidget(choose);
    row->addStretch();
    layout->addLayout(row);
    return choose;
}

bool PasswordTyped(const QLineEdit* box)
{
    return box->property(TypedProperty).toBool();
}

void SetPasswordUntyped(QLineEdit* box, const QString& text)
{
    box->setText(text);
    box->setProperty(TypedProperty, false);
}
