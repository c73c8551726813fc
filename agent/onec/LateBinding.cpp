/*
 * Converts late-bound values to plain types and keeps the table of connector factories. The
 * conversions of Variant look at the type held first and fall back to parsing its text; what
 * cannot be converted throws DispatchError instead of giving a default. ConnectorRegistry keeps
 * its factories in one process-wide table behind a mutex, and a factory must be registered before
 * Create can use it.
 */
#include "agent/onec/LateBinding.h"

#include <mutex>

#include <QHash>

namespace {

// The mutex guards every access to factories. Keys are lower-case ProgIDs, so each lookup must
// lower its argument as well.
struct Registry
{
    std::mutex mutex;
    QHash<QString, ConnectorRegistry::Factory> factories;
};

// Built on first use, which is thread-safe and lets static initializers elsewhere register
// connectors.
Registry& registry()
{
    static Registry instance;
    return instance;
}

// Fifteen digits keep 0.1 as "0.1"; seventeen would show the binary rounding error.
QString numberText(double value)
{
    return QString::number(value, 'g', 15);
}

} // namespace

// std::visit needs an overload for each alternative of the variant, so a new alternative with none
// that accepts it does not compile.
QString Variant::toText() const
{
    struct Visitor
    {
        QString operator()(std::monostate) const { return {}; }
        QString operator()(bool value) const
        {
            return value ? QStringLiteral("True") : QStringLiteral("False");
        }
        QString operator()(qint64 value) const { return QString::number(value); }
        QString operator()(double value) const { return numberText(value); }
        QString operator()(const QString& value) const { return value; }
        QString operator()(const std::shared_ptr<DispatchObject>&) const
        {
            throw DispatchError(QStringLiteral("Объект не может быть представлен строкой"));
        }
        QString operator()(const std::shared_ptr<DispatchArray>&) const
        {
            throw DispatchError(QStringLiteral("Массив не может быть представлен строкой"));
        }
    };
    return std::visit(Visitor{}, m_value);
}

// Numbers and an empty value are settled before any parsing. Text is trimmed and matched without
// regard to case: " TRUE " is true and "0.0" is false, while "yes" or a blank text throws.
bool Variant::toBool() const
{
    if (const bool* value = std::get_if<bool>(&m_value))
        return *value;
    if (const qint64* value = std::get_if<qint64>(&m_value))
        return *value != 0;
    if (const double* value = std::get_if<double>(&m_value))
        return *value != 0;
    if (isEmpty())
        return false;
    const QString text = toText().trimmed();
    if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok)
        throw DispatchError(QStringLiteral("Значение \"") + text + QStringLiteral("\" не является булевым"));
    return number != 0;
}

// True becomes -1, as in COM automation, not 1. A double is rounded, so 2.5 gives 3, but the text
// "2.5" throws because only whole numbers are parsed.
qint64 Variant::toInteger() const
{
    if (const qint64* value = std::get_if<qint64>(&m_value))
        return *value;
    if (const bool* value = std::get_if<bool>(&m_value))
        return *value ? -1 : 0;
    if (const double* value = std::get_if<double>(&m_value))
        return qRound64(*value);
    if (isEmpty())
        return 0;
    bool ok = false;
    const qint64 number = toText().trimmed().toLongLong(&ok);
    if (!ok)
        throw DispatchError(QStringLiteral("Значение \"") + toText() +
                            QStringLiteral("\" не является числом"));
    return number;
}

// A held null pointer is refused like a wrong type, so callers can use the result without a null
// check.
std::shared_ptr<DispatchObject> Variant::toObject() const
{
    const auto* object = std::get_if<std::shared_ptr<DispatchObject>>(&m_value);
    if (!object || !*object)
        throw DispatchError(QStringLiteral("Значение не является объектом"));
    return *object;
}

std::shared_ptr<DispatchArray> Variant::toArray() const
{
    const auto* array = std::get_if<std::shared_ptr<DispatchArray>>(&m_value);
    if (!array || !*array)
        throw DispatchError(QStringLiteral("Значение не является массивом"));
    return *array;
}

// With a lower bound of 1, index 1 reads items[0]. The reference is good only while the array
// lives and its items are unchanged.
const Variant& DispatchArray::at(int index) const
{
    if (index < lowerBound || index > upperBound())
        throw DispatchError(QStringLiteral("Индекс массива вне границ"));
    return items.at(index - lowerBound);
}

// Registering a ProgID again replaces its earlier factory.
void ConnectorRegistry::Register(const QString& progId, Factory factory)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (factory)
        r.factories.insert(progId.toLower(), std::move(factory));
    else
        r.factories.remove(progId.toLower());
}

bool ConnectorRegistry::Has(const QString& progId)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.factories.contains(progId.toLower());
}

std::shared_ptr<DispatchObject> ConnectorRegistry::Create(const QString& progId)
{
    // The factory is copied under the lock and called after its release, so a slow factory does
    // not block others and one that uses the registry itself does not deadlock. An unknown ProgID
    // yields an empty factory, which is refused below.
    Factory factory;
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        factory = r.factories.value(progId.toLower());
    }
    if (!factory)
        throw DispatchError(
            QStringLiteral("Класс \"") + progId +
            QStringLiteral("\" не зарегистрирован: COM-соединителя 1С:Предприятия в этой системе "
                           "нет"));
    std::shared_ptr<DispatchObject> object = factory();
    if (!object)
        throw DispatchError(QStringLiteral("Не удалось создать объект \"") + progId + QLatin1Char('"'));
    return object;
}
