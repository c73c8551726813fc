#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QStringList>

#include "agent/onec/LateBinding.h"

// Objects that stand in for what the 1C:Enterprise connectors return: properties and methods
// by name, each call written into a shared log as "Name(arg, arg)" so that a test sees what was
// asked, in order, and with which arguments.
class FakeObject final : public DispatchObject
{
public:
    using Method = std::function<Variant(const QList<Variant>&)>;

    FakeObject(QString name, std::shared_ptr<QStringList> log)
        : m_name(std::move(name))
        , m_log(std::move(log))
    {
    }

    static std::shared_ptr<FakeObject> make(const QString& name, const std::shared_ptr<QStringList>& log)
    {
        return std::make_shared<FakeObject>(name, log);
    }

    FakeObject& with(const QString& property, const Variant& value)
    {
        m_properties.insert(property, value);
        return *this;
    }
    // A property whose reading throws.
    FakeObject& unreadable(const QString& property)
    {
        m_unreadable << property;
        return *this;
    }
    FakeObject& on(const QString& method, Method body)
    {
        m_methods.insert(method, std::move(body));
        return *this;
    }
    // A method that returns the value.
    FakeObject& returning(const QString& method, const Variant& value)
    {
        return on(method, [value](const QList<Variant>&) { return value; });
    }
    // A method that throws the message.
    FakeObject& throwing(const QString& method, const QString& message)
    {
        return on(method, [message](const QList<Variant>&) -> Variant { throw DispatchError(message); });
    }

    const QString& name() const { return m_name; }

    Variant call(const QString& name, const QList<Variant>& args) override
    {
        QStringList shown;
        for (const Variant& arg : args)
            shown << describe(arg);
        m_log->append(name + QLatin1Char('(') + shown.join(QStringLiteral(", ")) + QLatin1Char(')'));
        const auto method = m_methods.constFind(name);
        if (method == m_methods.cend())
            throw DispatchError(QStringLiteral("Метод не найден: ") + name);
        return (*method)(args);
    }

    Variant property(const QString& name) override
    {
        if (m_unreadable.contains(name))
            throw DispatchError(QStringLiteral("Свойство недоступно: ") + name);
        const auto value = m_properties.constFind(name);
        if (value == m_properties.cend())
            throw DispatchError(QStringLiteral("Свойство не найдено: ") + name);
        return *value;
    }

    // An argument as the log shows it: an object by its name, an array as "[n items]".
    static QString describe(const Variant& value)
    {
        try {
            return value.toText();
        } catch (const DispatchError&) {
        }
        try {
            return std::dynamic_pointer_cast<FakeObject>(value.toObject())->name();
        } catch (const DispatchError&) {
        }
        return QStringLiteral("[array]");
    }

private:
    QString m_name;
    std::shared_ptr<QStringList> m_log;
    QHash<QString, Variant> m_properties;
    QSet<QString> m_unreadable;
    QHash<QString, Method> m_methods;
};

inline Variant ArrayOf(const QList<Variant>& items, int lowerBound = 0)
{
    auto array = std::make_shared<DispatchArray>();
    array->lowerBound = lowerBound;
    array->items = items;
    return Variant(array);
}

inline Variant ObjectOf(const std::shared_ptr<FakeObject>& object)
{
    return Variant(std::static_pointer_cast<DispatchObject>(object));
}

// Registers a connector for the life of the scope.
class ScopedConnector final
{
public:
    ScopedConnector(QString progId, ConnectorRegistry::Factory factory)
        : m_progId(std::move(progId))
    {
        ConnectorRegistry::Register(m_progId, std::move(factory));
    }
    ~ScopedConnector() { ConnectorRegistry::Register(m_progId, {}); }
    ScopedConnector(const ScopedConnector&) = delete;
    ScopedConnector& operator=(const ScopedConnector&) = delete;

private:
    QString m_progId;
};
