/*
 * Shows the three kinds of box through one helper, unless a hook is set: its function then gets
 * the kind and the text, and no window opens. The hook is one for the whole program, a static made
 * on first use that starts out empty.
 */
#include "gui/MessageBoxes.h"

#include <QMessageBox>

#include "gui/DialogWindow.h"

namespace {

MessageBoxHook& hook()
{
    static MessageBoxHook instance;
    return instance;
}

int showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault)
{
    QMessageBox box(icon, title, text, buttons, parent, DialogFlags);
    box.setDefaultButton(byDefault);
    return box.exec();
}

} // namespace

void SetMessageBoxHook(MessageBoxHook newHook)
{
    hook() = std::move(newHook);
}

void ShowError(QWidget* parent, const QString& text)
{
    // Only a question needs the hook's answer, so it is dropped here.
    if (hook().answer) {
        hook().answer(MessageBoxHook::Kind::Error, text);
        return;
    }
    showBox(parent, QMessageBox::Critical, QStringLiteral("Ошибка"), text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowInfo(QWidget* parent, const QString& text)
{
    if (hook().answer) {
        hook().answer(MessageBoxHook::Kind::Info, text);
        return;
    }
    showBox(parent, QMessageBox::Information, QStringLiteral("Информация"), text, QMessageBox::Ok,
            QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, const QString& text)
{
    if (hook().answer)
        return hook().answer(MessageBoxHook::Kind::Question, text);
    // Only a pressed Yes counts as consent; No is the default button, so Enter on the untouched
    // box declines.
    return showBox(parent, QMessageBox::Question, QStringLiteral("Вопрос"), text,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
