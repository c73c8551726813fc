#pragma once

#include <functional>

#include <QString>

class QWidget;

// The Manager's message boxes: an error ("Ошибка"), an information ("Информация") and a yes/no
// question. Tests answer them through the hook instead of a person.
void ShowError(QWidget* parent, const QString& text);
void ShowInfo(QWidget* parent, const QString& text);
bool AskYesNo(QWidget* parent, const QString& text);

struct MessageBoxHook
{
    enum class Kind
    {
        Error,
        Info,
        Question
    };
    // Called instead of a box; for a question its answer is the user's.
    std::function<bool(Kind kind, const QString& text)> answer;
};
// Replaces the boxes for the life of the program (tests); an empty hook brings them back.
void SetMessageBoxHook(MessageBoxHook hook);
