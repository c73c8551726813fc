#pragma once

#include <QString>

#include "shared/Codes.h"

class QBoxLayout;
class QComboBox;
class QPushButton;
class QGroupBox;
class QLineEdit;
class QWidget;

#include <functional>

#include <QComboBox>
#include <QStringList>

// Small pieces every page of the task editor builds with.

// An editable drop-down whose items are looked up each time it opens (servers, databases).
class FillOnOpenComboBox final : public QComboBox
{
    Q_OBJECT

public:
    explicit FillOnOpenComboBox(QWidget* parent = nullptr);
    // Gives the items; runs each time the list opens. The typed text stays.
    std::function<QStringList()> fill;
    void showPopup() override;
};

// Fills a drop-down with the codes of a table, each label with its code as data.
void FillCodes(QComboBox* box, CodeTable table);
// Chooses the item of the code; none when the code is unknown.
void SelectCode(QComboBox* box, qint64 code);
// The code of the chosen item; -1 when none is chosen.
int ChosenCode(const QComboBox* box);
// Fills `parent` with a framed box under the heading and returns the box.
QGroupBox* Heading(const QString& title, QWidget* parent);
// A password box: masked, and marked as typed once a person changes it (see PasswordTyped), so
// that a stored password nobody typed is never written back.
QLineEdit* NewPasswordBox(QWidget* parent, const QString& objectName);
// "Выбрать и заполнить" at the head of a 1C:Enterprise page, added to `layout`.
QPushButton* AddChooseBaseButton(QWidget* parent, QBoxLayout* layout);
bool PasswordTyped(const QLineEdit* box);
void SetPasswordUntyped(QLineEdit* box, const QString& text);
