#include "gui/MessageBoxes.h"

#include <QMessageBox>

namespace {

MessageBoxHook& hook()
{
    static MessageBoxHook instance;
    return instance;
}

} // namespace

void SetMessageBoxHook(MessageBoxHook newHook)
{
    hook() = std::move(newHook);
}

void ShowError(QWidget* parent, const QString& text)
{
    if (hook().answer) {
        hook().answer(MessageBoxHook::Kind::Error, text);
        return;
    }
    QMessageBox::critical(parent, QStringLiteral("Ошибка"), text);
}

void ShowInfo(QWidget* parent, const QString& text)
{
    if (hook().answer) {
        hook().answer(MessageBoxHook::Kind::Info, text);
        return;
    }
    QMessageBox::information(parent, QStringLiteral("Информация"), text);
}

bool AskYesNo(QWidget* parent, const QString& text)
{
    if (hook().answer)
        return hook().answer(MessageBoxHook::Kind::Question, text);
    return QMessageBox::question(parent, QStringLiteral("Вопрос"), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}
