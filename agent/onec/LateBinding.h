#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <variant>

#include <QList>
#include <QString>

// Objects whose methods and properties are reached by name at run time, as the 1C:Enterprise
// connectors offer theirs: a connector is made by its ProgID, and every object it hands back is
// again an object of this kind, a value, or an array with its own lower bound.

class DispatchObject;

struct DispatchArray;

// A value passed to or returned by a call: nothing, a boolean, an integer, a number, a text, an
// object or an array.
class Variant
{
public:
    Variant() = default;
    Variant(bool value)
        : m_value(value)
    {
    }
    Variant(int value)
        : m_value(qint64(value))
    {
    }
    Variant(qint64 value)
        : m_value(value)
    {
    }
    Variant(double value)
        : m_value(value)
    {
    }
    Variant(const QString& value)
        : m_value(value)
    {
    }
    Variant(const char16_t* value)
        : m_value(QString::fromUtf16(value))
    {
    }
    Variant(std::shared_ptr<DispatchObject> object)
        : m_value(std::move(object))
    {
    }
    Variant(std::shared_ptr<DispatchArray> array)
        : m_value(std::move(array))
    {
    }

    bool isEmpty() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isBool() const { return std::holds_alternative<bool>(m_value); }

    // The value as text: a boolean as "True" or "False", a number in decimal, nothing as "".
    // An object or an array cannot be read as text (DispatchError).
    QString toText() const;
    // The value as a boolean: a number is true when not 0, a text when it reads "true" or a
    // number other than 0.
    bool toBool() const;
    // The value as an integer (a text is read as a decimal number).
    qint64 toInteger() const;
    // The object or array held; DispatchError when the value is not one.
    std::shared_ptr<DispatchObject> toObject() const;
    std::shared_ptr<DispatchArray> toArray() const;

private:
    std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<DispatchObject>,
                 std::shared_ptr<DispatchArray>>
        m_value;
};

// An array as the connectors return them: items from a lower bound to an upper bound.
struct DispatchArray
{
    int lowerBound = 0;
    QList<Variant> items;

    int upperBound() const { return lowerBound + int(items.size()) - 1; }
    const Variant& at(int index) const;
};

// What a call throws: the connector's (or the infobase's) own message.
class DispatchError : public std::runtime_error
{
public:
    explicit DispatchError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// An object reached by late binding.
class DispatchObject
{
public:
    virtual ~DispatchObject() = default;

    // Calls the method `name`; DispatchError when it fails or there is no such method.
    virtual Variant call(const QString& name, const QList<Variant>& args) = 0;
    // Reads the property `name`; DispatchError when it fails or there is no such property.
    virtual Variant property(const QString& name) = 0;
};

// The connectors this Agent can make, by ProgID. Linux has no 1C:Enterprise COM connector, so a
// real Agent registers none and every creation fails with a message that says so; the tests
// register their own.
class ConnectorRegistry
{
public:
    using Factory = std::function<std::shared_ptr<DispatchObject>()>;

    // Registers (or with an empty factory removes) the connector of a ProgID, matched without
    // regard to case.
    static void Register(const QString& progId, Factory factory);
    // A new connector object; DispatchError when none is registered or the factory fails.
    static std::shared_ptr<DispatchObject> Create(const QString& progId);
    // Whether a connector of the ProgID can be asked for at all.
    static bool Has(const QString& progId);
};
